// Special members of the delivered-image record: copies own their blocks.
#include <cstdlib>
#include <cstring>
#include <new>

#include "vyx/vyxTypes.h"

namespace VYX {
namespace {

void* duplicateBlock(const void* source, std::uint64_t size) {
    if (source == nullptr || size == 0) return nullptr;
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, source, static_cast<std::size_t>(size));
    return block;
}

}  // namespace

vyxNewBufferEventData::vyxNewBufferEventData() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

vyxNewBufferEventData::vyxNewBufferEventData(const vyxNewBufferEventData& other) : vyxNewBufferEventData() {
    *this = other;
}

vyxNewBufferEventData& vyxNewBufferEventData::operator=(const vyxNewBufferEventData& other) {
    if (this == &other) return *this;
    // A block of the size needed is written over instead of replaced: a record copied into
    // again and again (a stream's last frame) costs no allocation and stays in the cache.
    const bool keepData = data != nullptr && other.data != nullptr && dataSize == other.dataSize;
    const bool keepEventData =
        eventData != nullptr && other.eventData != nullptr && eventDataSize == other.eventDataSize;
    // Allocate the new blocks first so that a failed allocation leaves *this unchanged.
    void* newData = keepData ? data : duplicateBlock(other.data, other.dataSize);
    void* newEventData = nullptr;
    try {
        newEventData = keepEventData ? eventData : duplicateBlock(other.eventData, other.eventDataSize);
    } catch (...) {
        if (!keepData) std::free(newData);
        throw;
    }
    if (keepData && data != other.data) std::memcpy(data, other.data, static_cast<std::size_t>(dataSize));
    if (keepEventData && eventData != other.eventData)
        std::memcpy(eventData, other.eventData, static_cast<std::size_t>(eventDataSize));
    if (!keepData) std::free(data);
    if (!keepEventData) std::free(eventData);
    std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    data = newData;
    eventData = newEventData;
    return *this;
}

vyxNewBufferEventData::vyxNewBufferEventData(vyxNewBufferEventData&& other) noexcept {
    std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    std::memset(static_cast<void*>(&other), 0, sizeof(other));
}

vyxNewBufferEventData& vyxNewBufferEventData::operator=(vyxNewBufferEventData&& other) noexcept {
    if (this == &other) return *this;
    std::free(data);
    std::free(eventData);
    std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    std::memset(static_cast<void*>(&other), 0, sizeof(other));
    return *this;
}

vyxNewBufferEventData::~vyxNewBufferEventData() {
    std::free(eventData);
    std::free(data);
}

}  // namespace VYX
