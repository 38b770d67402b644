// Buffer handling of a data stream: announce, queue, revoke and flush the consumer's
// buffers, and hand filled buffers to the stream's new-buffer event.
#pragma once

#include <gentl/gentl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "LXGenTLBuffer.h"
#include "LXGenTLModuleBase.h"

// One acquired image as the stream hands it on.
struct LXImageFill {
    uint64_t sizeFilled = 0;
    uint64_t frameId = 0;
    uint64_t timestamp = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t pixelFormat = 0;
    const void* data = nullptr;
};

class LXGenTLStreamBuffers {
public:
    // `owner` is the data-stream module whose EVENT_NEW_BUFFER receives filled buffers;
    // `releaseImage` hands an image address back to the back end when a buffer that
    // points at it is queued again (may be empty).
    explicit LXGenTLStreamBuffers(LXGenTLModuleBase& owner, std::function<void(void*)> releaseImage = {});
    LXGenTLStreamBuffers(const LXGenTLStreamBuffers&) = delete;
    LXGenTLStreamBuffers& operator=(const LXGenTLStreamBuffers&) = delete;

    // Announces a buffer over the caller's memory, or without memory when it is null.
    GenTL::GC_ERROR Announce(void* memory, size_t size, void* userPointer, GenTL::BUFFER_HANDLE* handle);
    // Announces a buffer over `size` bytes allocated here and freed when it is revoked or
    // the stream goes: GC_ERR_INVALID_PARAMETER for size 0, GC_ERR_OUT_OF_MEMORY when the
    // memory cannot be had.
    GenTL::GC_ERROR AnnounceAllocated(size_t size, void* userPointer, GenTL::BUFFER_HANDLE* handle);
    // Refused with GC_ERR_BUSY while the buffer is queued: in the input queue or waiting in
    // the new-buffer event. The memory given back is null for memory allocated here, which
    // is freed.
    GenTL::GC_ERROR Revoke(GenTL::BUFFER_HANDLE handle, void** memory, void** userPointer);
    GenTL::GC_ERROR Queue(GenTL::BUFFER_HANDLE handle);
    GenTL::GC_ERROR Flush(GenTL::ACQ_QUEUE_TYPE operation);
    GenTL::GC_ERROR GetBufferID(uint32_t index, GenTL::BUFFER_HANDLE* handle);
    GenTL::GC_ERROR GetBufferInfo(GenTL::BUFFER_HANDLE handle, GenTL::BUFFER_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                  void* buffer, size_t* size);

    // Fills the oldest queued buffer with the image and delivers it to the new-buffer
    // event. Null (and one underrun counted) when no buffer is queued or no event is
    // registered.
    LXGenTLBuffer* Deliver(const LXImageFill& image);

    size_t AnnouncedCount() const;
    size_t QueuedCount() const;
    // Records waiting in the registered new-buffer event (0 without one).
    size_t AwaitingDelivery() const;
    uint64_t DeliveredCount() const;
    uint64_t UnderrunCount() const;

    LXGenTLBufferPool& Pool() { return m_pool; }

private:
    GenTL::GC_ERROR add(LXGenTLBuffer* buffer, GenTL::BUFFER_HANDLE* handle);
    void appendUnqueued();
    void handBack(LXGenTLBuffer* buffer);

    LXGenTLModuleBase& m_owner;
    std::function<void(void*)> m_releaseImage;
    // Serialises the compound operations so that no buffer is destroyed or pushed twice
    // while another operation moves it.
    mutable std::mutex m_ops;
    LXGenTLBufferPool m_pool;
    // Atomic, so that the stream may read them under its own lock.
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<uint64_t> m_underruns{0};
};
