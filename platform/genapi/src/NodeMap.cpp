/*
 * Ties a GenICam node map to Aravis: it builds one node per XML description entry, works out how
 * the nodes depend on each other, and routes Aravis's memory access through a small ArvDevice
 * subclass to the connected port. A change queues callbacks for the affected nodes, and the
 * outermost Guard runs them when it is destroyed, so changes have to be reported while a Guard is
 * held. PolicyScope switches Aravis's checks and register cache on for a single access. Port
 * exceptions are stored during an Aravis call and turned back into C++ exceptions by finish().
 */
#include "Impl.h"

#include <algorithm>
#include <utility>
#include <cstring>
#include <mutex>

// ---------------------------------------------------------------------------
// An ArvDevice whose memory access goes to the node map's port. Exceptions of
// the port never travel through Aravis's C frames: the forwarder keeps them in
// the node map and reports a plain failure; NodeMapImpl::finish rethrows them
// once Aravis has returned.
// ---------------------------------------------------------------------------
extern "C" {
// GObject needs the parent instance as the first member. owner and genicam are plain pointers
// without a reference of their own; NodeMapImpl sets both and clears owner before it goes away,
// since the device object is reference counted and could outlive the map.
struct BrindleGenApiDevice {
    ArvDevice parent;
    brindle::genapi::NodeMapImpl* owner;
    ArvGc* genicam;
};
struct BrindleGenApiDeviceClass {
    ArvDeviceClass parent_class;
};
}

// Generates brindle_genapi_device_get_type() and expects the functions brindle_genapi_device_init
// and brindle_genapi_device_class_init under exactly these names.
G_DEFINE_TYPE(BrindleGenApiDevice, brindle_genapi_device, ARV_TYPE_DEVICE)

namespace {

BrindleGenApiDevice* asBridge(ArvDevice* d) {
    return G_TYPE_CHECK_INSTANCE_CAST(d, brindle_genapi_device_get_type(), BrindleGenApiDevice);
}

gboolean bridgeReadMemory(ArvDevice* d, guint64 address, guint32 size, void* buffer, GError** error) {
    BrindleGenApiDevice* b = asBridge(d);
    // A null owner, as during arv_gc_new and after teardown, makes the access fail without
    // touching a node map.
    return b->owner && b->owner->portRead(buffer, address, size, error) ? TRUE : FALSE;
}

gboolean bridgeWriteMemory(ArvDevice* d, guint64 address, guint32 size, void* buffer, GError** error) {
    BrindleGenApiDevice* b = asBridge(d);
    return b->owner && b->owner->portWrite(buffer, address, size, error) ? TRUE : FALSE;
}

// 32-bit register access as the GigE Vision convention has it: big-endian.
gboolean bridgeReadRegister(ArvDevice* d, guint64 address, guint32* value, GError** error) {
    // The first byte is the most significant one: the bytes 00 00 01 02 give 0x00000102, which is
    // 258, whatever the byte order of the host.
    guint8 raw[4];
    if (!bridgeReadMemory(d, address, 4, raw, error)) return FALSE;
    *value = (guint32(raw[0]) << 24) | (guint32(raw[1]) << 16) | (guint32(raw[2]) << 8) | raw[3];
    return TRUE;
}

gboolean bridgeWriteRegister(ArvDevice* d, guint64 address, guint32 value, GError** error) {
    // Mirror of bridgeReadRegister: 0x12345678 goes out as the bytes 12 34 56 78.
    guint8 raw[4] = {guint8(value >> 24), guint8(value >> 16), guint8(value >> 8), guint8(value)};
    return bridgeWriteMemory(d, address, 4, raw, error);
}

// Hands out the pointer without adding a reference; the node map keeps its own reference until it
// is destroyed.
ArvGc* bridgeGetGenicam(ArvDevice* d) { return asBridge(d)->genicam; }

}  // namespace

static void brindle_genapi_device_init(BrindleGenApiDevice* self) {
    self->owner = nullptr;
    self->genicam = nullptr;
}

// Fills the slots through which Aravis reaches a device. With them replaced, register and memory
// access of the feature nodes ends in portRead and portWrite.
static void brindle_genapi_device_class_init(BrindleGenApiDeviceClass* klass) {
    ArvDeviceClass* d = ARV_DEVICE_CLASS(klass);
    d->read_memory = bridgeReadMemory;
    d->write_memory = bridgeWriteMemory;
    d->read_register = bridgeReadRegister;
    d->write_register = bridgeWriteRegister;
    d->get_genicam = bridgeGetGenicam;
}

namespace brindle::genapi {

// ---------------------------------------------------------------------------
// Guard
// ---------------------------------------------------------------------------
Guard::Guard(const NodeMapImpl& map) : m_map(const_cast<NodeMapImpl&>(map)) {
    m_map.m_mutex.lock();
    // Counted after the lock is taken, so the mutex protects m_depth. Guards nest on one thread,
    // for example when a value setter calls GetMin, and the depth tells the destructor which one
    // is outermost.
    ++m_map.m_depth;
}

Guard::~Guard() {
    // An inner guard leaves the queue to the outermost one, so callbacks do not run in the middle
    // of a larger operation.
    if (m_map.m_depth > 1 || m_map.m_pending.empty()) {
        --m_map.m_depth;
        m_map.m_mutex.unlock();
        return;
    }
    // Outermost call of this thread with callbacks queued. Inside-lock
    // callbacks may cause further notifications; a few rounds settle them.
    std::vector<std::pair<std::shared_ptr<CallbackRecord>, INode*>> outside;
    // m_depth stays at 1 here, so a guard taken inside a callback sees a depth of 2 and does not
    // drain the queue itself. What it queues is picked up by the next round.
    for (int round = 0; round < 16 && !m_map.m_pending.empty(); ++round) {
        // The queue is moved aside because a callback may append to m_pending, which would
        // invalidate the iteration.
        auto batch = std::move(m_map.m_pending);
        m_map.m_pending.clear();
        for (auto& [rec, node] : batch) {
            if (rec->type == cbPostOutsideLock) {
                outside.emplace_back(std::move(rec), node);
                continue;
            }
            // Tested right before the call, so a callback deregistered by an earlier one of the
            // same batch is skipped. The shared_ptr keeps its record alive until then.
            if (!rec->active.load()) continue;
            try {
                rec->fn(node);
            } catch (...) {
                // A failing callback must not break the caller's node access.
            }
        }
    }
    // Whatever is still queued after 16 rounds is dropped, which ends a chain of callbacks that
    // keep triggering each other.
    m_map.m_pending.clear();
    --m_map.m_depth;
    m_map.m_mutex.unlock();
    // The lock is released by now, so these callbacks may wait for other threads that need the
    // node map. active is read again because a deregistration can come in between.
    for (auto& [rec, node] : outside) {
        if (!rec->active.load()) continue;
        try {
            rec->fn(node);
        } catch (...) {}
    }
}

// The cache is used only when both the caller and the node map want it. The scope does not save
// the earlier policies; its destructor goes back to DISABLE, the state the NodeMapImpl constructor
// sets up.
PolicyScope::PolicyScope(const NodeMapImpl& map, bool verifyWrite, bool useCache)
    : m_map(map), m_gc(map.gc()), m_verify(verifyWrite), m_cache(useCache && map.cacheEnabled()) {
    if (m_verify) {
        arv_gc_set_range_check_policy(m_gc, ARV_RANGE_CHECK_POLICY_ENABLE);
        arv_gc_set_access_check_policy(m_gc, ARV_ACCESS_CHECK_POLICY_ENABLE);
    }
    if (m_cache) {
        // Evaluations served from the register cache are not reused outside it.
        map.moved();
        arv_gc_set_register_cache_policy(m_gc, ARV_REGISTER_CACHE_POLICY_ENABLE);
    }
}

PolicyScope::~PolicyScope() {
    if (m_verify) {
        arv_gc_set_range_check_policy(m_gc, ARV_RANGE_CHECK_POLICY_DISABLE);
        arv_gc_set_access_check_policy(m_gc, ARV_ACCESS_CHECK_POLICY_DISABLE);
    }
    if (m_cache) {
        arv_gc_set_register_cache_policy(m_gc, ARV_REGISTER_CACHE_POLICY_DISABLE);
        m_map.moved();
    }
}

// ---------------------------------------------------------------------------
// NodeMapImpl
// ---------------------------------------------------------------------------
NodeMapImpl::NodeMapImpl(std::unique_ptr<XmlModel> model, const std::string& xml, std::string deviceName)
    : m_model(std::move(model)), m_deviceName(std::move(deviceName)) {
    auto* bridge = static_cast<BrindleGenApiDevice*>(g_object_new(brindle_genapi_device_get_type(), nullptr));
    m_device = ARV_DEVICE(bridge);
    // Until owner is set below, the bridge refuses memory access, so building the Aravis map
    // cannot reach a port through a half-built object.
    m_gc = arv_gc_new(m_device, xml.data(), xml.size());
    if (!m_gc) {
        // The destructor will not run after this throw, so the device reference is given back
        // here.
        g_object_unref(m_device);
        throw GenICam::RuntimeException("Aravis could not build a node map from the GenICam description");
    }
    bridge->genicam = m_gc;
    bridge->owner = this;
    // Checks and cache are off by default, and PolicyScope enables them for the length of one
    // access.
    arv_gc_set_register_cache_policy(m_gc, ARV_REGISTER_CACHE_POLICY_DISABLE);
    arv_gc_set_range_check_policy(m_gc, ARV_RANGE_CHECK_POLICY_DISABLE);
    arv_gc_set_access_check_policy(m_gc, ARV_ACCESS_CHECK_POLICY_DISABLE);
    try {
        buildNodes();
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        bridge->owner = nullptr;
        // The nodes hold raw pointers into the ArvGc, so they go before the references to it are
        // released.
        m_nodes.clear();
        g_object_unref(m_gc);
        g_object_unref(m_device);
        throw;
    }
}

// The position in m_nodes equals the position in the model's nodes, and the link views,
// notification sets and polling list all rely on that index.
void NodeMapImpl::buildNodes() {
    const auto& nodes = m_model->nodes;
    m_nodes.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const XmlNode& x = nodes[i];
        ArvGcNode* arv = nullptr;
        if (x.parentEnum >= 0) {
            // Aravis does not index entries by name; find them in their enumeration.
            ArvGcNode* e = arv_gc_get_node(m_gc, nodes[x.parentEnum].arvName.c_str());
            // arv stays null when Aravis has no such enumeration or entry. makeNode then creates a
            // GenericNode, which keeps the indices aligned.
            if (e && ARV_IS_GC_ENUMERATION(e))
                for (const GSList* l = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(e)); l; l = l->next)
                    if (x.arvName == arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(l->data)))
                        arv = ARV_GC_NODE(l->data);
        } else {
            arv = arv_gc_get_node(m_gc, x.arvName.c_str());
        }
        m_nodes.push_back(makeNode(*this, static_cast<int>(i), arv));
        // emplace keeps the first node of a name; a later node with the same name stays reachable
        // by index.
        m_byName.emplace(x.name, m_nodes.back().get());
        if (auto pt = x.property("PollingTime")) {
            int64_t period = 0;
            // A missing, unreadable, zero or negative polling time leaves the node out of Poll.
            if (parseXmlInteger(*pt, period) && period > 0) m_polled.push_back({static_cast<int>(i), period, 0});
        }
    }
    // Has to follow the loop, since the link views are sized from m_nodes.
    buildGraph();
    m_notifyRead.resize(m_nodes.size());
    m_notifyWrite.resize(m_nodes.size());
}

// Callbacks go first, so their handles disappear from the global table while the nodes still
// exist. Clearing owner then cuts the bridge off from the map in case someone else still holds the
// device.
NodeMapImpl::~NodeMapImpl() {
    for (auto& n : m_nodes) n->dropAllCallbacks();
    m_nodes.clear();
    if (m_device) asBridge(m_device)->owner = nullptr;
    if (m_gc) g_object_unref(m_gc);
    if (m_device) g_object_unref(m_device);
}

namespace {

void addUnique(std::vector<int>& v, int x) {
    if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

}  // namespace

// Builds link views indexed by node. An Integer A with pValue R gives reading[A]={R},
// writing[A]={R}, parents[R]={A} and dependents[R]={A}; a pMin link gives the same except for
// writing.
void NodeMapImpl::buildGraph() {
    const size_t n = m_nodes.size();
    reading.assign(n, {});
    writing.assign(n, {});
    parents.assign(n, {});
    dependents.assign(n, {});
    selected.assign(n, {});
    selecting.assign(n, {});
    invalidators.assign(n, {});
    isFeature.assign(n, 0);
    for (size_t i = 0; i < n; ++i) linkNode(static_cast<int>(i));
    markFeatures();
}

// Enters the links of node idx into the link views.
void NodeMapImpl::linkNode(int idx) {
    static const char* const writeThrough[] = {"pValue", "pValueCopy", "pValueIndexed", "pValueDefault"};
    static const char* const writingTags[] = {"Integer", "Float",  "Boolean",   "Enumeration",
                                              "Command", "String", "Converter", "IntConverter"};

    const XmlNode& x = m_model->nodes[idx];
    // Only the tags listed above pass a written value on. For other tags a pValue link counts as
    // reading.
    const bool writes =
        std::any_of(std::begin(writingTags), std::end(writingTags), [&](const char* t) { return x.tag == t; });
    for (const XmlLink& l : x.links) {
        // Link targets have to name nodes of the model, because t indexes the views directly.
        int t = m_model->find(l.target);
        if (l.kind == "pSelected") {
            addUnique(selected[idx], t);
            addUnique(selecting[t], idx);
            addUnique(dependents[idx], t);  // the selected node changes with its selector
            continue;
        }
        // Aliases are other names for a node, not data it depends on, so they add no edge.
        if (l.kind == "pAlias" || l.kind == "pCastAlias") continue;
        // The edge runs backwards: a change of the invalidator t makes this node change.
        if (l.kind == "pInvalidator") {
            addUnique(invalidators[idx], t);
            addUnique(dependents[t], idx);
            continue;
        }
        addUnique(reading[idx], t);
        addUnique(parents[t], idx);
        // Categories and register nodes read through these two links but are not notified by them.
        // Otherwise a write to the port would notify each node linked to it by pPort.
        if (l.kind != "pFeature" && l.kind != "pPort") addUnique(dependents[t], idx);
        if (writes &&
            std::any_of(std::begin(writeThrough), std::end(writeThrough), [&](const char* w) { return l.kind == w; }))
            addUnique(writing[idx], t);
    }
    // An enumeration changes with the availability of its entries.
    for (int e : x.entries) addUnique(dependents[e], idx);
}

// Features: everything reachable from "Root" through categories.
void NodeMapImpl::markFeatures() {
    int root = m_model->find("Root");
    if (root < 0) return;
    std::vector<int> stack{root};
    isFeature[root] = 1;
    while (!stack.empty()) {
        int c = stack.back();
        stack.pop_back();
        for (const XmlLink& l : m_model->nodes[c].links) {
            if (l.kind != "pFeature") continue;
            int t = m_model->find(l.target);
            // Marking before pushing makes sure a category is expanded once, even if categories
            // refer to each other.
            if (!isFeature[t]) {
                isFeature[t] = 1;
                if (m_model->nodes[t].tag == "Category") stack.push_back(t);
            }
        }
    }
}

// Computed on first use and kept, which works because the links do not change after construction.
// Example: A and B both have pValue R. A write to A first collects {A, R}, then adds B as a
// dependent of R; with write false and nothing depending on A, the set is just {A}.
const std::vector<int>& NodeMapImpl::notifySet(int idx, bool write) const {
    auto& slot = write ? m_notifyWrite[idx] : m_notifyRead[idx];
    if (slot) return *slot;
    std::vector<char> seen(m_nodes.size(), 0);
    std::vector<int> order;
    std::vector<int> stack{idx};
    seen[idx] = 1;
    // The nodes a write goes through...
    if (write) {
        for (size_t k = 0; k < stack.size(); ++k)
            for (int t : writing[stack[k]])
                if (!seen[t]) {
                    seen[t] = 1;
                    stack.push_back(t);
                }
    }
    // ...and everything that depends on any of them.
    for (size_t k = 0; k < stack.size(); ++k) {
        order.push_back(stack[k]);
        for (int d : dependents[stack[k]])
            if (!seen[d]) {
                seen[d] = 1;
                stack.push_back(d);
            }
    }
    slot = std::move(order);
    return *slot;
}

// Only queues callbacks; they run when the outermost Guard ends. The caller must therefore hold a
// Guard, which also protects m_pending and the lazily filled sets.
void NodeMapImpl::changed(int idx, bool write) const {
    moved();
    for (int i : notifySet(idx, write)) m_nodes[i]->queueCallbacks(m_pending);
}

void NodeMapImpl::GetNodes(NodeList_t& Nodes) const {
    Nodes.clear();
    Nodes.reserve(m_nodes.size());
    for (auto& n : m_nodes) Nodes.push_back(n.get());
}

INode* NodeMapImpl::GetNode(const gcstring& Name) const {
    auto it = m_byName.find(Name);
    return it == m_byName.end() ? nullptr : it->second;
}

// Queues the callbacks of each node directly, without looking at dependencies.
void NodeMapImpl::InvalidateNodes() const {
    Guard g(*this);
    moved();
    for (auto& n : m_nodes) n->queueCallbacks(m_pending);
}

bool NodeMapImpl::Connect(IPort* pPort, const gcstring& PortName) const {
    Guard g(*this);
    int idx = m_model->find(PortName);
    // Refuses unknown names and nodes that are not ports, and leaves the present connection as it
    // is.
    if (idx < 0 || m_model->nodes[idx].tag != "Port") return false;
    moved();
    // The pointer is not owned, so the port has to outlive its connection. Null disconnects, since
    // portRead and portWrite test for it. One m_port serves the whole map, and a later Connect
    // replaces it.
    m_port = pPort;
    return true;
}

bool NodeMapImpl::Connect(IPort* pPort) const { return Connect(pPort, "Device"); }

void NodeMapImpl::Poll(int64_t ElapsedTime) {
    if (ElapsedTime <= 0) return;
    Guard g(*this);
    for (Polled& p : m_polled) {
        p.elapsed += ElapsedTime;
        // Time beyond the period is not carried over: with a period of 1000, two calls of 600
        // reach 1200, notify once and restart at 0.
        if (p.elapsed >= p.period) {
            p.elapsed = 0;
            changed(p.node, false);
        }
    }
}

void NodeMapImpl::SetRegisterCacheEnabled(bool enabled) {
    Guard g(*this);
    moved();
    m_cacheEnabled = enabled;
}

// Runs below Aravis's C code, so no exception may leave it; failures are reported by the return
// value and the GError.
bool NodeMapImpl::portRead(void* buffer, uint64_t address, uint32_t size, GError** error) {
    moved();
    if (!m_port) {
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_NOT_CONNECTED, "no port is connected to the node map");
        return false;
    }
    try {
        m_port->Read(buffer, static_cast<int64_t>(address), size);
        return true;
    } catch (...) {
        // Keeps the first exception of an Aravis call, as later ones are often consequences of it.
        if (!m_portError) m_portError = std::current_exception();
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TRANSFER_ERROR, "port read failed");
        return false;
    }
}

bool NodeMapImpl::portWrite(const void* buffer, uint64_t address, uint32_t size, GError** error) {
    moved();
    if (!m_port) {
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_NOT_CONNECTED, "no port is connected to the node map");
        return false;
    }
    try {
        m_port->Write(buffer, static_cast<int64_t>(address), size);
        return true;
    } catch (...) {
        // Stored as in portRead, so the caller gets the port's own exception type back from
        // finish().
        if (!m_portError) m_portError = std::current_exception();
        g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TRANSFER_ERROR, "port write failed");
        return false;
    }
}

void NodeMapImpl::finish(GError* error, const NodeBase& node) const {
    // The port's exception takes precedence, because the GError beside it says no more than that
    // the transfer failed. exchange empties the slot before the throw, so the next access does not
    // report the old failure again.
    if (m_portError) {
        if (error) g_error_free(error);
        std::exception_ptr p = std::exchange(m_portError, nullptr);
        std::rethrow_exception(p);
    }
    if (!error) return;
    // Text, domain and code are copied out before the error is freed, since the message belongs to
    // it.
    std::string text = "Node '" + node.name() + "': " + (error->message ? error->message : "Aravis error");
    const GQuark domain = error->domain;
    const int code = error->code;
    g_error_free(error);
    // Codes are small numbers that repeat between domains, so the domain has to be compared before
    // the code means anything.
    if (domain == ARV_GC_ERROR) {
        switch (code) {
            case ARV_GC_ERROR_OUT_OF_RANGE: throw GenICam::OutOfRangeException(text);
            case ARV_GC_ERROR_READ_ONLY: throw GenICam::AccessException(text);
            case ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND:
            case ARV_GC_ERROR_INVALID_LENGTH: throw GenICam::InvalidArgumentException(text);
            case ARV_GC_ERROR_INVALID_SYNTAX: throw GenICam::RuntimeException(text);
            case ARV_GC_ERROR_NO_DEVICE_SET: throw GenICam::AccessException(text);
            default: throw GenICam::LogicalErrorException(text);
        }
    }
    if (domain == ARV_DEVICE_ERROR) {
        if (code == ARV_DEVICE_ERROR_TIMEOUT) throw GenICam::TimeoutException(text);
        if (code == ARV_DEVICE_ERROR_NOT_CONNECTED) throw GenICam::AccessException(text);
        throw GenICam::RuntimeException(text);
    }
    throw GenICam::GenericException(text);
}

}  // namespace brindle::genapi
