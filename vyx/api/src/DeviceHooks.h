// Per-device hooks run around vyxOpenDevice. Their results never make an
// open fail.
#pragma once

#include "vyx/vyxTypes.h"

namespace VYX {

// Before the device is opened, with its discovery record.
vyxErr beforeDeviceOpen(const vyxDeviceInfo& info);
// After the device was opened and registered under `handle`.
vyxErr afterDeviceOpen(vyxHandle handle);

}  // namespace VYX
