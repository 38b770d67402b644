#include "model/InterfaceBase.h"

#include "ModuleForwarding.h"

namespace VYX {

InterfaceBase::InterfaceBase(std::string name) : m_module(VYX_INTERFACE_MODULE, std::move(name)) {}
VYX_FORWARD_MODULE(InterfaceBase)

}  // namespace VYX
