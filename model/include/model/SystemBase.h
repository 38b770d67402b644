// A system module (the transport layer) kept by a module of its level; SystemInterface, its empty
// interface, has no other implementation and stays here.
#pragma once

#include <memory>
#include <string>

#include "model/Module.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class SystemInterface : public ModuleInterface {};

class SystemBase : public SystemInterface {
public:
    explicit SystemBase(std::string name);

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;

protected:
    Module m_module;
};

}  // namespace VYX
