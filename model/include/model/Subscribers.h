// The handlers one source hands its values to, each called on the thread that delivers, outside
// every lock, in the order they subscribed. A handler is called only while its subscription lasts
// (model/Subscription.h). With a bool result, deliver() tells whether any handler returned true.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "model/SubscriberTable.h"
#include "model/Subscription.h"

namespace VYX {

template <typename Signature>
class Subscribers;

template <typename Result, typename... Args>
class Subscribers<Result(Args...)> {
    static_assert(std::is_void_v<Result> || std::is_same_v<Result, bool>, "handlers return nothing or bool");

public:
    using Handler = std::function<Result(Args...)>;

    Subscribers() = default;
    Subscribers(const Subscribers&) = delete;
    Subscribers& operator=(const Subscribers&) = delete;

    [[nodiscard]] Subscription subscribe(Handler handler) {
        const std::uint64_t id = m_table->add(std::make_shared<const Handler>(std::move(handler)));
        return Subscription(m_table, id);
    }

    bool empty() const { return m_table->empty(); }
    std::size_t size() const { return m_table->size(); }

    Result deliver(Args... args) const {
        bool any = false;
        for (const SubscriberTable::Entry& entry : m_table->entries()) {
            if (!m_table->enter(entry.first)) continue;
            struct Leave {
                SubscriberTable& table;
                std::uint64_t id;
                ~Leave() { table.leave(id); }
            } const leaving{*m_table, entry.first};
            const auto& handler = *static_cast<const Handler*>(entry.second.get());
            try {
                if constexpr (std::is_void_v<Result>) {
                    handler(args...);
                } else {
                    any = handler(args...) || any;
                }
            } catch (const std::exception& e) {
                SubscriberTable::reportFailure(e.what());
            }
        }
        if constexpr (!std::is_void_v<Result>) return any;
    }

private:
    const std::shared_ptr<SubscriberTable> m_table = std::make_shared<SubscriberTable>();
};

}  // namespace VYX
