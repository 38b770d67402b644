// Default hooks: nothing to do yet. The per-producer settings of opened
// devices belong here.
#include "DeviceHooks.h"

namespace VYX {

vyxErr beforeDeviceOpen(const vyxDeviceInfo& /*info*/) { return Success; }

vyxErr afterDeviceOpen(vyxHandle /*handle*/) { return Success; }

}  // namespace VYX
