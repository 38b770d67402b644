// Linked into every test program that may construct the program settings: before
// main runs, XDG_DATA_HOME points at a fresh private folder of this process, removed
// again at exit, so no test reads or writes the developer's own data folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestDataHome {
public:
    TestDataHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/brindle-data-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp for XDG_DATA_HOME");
            std::abort();
        }
        m_folder = pattern;
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    ~TestDataHome() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::string m_folder;
};

const TestDataHome kTestDataHome;

}  // namespace
