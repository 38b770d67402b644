// A module's node map as a name-to-feature map, with a polling thread that
// drives GenApi polling so that polled nodes fire their callbacks.
#pragma once

#include <genapi/GenApi.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace GenTLCpp {

// A node map together with whatever it needs to stay usable (its connected
// port); the map is destroyed when the last holder lets it go.
using NodeMapPtr = std::shared_ptr<GenApi::INodeMap>;

using InvalidateCallback = void (*)(const char* name, void* context);

class Feature {
public:
    // Keeps nodeMap alive as long as the feature lives.
    Feature(GenApi::INode* node, NodeMapPtr nodeMap);
    virtual ~Feature();
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    // Node properties, read from the node until a non-empty value is cached;
    // "" when the node has no such property.
    std::string getDisplayNotation();
    std::string getDisplayPrecision();
    std::string getRepresentation();
    std::string getUnit();

    GenApi::INode* getNode() const { return m_node; }
    const std::string& getName() const { return m_name; }

    // One user callback at most; a second call replaces the first. Called
    // with the node's name on every invalidation, unless context is null.
    void setInvalidateCallback(void* context, InvalidateCallback callback);
    void clearInvalidateCallback();
    // The callback set now (false when none is).
    bool invalidateCallback(void** context, InvalidateCallback* callback);

private:
    std::string cachedProperty(std::string& cache, const char* propertyName);
    int32_t readNodeProperty(const char* propertyName, std::string& value);
    void onNodeInvalidated(GenApi::INode* node);

    GenApi::INode* m_node;
    NodeMapPtr m_nodeMap;
    std::string m_name;
    std::recursive_mutex m_cacheLock;
    std::string m_displayNotation;
    std::string m_displayPrecision;
    std::string m_representation;
    std::string m_unit;
    std::mutex m_callbackLock;
    void* m_context = nullptr;
    InvalidateCallback m_callback = nullptr;
    GenApi::CallbackHandleType m_callbackHandle = 0;
};

// Polls a node map every period on its own thread. Every poll and every
// change of a feature callback runs under lock().
class NodePoller {
public:
    NodePoller(NodeMapPtr nodeMap, uint32_t periodMs);
    ~NodePoller();
    NodePoller(const NodePoller&) = delete;
    NodePoller& operator=(const NodePoller&) = delete;

    void start();
    // Waits for a poll in progress, then ends the thread.
    void stop();
    std::mutex& lock() { return m_lock; }
    bool isAlive() const { return m_alive.load() != 0; }

private:
    void run();

    NodeMapPtr m_nodeMap;
    uint32_t m_periodMs;
    std::thread m_thread;
    std::atomic<uint8_t> m_running{0};
    std::atomic<uint8_t> m_alive{0};
    std::condition_variable m_wakeUp;
    std::mutex m_lock;
};

class FeatureList {
public:
    static constexpr uint32_t kPollPeriodMs = 100;

    // Walks "Root" (features only), "TLParamsLocked" and the node named
    // kindName, then starts polling.
    FeatureList(NodeMapPtr nodeMap, const std::string& kindName);
    ~FeatureList();
    FeatureList(const FeatureList&) = delete;
    FeatureList& operator=(const FeatureList&) = delete;

    // Empty when the list has no feature of that exact name.
    std::shared_ptr<Feature> getFeature(const char* name) const;
    // Unknown names are ignored.
    void registerInvalidateCallback(const char* name, void* context, InvalidateCallback callback);
    void unregisterInvalidateCallback(const char* name);
    // Moves every invalidation callback of `old` to this list's feature of the same name
    // (dropped where this list has none); `old` calls none of them afterwards.
    void takeInvalidateCallbacks(FeatureList& old);
    // Ends the polling thread (a replaced list that callers may still read from).
    void stopPolling() { m_poller.stop(); }

    NodeMapPtr getNodeMap() const { return m_nodeMap; }
    const std::string& getKindName() const { return m_kindName; }
    const std::unordered_map<std::string, std::shared_ptr<Feature>>& getFeatures() const { return m_features; }

private:
    // mode: 0 start node of a walk, 1 feature of a category, 2 selected feature.
    void addFeatures(GenApi::INode* node, int32_t depth, int32_t parentDepth, int32_t mode,
                     const std::string& rootName);

    std::unordered_map<std::string, std::shared_ptr<Feature>> m_features;
    std::string m_kindName;
    NodeMapPtr m_nodeMap;
    NodePoller m_poller;
};

}  // namespace GenTLCpp
