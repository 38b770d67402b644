// Background threads of the producer: a base that owns one thread running Run, and a
// discovery worker that runs one pass per trigger and wakes the callers waiting for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class LXGenTLThreadBase {
public:
    LXGenTLThreadBase() = default;
    // A subclass must make Run return before its own destruction ends (see the discovery
    // worker); the base then only collects the finished thread.
    virtual ~LXGenTLThreadBase();
    LXGenTLThreadBase(const LXGenTLThreadBase&) = delete;
    LXGenTLThreadBase& operator=(const LXGenTLThreadBase&) = delete;

    // Starts a thread running Run; false while one runs or when it cannot be created.
    virtual bool Start();
    // A thread was started and has not yet left Run.
    bool IsRunning() const;
    // True when the thread has ended within the time-out (all ones waits without limit);
    // false when there is no thread or the time ran out.
    bool Wait(uint32_t timeoutMs);
    // Threads cannot be ended from outside safely here: always refused (false). Callers
    // stop a thread through its own stop signal and Wait.
    bool Terminate(uint32_t exitCode);

    uint64_t ThreadId() const;

protected:
    virtual void Run() = 0;
    // Collects a finished thread so that the object can be destroyed or started again.
    void JoinFinished();

    mutable std::mutex m_lock;  // guards the fields below
    std::condition_variable m_ended;

private:
    void body();

    std::thread m_thread;
    bool m_running = false;
    uint64_t m_threadId = 0;
};

class LXGenTLThreadDiscovery : public LXGenTLThreadBase {
public:
    LXGenTLThreadDiscovery() = default;
    // Stops the worker; a pass that is running is finished first. A subclass calls
    // Stop() and Join() in its own destructor, so that no pass runs while its members
    // are being destroyed.
    ~LXGenTLThreadDiscovery() override;

    bool Start() override;
    // Asks for one pass and waits until a pass has finished after this call or the
    // time-out has passed (0 checks once, all ones waits without limit).
    bool Trigger(uint64_t timeoutMs);
    // Sets the stop signal: the worker ends after the pass that runs now, if any.
    void Stop();
    // Waits without limit until the thread has ended; returns at once without a thread.
    void Join();

    // Time-out of the pass that runs now, for the subclass's use.
    uint64_t PassTimeout() const;

protected:
    void Run() override;
    // One discovery pass, on the worker thread.
    virtual void Discover() = 0;

private:
    std::mutex m_signalLock;
    std::condition_variable m_signal;
    bool m_trigger = false;  // auto-reset
    bool m_stop = false;     // auto-reset

    std::mutex m_doneLock;
    std::condition_variable m_doneWake;
    std::atomic<bool> m_done{false};
    uint64_t m_timeoutMs = 0;
};
