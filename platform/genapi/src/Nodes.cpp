/*
 * Implements the nodes of a GenICam map on top of Aravis: a common base for description data,
 * access modes and callbacks, then one class per kind of value, and the factory that chooses among
 * them. A value access takes a Guard, checks the access mode, opens a PolicyScope, calls Aravis
 * through arvCall and, after a write, reports the change so that callbacks are queued. Description
 * properties come from the XML, while values, limits and availability come from Aravis.
 * Register-backed kinds are wrapped in a template that adds raw byte access and bounds the
 * register length.
 */
#include "Impl.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace brindle::genapi {

// Gives the short name used in the messages of requireReadable and requireWritable; a value
// outside the five modes gives "undefined".
const char* accessModeName(EAccessMode m)
{
    switch (m) {
    case NI: return "NI";
    case NA: return "NA";
    case WO: return "WO";
    case RO: return "RO";
    case RW: return "RW";
    default: return "undefined";
    }
}

namespace {

// Handles of all live callbacks, so that the free Deregister finds the node.
std::mutex g_handleMutex;
// Shared by all node maps of the process and protected by g_handleMutex. The node pointers are not
// owned, so dropAllCallbacks must take them out before a node dies.
std::unordered_map<CallbackHandleType, NodeBase*> g_handles;
// Counts up under g_handleMutex, so a handle is unique across node maps and is not handed out
// again after deregistration.
CallbackHandleType g_nextHandle = 1;

// The result is stored in m_principal, which steers computeAccessMode, and decides in makeNode
// which class is built. Unknown tags fall back to intfIBase.
EInterfaceType principalFromTag(const std::string& tag)
{
    static const std::unordered_map<std::string, EInterfaceType> table{
        {"Integer", intfIInteger},     {"IntReg", intfIInteger},      {"MaskedIntReg", intfIInteger},
        {"IntSwissKnife", intfIInteger}, {"IntConverter", intfIInteger}, {"StructEntry", intfIInteger},
        {"Float", intfIFloat},         {"FloatReg", intfIFloat},      {"SwissKnife", intfIFloat},
        {"Converter", intfIFloat},     {"Boolean", intfIBoolean},     {"Command", intfICommand},
        {"String", intfIString},       {"StringReg", intfIString},    {"Register", intfIRegister},
        {"Category", intfICategory},   {"Enumeration", intfIEnumeration}, {"EnumEntry", intfIEnumEntry},
        {"Port", intfIPort},
    };
    auto it = table.find(tag);
    return it == table.end() ? intfIBase : it->second;
}

// Case-sensitive. An unknown text gives _UndefinedRepresentation, whereas the nodes use PureNumber
// when the property is missing altogether.
ERepresentation representationFromText(const std::string& s)
{
    static const std::unordered_map<std::string, ERepresentation> table{
        {"Linear", Linear}, {"Logarithmic", Logarithmic}, {"Boolean", Boolean}, {"PureNumber", PureNumber},
        {"HexNumber", HexNumber}, {"IPV4Address", IPV4Address}, {"MACAddress", MACAddress}};
    auto it = table.find(s);
    return it == table.end() ? _UndefinedRepresentation : it->second;
}

// Exactly "Yes" counts; a missing property, "yes" or "true" is false.
bool yes(const std::optional<std::string>& v)
{
    return v && *v == "Yes";
}

// Matches a part of the text without regard to case: "listIncrement" gives listIncrement. The test
// for "list" comes before "fixed", so it wins if both occur.
EIncMode incModeFromText(const std::string& text)
{
    std::string t;
    for (char c : text)
        t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.find("list") != std::string::npos)
        return listIncrement;
    if (t.find("fixed") != std::string::npos)
        return fixedIncrement;
    return noIncrement;
}

// Fifteen significant digits hide binary rounding: 0.1 prints as "0.1", where 17 digits would
// print "0.10000000000000001". In exchange, two neighbouring doubles can give the same text.
std::string formatDouble(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------
// NodeBase
// ---------------------------------------------------------------------------
NodeBase::NodeBase(NodeMapImpl& map, int idx, ArvGcNode* arv)
    : m_map(map), m_idx(idx), m_arv(arv), m_principal(principalFromTag(map.model().nodes[idx].tag))
{
    if (!arv)
        return;
    // The type tests are done once here and kept as bits, so the accessors need only a bit test
    // later. A node can match several types, for instance integer and register at once.
    const std::pair<GType, ArvKind> kinds[] = {{ARV_TYPE_GC_FEATURE_NODE, kFeature},
                                               {ARV_TYPE_GC_INTEGER, kInteger},
                                               {ARV_TYPE_GC_FLOAT, kFloat},
                                               {ARV_TYPE_GC_STRING, kString},
                                               {ARV_TYPE_GC_REGISTER, kRegister}};
    for (const auto& [type, kind] : kinds)
        if (G_TYPE_CHECK_INSTANCE_TYPE(arv, type))
            m_arvKinds |= kind;
}

NodeBase::~NodeBase() = default;

// Null tells the caller that there is no Aravis feature node behind this node; computeAccessMode
// relies on it.
ArvGcFeatureNode* NodeBase::feature() const
{
    return arvIs(kFeature) ? reinterpret_cast<ArvGcFeatureNode*>(m_arv) : nullptr;
}

// A qualified name carries the namespace in front, such as "Std::Width" or "Cust::Width".
gcstring NodeBase::GetName(bool FullQualified) const
{
    if (!FullQualified)
        return name();
    return (GetNameSpace() == Standard ? "Std::" : "Cust::") + name();
}

ENameSpace NodeBase::GetNameSpace() const
{
    // pugixml gives an empty string for a missing attribute, so strcmp gets a valid pointer and
    // the node counts as Custom.
    const char* ns = xml().elem.attribute("NameSpace").value();
    if (std::strcmp(ns, "Standard") == 0)
        return Standard;
    return Custom;
}

// An imposed visibility wins over the description. Without one, a missing or unknown text gives
// Beginner.
EVisibility NodeBase::GetVisibility() const
{
    {
        Guard g(m_map);
        // _UndefinedVisibility stands for "nothing imposed", so imposing that value brings back
        // the visibility of the description.
        if (m_imposedVisibility != _UndefinedVisibility)
            return m_imposedVisibility;
    }
    auto v = prop("Visibility");
    if (!v || *v == "Beginner")
        return Beginner;
    if (*v == "Expert")
        return Expert;
    if (*v == "Guru")
        return Guru;
    if (*v == "Invisible")
        return Invisible;
    return Beginner;
}

void NodeBase::InvalidateNode()
{
    Guard g(m_map);
    // Notifies this node and its dependents, but not the nodes it writes to, because nothing was
    // written.
    m_map.changed(m_idx, false);
}

// A missing or unknown text gives WriteThrough, so a node counts as cachable unless it says
// "NoCache".
ECachingMode NodeBase::GetCachingMode() const
{
    auto c = prop("Cachable");
    if (!c)
        return WriteThrough;
    if (*c == "NoCache")
        return NoCache;
    if (*c == "WriteAround")
        return WriteAround;
    return WriteThrough;
}

bool NodeBase::IsCachable() const
{
    return GetCachingMode() != NoCache;
}

int64_t NodeBase::GetPollingTime() const
{
    // -1 means that the description gives no polling time.
    int64_t v = -1;
    if (auto p = prop("PollingTime"))
        parseXmlInteger(*p, v);
    return v;
}

gcstring NodeBase::GetToolTip() const { return prop("ToolTip").value_or(""); }
gcstring NodeBase::GetDescription() const { return prop("Description").value_or(""); }

gcstring NodeBase::GetDisplayName() const
{
    auto d = prop("DisplayName");
    // An empty DisplayName is treated like a missing one, so there is a label in both cases.
    return d && !d->empty() ? *d : name();
}

gcstring NodeBase::GetDeviceName() const { return m_map.GetDeviceName(); }

// Translates the index lists of the node map into node pointers. The direct link types copy one
// list, while the depending and terminal nodes are found by walking the links.
void NodeBase::GetChildren(NodeList_t& Children, ELinkType LinkType) const
{
    Children.clear();
    auto push = [&](const std::vector<int>& v) {
        for (int i : v)
            Children.push_back(m_map.node(i));
    };
    switch (LinkType) {
    case ctReadingChildren:
        push(m_map.reading[m_idx]);
        break;
    case ctWritingChildren:
        push(m_map.writing[m_idx]);
        break;
    case ctInvalidatingChildren:
        push(m_map.invalidators[m_idx]);
        break;
    case ctDependingNodes: {
        // Everything invalidated by a change of this node, itself excluded.
        std::vector<char> seen(m_map.GetNumNodes(), 0);
        std::vector<int> stack{m_idx};
        seen[m_idx] = 1;
        // An index is used instead of iterators because the vector grows during the walk. seen
        // keeps each node to one visit, which also ends cycles such as two nodes that invalidate
        // each other.
        for (size_t k = 0; k < stack.size(); ++k)
            for (int d : m_map.dependents[stack[k]])
                if (!seen[d]) {
                    seen[d] = 1;
                    stack.push_back(d);
                    Children.push_back(m_map.node(d));
                }
        break;
    }
    // Follows the writing links down to the nodes that pass nothing on: with A writing B and B
    // writing R, the result for A is R alone. A node without writing links gets an empty list, not
    // itself.
    case ctTerminalNodes: {
        std::vector<int> stack{m_idx};
        for (size_t k = 0; k < stack.size(); ++k) {
            const auto& w = m_map.writing[stack[k]];
            if (w.empty() && stack[k] != m_idx)
                Children.push_back(m_map.node(stack[k]));
            stack.insert(stack.end(), w.begin(), w.end());
        }
        break;
    }
    case ctParentNodes:
        push(m_map.parents[m_idx]);
        break;
    }
}

// The link type is ignored; the direct parents are given in each case.
void NodeBase::GetParents(NodeList_t& Parents, ELinkType) const
{
    Parents.clear();
    for (int i : m_map.parents[m_idx])
        Parents.push_back(m_map.node(i));
}

// Returns a handle that works with both DeregisterCallback of this node and the free
// GenApi::Deregister.
CallbackHandleType NodeBase::RegisterCallback(NodeCallback callback, ECallbackType type)
{
    if (!callback)
        throw GenICam::InvalidArgumentException("Node '" + name() + "': RegisterCallback with an empty callback");
    if (type != cbPostInsideLock && type != cbPostOutsideLock)
        throw GenICam::InvalidArgumentException("Node '" + name() + "': unknown callback type " +
                                                std::to_string(static_cast<int>(type)));
    // The node map's lock is taken before g_handleMutex, here and in DeregisterCallback. Taking
    // them in the opposite order elsewhere could deadlock.
    Guard g(m_map);
    auto rec = std::make_shared<CallbackRecord>();
    rec->fn = std::move(callback);
    rec->type = type;
    rec->node = this;
    {
        std::lock_guard<std::mutex> lk(g_handleMutex);
        rec->handle = g_nextHandle++;
        g_handles.emplace(rec->handle, this);
    }
    m_callbacks.push_back(rec);
    return rec->handle;
}

// Searches the callbacks of this node only; a handle that belongs to another node gives false and
// changes nothing.
bool NodeBase::DeregisterCallback(CallbackHandleType handle)
{
    Guard g(m_map);
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
        if ((*it)->handle != handle)
            continue;
        (*it)->active.store(false);
        // Copies of the record may still wait in a Guard's queue. Clearing active is what stops
        // those, while the erase keeps the callback out of later notifications.
        m_callbacks.erase(it);
        std::lock_guard<std::mutex> lk(g_handleMutex);
        g_handles.erase(handle);
        return true;
    }
    return false;
}

// Queues both callback types alike; the Guard sorts them into inside and outside the lock. The
// copied shared_ptr keeps a record alive even if it is deregistered meanwhile.
void NodeBase::queueCallbacks(std::vector<std::pair<std::shared_ptr<CallbackRecord>, INode*>>& out)
{
    for (auto& c : m_callbacks)
        out.emplace_back(c, this);
}

// Called by the node map's destructor before the nodes go. Queued copies see active as false, and
// the free Deregister no longer finds the handles.
void NodeBase::dropAllCallbacks()
{
    std::lock_guard<std::mutex> lk(g_handleMutex);
    for (auto& c : m_callbacks) {
        c->active.store(false);
        g_handles.erase(c->handle);
    }
    m_callbacks.clear();
}

INodeMap* NodeBase::GetNodeMap() const { return &m_map; }
gcstring NodeBase::GetEventID() const { return prop("EventID").value_or(""); }
bool NodeBase::IsStreamable() const { return yes(prop("Streamable")); }
gcstring NodeBase::GetDocuURL() const { return prop("DocuURL").value_or(""); }
bool NodeBase::IsDeprecated() const { return yes(prop("IsDeprecated")); }

void NodeBase::GetPropertyNames(gcstring_vector& PropertyNames) const
{
    PropertyNames.clear();
    for (pugi::xml_node c : xml().elem.children()) {
        // Properties are elements with plain content. One whose first child is an element is a
        // nested structure and is skipped.
        if (c.type() != pugi::node_element || c.first_child().type() == pugi::node_element)
            continue;
        // These two are nodes of their own rather than properties, and are skipped by name so that
        // an empty one is left out as well.
        if (std::strcmp(c.name(), "EnumEntry") == 0 || std::strcmp(c.name(), "StructEntry") == 0)
            continue;
        // A repeated element is listed once; GetProperty then joins all its values.
        if (std::find(PropertyNames.begin(), PropertyNames.end(), c.name()) == PropertyNames.end())
            PropertyNames.emplace_back(c.name());
    }
}

// Two pFeature children "Width" and "Height" give the value "Width", a tab and "Height".
// Attributes of all occurrences are collected as name=value, also separated by tabs.
bool NodeBase::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr)
{
    gcstring_vector names;
    GetPropertyNames(names);
    // Goes through the filtered names, so nested elements count as unknown. On false the two
    // output strings are left as they were.
    if (std::find(names.begin(), names.end(), PropertyName) == names.end())
        return false;
    // Repeated properties (pFeature, pSelected, ...) come tab-separated.
    ValueStr.clear();
    AttributeStr.clear();
    bool first = true;
    for (pugi::xml_node c : xml().elem.children(PropertyName.c_str())) {
        if (!first)
            ValueStr += '\t';
        first = false;
        std::string v = c.child_value();
        size_t b = v.find_first_not_of(" \t\r\n");
        size_t e = v.find_last_not_of(" \t\r\n");
        // A blank value adds nothing between its tabs, so the number of fields still matches the
        // number of elements.
        ValueStr += b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        for (pugi::xml_attribute a : c.attributes()) {
            if (!AttributeStr.empty())
                AttributeStr += '\t';
            AttributeStr += std::string(a.name()) + "=" + a.value();
        }
    }
    return true;
}

// Can only narrow the mode Aravis reports, as computeAccessMode combines the two. The change is
// reported because dependents and callbacks may react to the new mode.
void NodeBase::ImposeAccessMode(EAccessMode AccessMode)
{
    Guard g(m_map);
    m_imposedAccess = AccessMode;
    m_map.changed(m_idx, false);
}

// Visibility affects neither values nor access, so no callbacks are queued here.
void NodeBase::ImposeVisibility(EVisibility Visibility)
{
    Guard g(m_map);
    m_imposedVisibility = Visibility;
}

// Null both when there is no pAlias and when its target is not in the map.
INode* NodeBase::GetAlias() const
{
    auto a = prop("pAlias");
    return a ? m_map.GetNode(*a) : nullptr;
}

INode* NodeBase::GetCastAlias() const
{
    auto a = prop("pCastAlias");
    return a ? m_map.GetNode(*a) : nullptr;
}

EInterfaceType NodeBase::GetPrincipalInterfaceType() const { return m_principal; }
bool NodeBase::IsFeature() const { return m_map.isFeature[m_idx] != 0; }
bool NodeBase::IsSelector() const { return !m_map.selected[m_idx].empty(); }

// Selected nodes that do not implement IValue are left out, so the list can be shorter than the
// links, and IsSelector can be true with an empty list.
void NodeBase::GetSelectedFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (int i : m_map.selected[m_idx])
        if (auto* v = dynamic_cast<IValue*>(m_map.node(i)))
            Features.push_back(v);
}

void NodeBase::GetSelectingFeatures(FeatureList_t& Features) const
{
    Features.clear();
    for (int i : m_map.selecting[m_idx])
        if (auto* v = dynamic_cast<IValue*>(m_map.node(i)))
            Features.push_back(v);
}

// Finding the mode can mean reading registers, so the result is kept together with the generation
// of the node map in which it was found.
EAccessMode NodeBase::GetAccessMode() const
{
    Guard g(m_map);
    // Taken before the walk. If the walk itself moves the generation, for example by reading
    // through the port, the mode is returned but not stored.
    const uint64_t before = m_map.generation();
    if (m_accessGeneration == before)
        return m_accessCached;
    const EAccessMode mode = computeAccessMode();
    // Only a walk served without port traffic or changes may be reused.
    if (m_map.generation() == before) {
        m_accessCached = mode;
        m_accessGeneration = before;
    }
    return mode;
}

// Goes from the strongest restriction to the weakest: not implemented, not available, the node's
// own mode, the lock, and finally the imposed mode. Each later step can only take rights away.
EAccessMode NodeBase::computeAccessMode() const
{
    ArvGcFeatureNode* f = feature();
    // Without an Aravis feature node there is nothing to ask. A port is still usable as a port,
    // and the others count as not implemented.
    if (!f)
        return m_principal == intfIPort ? RW : NI;
    if (!arvCall([&](GError** e) { return arv_gc_feature_node_is_implemented(f, e); }))
        return NI;
    if (!arvCall([&](GError** e) { return arv_gc_feature_node_is_available(f, e); }))
        return NA;
    EAccessMode mode;
    switch (m_principal) {
    // Categories and entries have nothing to write, so Aravis is not asked for their mode.
    case intfICategory:
    case intfIEnumEntry:
        mode = RO;
        break;
    case intfIPort:
        mode = RW;
        break;
    default:
        switch (arv_gc_feature_node_get_actual_access_mode(f)) {
        case ARV_GC_ACCESS_MODE_RW: mode = RW; break;
        case ARV_GC_ACCESS_MODE_WO: mode = WO; break;
        default: mode = RO; break;
        }
    }
    // A locked node keeps only its reading side.
    if ((mode == RW || mode == WO) && arvCall([&](GError** e) { return arv_gc_feature_node_is_locked(f, e); }))
        mode = mode == RW ? RO : NA;
    // Forms the common part of both modes: RW with an imposed WO gives WO, and RO with an imposed
    // WO gives NA. Imposing RW or the undefined value ends in the default case and changes
    // nothing.
    switch (m_imposedAccess) {
    case RO:
        mode = mode == RW ? RO : (mode == WO ? NA : mode);
        break;
    case WO:
        mode = mode == RW ? WO : (mode == RO ? NA : mode);
        break;
    case NA:
    case NI:
        // A node that is not implemented stays NI, so an imposed NA cannot make it look
        // implemented.
        mode = IsImplemented(mode) ? m_imposedAccess : mode;
        break;
    default:
        break;
    }
    return mode;
}

// Throws before any value access, so the caller gets the node's name and mode instead of a less
// specific Aravis error. Callers hold a Guard, so the mode cannot be changed through the map
// before the access follows.
void NodeBase::requireReadable() const
{
    EAccessMode m = GetAccessMode();
    if (!IsReadable(m))
        throw GenICam::AccessException("Node '" + name() + "' is not readable (access mode " + accessModeName(m) + ")");
}

// Counterpart for writing; WO passes here but not in requireReadable.
void NodeBase::requireWritable() const
{
    EAccessMode m = GetAccessMode();
    if (!IsWritable(m))
        throw GenICam::AccessException("Node '" + name() + "' is not writable (access mode " + accessModeName(m) + ")");
}

// ---------------------------------------------------------------------------
// Node kinds
// ---------------------------------------------------------------------------
namespace {

// Used when there is no Aravis node or its type does not fit the tag. Without IValue it stays out
// of feature and selector lists.
class GenericNode : public NodeBase {
public:
    using NodeBase::NodeBase;
};

// Gives the value kinds their common IValue part. Text conversion throws by default, so a kind
// without a textual value, such as a category, reports this clearly.
class ValueNode : public NodeBase, public virtual IValue {
public:
    using NodeBase::NodeBase;
    INode* GetNode() override { return this; }
    // Answers false throughout, so callers do not count on a cached value.
    bool IsValueCacheValid() const override { return false; }
    gcstring ToString(bool, bool) override
    {
        throw GenICam::LogicalErrorException("Node '" + name() + "' has no value to show as text");
    }
    void FromString(const gcstring&, bool) override
    {
        throw GenICam::LogicalErrorException("Node '" + name() + "' takes no value from text");
    }

protected:
    // Called before Aravis reads or writes the value: a register refuses a length
    // it would otherwise allocate.
    virtual void checkStorage() {}
};

class CategoryNode : public ValueNode, public virtual ICategory {
public:
    using ValueNode::ValueNode;
    // Lists the pFeature targets in their XML order. The dynamic_cast leaves out targets that are
    // unknown or do not implement IValue.
    void GetFeatures(FeatureList_t& Features) const override
    {
        Features.clear();
        for (const XmlLink& l : xml().links)
            if (l.kind == "pFeature")
                if (auto* v = dynamic_cast<IValue*>(m_map.GetNode(l.target)))
                    Features.push_back(v);
    }
};

// Integer value in front of an Aravis integer. The valid value set, increment mode and
// representation are read once in the constructor, while limits and increment are asked anew
// because they may depend on other nodes.
class IntegerNode : public ValueNode, public virtual IInteger {
public:
    IntegerNode(NodeMapImpl& map, int idx, ArvGcNode* arv) : ValueNode(map, idx, arv)
    {
        if (auto vs = prop("ValidValueSet")) {
            // The parser does not know the node, so the error is thrown again with the node's name
            // in front.
            try {
                m_validValues = parseValueSet(*vs);
            } catch (const GenICam::GenericException& e) {
                throw GenICam::RuntimeException("Node '" + name() + "': " + e.GetDescription());
            }
        }
        // An explicit IncMode wins. Without it, a valid value set means listIncrement, and
        // otherwise fixedIncrement from the member's initializer stays.
        if (auto im = prop("IncMode"))
            m_incMode = incModeFromText(*im);
        else if (!m_validValues.empty())
            m_incMode = listIncrement;
        // Read once: every ToString asks for it.
        if (auto r = prop("Representation"))
            m_representation = representationFromText(*r);
    }

    // Checks the kind bit before the cast. In the lambdas it is evaluated as an argument, so it
    // throws before Aravis is entered.
    ArvGcInteger* arvInt() const
    {
        if (!arvIs(kInteger))
            throw GenICam::LogicalErrorException("Node '" + name() + "' has no integer implementation");
        return reinterpret_cast<ArvGcInteger*>(m_arv);
    }

    void SetValue(int64_t Value, bool Verify) override
    {
        Guard g(m_map);
        requireWritable();
        // Done ahead of Aravis's own range check, because this message names the value and the
        // limit it breaks.
        if (Verify)
            checkRange(Value);
        // Opened after checkRange, so the limits are evaluated under the default policies. The
        // register cache stays off for a write.
        PolicyScope ps(m_map, Verify, false);
        // For a register with a linked length this reads and bounds the length first; other
        // integers do nothing here.
        checkStorage();
        arvCall([&](GError** e) { arv_gc_integer_set_value(arvInt(), Value, e); });
        // With write set, the notification covers the nodes the value passes through as well as
        // all their dependents.
        m_map.changed(m_idx, true);
    }

    int64_t GetValue(bool Verify, bool IgnoreCache) override
    {
        Guard g(m_map);
        requireReadable();
        // The inner block ends the PolicyScope, so the limits that checkRange asks for are not
        // served under this read's cache policy.
        int64_t v;
        {
            PolicyScope ps(m_map, false, !IgnoreCache);
            checkStorage();
            v = arvCall([&](GError** e) { return arv_gc_integer_get_value(arvInt(), e); });
        }
        if (Verify)
            checkRange(v);
        return v;
    }

    int64_t GetMin() override
    {
        Guard g(m_map);
        return limitCall<int64_t>("Min", "pMin", INT64_MIN,
                                  [&](GError** e) { return arv_gc_integer_get_min(arvInt(), e); });
    }
    int64_t GetMax() override
    {
        Guard g(m_map);
        return limitCall<int64_t>("Max", "pMax", INT64_MAX,
                                  [&](GError** e) { return arv_gc_integer_get_max(arvInt(), e); });
    }
    EIncMode GetIncMode() override { return m_incMode; }
    // Without <Inc> or <pInc> the increment is 1; Aravis fails on some
    // register kinds instead of saying so.
    int64_t GetInc() override
    {
        if (!xml().elem.child("Inc") && !xml().elem.child("pInc"))
            return 1;
        Guard g(m_map);
        int64_t inc = arvCall([&](GError** e) { return arv_gc_integer_get_inc(arvInt(), e); });
        // Zero and negative increments are turned into 1, which makes checkRange skip the
        // increment test.
        return inc > 0 ? inc : 1;
    }
    // Empty unless the node is in list mode. With bounded set, the list is cut to the current
    // limits: {1, 2, 4, 8} with a minimum of 2 and a maximum of 4 gives {2, 4}.
    int64_autovector_t GetListOfValidValues(bool bounded) override
    {
        if (m_incMode != listIncrement)
            return {};
        if (!bounded)
            return m_validValues;
        Guard g(m_map);
        int64_t lo = GetMin(), hi = GetMax();
        int64_autovector_t out;
        for (int64_t v : m_validValues)
            if (v >= lo && v <= hi)
                out.push_back(v);
        return out;
    }
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() override { return prop("Unit").value_or(""); }
    void ImposeMin(int64_t Value) override
    {
        Guard g(m_map);
        arvCall([&](GError** e) { arv_gc_integer_impose_min(arvInt(), Value, e); });
        // A new limit changes what callers may set but writes nothing to the device, hence the
        // notification without the write path. The same holds for ImposeMax.
        m_map.changed(m_idx, false);
    }
    void ImposeMax(int64_t Value) override
    {
        Guard g(m_map);
        arvCall([&](GError** e) { arv_gc_integer_impose_max(arvInt(), Value, e); });
        m_map.changed(m_idx, false);
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override
    {
        int64_t v = GetValue(Verify, IgnoreCache);
        if (GetRepresentation() == HexNumber) {
            char buf[32];
            // The cast prints negative values as their two's complement: 255 becomes "0xff" and -1
            // becomes "0xffffffffffffffff".
            std::snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(v));
            return buf;
        }
        return std::to_string(v);
    }
    void FromString(const gcstring& ValueStr, bool Verify) override
    {
        int64_t v = 0;
        // The text is parsed completely before SetValue, so a bad one leaves the node unchanged.
        if (!parseXmlInteger(ValueStr, v))
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr + "' is not an integer");
        SetValue(v, Verify);
    }

private:
    // Tests the limits first and then either the value list or the increment. GetValue uses it
    // too, so a value delivered by the device can fail here when Verify is set.
    void checkRange(int64_t v)
    {
        int64_t lo = GetMin(), hi = GetMax();
        if (v < lo)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " is below the minimum " + std::to_string(lo));
        if (v > hi)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " is above the maximum " + std::to_string(hi));
        if (m_incMode == listIncrement) {
            if (std::find(m_validValues.begin(), m_validValues.end(), v) == m_validValues.end())
                throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                                   " is not in the valid value set");
            // In list mode the list alone decides which values between the limits are allowed, so
            // the increment is not tested.
            return;
        }
        int64_t inc = GetInc();
        // Steps count from the minimum, not from zero: with a minimum of 4 and an increment of 8,
        // 20 passes because 16 % 8 is 0, and 22 fails because 18 % 8 is 2.
        if (inc > 1 && (v - lo) % inc != 0)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " does not fit the increment " + std::to_string(inc) +
                                               " from the minimum " + std::to_string(lo));
    }

    std::vector<int64_t> m_validValues;
    EIncMode m_incMode = fixedIncrement;
    ERepresentation m_representation = PureNumber;
};

// Shared register implementation for the register-backed node kinds.
class RegisterPart : public virtual IRegister {
protected:
    // The class is not a node itself, so it keeps a reference to the node it belongs to for the
    // name and the kind test. WithRegister passes its own NodeBase part, so both live equally
    // long.
    explicit RegisterPart(NodeBase& self) : m_self(self) {}

    // Checks for a register before the cast, so the unchecked reinterpret_cast is not reached with
    // another type.
    ArvGcRegister* arvReg(ArvGcNode* arv) const
    {
        if (!arv || !m_self.arvIs(NodeBase::kRegister))
            throw GenICam::LogicalErrorException("Node '" + m_self.name() + "' has no register implementation");
        return reinterpret_cast<ArvGcRegister*>(arv);
    }

    NodeBase& m_self;
};

// Adds IRegister to a value kind, so one object offers, for example, both IInteger and the raw
// bytes. Base has to derive from ValueNode, whose checkStorage is overridden here.
template <class Base>
class WithRegister : public Base, public RegisterPart {
public:
    // Base is listed first among the bases and so is complete when RegisterPart receives the
    // reference to it.
    WithRegister(NodeMapImpl& map, int idx, ArvGcNode* arv)
        : Base(map, idx, arv), RegisterPart(static_cast<NodeBase&>(*this)),
          m_lengthLinked(bool(this->xml().elem.child("pLength")))
    {
    }

    // A length through pLength is read from the camera: bounded like a written one,
    // also before a value of an integer, float or string register is read or written.
    void checkStorage() override
    {
        // Called for its check only; the length itself is not used. A length fixed in the
        // description skips this and saves the extra evaluation.
        if (m_lengthLinked)
            GetLength();
    }
    // Returns a length between 0 and kMaxRegisterLength or throws. Get and Set allocate buffers of
    // this size and depend on the bound.
    int64_t GetLength() override
    {
        Guard g(this->m_map);
        const auto length = this->arvCall(
            [&](GError** e) { return arv_gc_register_get_length(arvReg(this->m_arv), e); });
        // Compared as unsigned, so a length with the top bit set is refused as too long instead of
        // coming out negative from the cast below.
        if (static_cast<uint64_t>(length) > kMaxRegisterLength)
            throw GenICam::OutOfRangeException("Node '" + this->name() + "': register length " +
                                               std::to_string(static_cast<uint64_t>(length)) + " exceeds " +
                                               std::to_string(kMaxRegisterLength) + " bytes");
        return static_cast<int64_t>(length);
    }
    int64_t GetAddress() override
    {
        Guard g(this->m_map);
        return static_cast<int64_t>(this->arvCall(
            [&](GError** e) { return arv_gc_register_get_address(arvReg(this->m_arv), e); }));
    }
    // Length may be shorter than the register, in which case the first bytes are delivered, but
    // not longer. Verify has no effect on a read of raw bytes.
    void Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) override
    {
        Guard g(this->m_map);
        if (!pBuffer || Length < 0)
            throw GenICam::InvalidArgumentException("Node '" + this->name() + "': Get needs a buffer and a length >= 0");
        this->requireReadable();
        int64_t full = GetLength();
        if (Length > full)
            throw GenICam::OutOfRangeException("Node '" + this->name() + "': " + std::to_string(Length) +
                                               " bytes asked from a register of " + std::to_string(full));
        // Aravis is asked for the whole register, so the buffer has its full length, and the
        // caller's buffer receives just the Length bytes it has room for.
        std::vector<uint8_t> tmp(static_cast<size_t>(full));
        PolicyScope ps(this->m_map, false, !IgnoreCache);
        this->arvCall([&](GError** e) { arv_gc_register_get(arvReg(this->m_arv), tmp.data(), full, e); });
        // Comes after arvCall, so the caller's buffer is not touched if the read throws.
        std::memcpy(pBuffer, tmp.data(), static_cast<size_t>(Length));
    }
    // Writes the register as a whole. With fewer bytes than its length, the rest is read first and
    // written back unchanged.
    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify) override
    {
        Guard g(this->m_map);
        if (!pBuffer || Length < 0)
            throw GenICam::InvalidArgumentException("Node '" + this->name() + "': Set needs a buffer and a length >= 0");
        this->requireWritable();
        int64_t full = GetLength();
        if (Length > full)
            throw GenICam::OutOfRangeException("Node '" + this->name() + "': " + std::to_string(Length) +
                                               " bytes given for a register of " + std::to_string(full));
        std::vector<uint8_t> tmp(static_cast<size_t>(full));
        // Has to come before the memcpy: a register holding AA BB CC DD that is given 01 02 is
        // written as 01 02 CC DD.
        if (Length < full) // keep the bytes the caller does not give
            this->arvCall([&](GError** e) { arv_gc_register_get(arvReg(this->m_arv), tmp.data(), full, e); });
        std::memcpy(tmp.data(), pBuffer, static_cast<size_t>(Length));
        PolicyScope ps(this->m_map, Verify, false);
        this->arvCall([&](GError** e) { arv_gc_register_set(arvReg(this->m_arv), tmp.data(), full, e); });
        this->m_map.changed(this->m_idx, true);
    }

private:
    const bool m_lengthLinked;  // a length read from the camera, checked before each access
};

// Float value in front of an Aravis float. It follows the same order of steps as the integer kind,
// with its own rules for increments and NaN.
class FloatNode : public ValueNode, public virtual IFloat {
public:
    FloatNode(NodeMapImpl& map, int idx, ArvGcNode* arv) : ValueNode(map, idx, arv)
    {
        // Remembered because the presence of an increment is taken from the description, not from
        // what Aravis answers.
        m_hasInc = xml().elem.child("Inc") || xml().elem.child("pInc");
        if (auto vs = prop("ValidValueSet"))
            m_validValues = parseDoubles(*vs);
        // IncMode decides if present. Otherwise an increment gives fixedIncrement even beside a
        // valid value set, and the set gives listIncrement only when there is no increment.
        if (auto im = prop("IncMode"))
            m_incMode = incModeFromText(*im);
        else
            m_incMode = m_hasInc ? fixedIncrement : (m_validValues.empty() ? noIncrement : listIncrement);
    }

    // Guards the cast with the kind bit recorded in the base constructor, as arvInt does for
    // integers.
    ArvGcFloat* arvFloat() const
    {
        if (!arvIs(kFloat))
            throw GenICam::LogicalErrorException("Node '" + name() + "' has no float implementation");
        return reinterpret_cast<ArvGcFloat*>(m_arv);
    }

    void SetValue(double Value, bool Verify) override
    {
        Guard g(m_map);
        requireWritable();
        // Runs before the PolicyScope, so NaN and values outside the limits are refused without
        // anything being written.
        if (Verify)
            checkRange(Value);
        PolicyScope ps(m_map, Verify, false);
        // A float kept in a register has its linked length bounded here, before Aravis touches the
        // value.
        checkStorage();
        arvCall([&](GError** e) { arv_gc_float_set_value(arvFloat(), Value, e); });
        m_map.changed(m_idx, true);
    }
    double GetValue(bool Verify, bool IgnoreCache) override
    {
        Guard g(m_map);
        requireReadable();
        double v;
        {
            PolicyScope ps(m_map, false, !IgnoreCache);
            checkStorage();
            v = arvCall([&](GError** e) { return arv_gc_float_get_value(arvFloat(), e); });
        }
        // The scope has ended, so the limits are read without this access's cache policy.
        if (Verify)
            checkRange(v);
        return v;
    }
    double GetMin() override
    {
        Guard g(m_map);
        // The lowest finite double is -DBL_MAX; DBL_MIN is the smallest positive normal number and
        // would cut off zero and all negatives.
        return limitCall<double>("Min", "pMin", -DBL_MAX,
                                 [&](GError** e) { return arv_gc_float_get_min(arvFloat(), e); });
    }
    double GetMax() override
    {
        Guard g(m_map);
        return limitCall<double>("Max", "pMax", DBL_MAX,
                                 [&](GError** e) { return arv_gc_float_get_max(arvFloat(), e); });
    }
    bool HasInc() override { return m_hasInc; }
    EIncMode GetIncMode() override { return m_incMode; }
    // Aravis answers about DBL_MIN for a node without increment; the
    // description decides whether there is one.
    double GetInc() override
    {
        // 0.0 says there is no increment; callers can tell the cases apart with HasInc.
        if (!m_hasInc)
            return 0.0;
        Guard g(m_map);
        return arvCall([&](GError** e) { return arv_gc_float_get_inc(arvFloat(), e); });
    }
    // Gives an empty list outside list mode. With bounded set, both limits are inclusive and read
    // under one Guard, so they belong together.
    double_autovector_t GetListOfValidValues(bool bounded) override
    {
        if (m_incMode != listIncrement)
            return {};
        if (!bounded)
            return m_validValues;
        Guard g(m_map);
        double lo = GetMin(), hi = GetMax();
        double_autovector_t out;
        for (double v : m_validValues)
            if (v >= lo && v <= hi)
                out.push_back(v);
        return out;
    }
    // A missing property gives PureNumber, an unknown text _UndefinedRepresentation.
    ERepresentation GetRepresentation() override
    {
        if (auto r = prop("Representation"))
            return representationFromText(*r);
        return PureNumber;
    }
    gcstring GetUnit() const override { return prop("Unit").value_or(""); }
    EDisplayNotation GetDisplayNotation() const override
    {
        auto d = prop("DisplayNotation");
        if (d && *d == "Fixed")
            return fnFixed;
        if (d && *d == "Scientific")
            return fnScientific;
        // Covers a missing property as well as any other text.
        return fnAutomatic;
    }
    int64_t GetDisplayPrecision() const override
    {
        // Six digits are used when the description gives no DisplayPrecision.
        int64_t p = 6;
        if (auto d = prop("DisplayPrecision"))
            parseXmlInteger(*d, p);
        return p;
    }
    void ImposeMin(double Value) override
    {
        Guard g(m_map);
        arvCall([&](GError** e) { arv_gc_float_impose_min(arvFloat(), Value, e); });
        // Limits affect the node and its dependents but write nothing, so the write path is left
        // out, here and in ImposeMax.
        m_map.changed(m_idx, false);
    }
    void ImposeMax(double Value) override
    {
        Guard g(m_map);
        arvCall([&](GError** e) { arv_gc_float_impose_max(arvFloat(), Value, e); });
        m_map.changed(m_idx, false);
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override { return formatDouble(GetValue(Verify, IgnoreCache)); }
    void FromString(const gcstring& ValueStr, bool Verify) override
    {
        char* end = nullptr;
        double v = std::strtod(ValueStr.c_str(), &end);
        // strtod stops at the first character it cannot use, so the end has to be the terminator:
        // "1.5" passes and "1.5x" is refused. An empty text is tested separately because strtod
        // would leave end at the terminator and give 0.
        if (ValueStr.empty() || *end != '\0')
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr + "' is not a number");
        SetValue(v, Verify);
    }

private:
    void checkRange(double v)
    {
        // Has to come first: comparisons with NaN are false, so it would pass both limit tests
        // below.
        if (std::isnan(v))
            throw GenICam::OutOfRangeException("Node '" + name() + "': NaN is not a value");
        double lo = GetMin(), hi = GetMax();
        if (v < lo)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + formatDouble(v) +
                                               " is below the minimum " + formatDouble(lo));
        if (v > hi)
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + formatDouble(v) +
                                               " is above the maximum " + formatDouble(hi));
    }

    // Splits at semicolons, commas and white space. "1.0; 2.5" gives 1.0 and 2.5, since the empty
    // piece between the semicolon and the blank is skipped.
    double_autovector_t parseDoubles(const std::string& text)
    {
        double_autovector_t out;
        std::string item;
        auto flush = [&] {
            if (item.empty())
                return;
            char* end = nullptr;
            double d = std::strtod(item.c_str(), &end);
            if (*end != '\0')
                throw GenICam::RuntimeException("Node '" + name() + "': valid value set holds '" + item +
                                                "', which is not a number");
            out.push_back(d);
            item.clear();
        };
        for (char ch : text) {
            if (ch == ';' || ch == ',' || std::isspace(static_cast<unsigned char>(ch)))
                flush();
            else
                item.push_back(ch);
        }
        // The last number usually has no separator after it, so it is added here.
        flush();
        return out;
    }

    bool m_hasInc = false;
    EIncMode m_incMode = noIncrement;
    double_autovector_t m_validValues;
};

// Boolean value over an Aravis boolean node. makeNode builds it only after checking that type,
// which is why m_arv is cast without a kind test.
class BooleanNode : public ValueNode, public virtual IBoolean {
public:
    using ValueNode::ValueNode;
    void SetValue(bool Value, bool Verify) override
    {
        Guard g(m_map);
        requireWritable();
        // There is no range to check for a boolean, so Verify only switches on Aravis's own
        // checks.
        PolicyScope ps(m_map, Verify, false);
        arvCall([&](GError** e) { arv_gc_boolean_set_value(ARV_GC_BOOLEAN(m_arv), Value, e); });
        m_map.changed(m_idx, true);
    }
    bool GetValue(bool, bool IgnoreCache) const override
    {
        Guard g(m_map);
        requireReadable();
        PolicyScope ps(m_map, false, !IgnoreCache);
        // Aravis answers with a gboolean, which is an int, so any value other than FALSE counts as
        // true.
        return arvCall([&](GError** e) { return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(m_arv), e); }) != FALSE;
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache) ? "1" : "0"; }
    // Accepts the three spellings of each value listed here; others such as "TRUE" or "yes" throw
    // instead of being read as false.
    void FromString(const gcstring& s, bool Verify) override
    {
        if (s == "1" || s == "true" || s == "True")
            SetValue(true, Verify);
        else if (s == "0" || s == "false" || s == "False")
            SetValue(false, Verify);
        else
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + s + "' is not a boolean");
    }
};

// Text value over an Aravis string. When it is kept in a register, the wrapping template bounds a
// linked length through checkStorage.
class StringNode : public ValueNode, public virtual IString {
public:
    using ValueNode::ValueNode;
    ArvGcString* arvString() const
    {
        if (!arvIs(kString))
            throw GenICam::LogicalErrorException("Node '" + name() + "' has no string implementation");
        return reinterpret_cast<ArvGcString*>(m_arv);
    }
    void SetValue(const gcstring& Value, bool Verify) override
    {
        Guard g(m_map);
        requireWritable();
        if (Verify) {
            int64_t maxLen = GetMaxLength();
            // Counts the bytes of the text without a terminator; a text of exactly maxLen bytes is
            // accepted.
            if (static_cast<int64_t>(Value.size()) > maxLen)
                throw GenICam::OutOfRangeException("Node '" + name() + "': text of " + std::to_string(Value.size()) +
                                                   " characters exceeds the maximum length " + std::to_string(maxLen));
        }
        PolicyScope ps(m_map, Verify, false);
        checkStorage();
        arvCall([&](GError** e) { arv_gc_string_set_value(arvString(), Value.c_str(), e); });
        m_map.changed(m_idx, true);
    }
    gcstring GetValue(bool, bool IgnoreCache) override
    {
        Guard g(m_map);
        requireReadable();
        PolicyScope ps(m_map, false, !IgnoreCache);
        checkStorage();
        // The pointer belongs to Aravis, so the text is copied into the result while the Guard is
        // still held. Null becomes an empty text.
        const char* s = arvCall([&](GError** e) { return arv_gc_string_get_value(arvString(), e); });
        return s ? s : "";
    }
    int64_t GetMaxLength() override
    {
        Guard g(m_map);
        // For a register the maximum follows from its length, so the length is bounded before it
        // is asked for.
        checkStorage();
        return arvCall([&](GError** e) { return arv_gc_string_get_max_length(arvString(), e); });
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache); }
    void FromString(const gcstring& s, bool Verify) override { SetValue(s, Verify); }
};

// A plain Register; WithRegister adds IRegister. As text: the bytes in
// register order as hexadecimal digits.
class RegisterNode : public ValueNode {
public:
    using ValueNode::ValueNode;
    // Two digits per byte, high half first: the bytes 0A 3F give "0A3F".
    gcstring ToString(bool Verify, bool IgnoreCache) override
    {
        // IRegister is not a base of this class but of the WithRegister around it, so the cast
        // goes sideways through the complete object. makeNode creates this kind only in that
        // wrapper.
        auto* reg = dynamic_cast<IRegister*>(this);
        // One Guard covers both the length and the read, so another thread cannot change the
        // length through the node map in between.
        Guard g(m_map);
        std::vector<uint8_t> bytes(static_cast<size_t>(reg->GetLength()));
        reg->Get(bytes.data(), static_cast<int64_t>(bytes.size()), Verify, IgnoreCache);
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (uint8_t b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    // Reads pairs of digits in either case: "0a3F" gives the bytes 0A and 3F. All of the text is
    // converted before Set, so a bad digit writes nothing, and a text shorter than the register
    // leaves its remaining bytes as they are.
    void FromString(const gcstring& ValueStr, bool Verify) override
    {
        auto* reg = dynamic_cast<IRegister*>(this);
        if (ValueStr.size() % 2 != 0)
            throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr +
                                                    "' is not an even number of hexadecimal digits");
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < ValueStr.size(); i += 2) {
            // Turns one digit into 0 to 15: '7' gives 7 and 'c' gives 'c' - 'a' + 10, which is 12.
            // The isxdigit test beforehand rules out all other characters.
            auto nibble = [&](char c) {
                if (!std::isxdigit(static_cast<unsigned char>(c)))
                    throw GenICam::InvalidArgumentException("Node '" + name() + "': '" + ValueStr +
                                                            "' is not hexadecimal");
                return static_cast<uint8_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                         : (std::tolower(c) - 'a' + 10));
            };
            bytes.push_back(static_cast<uint8_t>(nibble(ValueStr[i]) << 4 | nibble(ValueStr[i + 1])));
        }
        reg->Set(bytes.data(), static_cast<int64_t>(bytes.size()), Verify);
    }
};

// Command over an Aravis command node. Execute starts it, and callers then ask IsDone repeatedly
// until the device reports completion.
class CommandNode : public ValueNode, public virtual ICommand {
public:
    using ValueNode::ValueNode;
    void Execute(bool Verify) override
    {
        Guard g(m_map);
        requireWritable();
        PolicyScope ps(m_map, Verify, false);
        arvCall([&](GError** e) { arv_gc_command_execute(ARV_GC_COMMAND(m_arv), e); });
        // Set once the command has gone out, so IsDone can report completion once for this
        // execution.
        m_pendingDone = true;
        m_map.changed(m_idx, true);
    }
    // Compares the register behind pValue with the value that starts the command. While they are
    // equal, the command is still running.
    bool IsDone(bool Verify) override
    {
        Guard g(m_map);
        if (Verify && !IsImplemented(GetAccessMode()))
            throw GenICam::AccessException("Node '" + name() + "' is not implemented");
        auto target = prop("pValue");
        // Without a value node there is nothing to poll, so the command counts as done at once.
        if (!target)
            return true;
        auto* value = dynamic_cast<IInteger*>(m_map.GetNode(*target));
        if (!value)
            return true;
        // Always from the device: the device clears the register when done.
        int64_t current = value->GetValue(false, true);
        bool done = current != commandValue();
        // Only the first IsDone that sees completion after an Execute notifies; further calls
        // return true without queueing callbacks again.
        if (done && m_pendingDone) {
            m_pendingDone = false;
            m_map.changed(m_idx, false);
        }
        return done;
    }
    // A command has no value to show, so it gives an empty text instead of the base class's
    // exception. FromString ignores its text and executes.
    gcstring ToString(bool, bool) override { return ""; }
    void FromString(const gcstring&, bool Verify) override { Execute(Verify); }

private:
    // Takes the value of the node named by pCommandValue if that is an integer, then the constant
    // CommandValue, and 0 if neither is given.
    int64_t commandValue()
    {
        if (auto p = prop("pCommandValue"))
            if (auto* v = dynamic_cast<IInteger*>(m_map.GetNode(*p)))
                return v->GetValue(false, true);
        int64_t v = 0;
        if (auto c = prop("CommandValue"))
            parseXmlInteger(*c, v);
        return v;
    }
    bool m_pendingDone = false;
};

// One choice of an enumeration. Entries whose counterpart Aravis lacks become a GenericNode
// instead, so this class is built with an Aravis entry behind it.
class EnumEntryNode : public ValueNode, public virtual IEnumEntry {
public:
    using ValueNode::ValueNode;
    int64_t GetValue() override
    {
        Guard g(m_map);
        if (!m_arv)
            throw GenICam::LogicalErrorException("Node '" + name() + "' has no entry implementation");
        return arvCall([&](GError** e) { return arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(m_arv), e); });
    }
    // The name within the enumeration, which is also the one buildNodes uses to find the entry in
    // Aravis.
    gcstring GetSymbolic() const override { return xml().arvName; }
    // Uses NumericValue if it is a complete number; a missing, empty or partly readable text falls
    // back to the integer value of the entry.
    double GetNumericValue() override
    {
        if (auto n = prop("NumericValue")) {
            char* end = nullptr;
            double d = std::strtod(n->c_str(), &end);
            if (!n->empty() && *end == '\0')
                return d;
        }
        return static_cast<double>(GetValue());
    }
    bool IsSelfClearing() override { return yes(prop("IsSelfClearing")); }
    gcstring ToString(bool, bool) override { return GetSymbolic(); }
};

// Works on integer values and finds the entries through the description's list. Names are
// translated to values here, so Aravis is called only with integers.
class EnumerationNode : public ValueNode, public virtual IEnumeration {
public:
    using ValueNode::ValueNode;

    ArvGcEnumeration* arvEnum() const { return ARV_GC_ENUMERATION(m_arv); }

    void GetSymbolics(StringList_t& Symbolics) override
    {
        Guard g(m_map);
        Symbolics.clear();
        // Availability can depend on other nodes and is asked for each entry on each call, so the
        // result may differ from one call to the next.
        for (IEnumEntry* e : entries())
            if (IsAvailable(e))
                Symbolics.push_back(e->GetSymbolic());
    }
    // Gives all entries of the description, including unavailable ones and those Aravis does not
    // know, unlike GetSymbolics.
    void GetEntries(NodeList_t& Entries) override
    {
        Entries.clear();
        for (int i : xml().entries)
            Entries.push_back(m_map.node(i));
    }
    void SetIntValue(int64_t Value, bool Verify) override
    {
        Guard g(m_map);
        requireWritable();
        // Separates two mistakes: a value that belongs to no entry is out of range, while an entry
        // that exists but is not available at present is an access error. Without Verify, neither
        // is tested here.
        if (Verify) {
            IEnumEntry* e = GetEntry(Value);
            if (!e)
                throw GenICam::OutOfRangeException("Node '" + name() + "': " + std::to_string(Value) +
                                                   " is the value of no entry");
            if (!IsAvailable(e))
                throw GenICam::AccessException("Node '" + name() + "': entry '" + e->GetSymbolic() +
                                               "' is not available");
        }
        PolicyScope ps(m_map, Verify, false);
        arvCall([&](GError** e) { arv_gc_enumeration_set_int_value(arvEnum(), Value, e); });
        m_map.changed(m_idx, true);
    }
    int64_t GetIntValue(bool Verify, bool IgnoreCache) override
    {
        Guard g(m_map);
        requireReadable();
        int64_t v;
        {
            PolicyScope ps(m_map, false, !IgnoreCache);
            v = arvCall([&](GError** e) { return arv_gc_enumeration_get_int_value(arvEnum(), e); });
        }
        // A device can hold a value that no entry has. It is an error only with Verify; otherwise
        // the raw number is returned.
        if (Verify && !GetEntry(v))
            throw GenICam::OutOfRangeException("Node '" + name() + "': value " + std::to_string(v) +
                                               " is the value of no entry");
        return v;
    }
    // Exact comparison with the symbolic name. Unavailable entries are found as well; SetIntValue
    // refuses them later if Verify is set.
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override
    {
        for (IEnumEntry* e : entries())
            if (e->GetSymbolic() == Symbolic)
                return e;
        return nullptr;
    }
    // Null if no entry has the value. When two entries share one, the first in the order of the
    // description is given.
    IEnumEntry* GetEntry(int64_t IntValue) override
    {
        Guard g(m_map);
        for (IEnumEntry* e : entries())
            if (e->GetValue() == IntValue)
                return e;
        return nullptr;
    }
    IEnumEntry* GetCurrentEntry(bool Verify, bool IgnoreCache) override
    {
        // Holds the lock across reading the value and finding its entry, so the two fit together.
        Guard g(m_map);
        return GetEntry(GetIntValue(Verify, IgnoreCache));
    }
    gcstring ToString(bool Verify, bool IgnoreCache) override
    {
        Guard g(m_map);
        IEnumEntry* e = GetCurrentEntry(Verify, IgnoreCache);
        // Without Verify the lookup can end in null, which has to become an exception here because
        // there is no name to show.
        if (!e)
            throw GenICam::OutOfRangeException("Node '" + name() + "': the current value is the value of no entry");
        return e->GetSymbolic();
    }
    void FromString(const gcstring& s, bool Verify) override
    {
        Guard g(m_map);
        IEnumEntry* e = GetEntryByName(s);
        if (!e)
            throw GenICam::InvalidArgumentException("Node '" + name() + "' has no entry '" + s + "'");
        // Goes through SetIntValue, so access, availability and notification are handled in one
        // place.
        SetIntValue(e->GetValue(), Verify);
    }

private:
    std::vector<IEnumEntry*> entries() const
    {
        std::vector<IEnumEntry*> out;
        // Built anew on each call from the description's order. Nodes that do not offer
        // IEnumEntry, such as a GenericNode, are left out, so callers need no null test.
        for (int i : xml().entries)
            if (auto* e = detail::interfaceCast<IEnumEntry>(m_map.node(i))) // Aravis may not know an entry
                out.push_back(e);
        return out;
    }
};

// Gives direct access to the device's memory through the Aravis port node. It has no value and is
// therefore no ValueNode.
class PortNode : public NodeBase, public virtual IPort {
public:
    using NodeBase::NodeBase;
    void Read(void* pBuffer, int64_t Address, int64_t Length) override
    {
        Guard g(m_map);
        // Rejects negative numbers before the casts to guint64 could turn them into huge addresses
        // or lengths.
        if (!pBuffer || Length < 0 || Address < 0)
            throw GenICam::InvalidArgumentException("Port '" + name() + "': bad read arguments");
        arvCall([&](GError** e) {
            arv_gc_port_read(ARV_GC_PORT(m_arv), pBuffer, static_cast<guint64>(Address), static_cast<guint64>(Length), e);
        });
    }
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override
    {
        Guard g(m_map);
        if (!pBuffer || Length < 0 || Address < 0)
            throw GenICam::InvalidArgumentException("Port '" + name() + "': bad write arguments");
        // The Aravis call wants a writable buffer, so the const data is copied instead of casting
        // the const away.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(pBuffer), static_cast<const uint8_t*>(pBuffer) + Length);
        arvCall([&](GError** e) {
            arv_gc_port_write(ARV_GC_PORT(m_arv), copy.data(), static_cast<guint64>(Address), static_cast<guint64>(Length), e);
        });
        // Reports a change of the port node. Registers linked by pPort are not notified, because
        // linkNode records no dependence for that link.
        m_map.changed(m_idx, true);
    }
};

} // namespace

// Chooses by tag and confirms by the Aravis type. Integers, floats, strings and registers get the
// WithRegister wrapper when Aravis implements them as registers.
std::unique_ptr<NodeBase> makeNode(NodeMapImpl& map, int idx, ArvGcNode* arv)
{
    const std::string& tag = map.model().nodes[idx].tag;
    const bool reg = arv && ARV_IS_GC_REGISTER(arv);
    // With no Aravis node the kinds would have nothing to call, so the tag is ignored and the node
    // offers just its description.
    if (!arv)
        return std::make_unique<GenericNode>(map, idx, arv);
    switch (principalFromTag(tag)) {
    case intfIInteger:
        if (reg)
            return std::make_unique<WithRegister<IntegerNode>>(map, idx, arv);
        return std::make_unique<IntegerNode>(map, idx, arv);
    case intfIFloat:
        if (reg)
            return std::make_unique<WithRegister<FloatNode>>(map, idx, arv);
        return std::make_unique<FloatNode>(map, idx, arv);
    case intfIString:
        if (reg)
            return std::make_unique<WithRegister<StringNode>>(map, idx, arv);
        return std::make_unique<StringNode>(map, idx, arv);
    case intfIRegister:
        if (reg)
            return std::make_unique<WithRegister<RegisterNode>>(map, idx, arv);
        // A plain register has no value apart from its bytes, so without a register implementation
        // it gets no value interface.
        return std::make_unique<GenericNode>(map, idx, arv);
    case intfIBoolean:
        // The kind casts m_arv to this type later, so a mismatch ends in the GenericNode at the
        // bottom.
        if (ARV_IS_GC_BOOLEAN(arv))
            return std::make_unique<BooleanNode>(map, idx, arv);
        break;
    case intfICommand:
        if (ARV_IS_GC_COMMAND(arv))
            return std::make_unique<CommandNode>(map, idx, arv);
        break;
    case intfICategory:
        // A category needs no Aravis type of its own, since its features come from the XML links.
        return std::make_unique<CategoryNode>(map, idx, arv);
    case intfIEnumeration:
        if (ARV_IS_GC_ENUMERATION(arv))
            return std::make_unique<EnumerationNode>(map, idx, arv);
        break;
    case intfIEnumEntry:
        if (ARV_IS_GC_ENUM_ENTRY(arv))
            return std::make_unique<EnumEntryNode>(map, idx, arv);
        break;
    case intfIPort:
        if (ARV_IS_GC_PORT(arv))
            return std::make_unique<PortNode>(map, idx, arv);
        break;
    default:
        break;
    }
    return std::make_unique<GenericNode>(map, idx, arv);
}

} // namespace brindle::genapi

// ---------------------------------------------------------------------------
// Free functions of the public interface
// ---------------------------------------------------------------------------
namespace GenApi {

// Lets a caller deregister with the handle alone. An unknown handle, or one already deregistered,
// gives false.
bool Deregister(CallbackHandleType handle)
{
    brindle::genapi::NodeBase* node = nullptr;
    {
        // Held for the lookup only. DeregisterCallback takes the node map's lock and then this
        // mutex, so calling it with the mutex held would lock the mutex twice on the same thread.
        std::lock_guard<std::mutex> lk(brindle::genapi::g_handleMutex);
        auto it = brindle::genapi::g_handles.find(handle);
        if (it == brindle::genapi::g_handles.end())
            return false;
        node = it->second;
    }
    return node->DeregisterCallback(handle);
}

} // namespace GenApi
