// Small program run by the process tests under copied, unique file names.
//   sleep <ms>        sleeps, then exits 0; exits 7 on SIGTERM
//   stubborn <ms> [ready-file]
//                     like sleep, but ignores SIGTERM; creates ready-file
//                     once it does
//   x11window <title> <ready-file>
//                     shows a window with that title; exits 0 when the
//                     window is asked to close (WM_DELETE_WINDOW)
//   close-self        asks its own program to close; exits 0 when the
//                     request reached its own handler and nothing else
//   allocate <mb> [<kb> [untouched]]
//                     allocates and writes that much memory in blocks of <kb>
//                     (1024 unless given), or takes the blocks by operator new
//                     and leaves them unwritten; exits 0 when it got all of it,
//                     4 when an allocation was refused (having said how many
//                     megabytes it had), giving it back either way
#include "brindle/os/process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {
std::atomic<bool> g_term{false};
void onTerm(int) { g_term = true; }

int showWindow(const char* title, const char* readyFile) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    XStoreName(d, w, title);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
    const long pid = ::getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &del, 1);
    XMapWindow(d, w);
    XSync(d, False);
    std::fclose(std::fopen(readyFile, "w"));
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == del) {
            XCloseDisplay(d);
            return 0;
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
        std::signal(SIGTERM, onTerm);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
        while (std::chrono::steady_clock::now() < until) {
            if (g_term) return 7;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "stubborn") == 0) {
        std::signal(SIGTERM, SIG_IGN);
        if (argc >= 4) std::fclose(std::fopen(argv[3], "w"));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "x11window") == 0) return showWindow(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "close-self") == 0) {
        std::atomic<int> handled{0};
        brindle::os::setSelfCloseHandler([&] { ++handled; });
        std::string exe = brindle::os::processExecutable(::getpid());
        exe = exe.substr(exe.rfind('/') + 1);
        const auto r = brindle::os::requestProgramClose("no such window", exe);
        std::printf("%d %d\n", static_cast<int>(r), handled.load());
        return r == brindle::os::CloseRequest::SentToSelf && handled == 1 ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "allocate") == 0) {
        const long kilobytes = std::max(1L, argc >= 4 ? std::atol(argv[3]) : 1024);
        const bool untouched = argc >= 5 && std::strcmp(argv[4], "untouched") == 0;
        const long count = std::atol(argv[2]) * 1024 / kilobytes;
        const std::size_t size = static_cast<std::size_t>(kilobytes) << 10;
        std::vector<void*> blocks;
        blocks.reserve(static_cast<std::size_t>(std::max(0L, count)));
        bool refused = false;
        for (long i = 0; i < count && !refused; ++i) {
            void* block = untouched ? ::operator new(size, std::nothrow) : std::malloc(size);
            refused = block == nullptr;
            if (!refused) blocks.push_back(untouched ? block : std::memset(block, 1, size));
        }
        if (refused) std::printf("%ld\n", static_cast<long>(blocks.size()) * kilobytes / 1024);
        for (void* block : blocks) untouched ? ::operator delete(block) : std::free(block);
        return refused ? 4 : 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "crash") == 0) {
        // A fault of its own, not a signal sent: a sanitized build's handler meets it first.
        volatile int* nowhere = nullptr;
        return *nowhere;
    }
    std::fprintf(stderr,
                 "usage: %s sleep <ms> | stubborn <ms> [ready] | x11window <title> <ready> | close-self | "
                 "allocate <mb> [<kb> [untouched]] | crash\n",
                 argv[0]);
    return 2;
}
