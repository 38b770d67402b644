// Private to the file transfer's parts (FileTransfer.cpp, FileAccess.cpp,
// FileTypes.cpp): the module levels they address and two small helpers.
#pragma once

#include <memory>
#include <string>

#include "vyx/vyx.h"

namespace VYX {

constexpr vyxModuleLevel kCamera = VYX_DEVICE_MODULE;
constexpr vyxModuleLevel kLocal = VYX_LOCAL_DEVICE_MODULE;

std::string message(vyxErr code);
// The feature's description (zeroed first); code tells whether it was read.
std::unique_ptr<vyxFeatureParameter> describe(vyxHandle handle, const char* name, vyxModuleLevel level, vyxErr& code);

}  // namespace VYX
