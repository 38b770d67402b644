// A listener that hands a module's events of one type to a callable, registered and
// unregistered by its owner.
#pragma once

#include <functional>
#include <memory>

#include "model/IEventListener.h"
#include "model/ModuleInterface.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class EventListenerWrapper : public IEventListener, public std::enable_shared_from_this<IEventListener> {
public:
    using Callback = std::function<void(vyxEventType, ModuleInterface*, CallbackUserData*)>;

    EventListenerWrapper(ModuleInterface* module, vyxEventType type, Callback callback);

    void onEvent(vyxEventType type, ModuleInterface* module, CallbackUserData* userData) override;
    void registerListener();
    void unregisterListener();
    bool isRegistered() const { return m_registered; }

private:
    Callback m_callback;
    ModuleInterface* m_module;
    vyxEventType m_eventType;
    bool m_registered = false;
};

}  // namespace VYX
