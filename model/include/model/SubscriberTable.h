// What the subscribers of one source share with their subscriptions: the handlers by id and the
// calls of them running now, so that ending a subscription can wait for its call on another thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace VYX {

class SubscriberTable {
public:
    using Entry = std::pair<std::uint64_t, std::shared_ptr<const void>>;

    std::uint64_t add(std::shared_ptr<const void> handler);
    // Forgets `id`; a call of it running on another thread ends first. A handler that ends its
    // own subscription from its call does not wait for itself.
    void remove(std::uint64_t id);
    // The handlers subscribed now, in the order they came.
    std::vector<Entry> entries() const;
    bool empty() const;
    std::size_t size() const;
    // Counts a call of `id` as running; false once `id` was removed (the call must not happen).
    bool enter(std::uint64_t id);
    void leave(std::uint64_t id);
    // A handler that threw; the handlers after it are still called.
    static void reportFailure(const char* what);

private:
    struct Call {
        std::uint64_t id;
        std::thread::id thread;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::uint64_t m_nextId = 1;
    std::vector<Entry> m_entries;
    std::vector<Call> m_calls;
};

}  // namespace VYX
