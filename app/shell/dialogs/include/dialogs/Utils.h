// Two small GUI helpers around cameras and layouts.
#pragma once

#include <string>

class QWidget;

namespace Marlo {
class IDevice;
}

namespace Utils {

// Shows the camera's pending device error in a warning box titled "Marlo <title>":
// nothing when `DeviceErrorCode` cannot be read or is 0; a null camera is logged.
void displayDeviceErrorMessage(Marlo::IDevice* camera, const std::string& title);

// Hides the widget and lets layouts give its space to the neighbours.
void hideWidget(QWidget* widget);

}  // namespace Utils
