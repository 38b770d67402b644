// The parsed document behind a ConfigFile handle; never shown to callers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "tamberlin/Pipeline.h"

namespace QD::Utils {

class Impl {
public:
    // Deepest accepted nesting of objects and arrays, the root counting as 1.
    static constexpr std::size_t kMaxNesting = 1000;

    // Largest file taken: the pipeline's own bound for recipes, so both readers take the same files.
    static constexpr std::uint64_t kMaxFileBytes = QD::ImageProcessing::kMaxRecipeFileBytes;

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
