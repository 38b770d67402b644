// Internals of the node map: the map with its lock and invalidation graph,
// and one C++ node class per kind of description element.
#pragma once

#include "XmlModel.h"

#include <genapi/GenApi.h>

extern "C" {
#include <arv.h>
}

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindle::genapi {

using namespace GenApi;

class NodeMapImpl;
class NodeBase;

struct CallbackRecord {
    NodeCallback fn;
    ECallbackType type;
    INode* node;
    CallbackHandleType handle;
    std::atomic<bool> active{true};
};

// Holds the map's lock for one public call. When the outermost guard of a
// thread ends, the callbacks queued by that call fire: cbPostInsideLock ones
// before the lock is released, cbPostOutsideLock ones after.
class Guard {
public:
    explicit Guard(const NodeMapImpl& map);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    NodeMapImpl& m_map;
};

class NodeMapImpl final : public INodeMap {
public:
    NodeMapImpl(std::unique_ptr<XmlModel> model, const std::string& xml, std::string deviceName);
    ~NodeMapImpl() override;

    void GetNodes(NodeList_t& Nodes) const override;
    INode* GetNode(const gcstring& Name) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* pPort, const gcstring& PortName) const override;
    bool Connect(IPort* pPort) const override;
    gcstring GetDeviceName() override { return m_deviceName; }
    void Poll(int64_t ElapsedTime) override;
    uint64_t GetNumNodes() const override { return m_nodes.size(); }
    void SetRegisterCacheEnabled(bool enabled) override;

    // Ends an Aravis call: rethrows a kept port exception first, then turns an
    // Aravis error into the matching GenICam exception.
    void finish(GError* error, const NodeBase& node) const;
    // Queues the callbacks of node idx and of every node that depends on it;
    // with write, also of the nodes the write went through.
    void changed(int idx, bool write) const;

    // Used by the bridge device, under the lock.
    bool portRead(void* buffer, uint64_t address, uint32_t size, GError** error);
    bool portWrite(const void* buffer, uint64_t address, uint32_t size, GError** error);

    NodeBase* node(int idx) const { return m_nodes[idx].get(); }
    bool hasPortError() const { return static_cast<bool>(m_portError); }
    const XmlModel& model() const { return *m_model; }
    ArvGc* gc() const { return m_gc; }
    bool cacheEnabled() const { return m_cacheEnabled; }
    // Moves on with everything that may change what a node evaluates to: port
    // traffic, writes, invalidations, imposed limits and policies. A result
    // computed without it moving is what the same evaluation gives again.
    uint64_t generation() const { return m_generation; }
    void moved() const { ++m_generation; }

    // Link views of the graph, built once.
    std::vector<std::vector<int>> reading, writing, parents, dependents, selected, selecting, invalidators;
    std::vector<char> isFeature;

private:
    friend class Guard;
    void buildNodes();
    void buildGraph();
    void linkNode(int idx);
    void markFeatures();
    const std::vector<int>& notifySet(int idx, bool write) const;

    mutable std::recursive_mutex m_mutex;
    mutable int m_depth = 0;
    mutable uint64_t m_generation = 0;
    mutable std::vector<std::pair<std::shared_ptr<CallbackRecord>, INode*>> m_pending;

    std::unique_ptr<XmlModel> m_model;
    std::string m_deviceName;
    ArvDevice* m_device = nullptr;
    ArvGc* m_gc = nullptr;
    mutable IPort* m_port = nullptr;
    mutable std::exception_ptr m_portError;
    bool m_cacheEnabled = false;
    std::vector<std::unique_ptr<NodeBase>> m_nodes;
    std::unordered_map<std::string, NodeBase*> m_byName;

    struct Polled {
        int node;
        int64_t period;
        int64_t elapsed;
    };
    std::vector<Polled> m_polled;
    mutable std::vector<std::optional<std::vector<int>>> m_notifyRead, m_notifyWrite;
};

// Switches the Aravis policies for one call and back.
class PolicyScope {
public:
    PolicyScope(const NodeMapImpl& map, bool verifyWrite, bool useCache);
    ~PolicyScope();

private:
    const NodeMapImpl& m_map;
    ArvGc* m_gc;
    bool m_verify;
    bool m_cache;
};

// Common part of every node: identity, description data, callbacks, access.
class NodeBase : public virtual INode, public virtual ISelector {
public:
    NodeBase(NodeMapImpl& map, int idx, ArvGcNode* arv);
    ~NodeBase() override;

    // INode
    gcstring GetName(bool FullQualified = false) const override;
    ENameSpace GetNameSpace() const override;
    EVisibility GetVisibility() const override;
    void InvalidateNode() override;
    bool IsCachable() const override;
    ECachingMode GetCachingMode() const override;
    int64_t GetPollingTime() const override;
    gcstring GetToolTip() const override;
    gcstring GetDescription() const override;
    gcstring GetDisplayName() const override;
    gcstring GetDeviceName() const override;
    void GetChildren(NodeList_t& Children, ELinkType LinkType = ctWritingChildren) const override;
    void GetParents(NodeList_t& Parents, ELinkType LinkType = ctParentNodes) const override;
    CallbackHandleType RegisterCallback(NodeCallback callback, ECallbackType type = cbPostInsideLock) override;
    bool DeregisterCallback(CallbackHandleType handle) override;
    INodeMap* GetNodeMap() const override;
    gcstring GetEventID() const override;
    bool IsStreamable() const override;
    void GetPropertyNames(gcstring_vector& PropertyNames) const override;
    bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) override;
    void ImposeAccessMode(EAccessMode AccessMode) override;
    void ImposeVisibility(EVisibility Visibility) override;
    INode* GetAlias() const override;
    INode* GetCastAlias() const override;
    gcstring GetDocuURL() const override;
    bool IsDeprecated() const override;
    EInterfaceType GetPrincipalInterfaceType() const override;
    bool IsFeature() const override;
    // ISelector
    bool IsSelector() const override;
    void GetSelectedFeatures(FeatureList_t& Features) const override;
    void GetSelectingFeatures(FeatureList_t& Features) const override;
    // IBase
    EAccessMode GetAccessMode() const override;

    const XmlNode& xml() const { return m_map.model().nodes[m_idx]; }
    int index() const { return m_idx; }
    // Aravis's kinds of this node's object, asked once: GObject's checked casts
    // are a large part of a read otherwise.
    enum ArvKind : unsigned { kFeature = 1, kInteger = 2, kFloat = 4, kString = 8, kRegister = 16 };
    bool arvIs(ArvKind kind) const { return (m_arvKinds & kind) != 0; }
    NodeMapImpl& map() const { return m_map; }
    const std::string& name() const { return xml().name; }

    // Collects the live callbacks of this node (under the map lock).
    void queueCallbacks(std::vector<std::pair<std::shared_ptr<CallbackRecord>, INode*>>& out);
    void dropAllCallbacks();

protected:
    void requireReadable() const;
    void requireWritable() const;
    ArvGcFeatureNode* feature() const;
    std::optional<std::string> prop(const char* name) const { return xml().property(name); }
    // Runs an Aravis call with an error slot and finishes it.
    template <class F>
    auto arvCall(F&& f) const {
        GError* err = nullptr;
        if constexpr (std::is_void_v<decltype(f(&err))>) {
            f(&err);
            m_map.finish(err, *this);
        } else {
            auto r = f(&err);
            m_map.finish(err, *this);
            return r;
        }
    }

    // For limits the description may leave out: Aravis fails where the
    // node has no such element; the type's extreme stands in for it then.
    template <class T, class F>
    T limitCall(const char* element, const char* linkElement, T fallback, F&& f) const {
        GError* err = nullptr;
        T r = f(&err);
        if (err && err->domain == ARV_GC_ERROR && !m_map.hasPortError() && !xml().elem.child(element) &&
            !xml().elem.child(linkElement)) {
            g_error_free(err);
            return fallback;
        }
        m_map.finish(err, *this);
        return r;
    }

    NodeMapImpl& m_map;
    int m_idx;
    ArvGcNode* m_arv;
    EInterfaceType m_principal;
    unsigned m_arvKinds = 0;

private:
    std::vector<std::shared_ptr<CallbackRecord>> m_callbacks;
    EAccessMode m_imposedAccess = _UndefinedAccesMode;
    // The last access mode and the map generation it was computed in: a read
    // that follows an access query (as every checked read does) walks once.
    mutable EAccessMode m_accessCached = _UndefinedAccesMode;
    mutable uint64_t m_accessGeneration = ~uint64_t(0);
    EAccessMode computeAccessMode() const;
    EVisibility m_imposedVisibility = _UndefinedVisibility;
};

// Creates the node object for one description node.
std::unique_ptr<NodeBase> makeNode(NodeMapImpl& map, int idx, ArvGcNode* arv);

const char* accessModeName(EAccessMode m);

}  // namespace brindle::genapi
