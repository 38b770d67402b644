/*
 * An interface-level module without settings or parent, whose inner module and system both use the
 * handle passed in.
 */
#include "model/qt/InterfaceQt.h"

InterfaceQt::InterfaceQt(vyxHandle cameraHandle)
    : ModuleQt(VYX::VYX_INTERFACE_MODULE, nullptr, nullptr),
      VYX::InterfaceBase("Interface"),
      m_system("", cameraHandle) {
    m_module.setHandle(cameraHandle);
}

// Stopped here, while this class's members still exist for the callbacks; the base destructor runs
// after they are gone.
InterfaceQt::~InterfaceQt() { stopEventThreads(); }
