/*
 * Checks requestProgramClose against real windows on a private Xvfb server, and its fallback when
 * no display can be reached. The fixture starts the server, points DISPLAY at it and copies a
 * helper program under a name of its own; tests then open windows through that copy or directly
 * through Xlib. Whether a request worked is judged by which processes exit and which keep running.
 * Teardown stops the helpers first and the server last.
 */
#include "brindle/os/process.h"
#include "test_support.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brindle::os;
using namespace std::chrono_literals;
using brindle::os::testing::EnvGuard;
using brindle::os::testing::readFile;
using brindle::os::testing::TempDir;

namespace {

// The condition is tested before the clock, so it runs at least once even with a limit of zero. A
// condition that itself takes long can push the call past the limit.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// SIGKILL cannot be caught or ignored, so the wait afterwards normally ends at once; it also
// collects the child's status.
void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    waitForProcess(pid, 10s);
}

// A private X server for one test; DISPLAY points at it meanwhile.
class X11Close : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        SpawnOptions o;
        // With -displayfd 1 the server picks a free display number itself and writes it to
        // standard output, which outputFile captures. Parallel test runs therefore do not compete
        // for a fixed number.
        o.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"};
        o.outputFile = (tmp / "xvfb.out").string();
        const auto r = spawnProcess("/usr/bin/Xvfb", o);
        ASSERT_TRUE(r);
        // Stored before the next assertion, so that TearDown still stops the server if that one
        // fails.
        xvfb = r.pid;
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        // Only a line made up entirely of digits counts, so other server output in the same file
        // is passed over. A number such as 99 becomes DISPLAY ":99".
        ASSERT_TRUE(waitFor([&] {
            std::istringstream in(readFile(tmp / "xvfb.out"));
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
            return !number.empty();
        })) << readFile(tmp / "xvfb.out");
        display.emplace("DISPLAY", ":" + number);
        // The process id makes the file name distinctive. Programs are matched by their path, so a
        // plain name could also hit an unrelated process.
        helper = tmp / ("x11prog" + std::to_string(::getpid()));
        fs::copy_file(BRINDLE_OS_TEST_HELPER, helper);
        ::chmod(helper.c_str(), 0755);
    }
    void TearDown() override {
        // The windows' processes go before the server they are connected to, and DISPLAY is
        // restored before that server is killed.
        for (pid_t p : windows) stop(p);
        display.reset();
        if (xvfb > 0) stop(xvfb);
    }

    // Starts the helper and returns once it has created its ready file. The checks are EXPECTs
    // because ASSERT needs a function returning void.
    pid_t showWindow(const std::string& title) {
        const fs::path ready = tmp / ("ready" + std::to_string(windows.size()));
        SpawnOptions o;
        o.args = {"x11window", title, ready.string()};
        const auto r = spawnProcess(helper, o);
        EXPECT_TRUE(r);
        windows.push_back(r.pid);
        EXPECT_TRUE(waitFor([&] { return fs::exists(ready); }));
        return r.pid;
    }

    // Exit code 0 shows the program ended by itself, not by a signal. The pid leaves the list
    // whatever the outcome, so TearDown does not signal a number the system may have reused.
    bool exitedCleanly(pid_t pid) {
        const auto w = waitForProcess(pid, 10s);
        std::erase(windows, pid);
        return w.outcome == WaitOutcome::Exited && WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0;
    }

    TempDir tmp;
    // -1 means no server was started, for example after a skip. TearDown must test for it, since
    // kill with -1 addresses every process the caller may signal.
    pid_t xvfb = -1;
    std::optional<EnvGuard> display;
    fs::path helper;
    std::vector<pid_t> windows;
};

TEST_F(X11Close, WindowWithTitleAndOwnerGetsDeleteWindow) {
    // Same program, and a title that starts with the target's title, so a prefix match on titles
    // would close this window too.
    const pid_t other = showWindow("Marlo Tool - other");
    const pid_t target = showWindow("Marlo Tool");
    const std::string exe = helper.filename().string();
    const struct {
        const char* what;
        const char* title;
        std::string exeName;
        CloseRequest expected;
    } misses[] = {
        {"title differs", "Marlo", exe, CloseRequest::NotFound},
        {"owner's path lacks the name", "Marlo Tool", "tallowmere", CloseRequest::NotFound},
        {"name compared with case", "Marlo Tool", std::string("X11PROG"), CloseRequest::NotFound},
    };
    for (const auto& m : misses) EXPECT_EQ(requestProgramClose(m.title, m.exeName), m.expected) << m.what;
    // A timeout of zero only probes: TimedOut means the process is still running.
    EXPECT_EQ(waitForProcess(target, 0ms).outcome, WaitOutcome::TimedOut) << "no signal instead of the window";

    // A part of the owner's path is enough, as it was for the full path.
    EXPECT_EQ(requestProgramClose("Marlo Tool", "x11prog"), CloseRequest::Sent);
    EXPECT_TRUE(exitedCleanly(target));
    EXPECT_EQ(waitForProcess(other, 0ms).outcome, WaitOutcome::TimedOut);
}

TEST_F(X11Close, OwnWindowIsPostedAndReportedAsSelf) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XStoreName(d, w, "Self Window");
    // Xlib takes 32-bit property items as an array of long, even where long has 64 bits, so the
    // pid cannot be passed as a pid_t.
    const long pid = ::getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    // Waits until the server has handled the requests above; otherwise the search could run before
    // the window has its title and owner.
    XSync(d, False);

    std::string self = processExecutable(::getpid());
    // Keeps the part after the last slash. Without a slash, npos + 1 wraps to 0 and the whole
    // string stays.
    self = self.substr(self.rfind('/') + 1);
    EXPECT_EQ(requestProgramClose("Self Window", self), CloseRequest::SentToSelf);
    bool gotDelete = false;
    waitFor([&] {
        // XPending guards XNextEvent, which would block on an empty queue and defeat the time
        // limit. Map or expose events may come first, so the queue is drained and a match, once
        // seen, is kept.
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            gotDelete = gotDelete || (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) ==
                                                                      XInternAtom(d, "WM_DELETE_WINDOW", False));
        }
        return gotDelete;
    });
    EXPECT_TRUE(gotDelete);
    XCloseDisplay(d);
}

TEST(X11CloseFallback, UnreachableDisplayFallsBackToTerm) {
    // No server is expected at this display number, so windows cannot be searched and the title
    // passed below plays no part.
    EnvGuard d("DISPLAY", ":987654");
    TempDir t;
    const fs::path prog = t / ("fallback" + std::to_string(::getpid()));
    fs::copy_file(BRINDLE_OS_TEST_HELPER, prog);
    ::chmod(prog.c_str(), 0755);
    SpawnOptions o;
    // The helper would sleep for 60 s, far beyond the 10 s wait below, so an exit within that time
    // comes from the request.
    o.args = {"sleep", "60000"};
    const auto r = spawnProcess(prog, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(requestProgramClose("whatever", prog.filename().string()), CloseRequest::Sent);
    EXPECT_EQ(waitForProcess(r.pid, 10s).outcome, WaitOutcome::Exited);
}

}  // namespace
