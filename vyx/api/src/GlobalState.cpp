/*
 * Keeps the process-wide option flags in one object, created on the first getInstance call, whose
 * getters and setters each hold the same mutex for one read or write, so a read followed by a set
 * is not one atomic step.
 */
#include "GlobalState.h"

#include "Logger.h"

namespace VYX {

GlobalState& GlobalState::getInstance() {
    // Never destroyed: exports may still run while static objects go away.
    static GlobalState* instance = new GlobalState();
    return *instance;
}

bool GlobalState::isFeatureCachingDisabled() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_featureCachingDisabled;
}

void GlobalState::setFeatureCachingDisabled(bool disabled) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_featureCachingDisabled = disabled;
}

bool GlobalState::isIgnoreSubnetEnabled() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ignoreSubnetEnabled;
}

void GlobalState::setIgnoreSubnetEnabled(bool enabled) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ignoreSubnetEnabled = enabled;
    // Still under the lock, so the messages are issued in the order of the changes.
    VYX_LOG_INFO("VYX::GlobalState::setIgnoreSubnetEnabled")
        << "Ignore subnet is now: " << (enabled ? "Enabled" : "Disabled");
}

}  // namespace VYX
