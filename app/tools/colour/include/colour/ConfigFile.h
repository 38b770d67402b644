// A JSON file whose root is an object, read and written by key paths.
//
// Copies of a handle share one document. A default-made handle holds none;
// getValue, setValue and save on it fail with std::runtime_error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "colour/ConfigValue.h"

namespace QD::Utils {

class Impl;

using KeyPath = std::vector<std::string>;

class ConfigFile {
public:
    ConfigFile();
    // Loads and parses the file; see the failure texts in ConfigFile.cpp.
    explicit ConfigFile(const std::string& path);
    ~ConfigFile();
    ConfigFile(const ConfigFile&);
    ConfigFile& operator=(const ConfigFile&);
    ConfigFile(ConfigFile&&) noexcept;
    ConfigFile& operator=(ConfigFile&&) noexcept;

    bool hasDocument() const { return m_impl != nullptr; }

    ConfigValue getValue(const KeyPath& path) const;
    // The text at `path`; any other type fails naming the key and what it holds.
    std::string getText(const KeyPath& path) const;
    // Replaces the value of an existing member; never creates one.
    void setValue(const KeyPath& path, const ConfigValue& value);
    // Replaces the file with the pretty-printed document. The text goes to a
    // temporary file in the same folder first, so a failed write keeps the old file.
    void save(const std::string& path) const;

private:
    Impl& document() const;

    std::shared_ptr<Impl> m_impl;
};

}  // namespace QD::Utils
