/*
 * Owns one entry of a subscriber table and removes it on reset, destruction or assignment. Moving
 * hands the entry over and leaves id 0, which means no entry. The table is held weakly, so it may
 * be destroyed first.
 */
#include "model/Subscription.h"

#include <utility>

#include "model/SubscriberTable.h"

namespace VYX {

Subscription::Subscription(std::weak_ptr<SubscriberTable> table, std::uint64_t id)
    : m_table(std::move(table)), m_id(id) {}

Subscription::Subscription(Subscription&& other) noexcept
    : m_table(std::move(other.m_table)), m_id(std::exchange(other.m_id, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_table = std::move(other.m_table);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Subscription::~Subscription() { reset(); }

void Subscription::reset() {
    // Cleared before remove runs, so a further reset finds nothing to do.
    const std::uint64_t id = std::exchange(m_id, 0);
    const std::shared_ptr<SubscriberTable> table = m_table.lock();
    m_table.reset();
    if (id != 0 && table) table->remove(id);
}

bool Subscription::isActive() const { return m_id != 0 && !m_table.expired(); }

}  // namespace VYX
