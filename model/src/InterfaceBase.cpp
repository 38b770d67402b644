/*
 * Fixes the module level to the interface level and hands the name to the forwarder.
 */
#include "model/InterfaceBase.h"

namespace VYX {

InterfaceBase::InterfaceBase(std::string name) : ModuleForwarder(VYX_INTERFACE_MODULE, std::move(name)) {}

}  // namespace VYX
