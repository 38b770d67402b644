// Where a thread of this process stands, read from /proc/self/task: a test waits until a
// thread it started is blocked in the wait it means to end, or until a thread has ended,
// instead of sleeping and hoping. Linux only.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace brindle::testthreads {

// The kernel's id of the calling thread (what /proc/self/task lists).
inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The thread's scheduler state ('R' running, 'S' asleep in a wait, 'D' ...); 0 once it has ended.
inline char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return 0;
    // "tid (name) S ...": the name may hold spaces and brackets, the state follows the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

// Asleep at two looks a millisecond apart: in a wait on a lock, a condition, an event or a
// socket (a lock contended on the way sleeps far shorter). A thread that sleeps for another
// reason on its way there is taken for blocked too; the tests that use this stay right
// then, they only lose the interleaving they aim at.
inline bool threadBlocked(pid_t tid) {
    if (threadState(tid) != 'S') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return threadState(tid) == 'S';
}
inline bool threadEnded(pid_t tid) { return threadState(tid) == 0; }

// The threads of this process now.
inline std::vector<pid_t> threadIds() {
    std::vector<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The threads started since `before` was taken (and still running).
inline std::vector<pid_t> threadsSince(const std::vector<pid_t>& before) {
    std::vector<pid_t> added;
    for (pid_t id : threadIds())
        if (!std::binary_search(before.begin(), before.end(), id)) added.push_back(id);
    return added;
}

// Polls `done` until it holds or `limit` has passed; returns its last answer.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A thread started by the test reports its id here first thing; the test waits for it.
class ThreadId {
public:
    void take() { m_tid.store(currentThreadId()); }
    pid_t get() const { return m_tid.load(); }
    bool known() const { return m_tid.load() != 0; }

private:
    std::atomic<pid_t> m_tid{0};
};

// Waits until the thread that reported to `id` is asleep (blocked in its wait).
inline bool waitUntilBlocked(const ThreadId& id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil([&] { return id.known() && threadBlocked(id.get()); }, limit);
}
// Waits until the thread that reported to `id` is blocked or its `result` is ready: a call
// that must wait for something is shown waiting (the caller then checks `result` is not ready).
template <class Future>
bool waitUntilBlockedOrReady(const ThreadId& id, const Future& result,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil(
        [&] {
            return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                   (id.known() && threadBlocked(id.get()));
        },
        limit);
}
inline bool waitUntilEnded(const ThreadId& id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil([&] { return id.known() && threadEnded(id.get()); }, limit);
}

}  // namespace brindle::testthreads
