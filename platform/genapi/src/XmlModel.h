// What the layer reads from the description itself: node names, element kinds,
// links between nodes, properties, polling times, increment modes and valid
// value sets (Aravis keeps none of the last two).
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindle::genapi {

// Limits on what a camera's description may ask of us.
inline constexpr size_t kMaxGroupDepth = 64;                   // nested <Group> elements
inline constexpr size_t kMaxValueChain = 1000;                 // nodes one value depends on, in a row
inline constexpr uint64_t kMaxRegisterLength = 64ull << 20;    // bytes of one register
inline constexpr uint64_t kMaxDescriptionBytes = 64ull << 20;  // an unpacked description

struct XmlLink {
    std::string kind;    // element name, e.g. "pValue"
    std::string target;  // node name
};

struct XmlNode {
    std::string name;     // name in our node map (entries: "EnumEntry_<enum>_<entry>")
    std::string arvName;  // the Name attribute, as Aravis knows the node
    std::string tag;      // XML element name
    pugi::xml_node elem;
    int parentEnum = -1;         // entries: index of their enumeration
    std::vector<XmlLink> links;  // own p-links in document order
    std::vector<int> entries;    // enumerations: entry nodes in document order

    // Text of the first child element of that name, or nothing.
    std::optional<std::string> property(const char* name) const;
};

struct XmlModel {
    pugi::xml_document doc;
    std::vector<XmlNode> nodes;
    std::unordered_map<std::string, int> index;

    // Throws GenICam::RuntimeException for text that is not a usable description
    // (also for one beyond the limits above, or with a cycle through value links).
    static std::unique_ptr<XmlModel> parse(const std::string& xml);
    int find(const std::string& name) const;
};

// Integers as descriptions write them: decimal, "0x" hexadecimal, signed.
bool parseXmlInteger(const std::string& text, int64_t& value);
// A valid value set: integers separated by ';', ',' or blanks.
std::vector<int64_t> parseValueSet(const std::string& text);

}  // namespace brindle::genapi
