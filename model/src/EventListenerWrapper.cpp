/*
 * Adapts a callback to the listener interface and remembers whether it is registered, so repeated
 * register or unregister calls do nothing.
 */
#include "model/EventListenerWrapper.h"

#include <utility>

namespace VYX {

EventListenerWrapper::EventListenerWrapper(ModuleInterface* module, vyxEventType type, Callback callback)
    : m_callback(std::move(callback)), m_module(module), m_eventType(type) {}

void EventListenerWrapper::onEvent(vyxEventType type, ModuleInterface* module, CallbackUserData* userData) {
    m_callback(type, module, userData);
}

void EventListenerWrapper::registerListener() {
    if (m_registered) return;
    // The wrapper must already be owned by a shared_ptr, or shared_from_this throws. The flag
    // follows the call, so a registration that threw can be tried again.
    m_module->registerEvent(m_eventType, shared_from_this(), nullptr);
    m_registered = true;
}

void EventListenerWrapper::unregisterListener() {
    if (!m_registered) return;
    m_module->unregisterEvent(m_eventType, shared_from_this());
    m_registered = false;
}

}  // namespace VYX
