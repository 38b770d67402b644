// The camera's pending device error, shown in a box.
#pragma once

#include <string>

namespace Marlo {
class IDevice;
}

namespace Utils {

// Shows the camera's pending device error in a warning box titled "Marlo <title>":
// nothing when `DeviceErrorCode` cannot be read or is 0; a null camera is logged.
void displayDeviceErrorMessage(Marlo::IDevice* camera, const std::string& title);

}  // namespace Utils
