// The common part of every node: identity, description properties, links and selectors.
#include "NodeKinds.h"

#include <algorithm>
#include <cstring>

namespace brindle::genapi {

// Collects the kinds of the Aravis object as bits, so later casts need no type lookup. An object
// that is a feature, an integer and a register gets 1 + 2 + 16 = 19.
NodeBase::NodeBase(NodeMapImpl& map, int idx, ArvGcNode* arv)
    : m_map(map), m_idx(idx), m_arv(arv), m_principal(principalFromTag(map.model().nodes[idx].tag)) {
    // A null object leaves the bits at zero, which makes feature() return null.
    if (!arv) return;
    const std::pair<GType, ArvKind> kinds[] = {{ARV_TYPE_GC_FEATURE_NODE, kFeature},
                                               {ARV_TYPE_GC_INTEGER, kInteger},
                                               {ARV_TYPE_GC_FLOAT, kFloat},
                                               {ARV_TYPE_GC_STRING, kString},
                                               {ARV_TYPE_GC_REGISTER, kRegister}};
    for (const auto& [type, kind] : kinds)
        if (G_TYPE_CHECK_INSTANCE_TYPE(arv, type)) m_arvKinds |= kind;
}

NodeBase::~NodeBase() = default;

// Returns null for a node without a feature object; callers have to handle that, as
// computeAccessMode does.
ArvGcFeatureNode* NodeBase::feature() const {
    return arvIs(kFeature) ? reinterpret_cast<ArvGcFeatureNode*>(m_arv) : nullptr;
}

gcstring NodeBase::GetName(bool FullQualified) const {
    if (!FullQualified) return name();
    return (GetNameSpace() == Standard ? "Std::" : "Cust::") + name();
}

// A missing NameSpace attribute reads as an empty string and therefore counts as Custom.
ENameSpace NodeBase::GetNameSpace() const {
    const char* ns = xml().elem.attribute("NameSpace").value();
    if (std::strcmp(ns, "Standard") == 0) return Standard;
    return Custom;
}

// An imposed visibility wins over the description. A missing or unknown text falls back to
// Beginner.
EVisibility NodeBase::GetVisibility() const {
    {
        Guard g(m_map);
        if (m_imposedVisibility != _UndefinedVisibility) return m_imposedVisibility;
    }
    auto v = prop("Visibility");
    if (!v || *v == "Beginner") return Beginner;
    if (*v == "Expert") return Expert;
    if (*v == "Guru") return Guru;
    if (*v == "Invisible") return Invisible;
    return Beginner;
}

// WriteThrough is the answer for a missing element and for unknown text as well, so such a node
// counts as cachable.
ECachingMode NodeBase::GetCachingMode() const {
    auto c = prop("Cachable");
    if (!c) return WriteThrough;
    if (*c == "NoCache") return NoCache;
    if (*c == "WriteAround") return WriteAround;
    return WriteThrough;
}

bool NodeBase::IsCachable() const { return GetCachingMode() != NoCache; }

// Stays at -1 when the description gives no polling time.
int64_t NodeBase::GetPollingTime() const {
    int64_t v = -1;
    if (auto p = prop("PollingTime")) parseXmlInteger(*p, v);
    return v;
}

gcstring NodeBase::GetToolTip() const { return prop("ToolTip").value_or(""); }
gcstring NodeBase::GetDescription() const { return prop("Description").value_or(""); }

// An empty DisplayName counts as missing and falls back to the node name.
gcstring NodeBase::GetDisplayName() const {
    auto d = prop("DisplayName");
    return d && !d->empty() ? *d : name();
}

gcstring NodeBase::GetDeviceName() const { return m_map.GetDeviceName(); }

// Replaces the content of the list. The direct links come straight from the map's prebuilt graph,
// while depending and terminal nodes are collected by walking it.
void NodeBase::GetChildren(NodeList_t& Children, ELinkType LinkType) const {
    Children.clear();
    auto push = [&](const std::vector<int>& v) {
        for (int i : v) Children.push_back(m_map.node(i));
    };
    switch (LinkType) {
        case ctReadingChildren: push(m_map.reading[m_idx]); break;
        case ctWritingChildren: push(m_map.writing[m_idx]); break;
        case ctInvalidatingChildren: push(m_map.invalidators[m_idx]); break;
        case ctDependingNodes: {
            // Everything invalidated by a change of this node, itself excluded.
            std::vector<char> seen(m_map.GetNumNodes(), 0);
            // The vector serves as a queue: it is walked by index because it grows during the
            // loop, which could invalidate iterators. Marking nodes in seen lists each one once
            // and ends the walk on cycles.
            std::vector<int> stack{m_idx};
            seen[m_idx] = 1;
            for (size_t k = 0; k < stack.size(); ++k)
                for (int d : m_map.dependents[stack[k]])
                    if (!seen[d]) {
                        seen[d] = 1;
                        stack.push_back(d);
                        Children.push_back(m_map.node(d));
                    }
            break;
        }
        case ctTerminalNodes: {
            std::vector<int> stack{m_idx};
            for (size_t k = 0; k < stack.size(); ++k) {
                const auto& w = m_map.writing[stack[k]];
                // A terminal node is one without writing children; the start node itself is left
                // out. If A writes to B and C, and B writes to D, the result for A is C, D.
                if (w.empty() && stack[k] != m_idx) Children.push_back(m_map.node(stack[k]));
                stack.insert(stack.end(), w.begin(), w.end());
            }
            break;
        }
        case ctParentNodes: push(m_map.parents[m_idx]); break;
    }
}

// The link type is ignored; the result is the direct parents in each case.
void NodeBase::GetParents(NodeList_t& Parents, ELinkType) const {
    Parents.clear();
    for (int i : m_map.parents[m_idx]) Parents.push_back(m_map.node(i));
}

INodeMap* NodeBase::GetNodeMap() const { return &m_map; }
gcstring NodeBase::GetEventID() const { return prop("EventID").value_or(""); }
bool NodeBase::IsStreamable() const { return yes(prop("Streamable")); }
gcstring NodeBase::GetDocuURL() const { return prop("DocuURL").value_or(""); }
bool NodeBase::IsDeprecated() const { return yes(prop("IsDeprecated")); }

// Names the child elements that hold text or nothing, in document order and without repeats.
void NodeBase::GetPropertyNames(gcstring_vector& PropertyNames) const {
    PropertyNames.clear();
    for (pugi::xml_node c : xml().elem.children()) {
        // An element whose first child is another element is a structure and not a property, so it
        // is skipped.
        if (c.type() != pugi::node_element || c.first_child().type() == pugi::node_element) continue;
        if (std::strcmp(c.name(), "EnumEntry") == 0 || std::strcmp(c.name(), "StructEntry") == 0) continue;
        if (std::find(PropertyNames.begin(), PropertyNames.end(), c.name()) == PropertyNames.end())
            PropertyNames.emplace_back(c.name());
    }
}

bool NodeBase::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) {
    gcstring_vector names;
    GetPropertyNames(names);
    // An unknown name returns before the outputs are cleared, so the caller's strings keep their
    // content.
    if (std::find(names.begin(), names.end(), PropertyName) == names.end()) return false;
    // Repeated properties (pFeature, pSelected, ...) come tab-separated.
    ValueStr.clear();
    AttributeStr.clear();
    bool first = true;
    for (pugi::xml_node c : xml().elem.children(PropertyName.c_str())) {
        if (!first) ValueStr += '\t';
        first = false;
        std::string v = c.child_value();
        size_t b = v.find_first_not_of(" \t\r\n");
        size_t e = v.find_last_not_of(" \t\r\n");
        // Trims the surrounding white space: for " Width " b is 1 and e is 5, so five characters
        // are kept. A blank value adds nothing, but its tab keeps the position of the values after
        // it.
        ValueStr += b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        for (pugi::xml_attribute a : c.attributes()) {
            // Attributes of all repeated elements go into one tab-separated list of name=value
            // pairs, so an element without attributes leaves no gap in it.
            if (!AttributeStr.empty()) AttributeStr += '\t';
            AttributeStr += std::string(a.name()) + "=" + a.value();
        }
    }
    return true;
}

// Takes effect at the next GetVisibility and queues no callbacks. Imposing _UndefinedVisibility
// brings the description's value back.
void NodeBase::ImposeVisibility(EVisibility Visibility) {
    Guard g(m_map);
    m_imposedVisibility = Visibility;
}

// Returns null when the description has no pAlias; otherwise the name is looked up in the map at
// each call.
INode* NodeBase::GetAlias() const {
    auto a = prop("pAlias");
    return a ? m_map.GetNode(*a) : nullptr;
}

INode* NodeBase::GetCastAlias() const {
    auto a = prop("pCastAlias");
    return a ? m_map.GetNode(*a) : nullptr;
}

EInterfaceType NodeBase::GetPrincipalInterfaceType() const { return m_principal; }
bool NodeBase::IsFeature() const { return m_map.isFeature[m_idx] != 0; }
bool NodeBase::IsSelector() const { return !m_map.selected[m_idx].empty(); }

void NodeBase::GetSelectedFeatures(FeatureList_t& Features) const {
    Features.clear();
    // The graph stores plain node indices, so the cast finds out which nodes have a value
    // interface; those without one are left out.
    for (int i : m_map.selected[m_idx])
        if (auto* v = dynamic_cast<IValue*>(m_map.node(i))) Features.push_back(v);
}

// The opposite direction of GetSelectedFeatures, with the same filter on value nodes.
void NodeBase::GetSelectingFeatures(FeatureList_t& Features) const {
    Features.clear();
    for (int i : m_map.selecting[m_idx])
        if (auto* v = dynamic_cast<IValue*>(m_map.node(i))) Features.push_back(v);
}

}  // namespace brindle::genapi
