/*
 * Runs children through runCheckChild and compares how each ended, its code and its captured
 * output with what was expected. A child is either a shell script written to a temporary folder or
 * the test helper in one of its modes. Time limits are generous except where running out of time
 * is the point, so a slow machine does not change the outcome. The last two tests start no child:
 * they cover the wording of an end and the verdicts remembered for a file.
 */
#include "brindle/os/childcheck.h"
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brindle::os;
using namespace std::chrono_literals;
using brindle::os::testing::readFile;
using brindle::os::testing::TempDir;
using brindle::os::testing::writeFile;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif

// One row: what to run, under which limits, and the end, code and output it must give. The code is
// an exit status or a signal number, depending on the end.
struct ChildCase {
    const char* name;
    std::string script;  // a shell script; empty: the test helper with `helperArgs`
    std::vector<std::string> helperArgs;
    CheckLimits limits;
    std::vector<std::pair<std::string, std::string>> environment;
    CheckEnd end;
    int code;
    std::string output;
};

// The output bound defaults to 1 MiB, far above what the scripts print, so only a row that sets it
// sees its output cut.
CheckLimits limits(std::chrono::milliseconds time, std::uint64_t memory = 0, std::size_t output = 1 << 20) {
    CheckLimits l;
    l.time = time;
    l.memoryBytes = memory;
    l.outputBytes = output;
    return l;
}

}  // namespace

// The left-over sleeper would hold the pipe for 600 s, so a run that waited for end of file would
// hit its 120 s limit instead of reporting Exited. The talkative child writes 100000 bytes against
// a bound of 1000: it must still exit with 0, so reaching the bound may neither block it nor end
// it by SIGPIPE, and only the first 1000 bytes are kept.
TEST(ChildCheck, EachWayAChildEndsIsTold) {
    TempDir t;
    const ChildCase cases[] = {
        {"exits", "echo said\nexit 3\n", {}, limits(60s), {}, CheckEnd::Exited, 3, "said\n"},
        {"crashes", "kill -SEGV $$\n", {}, limits(60s), {}, CheckEnd::Signalled, SIGSEGV, ""},
        // Also when the helper carries a sanitizer, which would end it with its own exit code.
        {"faults", "", {"crash"}, limits(60s), {}, CheckEnd::Signalled, SIGSEGV, ""},
        {"never ends", "echo started\nexec sleep 600\n", {}, limits(1s), {}, CheckEnd::TimedOut, 0, "started\n"},
        // The left-over keeps the output pipe open; the child's own end is what counts.
        {"leaves a child behind", "sleep 600 &\necho done\n", {}, limits(120s), {}, CheckEnd::Exited, 0, "done\n"},
        {"reads its environment",
         "echo \"$CHECK_WORD\"\n",
         {},
         limits(60s),
         {{"CHECK_WORD", "hello"}},
         CheckEnd::Exited,
         0,
         "hello\n"},
        {"says too much",
         "head -c 100000 /dev/zero | tr '\\0' x\n",
         {},
         limits(60s, 0, 1000),
         {},
         CheckEnd::Exited,
         0,
         std::string(1000, 'x')},
        {"allocates within its limit", "", {"allocate", "16"}, limits(60s, 512u << 20), {}, CheckEnd::Exited, 0, ""},
    };
    for (const ChildCase& c : cases) {
        CheckCommand command;
        if (c.script.empty()) {
            command.program = BRINDLE_OS_TEST_HELPER;
            command.args = c.helperArgs;
        } else {
            command.program = t / "child.sh";
            // The rows share one script path, rewritten before each run; the execute bits are
            // needed because the script is started as a program.
            writeFile(command.program, "#!/bin/sh\n" + c.script, 0755);
        }
        command.environment = c.environment;
        const CheckRun run = runCheckChild(command, c.limits);
        EXPECT_EQ(run.end, c.end) << c.name << ": " << describeCheckEnd(run, c.limits);
        // A child stopped at its time limit has no code of its own, so that row's 0 is not
        // compared.
        if (c.end != CheckEnd::TimedOut) {
            EXPECT_EQ(run.code, c.code) << c.name;
        }
        EXPECT_EQ(run.output, c.output) << c.name;
    }
}

// Refused, not ended: the child goes on and says how much it had. Under AddressSanitizer,
// blocks written come out of space the tool reserved at start and are bounded as resident
// memory, which the tool reads every tenth of a second (the child may get a little past the
// limit meanwhile); blocks left unwritten are counted as they are asked for.
TEST(ChildCheck, MemoryBeyondTheLimitIsRefused) {
    if (kThreadSanitized) GTEST_SKIP() << "no memory limit in ThreadSanitizer builds";
    struct Case {
        std::vector<std::string> args;
        // Twice the limit where blocks are written, which leaves room for the delay described
        // above; exactly the limit where they stay untouched.
        int mostMegabytes;  // the child may have had
    };
    constexpr int kLimit = 256;
    const Case cases[] = {
        {{"allocate", "1024"}, 2 * kLimit},
        {{"allocate", "2048", "64"}, 2 * kLimit},
        {{"allocate", "2048", "1024", "untouched"}, kLimit},
    };
    for (const Case& c : cases) {
        CheckCommand command;
        command.program = BRINDLE_OS_TEST_HELPER;
        command.args = c.args;
        // 256 << 20 is 268435456 bytes. Each row asks for at least four times that, so a refusal
        // must come before the helper has everything.
        const CheckRun run = runCheckChild(command, limits(60s, std::uint64_t{kLimit} << 20));
        std::string name;
        for (const std::string& arg : c.args) name += arg + " ";
        EXPECT_EQ(run.end, CheckEnd::Exited) << name << ": " << describeCheckEnd(run, limits(60s));
        // The helper exits with 4 after a refused allocation and prints the megabytes it had by
        // then. A crash or a kill would not give this code.
        EXPECT_EQ(run.code, 4) << name;
        EXPECT_LE(std::atoi(run.output.c_str()), c.mostMegabytes) << name;
        // Zero would mean that the first block was already refused, or that nothing was printed.
        EXPECT_GT(std::atoi(run.output.c_str()), 0) << name;
    }
}

// The script prints the process id of its background sleeper and exits at once, so the sleeper
// outlives its parent unless the run ends it.
TEST(ChildCheck, WhatTheChildLeftRunningEndsWithIt) {
    TempDir t;
    CheckCommand command;
    command.program = t / "child.sh";
    writeFile(command.program, "#!/bin/sh\nsleep 600 &\necho $!\n", 0755);
    const CheckRun run = runCheckChild(command, limits(120s));
    // Must hold before the output is parsed: std::stol throws when there is no number to read. It
    // stops at the newline after the id.
    ASSERT_EQ(run.end, CheckEnd::Exited);
    const pid_t left = static_cast<pid_t>(std::stol(run.output));
    // Killed, then reaped by init: bounded wait for it to be gone.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (::kill(left, 0) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // Signal 0 delivers nothing and only asks whether the process exists. It also succeeds for a
    // zombie, which is why the loop waits for the reaping and not just for the kill.
    EXPECT_NE(::kill(left, 0), 0);
}

TEST(ChildCheck, StartFailureAndCancelEndTheRun) {
    CheckCommand missing;
    missing.program = "/nonexistent/check-helper";
    const CheckRun notStarted = runCheckChild(missing, limits(60s));
    EXPECT_EQ(notStarted.end, CheckEnd::StartFailed);
    // For a failed start the code carries the errno value.
    EXPECT_EQ(notStarted.code, ENOENT);

    TempDir t;
    CheckCommand sleeper;
    sleeper.program = t / "child.sh";
    writeFile(sleeper.program, "#!/bin/sh\nexec sleep 600\n", 0755);
    // Set before the run begins, so the test needs no second thread; a run that ignored the flag
    // would last until the sleeper ended.
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(runCheckChild(sleeper, limits(600s), &cancel).end, CheckEnd::Cancelled);
}

// Whole seconds are written without a fraction and others with one: 30 s gives "30 s", 1500 ms
// gives "1.5 s".
TEST(ChildCheck, EndsInWords) {
    struct Case {
        CheckRun run;
        std::chrono::milliseconds time;
        std::string text;
    };
    const Case cases[] = {
        {{CheckEnd::Exited, 3, {}}, 1s, "exit status 3"},
        {{CheckEnd::Signalled, SIGSEGV, {}}, 1s, "signal 11 (Segmentation fault)"},
        {{CheckEnd::TimedOut, 0, {}}, 30s, "no end within 30 s"},
        {{CheckEnd::TimedOut, 0, {}}, 1500ms, "no end within 1.5 s"},
        {{CheckEnd::StartFailed, ENOENT, {}}, 1s, "could not start: No such file or directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeCheckEnd(c.run, limits(c.time)), c.text);
}

// find gives nothing for a file never judged, so a missing verdict differs from a bad one. The
// rewrite changes the size from 5 to 14 bytes, which makes the change visible even if both writes
// carry the same timestamp.
TEST(ChildCheck, AVerdictHoldsWhileTheFileStaysAsItWas) {
    TempDir t;
    const std::string file = (t / "library.so").string();
    writeFile(file, "first");
    FileVerdicts verdicts;
    EXPECT_FALSE(verdicts.find(file));
    verdicts.remember(file, {false, "it crashed"});
    ASSERT_TRUE(verdicts.find(file));
    EXPECT_FALSE(verdicts.find(file)->good);
    EXPECT_EQ(verdicts.find(file)->reason, "it crashed");
    // Rewritten (new size): judged again.
    writeFile(file, "second version");
    EXPECT_FALSE(verdicts.find(file));
    verdicts.remember(file, {true, {}});
    EXPECT_TRUE(verdicts.find(file)->good);
    fs::remove(file);
    // The good verdict was remembered for this path, yet it must not outlive the file.
    EXPECT_FALSE(verdicts.find(file));
}
