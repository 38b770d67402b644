/*
 * Crashes forked child processes on purpose and checks from the parent how they ended and what
 * report they left. The fixture supplies a temporary folder; runCrashingChild installs the handler
 * in the child alone and returns the wait status, after which the test reads the folder. The test
 * process itself therefore stays without a handler, which the test of refused folders relies on at
 * its end. The default folder is checked separately, by changing environment variables.
 */
#include <brindle/log/crash.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

using namespace brindle::log;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    // directory_iterator gives no fixed order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

struct ChildResult {
    // Stays false when the time limit ran out; `status` then describes the SIGKILL sent by the
    // parent, not the crash under test.
    bool finished = false;
    int status = 0;
};

// Runs `body` in a forked child with the crash handler installed; waits at
// most 20 s. The child's own output goes to /dev/null (no core files either).
ChildResult runCrashingChild(const fs::path& folder, const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        dup2(devnull, STDOUT_FILENO);
        try {
            // The exit codes tell the parent which step failed: 90 for a refused first
            // installation, 91 for an accepted second one, 92 for an exception. _exit is used
            // because a normal exit would run the exit handlers and flush the stdio buffers copied
            // from the test process.
            if (!installCrashHandler({folder.string(), "crashtest"})) _exit(90);
            if (installCrashHandler({folder.string(), "crashtest"}))
                _exit(91);  // a second installation must change nothing
        } catch (...) {
            _exit(92);
        }
        body();
        _exit(0);  // the body did not crash
    }
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG makes waitpid return 0 while the child still runs, so the loop can watch the
        // deadline and look again every 5 ms.
        const pid_t done = waitpid(pid, &result.status, WNOHANG);
        if (done == pid) {
            result.finished = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout the child is killed and then waited for without WNOHANG, so it does not
    // remain as a zombie. `finished` stays false, and the caller reports a hang.
    kill(pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    return result;
}

class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/brindle-crash-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Pointer and target are both volatile, as are the two integers below, so that the compiler cannot
// foresee the null write or the division by zero and drop or replace it.
volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;

[[noreturn]] void throwUncaught() { throw std::runtime_error("camera vanished"); }

TEST_F(CrashHandlerTest, CrashLeavesOneReportAndEndsWithTheSignal) {
    struct Row {
        const char* name;
        std::function<void()> crash;
        int signal;
        std::vector<std::string> reportLines;  // each must occur in the report
    };
    // A raised signal carries the code SI_TKILL, while a real fault carries its cause, such as
    // SEGV_MAPERR for an unmapped address. The exception leaves the thread's function, which calls
    // std::terminate and then abort, so that row ends with SIGABRT and join never returns.
    const Row rows[] = {
        {"raised SIGSEGV", [] { raise(SIGSEGV); }, SIGSEGV, {"signal: 11 (SIGSEGV)", "code: -6 (SI_TKILL)"}},
        {"null pointer write", [] { *g_null = 1; }, SIGSEGV, {"signal: 11 (SIGSEGV)", "(SEGV_MAPERR)", "address: 0x0"}},
        {"integer division by zero", [] { g_zero = g_seven / g_zero; }, SIGFPE, {"signal: 8 (SIGFPE)", "(FPE_INTDIV)"}},
        {"raised SIGBUS", [] { raise(SIGBUS); }, SIGBUS, {"signal: 7 (SIGBUS)"}},
        {"raised SIGILL", [] { raise(SIGILL); }, SIGILL, {"signal: 4 (SIGILL)"}},
        {"abort", [] { std::abort(); }, SIGABRT, {"signal: 6 (SIGABRT)"}},
        {"uncaught exception in a thread",
         [] { std::thread(throwUncaught).join(); },
         SIGABRT,
         {"signal: 6 (SIGABRT)", "reason: std::terminate: uncaught exception: camera vanished"}},
        {"std::terminate", [] { std::terminate(); }, SIGABRT, {"reason: std::terminate without an active exception"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Several rows share a signal, so the row name is needed to keep their reports apart.
        // Neither folder level exists yet, for example "11/raised SIGSEGV", so the handler has to
        // create both.
        const fs::path folder = dir / std::to_string(row.signal) / row.name;
        const auto before = std::time(nullptr);
        const ChildResult child = runCrashingChild(folder, row.crash);
        const auto after = std::time(nullptr);

        ASSERT_TRUE(child.finished) << "child hung";
        // False if the child ended by _exit; the message then shows its code: 90 to 92 from the
        // setup, or 0 if the body returned without a crash.
        ASSERT_TRUE(WIFSIGNALED(child.status))
            << "child exited with " << (WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1);
        EXPECT_EQ(WTERMSIG(child.status), row.signal);

        const auto files = filesIn(folder);
        ASSERT_EQ(files.size(), 1u);
        std::smatch m;
        const std::string name = files[0].filename().string();
        ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(crashtest\.(\d+)\.dmp)"))) << name;
        // The number in the file name is the crash time in whole seconds, so it must lie between
        // the two clock readings taken around the child's run.
        const long stamp = std::stol(m[1]);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);

        struct stat st {};
        ASSERT_EQ(stat(files[0].c_str(), &st), 0);
        // The mask removes the file type bits and leaves the permissions: 0600 lets only the owner
        // read and write the report.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "created folder must be private";

        const std::string report = readFile(files[0]);
        EXPECT_NE(report.find("program: crashtest\n"), std::string::npos) << report;
        for (const auto& line : row.reportLines)
            EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        const auto trace = report.find("backtrace:\n");
        ASSERT_NE(trace, std::string::npos) << report;
        // The heading "backtrace:\n" has 11 characters, so the report needs at least two more
        // after it; a single empty line would not pass.
        EXPECT_GT(report.size(), trace + 12) << "backtrace is empty";
    }
}

TEST_F(CrashHandlerTest, ExistingNameOrPlantedLinkIsNeverWrittenThrough) {
    // Links for every second the crash may fall on, all pointing at a victim.
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "untouched";
    const fs::path folder = dir / "reports";
    fs::create_directory(folder);
    // Set explicitly because the umask may leave access for others, and the handler refuses a
    // folder that is not private.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const auto now = std::time(nullptr);
    // The links run from one second before now to 20 seconds after it, which matches the 20 s that
    // runCrashingChild waits.
    for (auto t = now - 1; t <= now + 20; ++t)
        fs::create_symlink(victim, folder / ("crashtest." + std::to_string(t) + ".dmp"));

    const ChildResult child = runCrashingChild(folder, [] { raise(SIGSEGV); });
    ASSERT_TRUE(child.finished);
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    EXPECT_EQ(readFile(victim), "untouched");

    // The report still exists, under the name with the process id.
    int reports = 0;
    for (const auto& f : filesIn(folder)) {
        // is_symlink looks at the link itself and not at its target, so the prepared links are
        // skipped and only files made by the handler are counted.
        if (fs::is_symlink(f)) continue;
        ++reports;
        EXPECT_TRUE(std::regex_match(f.filename().string(), std::regex(R"(crashtest\.\d+\.\d+\.dmp)"))) << f;
        EXPECT_NE(readFile(f).find("signal: 11 (SIGSEGV)"), std::string::npos);
    }
    EXPECT_EQ(reports, 1);
}

TEST_F(CrashHandlerTest, UnsafeOrUnusableFolderIsRefused) {
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    // Replaces the permissions outright, since a umask would otherwise narrow those of the new
    // folder and the handler might accept it.
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    std::ofstream(dir / "plainfile") << "x";

    const std::pair<std::string, std::string> rows[] = {
        {shared.string(), "not private"},
        {(dir / "plainfile").string(), "plainfile"},
        {"relative/folder", "absolute"},
    };
    for (const auto& [folder, mentioned] : rows) {
        try {
            installCrashHandler({folder, "crashtest"});
            ADD_FAILURE() << "installed into " << folder;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(mentioned), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(crashHandlerInstalled());
}

TEST(CrashFolder, PerUserStateFolder) {
    const char* oldState = std::getenv("XDG_STATE_HOME");
    // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards
    // `oldState` serves only to tell a variable that was unset from one that was set but empty.
    const std::string saved = oldState ? oldState : "";
    setenv("XDG_STATE_HOME", "/home/someone/.state", 1);
    EXPECT_EQ(defaultCrashFolder(), "/home/someone/.state/Brindlemar/crash");
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
    // Gives HOME a value if it has none, because the expected path below is built from it and
    // std::string must not be given a null pointer.
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(defaultCrashFolder(), std::string(std::getenv("HOME")) + "/.local/state/Brindlemar/crash");
    if (oldState)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

}  // namespace
