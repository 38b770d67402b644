// The Qt wrapper of a camera's local device module: the features the library keeps for the camera
// on this side, under the camera's own handle; its event calls are not supported.
#pragma once

#include <memory>
#include <string>

#include <QString>

#include "model/Module.h"
#include "model/qt/ModuleQt.h"
#include "vyx/vyxTypes.h"

namespace Marlo {
class IDevice;
}  // namespace Marlo

class LocalDeviceQt : public ModuleQt, public VYX::ModuleInterface {
    Q_OBJECT

public:
    explicit LocalDeviceQt(Marlo::IDevice* camera);

    QString typeName() const override { return QStringLiteral("Local Device"); }
    ModuleQt* parentModule() override;
    VYX::ModuleInterface* module() override { return this; }

    void registerEvent(VYX::vyxEventType type, std::shared_ptr<VYX::IEventListener> listener,
                       VYX::CallbackUserData* userData) override;
    void unregisterEvent(VYX::vyxEventType type, std::shared_ptr<VYX::IEventListener> listener) override;
    void getEventData(VYX::vyxEventType type, VYX::EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<VYX::FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;

    void setModuleHandle(vyxHandle handle) { m_module.setHandle(handle); }
    vyxHandle moduleHandle() { return m_module.nativeHandle(); }

private:
    VYX::Module m_module;
};
