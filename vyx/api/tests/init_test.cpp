// vyxInit: log level mapping and the log callback.
//
// The logger takes its level once per process, so every case runs vyxInit in a
// forked child that reports what its callback received through a pipe. The
// parent process never initialises the library.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "ApiFrame.h"
#include "Logger.h"
#include "vyx/vyx.h"

namespace {

// Checks log levels, callbacks, the file appender and the crash report handler by comparing lists
// of text lines. A test that changes process-wide state puts its scenario in a lambda for
// runInChild, which forks, runs it and carries the returned strings back through a pipe for the
// parent to compare. Inside the child, collect and collectOther append to the Received object
// given to vyxInit as context, so that object must live until the last record is logged.
// Assertions sit in the parent, since only the strings and the exit status come back.
struct Received {
    std::vector<std::string> lines;  // "<context>|<level>|<message>"
};

// Stores the level before the text, so a warning arrives as "2|warning record". The cast relies on
// the context being the Received given to vyxInit.
void collect(std::uint32_t level, const char* message, void* context) {
    auto* r = static_cast<Received*>(context);
    r->lines.push_back(std::to_string(level) + "|" + message);
}

// The "other:" prefix shows which callback ran, separately from which Received object it was
// handed.
void collectOther(std::uint32_t level, const char* message, void* context) {
    auto* r = static_cast<Received*>(context);
    r->lines.push_back("other:" + std::to_string(level) + "|" + message);
}

// One record of every severity, each naming itself.
void logOneOfEach() {
    VYX_LOG_FATAL("VYX::test") << "fatal record";
    VYX_LOG_ERROR("VYX::test") << "error record";
    VYX_LOG_WARNING("VYX::test") << "warning record";
    VYX_LOG_INFO("VYX::test") << "info record";
    VYX_LOG_DEBUG("VYX::test") << "debug record";
    VYX_LOG_VERBOSE("VYX::test") << "verbose record";
}

// Runs `child` in a forked process; returns the lines it reported.
std::vector<std::string> runInChild(const std::function<std::vector<std::string>()>& child) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    // The child gets its own copy of the logger and of the captured variables. Its changes to them
    // are not seen by the parent, which is why results travel as text.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        for (const auto& line : child()) out += line + "\n";
        ssize_t written = write(fds[1], out.data(), out.size());
        // _exit skips the exit handlers and the stdio buffers copied from the parent, so test
        // output is not printed twice. A short write turns into status 1, which the parent
        // reports.
        _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // The parent has to drop its write end, or read would never see the end of the data after the
    // child has gone.
    close(fds[1]);
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) all.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained. The other way round, a child with more output than
    // the pipe holds would block in write while the parent waits for it.
    waitpid(pid, &status, 0);
    // A child killed by a signal fails WIFEXITED, so a crash in the scenario is reported even if
    // no line is missing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each line ends at its newline, so "a\nb\n" gives "a" and "b". A message that itself contains
    // a newline would come back as two lines.
    for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(all.substr(start, end - start));
    }
    return lines;
}

// vyxInit logs the banner and the version itself, at level 8, so they appear in the expected lists
// for 8 and 16 only, ahead of the test's own records.
const std::string kBanner = "8|=== Brindlemar GenTL consumer library initialization ===";
const std::string kVersion = "8|Version: 0.17.0";

TEST(VyxInit, LogLevelMapping) {
    struct Row {
        std::uint32_t apiLevel;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> errors = {"1|fatal record", "1|error record"};
    const std::vector<std::string> warnings = {"1|fatal record", "1|error record", "2|warning record"};
    const std::vector<std::string> infos = {"1|fatal record", "1|error record", "2|warning record", "4|info record"};
    const std::vector<std::string> debugs = {
        kBanner, kVersion, "1|fatal record", "1|error record", "2|warning record", "4|info record", "8|debug record"};
    std::vector<std::string> verboses = debugs;
    verboses.push_back("16|verbose record");
    // Levels are single values and not bit masks: 5 does not combine 4 and 1. A number other than
    // 0, 1, 2, 4, 8 or 16 falls back to the warning set, as 3, 32 and 0xFFFFFFFF show.
    const Row rows[] = {
        {0, none},     {1, errors}, {2, warnings},  {3, warnings},  {4, infos},
        {5, warnings}, {8, debugs}, {16, verboses}, {32, warnings}, {0xFFFFFFFFu, warnings},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.apiLevel);
        auto lines = runInChild([&] {
            Received r;
            if (vyxInit(row.apiLevel, collect, &r) != 0) return std::vector<std::string>{"init failed"};
            logOneOfEach();
            return r.lines;
        });
        EXPECT_EQ(lines, row.expected);
    }
}

TEST(VyxInit, ContextIsHandedBackAndSecondInitChangesNothing) {
    auto lines = runInChild([] {
        Received first, second;
        std::vector<std::string> out;
        out.push_back("init " + std::to_string(vyxInit(4, collect, &first)));
        // The second call reports success, yet neither its level nor its callback is taken: the
        // debug record is missing and second stays empty.
        out.push_back("again " + std::to_string(vyxInit(16, collectOther, &second)));
        VYX_LOG_INFO("VYX::test") << "info record";
        VYX_LOG_DEBUG("VYX::test") << "debug record";
        for (auto& l : first.lines) out.push_back("first " + l);
        for (auto& l : second.lines) out.push_back("second " + l);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"init 0", "again 0", "first 4|info record"}));
}

TEST(VyxInit, ReinitialisationKeepsFirstLevelAndReplacesOnlyANonNullCallback) {
    auto lines = runInChild([] {
        Received a, b;
        std::vector<std::string> out;
        vyxInit(4, collect, &a);
        // What vyxClose does to the flag; the logger stays as it is.
        VYX::exchangeInitialized(false);
        // A null callback leaves collect in place, so "to a" still reaches a. The requested level
        // 16 is ignored as well, which is why the debug record is dropped.
        out.push_back("null " + std::to_string(vyxInit(16, nullptr, nullptr)));
        VYX_LOG_INFO("VYX::test") << "to a";
        VYX_LOG_DEBUG("VYX::test") << "dropped";
        VYX::exchangeInitialized(false);
        // Level 1 would shut out an info record. That "to b" still arrives, with level 4, shows
        // that the first level holds while the callback and its context are replaced.
        vyxInit(1, collectOther, &b);
        VYX_LOG_INFO("VYX::test") << "to b";
        for (auto& l : a.lines) out.push_back("a " + l);
        for (auto& l : b.lines) out.push_back("b " + l);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"null 0", "a 4|to a", "b other:4|to b"}));
}

TEST(VyxInit, NothingIsLoggedBeforeInit) {
    auto lines = runInChild([] {
        Received r;
        // This record must be lost, not kept back and delivered once a callback exists.
        VYX_LOG_FATAL("VYX::test") << "before";
        vyxInit(16, collect, &r);
        VYX_LOG_ERROR("VYX::test") << "after";
        std::vector<std::string> out;
        // Level 16 also lets through the records vyxInit writes itself, so just the two marked
        // messages are compared.
        for (auto& l : r.lines) {
            if (l.find("before") != std::string::npos || l.find("after") != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1|after"}));
}

TEST(VyxInit, IgnoreSubnetIsLoggedAtInfo) {
    auto lines = runInChild([] {
        Received r;
        vyxInit(4, collect, &r);
        vyxSetIgnoreSubnetEnabled(true);
        vyxSetIgnoreSubnetEnabled(false);
        return r.lines;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"4|Ignore subnet is now: Enabled", "4|Ignore subnet is now: Disabled"}));
}

TEST(LoggerSetUp, FileAppenderAndOnceOnly) {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vyx_log_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/log.txt";
    auto lines = runInChild([&] {
        bool ready = false;
        VYX::Logger::initLogger(ready, VYX::Logger::kFileAppender, brindle::log::Severity::info, path);
        // A second set-up changes neither level nor appenders.
        VYX::Logger::initLogger(ready, 0, brindle::log::Severity::verbose, {});
        VYX_LOG_INFO("VYX::test") << "kept line";
        VYX_LOG_DEBUG("VYX::test") << "dropped line";
        // The child ends through _exit, which runs no destructors, so buffered lines have to be
        // written out before the parent reads the file.
        VYX::Logger::get().flush();
        return std::vector<std::string>{ready ? "ready" : "not ready"};
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"ready"}));
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("[VYX::test@"), std::string::npos) << content;
    EXPECT_NE(content.find("kept line"), std::string::npos);
    EXPECT_EQ(content.find("dropped line"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(CrashReports, HandlerInstallsOnceAndReportsAFolderItCannotUse) {
    char folder[] = "/tmp/vyx_crash_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string usable = std::string(folder) + "/state";
    const std::string notAFolder = std::string(folder) + "/file";
    // A regular file stands where the state folder should be, so no folder can be created below
    // it. Unlike removed permissions, this also holds when the tests run as root.
    std::FILE* f = std::fopen(notAFolder.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    auto usableRun = runInChild([&] {
        // Set in the child, so the parent and the second run do not inherit this value.
        setenv("XDG_STATE_HOME", usable.c_str(), 1);
        // Elements of a braced list are evaluated from left to right, so the first string belongs
        // to the first registration and the second to the repeated one.
        return std::vector<std::string>{std::to_string(vyxRegisterDebugExceptionHandler()),
                                        std::to_string(vyxRegisterDebugExceptionHandler())};
    });
    EXPECT_EQ(usableRun, (std::vector<std::string>{"0", "0"}));

    auto unusableRun = runInChild([&] {
        Received r;
        vyxInit(1, collect, &r);
        setenv("XDG_STATE_HOME", notAFolder.c_str(), 1);
        std::vector<std::string> out{std::to_string(vyxRegisterDebugExceptionHandler())};
        // Only the text before the first colon is compared, as what follows is detail this test
        // does not fix. A line without a colon is kept whole, because find then returns npos.
        for (auto& l : r.lines) out.push_back(l.substr(0, l.find(':')));
        return out;
    });
    // The failure is not hidden behind a success code.
    EXPECT_EQ(unusableRun, (std::vector<std::string>{"-106", "1|Crash reports are not available"}));

    std::filesystem::remove_all(folder);
}

TEST(VyxInit, VersionNeedsNoInitialisation) {
    // The starting value 9 differs from each expected part, so a part that is not written shows
    // up.
    std::uint32_t major = 9, minor = 9, patch = 9;
    // Each output pointer may be null on its own; the others are still filled in.
    EXPECT_EQ(vyxGetLibraryVersion(nullptr, &minor, nullptr), 0);
    EXPECT_EQ(minor, 17u);
    EXPECT_EQ(vyxGetLibraryVersion(&major, &minor, &patch), 0);
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(patch, 0u);
    EXPECT_FALSE(VYX::isInitialized());
}

}  // namespace
