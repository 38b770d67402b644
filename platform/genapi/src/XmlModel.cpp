/*
 * Turns the text of a camera description into a flat list of nodes with an index by name, and
 * refuses descriptions that would make later evaluation fail or run away. Parsing first walks the
 * element tree and records each node with its links. Once the list is complete it checks that each
 * link names a known node and that lengths are in bounds. The search for cycles and overlong
 * chains comes last, since it relies on resolved links. The nodes keep handles into the XML
 * document, so the model owns both and they must live together.
 */
#include "XmlModel.h"

#include <genapi/GCBase.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace brindle::genapi {
namespace {

// Text made up of blanks alone gives an empty string, which callers then treat as missing content.
std::string trimmed(const char* s) {
    std::string t(s);
    size_t b = t.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = t.find_last_not_of(" \t\r\n");
    return t.substr(b, e - b + 1);
}

// "pValue" counts as a link, "port" does not. For the one-letter name "p" the second character is
// the terminating zero, which is not upper case.
bool isLinkElement(const char* name) { return name[0] == 'p' && std::isupper(static_cast<unsigned char>(name[1])); }

bool isNestedNode(const pugi::xml_node& e) {
    return std::strcmp(e.name(), "EnumEntry") == 0 || std::strcmp(e.name(), "StructEntry") == 0;
}

// Direct children alone are looked at. Enumeration and struct entries are skipped because they
// become nodes of their own and collect their links separately.
void collectLinks(const pugi::xml_node& elem, std::vector<XmlLink>& links) {
    for (pugi::xml_node c : elem.children()) {
        if (c.type() != pugi::node_element || isNestedNode(c)) continue;
        if (isLinkElement(c.name())) links.push_back({c.name(), trimmed(c.child_value())});
    }
}

// Links Aravis follows to work out a value: a cycle through them never ends
// (a node whose pValue names itself hangs, a two-node SwissKnife cycle
// overflows the stack), and neither does a chain long enough.
bool isValueLink(const std::string& kind) {
    // Link kinds absent from this list, such as pFeature, are still resolved by parse but may form
    // cycles.
    static const char* const kinds[] = {"pValue",  "pValueCopy",     "pVariable",    "pAddress",  "pIndex",
                                        "pLength", "pMin",           "pMax",         "pInc",      "pValueIndexed",
                                        "pPort",   "pIsImplemented", "pIsAvailable", "pIsLocked", "pValueDefault"};
    for (const char* k : kinds)
        if (kind == k) return true;
    return false;
}

// Depth-first over value links with an explicit stack (a camera's description
// may chain any number of nodes): refuses a cycle, naming its nodes, and
// chains deeper than kMaxValueChain.
void checkValueLinks(const XmlModel& model) {
    // Every link target must already be known to exist: find gives -1 for an unknown name, and
    // that would be used as an index below.
    const size_t n = model.nodes.size();
    std::vector<std::vector<int>> out(n);
    for (size_t i = 0; i < n; ++i)
        for (const XmlLink& l : model.nodes[i].links)
            if (isValueLink(l.kind)) out[i].push_back(model.find(l.target));
    // OnPath marks nodes on the current path, so meeting one again means a cycle. Done nodes have
    // a final depth and are not walked again, which keeps shared targets cheap.
    enum : uint8_t { Unseen, OnPath, Done };
    std::vector<uint8_t> state(n, Unseen);
    std::vector<size_t> depth(n, 0);
    struct Frame {
        int node;
        // Position of the next outgoing link to follow, so the walk resumes where it left off
        // after a target is finished.
        size_t next;
    };
    std::vector<Frame> path;
    for (size_t root = 0; root < n; ++root) {
        if (state[root] != Unseen) continue;
        path.push_back({static_cast<int>(root), 0});
        state[root] = OnPath;
        while (!path.empty()) {
            Frame& f = path.back();
            if (f.next < out[f.node].size()) {
                const int t = out[f.node][f.next++];
                if (state[t] == OnPath) {
                    std::string cycle = model.nodes[t].name;
                    // Finds where the cycle starts on the path. With path A, B, C and a link from
                    // C to B, k stops at 2 and the message reads "B -> C -> B"; A is left out.
                    size_t k = path.size();
                    while (path[k - 1].node != t) --k;
                    for (; k < path.size(); ++k) cycle += " -> " + model.nodes[path[k].node].name;
                    throw GenICam::RuntimeException("GenICam description: reference cycle through value links: " +
                                                    cycle + " -> " + model.nodes[t].name);
                }
                if (state[t] == Unseen) {
                    state[t] = OnPath;
                    // May move the frames in memory, so f must not be used after this until it is
                    // fetched again at the top of the loop.
                    path.push_back({t, 0});
                }
                continue;
            }
            // All targets are Done here, so their depths are final. A node without value links has
            // depth 1; in A -> B -> C, C gets 1, B 2 and A 3.
            size_t d = 1;
            for (int t : out[f.node]) d = std::max(d, depth[t] + 1);
            depth[f.node] = d;
            state[f.node] = Done;
            if (d > kMaxValueChain)
                throw GenICam::RuntimeException("GenICam description: node '" + model.nodes[f.node].name +
                                                "' depends on a chain of more than " + std::to_string(kMaxValueChain) +
                                                " nodes");
            path.pop_back();
        }
    }
}

}  // namespace

std::optional<std::string> XmlNode::property(const char* pname) const {
    pugi::xml_node c = elem.child(pname);
    // A missing element gives nothing, while an empty one gives an empty string; the Length check
    // in parse depends on the difference.
    if (!c) return std::nullopt;
    return trimmed(c.child_value());
}

int XmlModel::find(const std::string& name) const {
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

// On failure value is left unchanged, so a caller's default survives.
bool parseXmlInteger(const std::string& text, int64_t& value) {
    std::string t = trimmed(text.c_str());
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    bool neg = t[0] == '-';
    const char* digits = t.c_str() + ((t[0] == '-' || t[0] == '+') ? 1 : 0);
    // Base 0 lets the "0x" prefix choose hexadecimal. Reading as unsigned admits full 64-bit
    // patterns: 0xFFFFFFFFFFFFFFFF comes out as -1.
    unsigned long long u = std::strtoull(digits, &end, 0);
    // Refuses numbers beyond 64 bits, a lone sign, and trailing text as in "12ab".
    if (errno != 0 || end == digits || *end != '\0') return false;
    value = neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
}

std::vector<int64_t> parseValueSet(const std::string& text) {
    std::vector<int64_t> out;
    std::string item;
    auto flush = [&] {
        // Neighbouring separators leave nothing to add, so "1; 2,,3" gives 1, 2, 3. Order and
        // duplicates are kept.
        if (item.empty()) return;
        int64_t v = 0;
        if (!parseXmlInteger(item, v))
            throw GenICam::RuntimeException("valid value set holds '" + item + "', which is not an integer");
        out.push_back(v);
        item.clear();
    };
    for (char ch : text) {
        if (ch == ';' || ch == ',' || std::isspace(static_cast<unsigned char>(ch)))
            flush();
        else
            item.push_back(ch);
    }
    // The last integer has no separator after it and would be lost without this.
    flush();
    return out;
}

std::unique_ptr<XmlModel> XmlModel::parse(const std::string& xml) {
    auto model = std::make_unique<XmlModel>();
    // load_buffer works on its own copy, so xml need not outlive the call.
    pugi::xml_parse_result r = model->doc.load_buffer(xml.data(), xml.size());
    if (!r)
        throw GenICam::RuntimeException("GenICam description does not parse: " + std::string(r.description()) +
                                        " at offset " + std::to_string(r.offset));
    pugi::xml_node root = model->doc.document_element();
    if (std::strcmp(root.name(), "RegisterDescription") != 0)
        throw GenICam::RuntimeException(std::string("GenICam description has root element '") + root.name() +
                                        "' instead of 'RegisterDescription'");

    auto add = [&](XmlNode&& n) {
        if (n.arvName.empty())
            throw GenICam::RuntimeException("GenICam description has a <" + n.tag + "> without a Name");
        if (model->index.count(n.name))
            throw GenICam::RuntimeException("GenICam description defines the node '" + n.name + "' twice");
        // Taken before push_back, so the size is the position the node is about to get.
        model->index.emplace(n.name, static_cast<int>(model->nodes.size()));
        model->nodes.push_back(std::move(n));
        return static_cast<int>(model->nodes.size()) - 1;
    };

    // Nodes sit directly under the root or inside <Group> elements (kept in
    // document order); entries inside their enumeration, struct entries
    // inside their StructReg.
    std::function<void(const pugi::xml_node&, size_t)> collect = [&](const pugi::xml_node& container, size_t depth) {
        // The root has depth 0, so 64 nested groups pass and the 65th throws. The limit bounds the
        // recursion, whose depth the description decides.
        if (depth > kMaxGroupDepth)
            throw GenICam::RuntimeException("GenICam description nests <Group> deeper than " +
                                            std::to_string(kMaxGroupDepth) + " levels");
        for (pugi::xml_node e : container.children()) {
            if (e.type() != pugi::node_element) continue;
            if (std::strcmp(e.name(), "Group") == 0) {
                collect(e, depth + 1);
                continue;
            }
            if (std::strcmp(e.name(), "StructReg") == 0) {
                // The StructReg gets no node of its own; each entry receives a copy of its links,
                // followed by the entry's own.
                std::vector<XmlLink> shared;
                collectLinks(e, shared);
                for (pugi::xml_node se : e.children("StructEntry")) {
                    XmlNode n;
                    n.arvName = n.name = se.attribute("Name").value();
                    n.tag = "StructEntry";
                    n.elem = se;
                    n.links = shared;
                    collectLinks(se, n.links);
                    add(std::move(n));
                }
                continue;
            }
            // Elements without a Name are passed over here, whereas struct and enumeration entries
            // without one are refused in add.
            if (!e.attribute("Name")) continue;
            XmlNode n;
            n.arvName = n.name = e.attribute("Name").value();
            n.tag = e.name();
            n.elem = e;
            collectLinks(e, n.links);
            // Kept as an index, not a reference, because adding the entries below can reallocate
            // the node list.
            int self = add(std::move(n));
            if (std::strcmp(e.name(), "Enumeration") == 0) {
                std::vector<int> entries;
                for (pugi::xml_node ee : e.children("EnumEntry")) {
                    XmlNode en;
                    en.arvName = ee.attribute("Name").value();
                    // Qualified with the enumeration's name, so two enumerations can each have an
                    // entry "Off" without tripping the duplicate check.
                    en.name = "EnumEntry_" + model->nodes[self].arvName + "_" + en.arvName;
                    en.tag = "EnumEntry";
                    en.elem = ee;
                    en.parentEnum = self;
                    collectLinks(ee, en.links);
                    entries.push_back(add(std::move(en)));
                }
                model->nodes[self].entries = std::move(entries);
            }
        }
    };
    collect(root, 0);

    // Waits until all nodes are collected, because a link may name a node that appears later in
    // the document.
    for (const XmlNode& n : model->nodes) {
        for (const XmlLink& l : n.links)
            if (l.target.empty() || !model->index.count(l.target))
                throw GenICam::RuntimeException("GenICam description: node '" + n.name + "' has <" + l.kind +
                                                "> naming '" + l.target + "', which is not defined");
        // Aravis clamps a Length it cannot read to the largest integer and allocates that.
        int64_t length = 0;
        if (auto text = n.property("Length");
            text && (!parseXmlInteger(*text, length) || length < 0 || uint64_t(length) > kMaxRegisterLength))
            throw GenICam::RuntimeException("GenICam description: register '" + n.name + "' has Length " +
                                            text->substr(0, 40) + ", not a number of at most " +
                                            std::to_string(kMaxRegisterLength) + " bytes");
    }
    checkValueLinks(*model);
    return model;
}

}  // namespace brindle::genapi
