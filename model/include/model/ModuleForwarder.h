// The module calls of a class that keeps a module of its level, each handed to that module
// unchanged: one definition beneath the camera, interface and system module classes.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/Module.h"
#include "vyx/vyxTypes.h"

namespace VYX {

template <class Contract>
class ModuleForwarder : public Contract {
public:
    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override {
        m_module.registerEvent(type, std::move(listener), userData);
    }
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override {
        m_module.unregisterEvent(type, std::move(listener));
    }
    void getEventData(vyxEventType type, EventRecord** dataOut) override { m_module.getEventData(type, dataOut); }
    vyxModuleLevel getLevel() override { return m_module.getLevel(); }
    std::string getName() override { return m_module.getName(); }
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override { return m_module.getFeatureManager(); }
    vyxHandle nativeHandle() override { return m_module.nativeHandle(); }

protected:
    ModuleForwarder(vyxModuleLevel level, std::string name) : m_module(level, std::move(name)) {}

    Module m_module;
};

}  // namespace VYX
