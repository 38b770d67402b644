// The parsed document behind a ConfigFile handle; never shown to callers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace QD::Utils {

class Impl {
public:
    // Deepest accepted nesting of objects and arrays, the root counting as 1.
    static constexpr std::size_t kMaxNesting = 1000;

    // Largest file taken: a recipe is a few kilobytes, and a parse holds several copies.
    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

    // Parses `text`; empty when it is a JSON object no deeper than kMaxNesting, else why not.
    std::string parse(const std::string& text);

    // The value at the end of the key path; the root for an empty path.
    rapidjson::Value& findValue(const std::vector<std::string>& path);

    std::string print() const;

    rapidjson::Document& document() { return m_document; }

private:
    rapidjson::Document m_document;
};

}  // namespace QD::Utils
