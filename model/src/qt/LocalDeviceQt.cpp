/*
 * Presents a camera's local device as a module of its own, with the camera as its QObject parent.
 * Features come from the inner m_module and the handle from the camera; the event, level and name
 * calls throw as not implemented.
 */
#include "model/qt/LocalDeviceQt.h"

#include "model/Exceptions.h"
#include "model/qt/IDevice.h"

// A null camera is accepted: the name is then just "_LOCAL" and there is no parent.
LocalDeviceQt::LocalDeviceQt(Marlo::IDevice* camera)
    : ModuleQt(VYX::VYX_LOCAL_DEVICE_MODULE, nullptr, camera),
      m_module(VYX::VYX_LOCAL_DEVICE_MODULE, (camera ? camera->getName() : std::string()) + "_LOCAL") {}

ModuleQt* LocalDeviceQt::parentModule() { return qobject_cast<ModuleQt*>(parent()); }

void LocalDeviceQt::registerEvent(VYX::vyxEventType, std::shared_ptr<VYX::IEventListener>, VYX::CallbackUserData*) {
    VYX::throwNotImplemented();
}
void LocalDeviceQt::unregisterEvent(VYX::vyxEventType, std::shared_ptr<VYX::IEventListener>) {
    VYX::throwNotImplemented();
}
void LocalDeviceQt::getEventData(VYX::vyxEventType, VYX::EventRecord**) { VYX::throwNotImplemented(); }
vyxModuleLevel LocalDeviceQt::getLevel() { VYX::throwNotImplemented(); }
std::string LocalDeviceQt::getName() { VYX::throwNotImplemented(); }
std::shared_ptr<VYX::FeatureManagerInterface> LocalDeviceQt::getFeatureManager() {
    return m_module.getFeatureManager();
}
// Asks the parent at each call and gives 0 without a camera. The qualified name picks the camera
// base's handle.
vyxHandle LocalDeviceQt::nativeHandle() {
    auto* camera = dynamic_cast<Marlo::IDevice*>(parent());
    return camera != nullptr ? camera->VYX::Camera::nativeHandle() : 0;
}
