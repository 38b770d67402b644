// One subscription to a source's values (model/Subscribers.h): it ends when this handle goes or
// is reset, and a call of it running on another thread ends first, so what the handler uses may
// go right after. A handle that outlives its source ends nothing.
#pragma once

#include <cstdint>
#include <memory>

namespace VYX {

class SubscriberTable;

class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<SubscriberTable> table, std::uint64_t id);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void reset();
    // Subscribed, and its source still there.
    bool isActive() const;

private:
    std::weak_ptr<SubscriberTable> m_table;
    std::uint64_t m_id = 0;
};

}  // namespace VYX
