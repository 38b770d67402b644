// Small program run by the process tests under copied, unique file names.
//   sleep <ms>        sleeps, then exits 0; exits 7 on SIGTERM
//   stubborn <ms> [ready-file]
//                     like sleep, but ignores SIGTERM; creates ready-file
//                     once it does
//   close-self        asks its own program to close; exits 0 when the
//                     request reached its own handler and nothing else
#include "brindle/os/process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<bool> g_term{false};
void onTerm(int) { g_term = true; }
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
        std::signal(SIGTERM, onTerm);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
        while (std::chrono::steady_clock::now() < until) {
            if (g_term)
                return 7;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "stubborn") == 0) {
        std::signal(SIGTERM, SIG_IGN);
        if (argc >= 4)
            std::fclose(std::fopen(argv[3], "w"));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "close-self") == 0) {
        std::atomic<int> handled{0};
        brindle::os::setSelfCloseHandler([&] { ++handled; });
        std::string exe = brindle::os::processExecutable(::getpid());
        exe = exe.substr(exe.rfind('/') + 1);
        const auto r = brindle::os::requestProgramClose("no such window", exe);
        std::printf("%d %d\n", static_cast<int>(r), handled.load());
        return r == brindle::os::CloseRequest::SentToSelf && handled == 1 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s sleep <ms> | stubborn <ms> | close-self\n", argv[0]);
    return 2;
}
