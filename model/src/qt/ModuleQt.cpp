/*
 * Keeps at most one event thread per event type for a module, in a map guarded by m_eventMutex,
 * and finds or creates the module's Qt feature manager. Derived classes stop the threads in their
 * own destructors, before their members go.
 */
#include "model/qt/ModuleQt.h"

#include <exception>
#include <utility>

#include <brindle/log/log.h>

#include "model/qt/ConfigData.h"
#include "model/qt/FeatureManagerQt.h"

ModuleQt::ModuleQt(std::uint32_t level, std::shared_ptr<ConfigData> settings, QObject* parent)
    : QObject(parent), m_level(level), m_settings(std::move(settings)) {}

ModuleQt::~ModuleQt() {
    stopEventThreads();
    m_settings.reset();
}

void ModuleQt::stopEventThreads() {
    std::map<std::int32_t, std::unique_ptr<EventWaitThread>> threads;
    {
        std::lock_guard lock(m_eventMutex);
        threads.swap(m_eventThreads);
    }
    // Destroying the threads joins their loops, so it is done without the lock; a callback that
    // needs the mutex can still finish.
    threads.clear();
}

void ModuleQt::registerEventCallback(std::int32_t eventType, EventWaitThread::Callback callback,
                                     std::uint64_t timeoutMs) {
    std::lock_guard lock(m_eventMutex);
    // The first callback stays: a second one for the same type is dropped until the type is
    // unregistered.
    if (m_eventThreads.count(eventType) != 0) return;
    try {
        const vyxHandle handle = module()->nativeHandle();
        m_eventThreads[eventType] =
            std::make_unique<EventWaitThread>(handle, eventType, std::move(callback), timeoutMs, m_level, handle);
    } catch (const std::exception& e) {
        // No empty entry may stay behind, or the type would count as registered.
        m_eventThreads.erase(eventType);
        BLOG_WARNING << "Failed to register event! Error: " << e.what();
    }
}

void ModuleQt::unregisterEventCallback(std::int32_t eventType) {
    std::lock_guard lock(m_eventMutex);
    const auto it = m_eventThreads.find(eventType);
    if (it == m_eventThreads.end()) return;
    // Joins the loop with m_eventMutex held, so that event's callback must not call methods that
    // take the mutex.
    it->second->stop();
    m_eventThreads.erase(it);
}

bool ModuleQt::hasEventThread(std::int32_t eventType) {
    std::lock_guard lock(m_eventMutex);
    return m_eventThreads.count(eventType) != 0;
}

FeatureManagerQt* ModuleQt::featureManagerQt() {
    if (auto* child = findChild<FeatureManagerQt*>(QString(), Qt::FindDirectChildrenOnly)) return child;
    // Has no parent, so it belongs to the caller, and later calls find it only once it is made a
    // direct child.
    return new FeatureManagerQt(module()->getFeatureManager(), nullptr);
}
