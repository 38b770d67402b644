// Buffer handling of a data stream: announce, queue, revoke and flush the consumer's
// buffers, and hand filled buffers to the stream's new-buffer event.
#pragma once

#include <gentl/gentl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // Not 0: the image lies in the memory lent under this tag (see LXImageLender).
    uint64_t lentTag = 0;
};

// The back end that receives straight into queued buffers: each lent buffer takes one
// whole image, which comes back with the buffer's tag.
class LXImageLender {
public:
    virtual ~LXImageLender() = default;
    // False when the back end cannot use the memory (too small, in use, no stream).
    virtual bool Lend(void* memory, uint64_t size, uint64_t tag) = 0;
    // Once it returns true the back end never writes into the memory again; with onlyIfFree
    // false when the memory holds a frame (and stays lent). Without onlyIfFree it may wait
    // for a frame being received, so it never runs on the back end's receive thread.
    virtual bool Withdraw(uint64_t tag, bool onlyIfFree) = 0;
};

// Takes back an image of the back end's once the buffer pointing at it is queued again.
class LXImageReleaser {
public:
    virtual void ReleaseImage(void* image) = 0;

protected:
    ~LXImageReleaser() = default;
};

class LXGenTLStreamBuffers {
public:
    // `owner` is the data-stream module whose EVENT_NEW_BUFFER receives filled buffers;
    // `releaser` (may be null) takes back the images buffers without memory point at.
    explicit LXGenTLStreamBuffers(LXGenTLModuleBase& owner, LXImageReleaser* releaser = nullptr);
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
    // registered. An image in lent memory is delivered in its own buffer without a copy,
    // while that buffer is still queued; a copied image never goes into a buffer the
    // lender may be writing.
    LXGenTLBuffer* Deliver(const LXImageFill& image);

    // While acquiring: every queued buffer, and every buffer queued later, is lent.
    void StartLending(LXImageLender& lender);
    // Takes every lent buffer back (waiting for frames being received into them).
    void StopLending();
    size_t LentCount() const;
    // Images delivered in the lent buffer they were received into.
    uint64_t InPlaceCount() const { return m_inPlace.load(); }

    size_t AnnouncedCount() const;
    size_t QueuedCount() const;
    // Records waiting in the registered new-buffer event (0 without one).
    size_t AwaitingDelivery() const;
    uint64_t DeliveredCount() const;
    uint64_t UnderrunCount() const;

    LXGenTLBufferPool& Pool() { return m_pool; }

private:
    // Under m_ops: why a buffer may not be announced (a null handle, a bad size, a handle
    // already announced), logged; GC_ERR_SUCCESS when it may.
    GenTL::GC_ERROR refuseAnnounce(GenTL::BUFFER_HANDLE* handle, bool validSize);
    GenTL::GC_ERROR add(LXGenTLBuffer* buffer, GenTL::BUFFER_HANDLE* handle);
    void appendUnqueued();
    void handBack(LXGenTLBuffer* buffer);
    // Under m_ops.
    bool lend(LXGenTLBuffer* buffer);
    void lendQueued(LXGenTLBuffer* buffer);
    void lendRefusedAgain();
    void withdraw(LXGenTLBuffer* buffer);
    uint64_t lentTag(const LXGenTLBuffer* buffer) const;
    LXGenTLBuffer* copyTarget();

    LXGenTLModuleBase& m_owner;
    LXImageReleaser* m_releaser;
    // Serialises the compound operations so that no buffer is destroyed or pushed twice
    // while another operation moves it.
    mutable std::mutex m_ops;
    LXGenTLBufferPool m_pool;
    LXImageLender* m_lender = nullptr;
    struct Lent {
        LXGenTLBuffer* buffer;
        uint64_t tag;
    };
    std::vector<Lent> m_lent;               // queued buffers the lender holds
    std::vector<LXGenTLBuffer*> m_refused;  // queued buffers the lender refused while it held their image
    uint64_t m_nextTag = 0;
    // Atomic, so that the stream may read them under its own lock.
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<uint64_t> m_underruns{0};
    std::atomic<uint64_t> m_inPlace{0};
};
