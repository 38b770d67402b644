#include "XmlModel.h"

#include <genapi/GCBase.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace brindle::genapi {
namespace {

std::string trimmed(const char* s)
{
    std::string t(s);
    size_t b = t.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = t.find_last_not_of(" \t\r\n");
    return t.substr(b, e - b + 1);
}

bool isLinkElement(const char* name)
{
    return name[0] == 'p' && std::isupper(static_cast<unsigned char>(name[1]));
}

bool isNestedNode(const pugi::xml_node& e)
{
    return std::strcmp(e.name(), "EnumEntry") == 0 || std::strcmp(e.name(), "StructEntry") == 0;
}

void collectLinks(const pugi::xml_node& elem, std::vector<XmlLink>& links)
{
    for (pugi::xml_node c : elem.children()) {
        if (c.type() != pugi::node_element || isNestedNode(c))
            continue;
        if (isLinkElement(c.name()))
            links.push_back({c.name(), trimmed(c.child_value())});
    }
}

} // namespace

std::optional<std::string> XmlNode::property(const char* pname) const
{
    pugi::xml_node c = elem.child(pname);
    if (!c)
        return std::nullopt;
    return trimmed(c.child_value());
}

int XmlModel::find(const std::string& name) const
{
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

bool parseXmlInteger(const std::string& text, int64_t& value)
{
    std::string t = trimmed(text.c_str());
    if (t.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    bool neg = t[0] == '-';
    const char* digits = t.c_str() + ((t[0] == '-' || t[0] == '+') ? 1 : 0);
    unsigned long long u = std::strtoull(digits, &end, 0);
    if (errno != 0 || end == digits || *end != '\0')
        return false;
    value = neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
}

std::vector<int64_t> parseValueSet(const std::string& text)
{
    std::vector<int64_t> out;
    std::string item;
    auto flush = [&] {
        if (item.empty())
            return;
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
    flush();
    return out;
}

std::unique_ptr<XmlModel> XmlModel::parse(const std::string& xml)
{
    auto model = std::make_unique<XmlModel>();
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
        model->index.emplace(n.name, static_cast<int>(model->nodes.size()));
        model->nodes.push_back(std::move(n));
        return static_cast<int>(model->nodes.size()) - 1;
    };

    // Nodes sit directly under the root or inside <Group> elements (kept in
    // document order); entries inside their enumeration, struct entries
    // inside their StructReg.
    std::function<void(const pugi::xml_node&)> collect = [&](const pugi::xml_node& container) {
        for (pugi::xml_node e : container.children()) {
            if (e.type() != pugi::node_element)
                continue;
            if (std::strcmp(e.name(), "Group") == 0) {
                collect(e);
                continue;
            }
            if (std::strcmp(e.name(), "StructReg") == 0) {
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
            if (!e.attribute("Name"))
                continue;
            XmlNode n;
            n.arvName = n.name = e.attribute("Name").value();
            n.tag = e.name();
            n.elem = e;
            collectLinks(e, n.links);
            int self = add(std::move(n));
            if (std::strcmp(e.name(), "Enumeration") == 0) {
                std::vector<int> entries;
                for (pugi::xml_node ee : e.children("EnumEntry")) {
                    XmlNode en;
                    en.arvName = ee.attribute("Name").value();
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
    collect(root);

    for (const XmlNode& n : model->nodes)
        for (const XmlLink& l : n.links)
            if (l.target.empty() || !model->index.count(l.target))
                throw GenICam::RuntimeException("GenICam description: node '" + n.name + "' has <" + l.kind +
                                                "> naming '" + l.target + "', which is not defined");
    return model;
}

} // namespace brindle::genapi
