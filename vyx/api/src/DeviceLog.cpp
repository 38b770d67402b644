/*
 * Writes one log record about a device and puts its serial number in front when that can be found.
 * The handle leads to the device through ModuleRegistry, and the device's id leads to the serial
 * through TLDiscovery. If either step fails, the message is written without the prefix.
 */
#include "DeviceLog.h"

#include <exception>

#include "Logger.h"
#include "ModuleRegistry.h"
#include "TLDiscovery.h"

namespace VYX::Logger {
namespace {
constexpr std::string_view kTag = "VYX::Logger::printDeviceLog";
}

void printDeviceLog(vyxHandle handle, const std::string& message, brindle::log::Severity severity) noexcept {
    try {
        brindle::log::Logger& logger = get();
        std::string serial;
        bool found = false;
        DevicePtr device;
        if (ModuleRegistry::getInstance().getDevice(handle, device) == Success) {
            try {
                found = TLDiscovery::getInstance().getSerialNumberById(device->getId(), serial) == Success;
            } catch (const std::exception& e) {
                // Caught here rather than by the outer handler, which would end the function and
                // lose the caller's message.
                VYX_LOG_ERROR(kTag) << "Failed to get the device serial number. Error: " << e.what();
                found = false;
            }
        }
        if (!logger.accepts(severity)) return;
        if (found) {
            logger.write(severity, kTag, __LINE__, "[" + serial + "]: " + message);
        } else {
            logger.write(severity, kTag, __LINE__, message);
        }
    } catch (...) {
        // Logging must never take the caller down.
    }
}

}  // namespace VYX::Logger
