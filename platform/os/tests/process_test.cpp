/*
 * Starts short scripts and copies of the test helper with spawnProcess, then checks waiting,
 * reaping, lookup by name and requests to close. Children report through their exit status or
 * through a file named by the OUT variable, because their standard output goes to /dev/null. Such
 * a file is read only after waitForProcess has seen the child exit. Tests that look a program up
 * by name run it from uniqueHelper, so that no unrelated process can match.
 */
#include "brindle/os/process.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brindle::os;
using namespace std::chrono_literals;
using brindle::os::testing::EnvGuard;
using brindle::os::testing::readFile;
using brindle::os::testing::TempDir;
using brindle::os::testing::writeFile;

namespace {

SpawnOptions withArgs(std::vector<std::string> args) {
    SpawnOptions o;
    o.args = std::move(args);
    return o;
}

fs::path helperPath() { return fs::path(BRINDLE_OS_TEST_HELPER); }

// A copy of the helper under a name no other process carries.
fs::path uniqueHelper(const TempDir& t, const std::string& stem) {
    // The process id keeps parallel runs of this test program apart.
    const fs::path p = t / (stem + std::to_string(::getpid()));
    fs::copy_file(helperPath(), p);
    ::chmod(p.c_str(), 0755);
    return p;
}

struct ScriptCase {
    const char* name;
    std::string body;
    // Mode 0 means that the file is not created at all.
    unsigned mode;
    SpawnError error;
};

// A script without an interpreter line must fail to start: the kernel refuses it, and no shell may
// be tried in its place. A file without execute permission fails the same way, while an absent one
// is told apart as NotFound.
TEST(Process, StartOutcomes) {
    TempDir t;
    const ScriptCase cases[] = {
        {"ok", "#!/bin/sh\nexit 3\n", 0755, SpawnError::None},
        {"not-executable", "#!/bin/sh\nexit 0\n", 0644, SpawnError::StartFailed},
        {"no-interpreter-line", "exit 0\n", 0755, SpawnError::StartFailed},
        {"missing", "", 0, SpawnError::NotFound},
    };
    for (const auto& c : cases) {
        const fs::path p = t / c.name;
        if (c.mode) writeFile(p, c.body, c.mode);
        const SpawnResult r = spawnProcess(p);
        EXPECT_EQ(r.error, c.error) << c.name;
        if (r) {
            // The one script that starts exits with 3, so the status proves that it ran and that
            // its code came through.
            const WaitResult w = waitForProcess(r.pid, 10s);
            EXPECT_EQ(w.outcome, WaitOutcome::Exited);
            EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 3);
        }
    }
    EXPECT_EQ(spawnProcess(t / "missing-dir/prog").error, SpawnError::NotFound);
}

// The first argument would create the file "pwned" if a shell ever expanded it. The others hold a
// space, a command separator and nothing at all, each of which a shell would split, act on or
// drop.
TEST(Process, ArgumentsReachTheProgramWithoutAShell) {
    TempDir t;
    const fs::path out = t / "out";
    writeFile(t / "args", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$OUT\"\n", 0755);
    EnvGuard g("OUT", out.string());
    const SpawnResult r =
        spawnProcess(t / "args", withArgs({"$(touch " + (t / "pwned").string() + ")", "a b", ";", ""}));
    ASSERT_TRUE(r);
    ASSERT_EQ(waitForProcess(r.pid, 10s).outcome, WaitOutcome::Exited);
    // The script ends each argument with a bar, so the empty last one shows up as the second of
    // the two closing bars.
    EXPECT_EQ(readFile(out), "$(touch " + (t / "pwned").string() + ")|a b|;||");
    EXPECT_FALSE(fs::exists(t / "pwned"));
}

TEST(Process, ChildGetsOwnGroupNullStdioAndNoInheritedDescriptors) {
    TempDir t;
    const fs::path out = t / "out";
    // A descriptor the caller forgot to mark close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // dup2 leaves close-on-exec off for the copy, and the fixed number 50 gives the script a known
    // descriptor to look for.
    ASSERT_EQ(::dup2(leaked, 50), 50);
    // The script reads its three standard links before it redirects its output; inside the braces,
    // descriptor 1 already points to the OUT file.
    writeFile(t / "probe",
              "#!/bin/sh\n"
              "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
              "{ echo pgid=$(ps -o pgid= -p $$ | tr -d ' ') pid=$$\n"
              "  [ -e /proc/$$/fd/50 ] && echo leaked\n"
              "  echo \"$in $out $err\"; } > \"$OUT\"\n"
              "echo to-stdout\n",
              0755);
    EnvGuard g("OUT", out.string());
    const SpawnResult r = spawnProcess(t / "probe");
    ::close(50);
    ::close(leaked);
    ASSERT_TRUE(r);
    ASSERT_EQ(waitForProcess(r.pid, 10s).outcome, WaitOutcome::Exited);
    const std::string text = readFile(out);
    // A group id equal to the process id means that the child leads its own group, so a signal to
    // the caller's group does not reach it.
    EXPECT_NE(text.find("pgid=" + std::to_string(r.pid) + " pid=" + std::to_string(r.pid)), std::string::npos) << text;
    EXPECT_EQ(text.find("leaked"), std::string::npos) << text;
    EXPECT_NE(text.find("/dev/null /dev/null /dev/null\n"), std::string::npos) << text;
}

// The descriptor keeps referring to the file that was opened, while the rename puts another one at
// the same path. Starting by path would write "swapped".
TEST(Process, ProgramFromDescriptorRunsTheOpenedFileNotWhatThePathNowHolds) {
    TempDir t;
    const fs::path prog = t / "installer";
    const fs::path out = t / "out";
    writeFile(prog, "#!/bin/sh\necho original > \"$OUT\"\n", 0755);
    // Close-on-exec is set, yet the interpreter must still be able to read the script that this
    // descriptor holds.
    const int fd = ::open(prog.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Someone swaps the file after it was opened (and checked).
    writeFile(t / "evil", "#!/bin/sh\necho swapped > \"$OUT\"\n", 0755);
    fs::rename(t / "evil", prog);
    EnvGuard g("OUT", out.string());
    SpawnOptions o;
    o.programFd = fd;
    const SpawnResult r = spawnProcess(prog, o);
    ::close(fd);
    ASSERT_TRUE(r);
    ASSERT_EQ(waitForProcess(r.pid, 10s).outcome, WaitOutcome::Exited);
    EXPECT_EQ(readFile(out), "original\n");
}

TEST(Process, WaitTimesOutAndChildCanBeReapedLater) {
    TempDir t;
    const fs::path prog = uniqueHelper(t, "slowprog");
    const SpawnResult r = spawnProcess(prog, withArgs({"sleep", "20000"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(waitForProcess(r.pid, 50ms).outcome, WaitOutcome::TimedOut);
    // A wait of zero only polls. Neither timeout may reap or end the child, or the later wait
    // would not see SIGKILL as its end.
    EXPECT_EQ(waitForProcess(r.pid, 0ms).outcome, WaitOutcome::TimedOut);
    ::kill(r.pid, SIGKILL);
    const WaitResult w = waitForProcess(r.pid, 10s);
    EXPECT_EQ(w.outcome, WaitOutcome::Exited);
    EXPECT_TRUE(WIFSIGNALED(w.status) && WTERMSIG(w.status) == SIGKILL);
    // Its status was collected by the wait above, so there is no child left to wait for.
    EXPECT_EQ(waitForProcess(r.pid, 10ms).outcome, WaitOutcome::Failed) << "already reaped";
}

TEST(Process, BackgroundReaperLeavesNoZombie) {
    TempDir t;
    const SpawnResult r = spawnProcess(uniqueHelper(t, "quickprog"), withArgs({"sleep", "0"}));
    ASSERT_TRUE(r);
    reapInBackground(r.pid);
    // The reaper's waitpid makes /proc/<pid> vanish; bounded wait for that.
    const auto until = std::chrono::steady_clock::now() + 10s;
    // A zombie keeps its /proc entry until it is reaped, so the entry going away proves more than
    // that the child has exited.
    while (fs::exists("/proc/" + std::to_string(r.pid)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(r.pid)));
}

TEST(Process, IsRunningMatchesExecutableNameIgnoringCaseAndSkipsZombies) {
    TempDir t;
    const fs::path prog = uniqueHelper(t, "RunCheck");
    const std::string name = prog.filename().string();
    // Checked before the start, so that the later matches can only come from this child.
    EXPECT_FALSE(isProcessRunning(name));
    const SpawnResult r = spawnProcess(prog, withArgs({"sleep", "20000"}));
    ASSERT_TRUE(r);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(isProcessRunning(name));
    EXPECT_TRUE(isProcessRunning(lower));
    // The name without its first letter is still contained in the real one, but only a whole name
    // may match.
    EXPECT_FALSE(isProcessRunning(name.substr(1)));
    EXPECT_FALSE(isProcessRunning(prog.string())) << "a folder is not part of the name";
    // An update replaces the file under a running program: it still counts.
    fs::remove(prog);
    // Linux marks the /proc link of a deleted executable with a suffix, which must not spoil the
    // match.
    EXPECT_TRUE(isProcessRunning(name));
    ::kill(r.pid, SIGKILL);
    // Not yet reaped: a zombie does not count as running.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (isProcessRunning(name) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // The child has been killed but not waited for, so it is still in the process table. The wait
    // that follows collects it.
    EXPECT_FALSE(isProcessRunning(name));
    EXPECT_EQ(waitForProcess(r.pid, 10s).outcome, WaitOutcome::Exited);
}

// With DISPLAY unset, closeX11Window gives nullopt before it looks for any window, so the request
// has to reach the program by signal.
TEST(Process, CloseWithoutDisplaySendsTermToProgramOfSameUser) {
    EnvGuard d("DISPLAY", std::nullopt);
    TempDir t;
    const fs::path prog = uniqueHelper(t, "closeme");
    const SpawnResult r = spawnProcess(prog, withArgs({"sleep", "20000"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(requestProgramClose("any title", "no-such-program-name"), CloseRequest::NotFound);
    // An empty name must match no program; taken as a pattern it would fit them all.
    EXPECT_EQ(requestProgramClose("any title", ""), CloseRequest::NotFound);
    EXPECT_EQ(requestProgramClose("any title", prog.filename().string()), CloseRequest::Sent);
    // Sent says only that the request went out, so the end of the child is checked separately.
    const WaitResult w = waitForProcess(r.pid, 10s);
    ASSERT_EQ(w.outcome, WaitOutcome::Exited);
    // Either its handler saw SIGTERM or it came before the handler was set.
    EXPECT_TRUE((WIFEXITED(w.status) && WEXITSTATUS(w.status) == 7) ||
                (WIFSIGNALED(w.status) && WTERMSIG(w.status) == SIGTERM))
        << "status " << w.status;
}

// The helper asks for its own name to be closed and exits with 0 only if the answer was SentToSelf
// and its handler ran exactly once. A SIGTERM sent to itself would end it by signal and fail the
// status check.
TEST(Process, CloseAimedAtItselfGoesToTheSelfHandler) {
    EnvGuard d("DISPLAY", std::nullopt);
    TempDir t;
    const SpawnResult r = spawnProcess(uniqueHelper(t, "selfcloser"), withArgs({"close-self"}));
    ASSERT_TRUE(r);
    const WaitResult w = waitForProcess(r.pid, 10s);
    ASSERT_EQ(w.outcome, WaitOutcome::Exited);
    EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << "status " << w.status;
}

}  // namespace
