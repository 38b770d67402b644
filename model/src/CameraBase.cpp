/*
 * Sets up the device-level module and the display name that concrete cameras share; reset throws
 * until a subclass provides it.
 */
#include "model/CameraBase.h"

#include <cstring>

namespace VYX {
namespace {

// Clearing first and copying at most size - 1 characters keeps the target terminated. Longer text
// is cut, and size must not be 0.
void copyText(char* target, std::size_t size, const std::string& text) {
    std::memset(target, 0, size);
    std::strncpy(target, text.c_str(), size - 1);
}

}  // namespace

CameraBase::CameraBase(const std::string& deviceId, const std::string& displayName)
    : ModuleForwarder(VYX_DEVICE_MODULE, deviceId), m_baseDeviceInfo{} {
    copyText(m_baseDeviceInfo.displayName, sizeof(m_baseDeviceInfo.displayName), displayName);
}

void CameraBase::reset() { throwNotImplemented(); }

}  // namespace VYX
