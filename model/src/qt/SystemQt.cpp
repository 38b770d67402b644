/*
 * A transport layer module with a name, set on a handle that the caller provides.
 */
#include "model/qt/SystemQt.h"

SystemQt::SystemQt(const std::string& name, vyxHandle handle)
    : ModuleQt(VYX::VYX_TL_MODULE, nullptr, nullptr), VYX::SystemBase(name) {
    m_module.setHandle(handle);
}

// Ends the callbacks while this class's members still exist.
SystemQt::~SystemQt() { stopEventThreads(); }
