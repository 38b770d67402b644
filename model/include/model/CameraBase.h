// The module half of a camera: events, name, level, feature manager and handle kept by a device
// module, so a camera class (VYX::Camera, the real-time back end's) writes only the camera's calls.
#pragma once

#include <memory>
#include <string>

#include "model/CameraInterface.h"
#include "model/Module.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class CameraBase : public CameraInterface {
public:
    CameraBase(const std::string& deviceId, const std::string& displayName);

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;
    // Not supported unless a camera class says otherwise.
    void reset() override;

protected:
    Module& module() { return m_module; }

    vyxDeviceInfo m_baseDeviceInfo;
    Module m_module;
};

}  // namespace VYX
