// The Qt wrapper of a camera's interface module (the adapter it is reached through), holding the
// system module above it; made by CameraQt::open, gone at close.
#pragma once

#include <QString>

#include "model/InterfaceBase.h"
#include "model/qt/ModuleQt.h"
#include "model/qt/SystemQt.h"
#include "vyx/vyxTypes.h"

class InterfaceQt : public ModuleQt, public VYX::InterfaceBase {
public:
    explicit InterfaceQt(vyxHandle cameraHandle);
    ~InterfaceQt() override;
    QString typeName() const override { return QStringLiteral("Interface"); }
    ModuleQt* parentModule() override { return &m_system; }
    VYX::ModuleInterface* module() override { return this; }
    SystemQt* system() { return &m_system; }

private:
    SystemQt m_system;
};
