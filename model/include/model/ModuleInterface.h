// The calls every module of the object model answers: its listeners, event data, level,
// name, feature manager and library handle.
#pragma once

#include <memory>
#include <string>

#include "model/EventRecord.h"
#include "model/IEventListener.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class FeatureManagerInterface;

class ModuleInterface {
public:
    virtual ~ModuleInterface() = default;
    virtual void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                               CallbackUserData* userData) = 0;
    virtual void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) = 0;
    virtual void getEventData(vyxEventType type, EventRecord** dataOut) = 0;
    virtual vyxModuleLevel getLevel() = 0;
    virtual std::string getName() = 0;
    virtual std::shared_ptr<FeatureManagerInterface> getFeatureManager() = 0;
    virtual vyxHandle nativeHandle() = 0;
};

}  // namespace VYX
