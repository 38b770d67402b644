/*
 * Runs work on one background thread per object and lets other threads start it, wait for it and
 * collect it. The base tracks the thread's life under m_lock, from Start through body to
 * JoinFinished. The discovery worker sleeps in Run until Trigger or Stop sets a flag under
 * m_signalLock, and reports each finished pass under m_doneLock, where Trigger waits.
 */
#include "LXGenTLThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

LXGenTLThreadBase::~LXGenTLThreadBase() { JoinFinished(); }

bool LXGenTLThreadBase::Start() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_running) return false;
    // Cannot deadlock although m_lock is held: body clears m_running in its last locked section,
    // so a thread seen as not running no longer needs the lock.
    if (m_thread.joinable()) m_thread.join();  // the previous thread has left Run and is about to end
    try {
        // Set before the thread exists, so body cannot clear it too early; a failed creation puts
        // it back.
        m_running = true;
        m_thread = std::thread(&LXGenTLThreadBase::body, this);
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void LXGenTLThreadBase::body() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded by the thread itself, so ThreadId can still answer 0 shortly after Start has
        // returned true.
        m_threadId = static_cast<uint64_t>(syscall(SYS_gettid));
    }
    Run();
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    m_threadId = 0;
    m_ended.notify_all();
}

bool LXGenTLThreadBase::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

bool LXGenTLThreadBase::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    // A thread that has ended but is not yet collected still counts, and gives true at once. Wait
    // itself does not join it.
    if (!m_running && !m_thread.joinable()) return false;
    const auto ended = [this] { return !m_running; };
    if (timeoutMs == 0xFFFFFFFFu)
        m_ended.wait(lock, ended);
    else if (!m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended))
        return false;
    return true;
}

bool LXGenTLThreadBase::Terminate(uint32_t /*exitCode*/) { return false; }

uint64_t LXGenTLThreadBase::ThreadId() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_threadId;
}

void LXGenTLThreadBase::JoinFinished() {
    std::thread finished;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_ended.wait(lock, [this] { return !m_running; });
        // Moved out under the lock and joined outside it, so a second caller finds an empty thread
        // and does not join it again.
        finished = std::move(m_thread);
    }
    if (finished.joinable() && finished.get_id() != std::this_thread::get_id())
        finished.join();
    else if (finished.joinable())
        finished.detach();
}

// ---- discovery worker ---------------------------------------------------------------

LXGenTLThreadDiscovery::~LXGenTLThreadDiscovery() {
    Stop();
    Join();
}

bool LXGenTLThreadDiscovery::Start() {
    if (IsRunning()) return false;
    return LXGenTLThreadBase::Start();
}

void LXGenTLThreadDiscovery::Stop() {
    std::lock_guard<std::mutex> lock(m_signalLock);
    m_stop = true;
    m_signal.notify_all();
}

void LXGenTLThreadDiscovery::Join() {
    // The flag may be cleared only after the thread has ended; cleared earlier, the stop could be
    // lost and this wait would not return.
    JoinFinished();
    // A stop that arrived while no thread ran must not end the next one at once.
    std::lock_guard<std::mutex> lock(m_signalLock);
    m_stop = false;
}

uint64_t LXGenTLThreadDiscovery::PassTimeout() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_timeoutMs;
}

void LXGenTLThreadDiscovery::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_signalLock);
            m_signal.wait(lock, [this] { return m_stop || m_trigger; });
            // Stop wins over a pending trigger. The lock is released before Discover, so Stop and
            // Trigger do not block on it during a pass.
            if (m_stop) {
                m_stop = false;
                return;
            }
            // The trigger is a flag and not a count: several triggers set before this point share
            // one pass.
            m_trigger = false;
        }
        Discover();
        {
            std::lock_guard<std::mutex> lock(m_doneLock);
            m_done.exchange(true);
            m_doneWake.notify_all();
        }
    }
}

bool LXGenTLThreadDiscovery::Trigger(uint64_t timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_timeoutMs = timeoutMs;
        std::lock_guard<std::mutex> doneLock(m_doneLock);
        // Cleared before the trigger is set; the other way round, a quick pass could finish first
        // and its result be wiped.
        m_done.exchange(false);
    }
    {
        std::lock_guard<std::mutex> lock(m_signalLock);
        m_trigger = true;
        m_signal.notify_all();
    }

    std::unique_lock<std::mutex> lock(m_doneLock);
    const auto done = [this] { return m_done.load(); };
    if (timeoutMs == UINT64_MAX) {
        // Each single wait lasts at most a day and is repeated.
        while (!done()) m_doneWake.wait_for(lock, std::chrono::hours(24), done);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // A time-out of 90,000,000 ms (25 hours) is waited as one slice of 24 hours and one of 1
        // hour.
        const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::hours(24));
        m_doneWake.wait_for(lock, slice, done);
    }
    return done();
}
