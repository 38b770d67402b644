// Process-wide option flags of the library.
#pragma once

#include <mutex>

namespace VYX {

class GlobalState {
public:
    static GlobalState& getInstance();

    // True: every feature read goes past the node map's cache.
    bool isFeatureCachingDisabled();
    void setFeatureCachingDisabled(bool disabled);

    // True: discovery writes the flag into interfaces that have an IgnoreSubnet feature.
    bool isIgnoreSubnetEnabled();
    void setIgnoreSubnetEnabled(bool enabled);

    GlobalState(const GlobalState&) = delete;
    GlobalState& operator=(const GlobalState&) = delete;

private:
    GlobalState() = default;

    std::mutex m_lock;
    bool m_featureCachingDisabled = false;
    bool m_ignoreSubnetEnabled = false;
};

}  // namespace VYX
