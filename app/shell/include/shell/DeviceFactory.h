// Makes the application's camera object for a device the discovery dialog reported.
#pragma once

#include <memory>

#include "vyx/vyxTypes.h"

class ConfigData;
class QObject;

namespace Marlo {

class IDevice;

class DeviceFactory {
public:
    // Kind 0: a GenICam camera through the camera interface library. Kind 1 is logged as
    // not supported; it and every other kind give null. The caller owns the result.
    static IDevice* makeDevice(int kind, const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings,
                               QObject* parent);
};

}  // namespace Marlo
