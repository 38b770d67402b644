// The data a module class attaches to an event type, read by the event's listeners.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace VYX {

// Created empty at the first registration of the type, freed with the module.
struct EventRecord {
    std::int32_t eventType = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    void* payload = nullptr;
    std::uint32_t payloadSize = 0;
    std::int32_t value3 = 0;
    std::mutex mutex;
    // Filled by Module::storeEventData: a tag naming the payload, and the payload's
    // own copy (payload and payloadSize point at it).
    std::uint64_t tag = 0;
    std::vector<std::uint8_t> storage;
};

}  // namespace VYX
