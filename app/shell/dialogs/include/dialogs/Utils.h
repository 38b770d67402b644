// The camera's pending device error as the text of a box; whoever shows boxes shows it.
#pragma once

#include <optional>
#include <string>

#include <QString>

namespace Marlo {
class IDevice;
}

namespace Utils {

struct DeviceErrorBox {
    QString title;
    QString text;
};

// The camera's pending device error as a warning box titled "Marlo <title>": none when
// `DeviceErrorCode` cannot be read or is 0; a null camera is logged.
std::optional<DeviceErrorBox> pendingDeviceError(Marlo::IDevice* camera, const std::string& title);

}  // namespace Utils
