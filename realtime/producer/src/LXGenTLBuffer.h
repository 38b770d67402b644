// One announced buffer (its address is the buffer handle) and the two buffer lists of a
// data stream.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "LXString.h"

class LXGenTLBuffer {
public:
    // `memory` is the caller's memory of `size` bytes, or null for a buffer that points at
    // the delivered images instead.
    LXGenTLBuffer(void* memory, uint64_t size, void* userPointer, LXString tlType = "GEV");
    // A buffer over memory the producer allocated for it; freed with the buffer.
    LXGenTLBuffer(std::unique_ptr<uint8_t[]> owned, uint64_t size, void* userPointer, LXString tlType = "GEV");
    LXGenTLBuffer(const LXGenTLBuffer&) = delete;
    LXGenTLBuffer& operator=(const LXGenTLBuffer&) = delete;

    GenTL::GC_ERROR GetInfo(GenTL::BUFFER_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) const;

    // Stores one acquired image: with memory a copy of at most the announced size (a larger
    // image is cut there and marked incomplete and larger than the buffer; an image already
    // in the buffer's memory stays where it is), otherwise the image's own address.
    void Fill(uint64_t sizeFilled, uint64_t frameId, uint64_t timestamp, uint64_t width, uint64_t height,
              uint64_t pixelFormat, const void* imageData);

    bool IsQueued() const;
    void SetQueued(bool queued);
    void SetNewData(bool newData);
    void SetAcquiring(bool acquiring);

    void* Base() const;
    uint64_t Size() const { return m_size; }
    void* UserPointer() const;
    // True for caller memory and for memory the producer allocated.
    bool HasCallerMemory() const { return m_callerMemory; }
    bool OwnsMemory() const { return m_owned != nullptr; }

private:
    mutable std::mutex m_lock;
    std::unique_ptr<uint8_t[]> m_owned;
    void* m_base;
    const uint64_t m_size;
    void* const m_userPointer;
    uint64_t m_timestamp = 0;
    bool m_newData = false;
    bool m_queued = false;
    bool m_acquiring = false;
    bool m_incomplete = false;
    bool m_dataLarger = false;
    const LXString m_tlType;
    uint64_t m_sizeFilled = 0;
    uint64_t m_width = 0;
    uint64_t m_height = 0;
    uint64_t m_frameId = 0;
    bool m_imagePresent = false;
    uint64_t m_pixelFormat = 0;
    uint64_t m_pixelFormatNamespace = 0;
    const bool m_callerMemory;
};

// List 0 is the input queue (oldest first), list 1 the announced buffers, which it owns.
class LXGenTLBufferPool {
public:
    static constexpr int kInputQueue = 0;
    static constexpr int kAnnounced = 1;

    LXGenTLBufferPool() = default;
    ~LXGenTLBufferPool();
    LXGenTLBufferPool(const LXGenTLBufferPool&) = delete;
    LXGenTLBufferPool& operator=(const LXGenTLBufferPool&) = delete;

    bool Push(int list, LXGenTLBuffer* buffer);
    LXGenTLBuffer* Find(int list, const void* buffer, bool remove);
    LXGenTLBuffer* At(int list, size_t position, bool remove);
    LXGenTLBuffer* Front(int list, bool pop);
    int32_t Count(int list) const;
    void Clear(int list, bool destroy);

private:
    std::deque<LXGenTLBuffer*>* list(int which);
    const std::deque<LXGenTLBuffer*>* list(int which) const;

    mutable std::mutex m_lock;
    std::deque<LXGenTLBuffer*> m_lists[2];
};
