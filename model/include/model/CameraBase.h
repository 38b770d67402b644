// The module half of a camera: events, name, level, feature manager and handle kept by a device
// module, so a camera class (VYX::Camera, the real-time back end's) writes only the camera's calls.
#pragma once

#include <memory>
#include <string>

#include "model/CameraInterface.h"
#include "model/ModuleForwarder.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class CameraBase : public ModuleForwarder<CameraInterface> {
public:
    CameraBase(const std::string& deviceId, const std::string& displayName);

    // Not supported unless a camera class says otherwise.
    void reset() override;

protected:
    Module& module() { return m_module; }

    vyxDeviceInfo m_baseDeviceInfo;
};

}  // namespace VYX
