// The module calls of a class that keeps its module in `m_module`, each handed to it unchanged:
// one definition for the camera, interface and system modules.
#pragma once

// Supplies the out-of-class bodies of the event, level, name, feature manager and handle methods
// for a class that holds its module as a member, so that each call on the class ends in the same
// call on m_module. The class must declare all of these methods with matching signatures. Expand
// it once per class, in a source file and at namespace scope where the unqualified types are
// visible: the definitions are not inline, so a second expansion would break the link.
#define VYX_FORWARD_MODULE(Class)                                                                                \
    void Class::registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,                       \
                              CallbackUserData* userData) {                                                      \
        m_module.registerEvent(type, std::move(listener), userData);                                             \
    }                                                                                                            \
    void Class::unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) {                   \
        m_module.unregisterEvent(type, std::move(listener));                                                     \
    }                                                                                                            \
    void Class::getEventData(vyxEventType type, EventRecord** dataOut) { m_module.getEventData(type, dataOut); } \
    vyxModuleLevel Class::getLevel() { return m_module.getLevel(); }                                             \
    std::string Class::getName() { return m_module.getName(); }                                                  \
    std::shared_ptr<FeatureManagerInterface> Class::getFeatureManager() { return m_module.getFeatureManager(); } \
    vyxHandle Class::nativeHandle() { return m_module.nativeHandle(); }
