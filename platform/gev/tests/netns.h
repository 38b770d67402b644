// Test support: every test process moves into a network namespace of its own
// before main (loopback up, extra 127.0.0.x addresses on demand), so GigE
// Vision traffic of parallel tests never meets and never leaves the machine.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace gevtest {

bool privateNetwork();                 // true once the process has its own namespace with lo up
const std::string& networkProblem();   // why not, for the skip message
bool addLoopbackAddress(uint32_t ip);  // host order, e.g. 0x7F000002

// A child process stopped by its pid (SIGTERM, then SIGKILL) within bounded waits. It is
// killed when the thread that started it ends, so a crashed test leaves nothing running.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string>& argv, const std::string& logPath = "/dev/null");
    ~Child();
    Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    Child& operator=(Child&&) = delete;
    pid_t pid() const { return pid_; }
    bool alive();
    void kill(int sig);  // signal only
    void stop();         // SIGTERM, wait up to 2 s, then SIGKILL

private:
    pid_t pid_ = -1;
};

// Polls pred every 10 ms until it holds or the timeout passes.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        struct timespec ts {
            0, 10'000'000
        };
        nanosleep(&ts, nullptr);
    }
    return pred();
}

}  // namespace gevtest

#define GEV_REQUIRE_PRIVATE_NETWORK()                                                             \
    do {                                                                                          \
        if (!::gevtest::privateNetwork())                                                         \
            GTEST_SKIP() << "needs a private network namespace: " << ::gevtest::networkProblem(); \
    } while (0)
