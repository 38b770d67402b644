// Linked into GoogleTest programs beside the process's data folder: every test case gets a
// fresh XDG_DATA_HOME of its own below it, removed when the case ends, so the settings one
// case stores never reach the next, whatever the order the program runs them in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class EachTestDataHome : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        const char* process = std::getenv("XDG_DATA_HOME");
        m_process = process != nullptr ? process : "";
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            (m_process.empty() ? std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") : m_process) + "/case-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp for a test case's XDG_DATA_HOME");
            std::abort();
        }
        m_folder = pattern;
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (m_process.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", m_process.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_process;
    std::string m_folder;
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EachTestDataHome);
    return true;
}();

}  // namespace
