/*
 * Collects the features of a node map by name and keeps them up to date with a polling thread. The
 * FeatureList constructor walks the map from three root nodes, wraps the accepted nodes in Feature
 * objects and then starts the poller, which calls Poll once per period. Invalidations reach a user
 * callback through Feature::onNodeInvalidated(). The list takes the poller's lock when it changes
 * callbacks, so a change waits for a running poll; a separate lock in each Feature guards the
 * callback and its context.
 */
#include "vyx/gentl/FeatureList.h"

#include <gentl/gentl.h>

#include <algorithm>
#include <chrono>

namespace GenTLCpp {

// ---------------------------------------------------------------- feature

Feature::Feature(GenApi::INode* node, NodeMapPtr nodeMap)
    : m_node(node), m_nodeMap(std::move(nodeMap)), m_name(node ? node->GetName(false) : "") {}

// The registration refers to this object, so it must be gone before the members are.
Feature::~Feature() {
    if (m_callbackHandle != 0) GenApi::Deregister(m_callbackHandle);
}

std::string Feature::getDisplayNotation() { return cachedProperty(m_displayNotation, "DisplayNotation"); }
std::string Feature::getDisplayPrecision() { return cachedProperty(m_displayPrecision, "DisplayPrecision"); }
std::string Feature::getRepresentation() { return cachedProperty(m_representation, "Representation"); }
std::string Feature::getUnit() { return cachedProperty(m_unit, "Unit"); }

// An empty cache string means "not read yet", so a property that is missing or empty is looked up
// again on each call.
std::string Feature::cachedProperty(std::string& cache, const char* propertyName) {
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    if (!cache.empty()) return cache;
    std::string value;
    if (readNodeProperty(propertyName, value) != 0) return {};
    cache = value;
    return cache;
}

int32_t Feature::readNodeProperty(const char* propertyName, std::string& value) {
    try {
        GenICam::gcstring_vector names;
        m_node->GetPropertyNames(names);
        // Checks the list of names first, so that a missing property is reported as not available
        // without asking the node for it.
        if (std::find(names.begin(), names.end(), propertyName) == names.end()) return GenTL::GC_ERR_NOT_AVAILABLE;
        GenICam::gcstring text, attribute;
        m_node->GetProperty(propertyName, text, attribute);
        // Keeps at most the first 255 characters.
        value = text.substr(0, 255);
        return 0;
    } catch (const GenICam::GenericException&) {
        return GenTL::GC_ERR_NOT_AVAILABLE;
    }
}

// The old registration is removed first, so a feature has at most one and an invalidation is not
// reported twice.
void Feature::setInvalidateCallback(void* context, InvalidateCallback callback) {
    if (!m_node) GenApi::ThrowNullPointerDereferenced();
    if (m_callbackHandle != 0) {
        GenApi::Deregister(m_callbackHandle);
        m_callbackHandle = 0;
    }
    {
        // Context and callback change together under the lock, so onNodeInvalidated() cannot pair
        // a new callback with an old context.
        std::lock_guard<std::mutex> lock(m_callbackLock);
        m_context = context;
        m_callback = callback;
    }
    // cbPostOutsideLock makes the call come after the node map's lock is released, so user code
    // does not run while holding it.
    m_callbackHandle = GenApi::Register(m_node, *this, &Feature::onNodeInvalidated, GenApi::cbPostOutsideLock);
}

void Feature::clearInvalidateCallback() {
    if (m_callbackHandle != 0) GenApi::Deregister(m_callbackHandle);
    m_callbackHandle = 0;
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_context = nullptr;
    m_callback = nullptr;
}

void Feature::onNodeInvalidated(GenApi::INode* node) {
    void* context;
    InvalidateCallback callback;
    {
        // Copies the pair and lets go of the lock before calling out. The mutex is not recursive,
        // so a callback that sets or clears itself would otherwise block forever.
        std::lock_guard<std::mutex> lock(m_callbackLock);
        context = m_context;
        callback = m_callback;
    }
    // A null context counts as no callback, so callers must register with a non-null one.
    if (!node || !context || !callback) return;
    GenICam::gcstring name = node->GetName(false);
    callback(name.c_str(), context);
}

// ---------------------------------------------------------------- poller

NodePoller::NodePoller(NodeMapPtr nodeMap, uint32_t periodMs) : m_nodeMap(std::move(nodeMap)), m_periodMs(periodMs) {}

NodePoller::~NodePoller() { stop(); }

void NodePoller::start() {
    if (m_alive.load()) return;
    // Both flags are set before the thread exists, because run() leaves at once if it finds
    // m_running at 0. If the thread cannot be created they are put back, and start() can be tried
    // again.
    m_running = 1;
    m_alive = 1;
    try {
        m_thread = std::thread(&NodePoller::run, this);
    } catch (...) {
        m_running = 0;
        m_alive = 0;
        throw;
    }
}

// Returns only when the thread has ended. It must not be called from the polling thread, which
// cannot join itself. A second call finds nothing to join.
void NodePoller::stop() {
    {
        // Taking the lock waits for a poll in progress.
        std::lock_guard<std::mutex> lock(m_lock);
        // Changing the flag under the lock also prevents a lost wake-up: the thread cannot be
        // between testing the flag and going to sleep.
        m_running = 0;
    }
    m_wakeUp.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void NodePoller::run() {
    using Clock = std::chrono::steady_clock;
    while (m_running.load() == 1) {
        std::unique_lock<std::mutex> lock(m_lock);
        Clock::time_point now = Clock::now();
        Clock::duration period = std::chrono::milliseconds(m_periodMs);
        // Keeps now + period from overflowing: with 5 ms left before the clock's maximum and a
        // period of 10 ms, the deadline becomes the maximum.
        Clock::time_point deadline = Clock::time_point::max() - now < period ? Clock::time_point::max() : now + period;
        // The wait gives up the lock, which lets callbacks be changed between polls. The predicate
        // sends the thread back to sleep after a spurious wake-up.
        m_wakeUp.wait_until(lock, deadline, [this] { return m_running.load() == 0; });
        if (m_running.load() != 1) break;
        try {
            if (!m_nodeMap) GenApi::ThrowNullPointerDereferenced();
            // Runs with m_lock held. The argument tells the map how much time has passed, by which
            // it decides which nodes are due.
            m_nodeMap->Poll(static_cast<int64_t>(m_periodMs));
        } catch (...) {
            // A failing poll (a camera gone for a moment) must not end polling.
        }
    }
    m_alive = 0;
}

// ---------------------------------------------------------------- feature list

FeatureList::FeatureList(NodeMapPtr nodeMap, const std::string& kindName)
    : m_kindName(kindName), m_nodeMap(nodeMap), m_poller(nodeMap, kPollPeriodMs) {
    const std::string roots[] = {"Root", "TLParamsLocked", kindName};
    // A root that the map does not have gives a null node, which addFeatures() ignores.
    for (const std::string& root : roots) addFeatures(m_nodeMap ? m_nodeMap->GetNode(root) : nullptr, 0, 0, 0, root);
    m_poller.start();
}

FeatureList::~FeatureList() {
    // Polling stops first, so no poll can invalidate a node while its Feature is being destroyed.
    m_poller.stop();
    m_features.clear();
}

// Adds a node and then whatever lies below it. The mode tells how the node was reached: 0 as a
// root, 1 from a category, 2 from a selector.
void FeatureList::addFeatures(GenApi::INode* node, int32_t depth, int32_t parentDepth, int32_t mode,
                              const std::string& rootName) {
    if (!node) return;
    // This filter applies only to the walk from "Root"; the other two roots also take nodes that
    // are not marked as features.
    if (rootName == "Root" && !node->IsFeature()) return;
    GenApi::CSelectorPtr selector(node);
    GenApi::FeatureList_t selecting;
    selector->GetSelectingFeatures(selecting);
    // A selected node is taken where the walk reaches it through its selector.
    if (mode != 2 && !selecting.empty()) return;
    if (mode == 2 && static_cast<int32_t>(selecting.size()) == parentDepth) return;

    // Names are unique in the list: a node reached a second time replaces its earlier Feature. No
    // callbacks are attached yet, so none are lost.
    m_features[node->GetName(false)] = std::make_shared<Feature>(node, m_nodeMap);

    GenApi::FeatureList_t children;
    if (node->GetPrincipalInterfaceType() == GenApi::intfICategory) {
        GenApi::CCategoryPtr(node)->GetFeatures(children);
        for (GenApi::IValue* child : children)
            addFeatures(child ? child->GetNode() : nullptr, depth + 1, depth, 1, rootName);
    } else if (selector->IsSelector()) {
        selector->GetSelectedFeatures(children);
        for (GenApi::IValue* child : children)
            addFeatures(child ? child->GetNode() : nullptr, depth + 1, depth, 2, rootName);
    }
}

std::shared_ptr<Feature> FeatureList::getFeature(const char* name) const {
    if (!name) return {};
    auto it = m_features.find(name);
    return it == m_features.end() ? nullptr : it->second;
}

// An unknown name is ignored without an error.
void FeatureList::registerInvalidateCallback(const char* name, void* context, InvalidateCallback callback) {
    if (auto feature = getFeature(name)) {
        std::lock_guard<std::mutex> lock(m_poller.lock());
        feature->setInvalidateCallback(context, callback);
    }
}

// Fills both outputs even when it returns false.
bool Feature::invalidateCallback(void** context, InvalidateCallback* callback) {
    std::lock_guard<std::mutex> lock(m_callbackLock);
    *context = m_context;
    *callback = m_callback;
    return m_callbackHandle != 0 && m_callback != nullptr;
}

// Moves callbacks by feature name from an old list to this one. A callback whose feature this list
// lacks is still removed from the old list and then dropped.
void FeatureList::takeInvalidateCallbacks(FeatureList& old) {
    for (const auto& [name, feature] : old.m_features) {
        void* context = nullptr;
        InvalidateCallback callback = nullptr;
        {
            // The old poller's lock is released before registerInvalidateCallback() takes this
            // list's lock, so the two are never held together.
            std::lock_guard<std::mutex> lock(old.m_poller.lock());
            if (!feature->invalidateCallback(&context, &callback)) continue;
            feature->clearInvalidateCallback();
        }
        registerInvalidateCallback(name.c_str(), context, callback);
    }
}

void FeatureList::unregisterInvalidateCallback(const char* name) {
    if (auto feature = getFeature(name)) {
        std::lock_guard<std::mutex> lock(m_poller.lock());
        feature->clearInvalidateCallback();
    }
}

}  // namespace GenTLCpp
