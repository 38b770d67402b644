#pragma once
// A small typed key/value store in a text file that takes the place of the
// Windows registry. Keys are backslash paths under a root ("HKLM\SOFTWARE\...";
// a path without a root lives under HKLM). Key and value names compare without
// regard to the case of ASCII letters. Values are text (REG_SZ) or 32-bit
// numbers (REG_DWORD); values of other types written by other tools are kept
// and reported as such.
//
// File format, one value per line under a bracketed key:
//     [HKLM\SOFTWARE\Brindlemar\SoftwareManager]
//     "indexFileURL"="https://example.invalid/index.xml"
//     "closeTimeoutMs"=dword:00007530
// Text escapes: \\ \" \n \r \t \0. Lines starting with ';' or '#' are comments.
#include "brindle/os/export.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brindle::os {

enum class RegStatus {
    Ok,
    Missing,     // no such key or value (or no store file at all)
    WrongType,   // the value exists with another type
    Unreadable,  // the store file or the value's data cannot be read
};

BRINDLE_OS_API const char* toString(RegStatus s);

// Environment variable that names the store file (used by tests).
inline constexpr const char* kRegistryFileEnv = "BRINDLE_REGISTRY_FILE";

class BRINDLE_OS_API RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BRINDLE_OS_API RegistryStore {
public:
    explicit RegistryStore(std::filesystem::path file);

    // $BRINDLE_REGISTRY_FILE, else <config>/Brindlemar/registry.reg.
    static std::filesystem::path defaultFile();
    static RegistryStore openDefault() { return RegistryStore(defaultFile()); }

    const std::filesystem::path& file() const { return m_file; }

    // Reads load the file anew every time, so a change is seen by the next read.
    // A text ends at its first NUL character. Outputs are written only on Ok.
    RegStatus readString(std::string_view key, std::string_view name, std::string& out) const;
    RegStatus readDword(std::string_view key, std::string_view name, std::uint32_t& out) const;

    // Writers replace the file atomically under a lock. They throw
    // RegistryError when the file cannot be read or written, or when it holds
    // lines that cannot be understood (they would be lost by a rewrite).
    void writeString(std::string_view key, std::string_view name, std::string_view value);
    void writeDword(std::string_view key, std::string_view name, std::uint32_t value);
    bool deleteValue(std::string_view key, std::string_view name);
    bool deleteKey(std::string_view key);  // the key and all keys below it

    // "HKEY_LOCAL_MACHINE\\a\\\\b\\" -> "HKLM\\a\\b"; empty when the path has no name.
    static std::string normalizeKey(std::string_view key);

private:
    std::filesystem::path m_file;
};

}  // namespace brindle::os
