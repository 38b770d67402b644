// The tests' child processes: a program that cannot start is told at once, and a camera
// started by a test goes with the test's process however that process ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "netns.h"

using namespace std::chrono_literals;

namespace {

// Running, not a zombie waiting for its new parent to reap it.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

TEST(TestChild, AProgramThatCannotStartIsToldAtOnce) {
    gevtest::Child child({"/nonexistent/program-of-no-one"});
    EXPECT_LE(child.pid(), 0);
    EXPECT_FALSE(child.alive());
}

TEST(TestChild, StopsByItsPid) {
    gevtest::Child child({"sleep", "600"});
    ASSERT_GT(child.pid(), 0);
    const pid_t pid = child.pid();
    EXPECT_TRUE(running(pid));
    child.stop();
    EXPECT_FALSE(running(pid));
}

// The test process dies without stopping its child (a crash, a time-out's SIGKILL): the
// child must not be left running.
TEST(TestChild, DiesWithTheProcessThatStartedIt) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ::close(pipeFds[0]);
        gevtest::Child child({"sleep", "600"});
        const pid_t pid = child.pid();
        (void)!::write(pipeFds[1], &pid, sizeof pid);
        ::raise(SIGKILL);
    }
    ::close(pipeFds[1]);
    pid_t started = -1;
    ASSERT_EQ(::read(pipeFds[0], &started, sizeof started), static_cast<ssize_t>(sizeof started));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    ASSERT_GT(started, 0);
    const bool gone = gevtest::waitFor([&] { return !running(started); }, 30s);
    if (!gone) ::kill(started, SIGKILL);
    EXPECT_TRUE(gone) << "the child outlived the process that started it";
}

}  // namespace
