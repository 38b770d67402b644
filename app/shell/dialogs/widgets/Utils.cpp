#include "dialogs/Utils.h"

#include <cstdint>

#include <brindle/log/log.h>

#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"

namespace Utils {

std::optional<DeviceErrorBox> pendingDeviceError(Marlo::IDevice* camera, const std::string& title) {
    if (camera == nullptr) {
        BLOG_ERROR_TAG("Utils::displayDeviceErrorMessage") << "Cannot display error message for an empty device!";
        return std::nullopt;
    }
    const vyxHandle handle = camera->VYX::Camera::nativeHandle();
    std::int64_t code = 0;
    if (VYX::vyx().getFeatureInt(handle, "DeviceErrorCode", &code, VYX::VYX_DEVICE_MODULE) != 0 || code == 0)
        return std::nullopt;

    const QString boxTitle = QStringLiteral("Marlo ") + QString::fromStdString(title);
    vyxFeatureParameter entry{};
    if (VYX::vyx().getFeatureEnum(handle, "DeviceErrorMessage", &entry, VYX::VYX_DEVICE_MODULE) != 0)
        return DeviceErrorBox{boxTitle, QStringLiteral("Unknown device error.")};
    QString text;
    if (entry.toolTip[0] != '\0') text += QString::fromUtf8(entry.toolTip) + "\n";
    if (entry.displayName[0] != '\0') text += QString::fromUtf8(entry.displayName) + "\n";
    text += QStringLiteral("Error code from the device: 0x%1").arg(static_cast<qulonglong>(code), 8, 16, QChar('0'));
    return DeviceErrorBox{boxTitle, text};
}

}  // namespace Utils
