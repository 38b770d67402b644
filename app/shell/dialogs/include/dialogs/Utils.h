// The camera's pending device error as a box; whoever shows boxes shows it.
#pragma once

#include <functional>
#include <string>

#include <QString>

namespace Marlo {
class IDevice;
}

namespace Utils {

// Shows a warning box with an OK button and no parent window.
using ShowWarning = std::function<void(const QString& title, const QString& text)>;

// Shows the camera's pending device error through `show` as a box titled "Marlo <title>": nothing
// when `DeviceErrorCode` cannot be read or is 0; a null camera is logged.
void displayDeviceErrorMessage(Marlo::IDevice* camera, const std::string& title, const ShowWarning& show);

}  // namespace Utils
