#include "model/SystemBase.h"

#include "ModuleForwarding.h"

namespace VYX {

SystemBase::SystemBase(std::string name) : m_module(VYX_TL_MODULE, std::move(name)) {}
VYX_FORWARD_MODULE(SystemBase)

}  // namespace VYX
