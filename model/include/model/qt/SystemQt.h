// The Qt wrapper of a camera's system module (its transport layer), over the handle the camera
// was opened with; its event threads carry the transport layer's error events.
#pragma once

#include <string>

#include <QString>

#include "model/SystemBase.h"
#include "model/qt/ModuleQt.h"
#include "vyx/vyxTypes.h"

class SystemQt : public ModuleQt, public VYX::SystemBase {
public:
    SystemQt(const std::string& name, vyxHandle handle);
    ~SystemQt() override;
    QString typeName() const override { return QStringLiteral("System"); }
    ModuleQt* parentModule() override { return nullptr; }
    VYX::ModuleInterface* module() override { return this; }
};
