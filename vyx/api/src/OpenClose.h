// Helpers of opening devices that other parts of the library share.
#pragma once

#include <cstdint>

#include <gentl/gentl.h>

#include "ModuleRegistry.h"

namespace VYX {

// API access mode of vyxOpenDevice to the GenTL flag: 0 unknown, 1 none,
// 2 exclusive, 3 read-only, 4 control, anything else none.
GenTL::DEVICE_ACCESS_FLAGS toGenTLAccess(std::int32_t accessMode) noexcept;

// Whether an open device of the registry sits on this interface, or the
// interface was opened by a handle of its own.
bool isInterfaceInUse(const InterfacePtr& interface);
// Releases the interface unless an open device of the registry uses it.
void closeInterfaceIfUnused(const InterfacePtr& interface);

}  // namespace VYX
