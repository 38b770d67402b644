/*
 * Keeps handlers by id and records which thread is currently calling which of them, all under one
 * mutex. A delivery takes a copy of the entries, then brackets each handler call with enter and
 * leave. Removal uses those records to wait until other threads have finished with the handler.
 */
#include "model/SubscriberTable.h"

#include <algorithm>

#include <brindle/log/log.h>

namespace VYX {

void SubscriberTable::reportFailure(const char* what) {
    BLOG_WARNING_TAG("VYX::Subscribers::deliver") << "A subscriber failed: " << what;
}

std::uint64_t SubscriberTable::add(std::shared_ptr<const void> handler) {
    std::lock_guard lock(m_mutex);
    const std::uint64_t id = m_nextId++;
    m_entries.emplace_back(id, std::move(handler));
    return id;
}

// On return no other thread is inside the handler. Calls on this thread are not waited for, since
// a handler that removes itself would otherwise wait for its own end.
void SubscriberTable::remove(std::uint64_t id) {
    std::shared_ptr<const void> handler;
    std::unique_lock lock(m_mutex);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.first == id; });
    if (found != m_entries.end()) {
        handler = std::move(found->second);
        m_entries.erase(found);
    }
    const auto self = std::this_thread::get_id();
    // Waiting releases the mutex, which leave needs to erase its record.
    m_callEnded.wait(lock, [&] {
        return std::none_of(m_calls.begin(), m_calls.end(),
                            [&](const Call& call) { return call.id == id && call.thread != self; });
    });
    lock.unlock();
    // The handler (and what it captured) goes outside the lock; a call running on this thread
    // still holds its own reference.
    handler.reset();
}

// A copy lets handlers run without the lock, and its shared pointers keep them alive meanwhile.
std::vector<SubscriberTable::Entry> SubscriberTable::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

bool SubscriberTable::empty() const {
    std::lock_guard lock(m_mutex);
    return m_entries.empty();
}

std::size_t SubscriberTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

// False means the handler was removed after the entries were copied and must not be called. Check
// and record share one lock, so remove either sees the call or prevents it.
bool SubscriberTable::enter(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    if (std::none_of(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.first == id; })) return false;
    m_calls.push_back(Call{id, std::this_thread::get_id()});
    return true;
}

void SubscriberTable::leave(std::uint64_t id) {
    {
        std::lock_guard lock(m_mutex);
        const auto self = std::this_thread::get_id();
        const auto found = std::find_if(m_calls.begin(), m_calls.end(),
                                        [&](const Call& call) { return call.id == id && call.thread == self; });
        // Erases a single record, so nested calls of one handler on one thread each need their own
        // leave.
        if (found != m_calls.end()) m_calls.erase(found);
    }
    m_callEnded.notify_all();
}

}  // namespace VYX
