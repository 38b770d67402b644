// The node factory, the kinds without a value interface of their own, and the text helpers of the kinds.
#include "NodeKinds.h"

#include <cctype>
#include <unordered_map>

namespace brindle::genapi {

// Lookup is by exact, case-sensitive element name. Several tags share one interface, so "IntReg"
// and "IntSwissKnife" both give intfIInteger, and a tag outside the table gives intfIBase, which
// makeNode turns into a GenericNode.
EInterfaceType principalFromTag(const std::string& tag) {
    static const std::unordered_map<std::string, EInterfaceType> table{
        {"Integer", intfIInteger},
        {"IntReg", intfIInteger},
        {"MaskedIntReg", intfIInteger},
        {"IntSwissKnife", intfIInteger},
        {"IntConverter", intfIInteger},
        {"StructEntry", intfIInteger},
        {"Float", intfIFloat},
        {"FloatReg", intfIFloat},
        {"SwissKnife", intfIFloat},
        {"Converter", intfIFloat},
        {"Boolean", intfIBoolean},
        {"Command", intfICommand},
        {"String", intfIString},
        {"StringReg", intfIString},
        {"Register", intfIRegister},
        {"Category", intfICategory},
        {"Enumeration", intfIEnumeration},
        {"EnumEntry", intfIEnumEntry},
        {"Port", intfIPort},
    };
    auto it = table.find(tag);
    return it == table.end() ? intfIBase : it->second;
}

// The spelling has to match the table exactly: "HexNumber" is found, while "hexnumber" gives
// _UndefinedRepresentation rather than an error.
ERepresentation representationFromText(const std::string& s) {
    static const std::unordered_map<std::string, ERepresentation> table{
        {"Linear", Linear},       {"Logarithmic", Logarithmic}, {"Boolean", Boolean},      {"PureNumber", PureNumber},
        {"HexNumber", HexNumber}, {"IPV4Address", IPV4Address}, {"MACAddress", MACAddress}};
    auto it = table.find(s);
    return it == table.end() ? _UndefinedRepresentation : it->second;
}

// Searches for a word inside the lower-cased text, so "FixedIncrement" and "fixed" both give
// fixedIncrement. "list" is tested first and wins when both words occur; a text with neither gives
// noIncrement.
EIncMode incModeFromText(const std::string& text) {
    std::string t;
    // std::tolower is undefined for negative arguments other than EOF, hence the step through
    // unsigned char for bytes above 127.
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.find("list") != std::string::npos) return listIncrement;
    if (t.find("fixed") != std::string::npos) return fixedIncrement;
    return noIncrement;
}

namespace {

// Fallback for nodes that cannot be served by a specific kind. It does not implement IValue, so a
// dynamic_cast to IValue fails and feature lists leave it out.
class GenericNode : public NodeBase {
public:
    using NodeBase::NodeBase;
};

class CategoryNode : public ValueNode, public virtual ICategory {
public:
    using ValueNode::ValueNode;
    // Keeps the order of the pFeature links. A target that does not implement IValue, such as a
    // GenericNode or a PortNode, is left out instead of entering the list as null.
    void GetFeatures(FeatureList_t& Features) const override {
        Features.clear();
        for (const XmlLink& l : xml().links)
            if (l.kind == "pFeature")
                if (auto* v = dynamic_cast<IValue*>(m_map.GetNode(l.target))) Features.push_back(v);
    }
};

class PortNode : public NodeBase, public virtual IPort {
public:
    using NodeBase::NodeBase;
    void Read(void* pBuffer, int64_t Address, int64_t Length) override {
        Guard g(m_map);
        // Negative numbers are refused before the casts to guint64, where -1 would turn into
        // 18446744073709551615.
        if (!pBuffer || Length < 0 || Address < 0)
            throw GenICam::InvalidArgumentException("Port '" + name() + "': bad read arguments");
        arvCall([&](GError** e) {
            arv_gc_port_read(ARV_GC_PORT(m_arv), pBuffer, static_cast<guint64>(Address), static_cast<guint64>(Length),
                             e);
        });
    }
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override {
        Guard g(m_map);
        if (!pBuffer || Length < 0 || Address < 0)
            throw GenICam::InvalidArgumentException("Port '" + name() + "': bad write arguments");
        // Aravis takes a non-const buffer for the write, so it works on a copy and the caller's
        // const data stays untouched.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(pBuffer), static_cast<const uint8_t*>(pBuffer) + Length);
        arvCall([&](GError** e) {
            arv_gc_port_write(ARV_GC_PORT(m_arv), copy.data(), static_cast<guint64>(Address),
                              static_cast<guint64>(Length), e);
        });
        m_map.changed(m_idx, true);
    }
};

}  // namespace

// Picks the class from the XML tag and then confirms it with the runtime type of the Aravis node.
// Both have to agree, because the kinds cast m_arv to the Aravis type they expect.
std::unique_ptr<NodeBase> makeNode(NodeMapImpl& map, int idx, ArvGcNode* arv) {
    const std::string& tag = map.model().nodes[idx].tag;
    const bool reg = arv && ARV_IS_GC_REGISTER(arv);
    // Without an Aravis node the tag no longer matters: even an "Integer" becomes a GenericNode.
    if (!arv) return std::make_unique<GenericNode>(map, idx, arv);
    switch (principalFromTag(tag)) {
        case intfIInteger: return makeIntegerNode(map, idx, arv, reg);
        case intfIFloat: return makeFloatNode(map, idx, arv, reg);
        case intfIString: return makeStringNode(map, idx, arv, reg);
        case intfIRegister:
            // A "Register" tag is useful only with a register behind it, so otherwise the node is
            // built without a value interface.
            if (reg) return makeRegisterNode(map, idx, arv);
            return std::make_unique<GenericNode>(map, idx, arv);
        case intfIBoolean:
            if (ARV_IS_GC_BOOLEAN(arv)) return makeBooleanNode(map, idx, arv);
            break;
        case intfICommand:
            if (ARV_IS_GC_COMMAND(arv)) return makeCommandNode(map, idx, arv);
            break;
        case intfICategory: return std::make_unique<CategoryNode>(map, idx, arv);
        case intfIEnumeration:
            if (ARV_IS_GC_ENUMERATION(arv)) return makeEnumerationNode(map, idx, arv);
            break;
        case intfIEnumEntry:
            if (ARV_IS_GC_ENUM_ENTRY(arv)) return makeEnumEntryNode(map, idx, arv);
            break;
        case intfIPort:
            if (ARV_IS_GC_PORT(arv)) return std::make_unique<PortNode>(map, idx, arv);
            break;
        default: break;
    }
    // Reached by unknown tags and by the cases that broke out because the Aravis type did not fit
    // the tag.
    return std::make_unique<GenericNode>(map, idx, arv);
}
}  // namespace brindle::genapi
