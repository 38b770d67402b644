// Memory and register access on the camera's port, and maintenance mode.
#include "Memory.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <brindle/os/registry.h>

#include "FeatureLookup.h"
#include "ModuleRegistry.h"
#include "TLDiscovery.h"
#include "vyx/vyx.h"

namespace VYX {

namespace {

// Guards the two variables below, which change together. The separate flag tells an override in
// force from the normal lookup.
std::mutex g_maintenanceLock;
bool g_maintenanceOverridden = false;
std::optional<std::uint32_t> g_maintenanceValue;

// Digits of `base` from `pos`; the value must fit 32 bits. A leading sign is
// taken, a minus negates modulo 2^32.
std::optional<std::uint32_t> convert(const std::string& text, std::size_t pos, int base) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::uint64_t value = 0;
    bool any = false;
    // Reading stops at the first character that is not a digit of the base, and what follows is
    // ignored: in base 16, "10zz" gives 16.
    for (; pos < text.size(); ++pos) {
        int c = static_cast<unsigned char>(text[pos]);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checking after each digit also keeps the 64-bit sum from overflowing: value is at most
        // 0xFFFFFFFF before the next multiplication by 16 or 10.
        if (value > 0xFFFFFFFFull) return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    std::uint32_t v = static_cast<std::uint32_t>(value);
    // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF and "-16" gives 0xFFFFFFF0.
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

}  // namespace

// The text before the x plays no part in the result: "0x1F" is converted from "1F" and gives 31.
// Without an x, "31" gives the same number in base 10.
std::optional<std::uint32_t> parseNumberText(const std::string& text) {
    std::size_t x = text.find('x');
    if (x == std::string::npos) x = text.find('X');
    if (x != std::string::npos) return convert(text, x + 1, 16);
    // This filter is stricter than convert, which would skip leading blanks and take a plus sign.
    // As a result " 12" and "+12" are refused as decimal text, while "0x+12" gives 18.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-'; }))
        return std::nullopt;
    return convert(text, 0, 10);
}

// Sources are tried in order: override, environment, registry store. An environment text that is
// present but not a number ends the search with nullopt; the registry store is read only when the
// variable is missing or empty. The lock is released before either outside source is read.
std::optional<std::uint32_t> maintenanceAccessValue() {
    {
        std::lock_guard<std::mutex> guard(g_maintenanceLock);
        if (g_maintenanceOverridden) return g_maintenanceValue;
    }
    const char* text = std::getenv(kMaintenanceValueVariable);
    if (text == nullptr || *text == '\0') {
        try {
            std::uint32_t stored = 0;
            if (brindle::os::RegistryStore::openDefault().readDword(kSettingsKey, kMaintenanceValueSetting, stored) ==
                brindle::os::RegStatus::Ok)
                return stored;
        } catch (const std::exception& e) {
            // A store that throws is treated like one without the setting: the caller gets
            // nullopt, not an exception.
            VYX_LOG_WARNING("VYX::maintenanceAccessValue")
                << "Cannot read the " << kMaintenanceValueSetting << " setting: " << e.what();
        }
        return std::nullopt;
    }
    std::optional<std::uint32_t> value = parseNumberText(text);
    if (!value) {
        // Name the setting, never its content.
        VYX_LOG_WARNING("VYX::maintenanceAccessValue")
            << kMaintenanceValueVariable << " is not a 32-bit number text; it is ignored.";
    }
    return value;
}

// Passing nullopt clears the flag as well as the value, so the next lookup goes back to the
// environment and the registry store.
void setMaintenanceAccessValue(std::optional<std::uint32_t> value) {
    std::lock_guard<std::mutex> guard(g_maintenanceLock);
    g_maintenanceOverridden = value.has_value();
    g_maintenanceValue = value;
}

}  // namespace VYX

using namespace VYX;

namespace {

// Copies instead of casting, because a byte pointer need not be aligned for a 32-bit read. The
// bytes are taken in host order.
std::uint32_t fromBytes(const std::uint8_t* b) {
    std::uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

}  // namespace

extern "C" {

// For a big-endian port the whole block is reversed, not each word in it. A 4-byte register sent
// as 12 34 56 78 reaches the buffer as 78 56 34 12, which a little-endian host reads as
// 0x12345678. Callers that pass 4 bytes can thus use the result as a host number.
vyxErr vyxReadMemory(vyxHandle device, std::uint64_t address, void* buffer, std::uint64_t size) {
    if (!isInitialized()) return NotInitialized;
    if (device == 0 || buffer == nullptr || size == 0) return InvalidParameter;
    DevicePtr module;
    vyxErr code = ModuleRegistry::getInstance().getDevice(device, module);
    if (code != Success) return code;
    try {
        auto port = module->getRemotePort(false);
        if (!port) return NotFound;
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (!port->isBigEndian()) {
            port->readMemory(address, out, static_cast<std::size_t>(size));
        } else {
            // The reversal needs a second buffer, and it also leaves the caller's buffer untouched
            // if the port throws.
            std::vector<std::uint8_t> scratch(static_cast<std::size_t>(size), 0);
            port->readMemory(address, scratch.data(), scratch.size());
            std::reverse_copy(scratch.begin(), scratch.end(), out);
        }
        return Success;
    } catch (const GenTLCpp::GenTLException& e) {
        deviceLog(device, std::string("Error reading memory on remote device. Error: ") + e.what(),
                  brindle::log::Severity::error);
        // A GenTL failure keeps its own meaning through the mapping, while other standard
        // exceptions become Unknown.
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        deviceLog(device, std::string("Error reading memory on remote device. Error: ") + e.what(),
                  brindle::log::Severity::error);
        return Unknown;
    }
}

vyxErr vyxWriteMemory(vyxHandle device, std::uint64_t address, const void* buffer, std::uint64_t size) {
    if (!isInitialized()) return NotInitialized;
    if (device == 0 || buffer == nullptr || size == 0) return InvalidParameter;
    DevicePtr module;
    vyxErr code = ModuleRegistry::getInstance().getDevice(device, module);
    if (code != Success) return code;
    return guardExport("VYX::vyxWriteMemory", "Error writing memory on remote device. Error: ", [&]() -> vyxErr {
        auto port = module->getRemotePort(false);
        if (!port) return NotFound;
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        if (!port->isBigEndian()) {
            port->writeMemory(address, in, static_cast<std::size_t>(size));
        } else {
            // The caller's data is const, so the reversal works on a copy. It mirrors
            // vyxReadMemory: a block written here and read back there has its original byte order.
            std::vector<std::uint8_t> reversed(in, in + size);
            std::reverse(reversed.begin(), reversed.end());
            port->writeMemory(address, reversed.data(), reversed.size());
        }
        return Success;
    });
}

// At device level the answer describes the remote port, the one the memory functions use. For
// other levels it is the port of the module the handle names; level is not used to search its
// parents. The output is written only on success.
vyxErr vyxIsModuleLittleEndian(vyxHandle handle, vyxModuleLevel level, bool* littleEndian) {
    if (!isInitialized()) return NotInitialized;
    if (handle == 0 || littleEndian == nullptr) return InvalidParameter;
    try {
        std::shared_ptr<GenTLCpp::ConcretePort> port;
        if (level == VYX_DEVICE_MODULE) {
            DevicePtr device;
            vyxErr code = ModuleRegistry::getInstance().getDevice(handle, device);
            if (code != Success) return code;
            port = device->getRemotePort(false);
        } else {
            ModulePtr module;
            vyxErr code = ModuleRegistry::getInstance().getModule(handle, module);
            if (code != Success) return code;
            port = module->getPort(false);
        }
        if (!port) return NotFound;
        *littleEndian = !port->isBigEndian();
        return Success;
    } catch (const GenTLCpp::GenTLException& e) {
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception&) {
        return Unknown;
    }
}

// Initialization and the device handle are checked inside vyxReadMemory. A non-zero register
// counts as enabled, whatever its value, and the output stays unchanged when the read fails.
vyxErr vyxGetMaintenanceMode(vyxHandle device, bool* enabled) {
    if (enabled == nullptr) return InvalidParameter;
    std::uint8_t bytes[4] = {};
    vyxErr code = vyxReadMemory(device, kMaintenanceRegister, bytes, 4);
    if (code != Success) return code;
    *enabled = fromBytes(bytes) != 0;
    return Success;
}

// All ones in address or value ask for the default: the maintenance register, and the configured
// access value when enabling. Disabling needs no access value, since it writes 0 and ignores the
// argument.
vyxErr vyxSetMaintenanceMode(vyxHandle device, bool enable, std::uint64_t address, std::uint32_t value) {
    if (address == UINT64_MAX) address = kMaintenanceRegister;
    if (enable && value == UINT32_MAX) {
        std::optional<std::uint32_t> configured = maintenanceAccessValue();
        if (!configured) {
            VYX_LOG_ERROR("VYX::vyxSetMaintenanceMode") << "No maintenance-mode access value is configured; set "
                                                        << kMaintenanceValueVariable << " or pass the value.";
            return InvalidState;
        }
        value = *configured;
    }
    std::uint8_t bytes[4] = {};
    // A register that cannot be read ends the call before anything is written. The bytes read are
    // then overwritten with the new value.
    vyxErr code = vyxReadMemory(device, address, bytes, 4);
    if (code != Success) return code;
    if (!enable) value = 0;
    std::memcpy(bytes, &value, 4);
    // The pause comes before the second and third attempts only, so a write that keeps failing
    // adds one second of waiting in total. The last error code is the one returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        code = vyxWriteMemory(device, address, bytes, 4);
        if (code == Success) break;
    }
    if (code != Success) return code;
    std::uint8_t readBack[4] = {};
    return vyxReadMemory(device, address, readBack, 4);
}

// With direct set, the address is read straight from the port. Otherwise the target address is
// first written to one window register and the data then read from another, so the order of the
// two calls matters.
vyxErr vyxGetRegisterValue(vyxHandle device, const char* address, char* value, std::int32_t direct) {
    if (address == nullptr || value == nullptr) return InvalidParameter;
    std::optional<std::uint32_t> target = parseNumberText(address);
    if (!target) return InvalidParameter;
    std::uint8_t bytes[4] = {};
    vyxErr code;
    if (direct != 0) {
        code = vyxReadMemory(device, *target, bytes, 4);
    } else {
        std::uint32_t a = *target;
        code = vyxWriteMemory(device, kReadWindowAddress, &a, 4);
        if (code != Success) return code;
        code = vyxReadMemory(device, kReadWindowData, bytes, 4);
    }
    if (code != Success) return code;
    // The buffer must hold 11 characters: "0x", up to eight digits and the terminator. Shorter
    // numbers are padded to four digits, so 31 becomes "0x001f".
    std::snprintf(value, 11, "0x%04x", fromBytes(bytes));
    return Success;
}

vyxErr vyxSetRegisterValue(vyxHandle device, const char* address, const char* value, std::int32_t direct) {
    if (address == nullptr || value == nullptr) return InvalidParameter;
    std::optional<std::uint32_t> target = parseNumberText(address);
    std::optional<std::uint32_t> data = parseNumberText(value);
    // Both texts are parsed before the first write, so a bad value leaves the camera unchanged.
    if (!target || !data) return InvalidParameter;
    std::uint32_t v = *data;
    if (direct != 0) return vyxWriteMemory(device, *target, &v, 4);
    std::uint32_t a = *target;
    // The address goes first because the following data write carries no target of its own. If it
    // fails, the data is not sent.
    vyxErr code = vyxWriteMemory(device, kWriteWindowAddress, &a, 4);
    if (code != Success) return code;
    return vyxWriteMemory(device, kWriteWindowData, &v, 4);
}

}  // extern "C"
