// Node callbacks: registration, the handles the free Deregister finds, and invalidation.
#include "Impl.h"

#include <mutex>
#include <unordered_map>

namespace brindle::genapi {

namespace {

// Handles of all live callbacks, so that the free Deregister finds the node.
std::mutex g_handleMutex;
// Holds plain pointers that own nothing, so an entry has to go when its callback does;
// DeregisterCallback and dropAllCallbacks both see to that.
std::unordered_map<CallbackHandleType, NodeBase*> g_handles;
// Shared by all node maps and advanced under g_handleMutex, so a handle identifies a callback
// across maps. Counting starts at 1.
CallbackHandleType g_nextHandle = 1;

}  // namespace

void NodeBase::InvalidateNode() {
    Guard g(m_map);
    m_map.changed(m_idx, false);
}

// Both arguments are checked before anything is stored, so a refused registration leaves no trace.
CallbackHandleType NodeBase::RegisterCallback(NodeCallback callback, ECallbackType type) {
    if (!callback)
        throw GenICam::InvalidArgumentException("Node '" + name() + "': RegisterCallback with an empty callback");
    if (type != cbPostInsideLock && type != cbPostOutsideLock)
        throw GenICam::InvalidArgumentException("Node '" + name() + "': unknown callback type " +
                                                std::to_string(static_cast<int>(type)));
    Guard g(m_map);
    auto rec = std::make_shared<CallbackRecord>();
    rec->fn = std::move(callback);
    rec->type = type;
    rec->node = this;
    {
        // The handle mutex is taken inside the map lock, the same order as in DeregisterCallback.
        std::lock_guard<std::mutex> lk(g_handleMutex);
        rec->handle = g_nextHandle++;
        g_handles.emplace(rec->handle, this);
    }
    m_callbacks.push_back(rec);
    return rec->handle;
}

bool NodeBase::DeregisterCallback(CallbackHandleType handle) {
    Guard g(m_map);
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
        // Clearing the active flag before the erase matters because a copy of the record may
        // already be queued; the flag is shared with that copy.
        if ((*it)->handle != handle) continue;
        (*it)->active.store(false);
        m_callbacks.erase(it);
        std::lock_guard<std::mutex> lk(g_handleMutex);
        g_handles.erase(handle);
        return true;
    }
    return false;
}

// Copies the shared pointers, so a queued record outlives its removal from the node.
void NodeBase::queueCallbacks(std::vector<std::pair<std::shared_ptr<CallbackRecord>, INode*>>& out) {
    for (auto& c : m_callbacks) out.emplace_back(c, this);
}

void NodeBase::dropAllCallbacks() {
    std::lock_guard<std::mutex> lk(g_handleMutex);
    for (auto& c : m_callbacks) {
        c->active.store(false);
        g_handles.erase(c->handle);
    }
    m_callbacks.clear();
}

}  // namespace brindle::genapi

// ---------------------------------------------------------------------------
// Free functions of the public interface
// ---------------------------------------------------------------------------
namespace GenApi {

// The handle mutex is released before the node is called, because DeregisterCallback locks it
// again and it is not recursive. An unknown or already removed handle returns false.
bool Deregister(CallbackHandleType handle) {
    brindle::genapi::NodeBase* node = nullptr;
    {
        std::lock_guard<std::mutex> lk(brindle::genapi::g_handleMutex);
        auto it = brindle::genapi::g_handles.find(handle);
        if (it == brindle::genapi::g_handles.end()) return false;
        node = it->second;
    }
    return node->DeregisterCallback(handle);
}

}  // namespace GenApi
