/*
 * Passes VYX_TL_MODULE and the given name to the forwarding base.
 */
#include "model/SystemBase.h"

namespace VYX {

SystemBase::SystemBase(std::string name) : ModuleForwarder(VYX_TL_MODULE, std::move(name)) {}

}  // namespace VYX
