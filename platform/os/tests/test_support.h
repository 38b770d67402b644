/*
 * Scratch folders, scoped environment changes and whole-file reads and writes for the tests; the
 * two classes undo their effect in their destructors, so cleanup also happens when an ASSERT
 * leaves a test early.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace brindle::os::testing {

// A private scratch folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
        // afterwards holds the real path.
        std::string tmpl = (std::filesystem::temp_directory_path() / "brindle-os-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps remove_all from reporting failure by exception, which must
        // not leave a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets (or with nullopt unsets) an environment variable for one scope.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : m_name(name) {
        // Copied before the change, since setenv may invalidate the pointer from getenv. An empty
        // m_old means the variable was unset, which differs from set to an empty string.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

inline void writeFile(const std::filesystem::path& p, const std::string& content, unsigned mode = 0644) {
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << content;
        if (!f) throw std::runtime_error("cannot write " + p.string());
    }
    ::chmod(p.c_str(), mode);
}

// A file that cannot be opened yields an empty string, so callers can poll for one that does not
// exist yet.
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace brindle::os::testing
