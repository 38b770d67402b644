/*
 * Reads a camera's own error code and texts and passes them to the caller's show function as one
 * message.
 */
#include "dialogs/Utils.h"

#include <cstdint>

#include <brindle/log/log.h>

#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"

namespace Utils {

void displayDeviceErrorMessage(Marlo::IDevice* camera, const std::string& title, const ShowWarning& show) {
    if (camera == nullptr) {
        BLOG_ERROR_TAG("Utils::displayDeviceErrorMessage") << "Cannot display error message for an empty device!";
        return;
    }
    const vyxHandle handle = camera->VYX::Camera::nativeHandle();
    std::int64_t code = 0;
    // A failed read and code 0 both end here without a box.
    if (VYX::vyx().getFeatureInt(handle, "DeviceErrorCode", &code, VYX::VYX_DEVICE_MODULE) != 0 || code == 0) return;

    const QString boxTitle = QStringLiteral("Marlo ") + QString::fromStdString(title);
    vyxFeatureParameter entry{};
    if (VYX::vyx().getFeatureEnum(handle, "DeviceErrorMessage", &entry, VYX::VYX_DEVICE_MODULE) != 0) {
        show(boxTitle, QStringLiteral("Unknown device error."));
        return;
    }
    // Empty texts add no line, so the message may be the code alone.
    QString text;
    if (entry.toolTip[0] != '\0') text += QString::fromUtf8(entry.toolTip) + "\n";
    if (entry.displayName[0] != '\0') text += QString::fromUtf8(entry.displayName) + "\n";
    // Padded to at least eight lowercase hex digits: 31 gives 0x0000001f. A negative code is
    // widened to 64 bits and shows sixteen digits.
    text += QStringLiteral("Error code from the device: 0x%1").arg(static_cast<qulonglong>(code), 8, 16, QChar('0'));
    show(boxTitle, text);
}

}  // namespace Utils
