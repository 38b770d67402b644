/*
 * Moves a data stream's buffers from announced to queued to delivered, and can lend their memory
 * to a back end that receives straight into it. A buffer is in the pool's announced list from
 * announce to revoke, and also in its input list while it waits for an image. Deliver takes it out
 * of the input list and pushes it to the new-buffer event, still marked queued. Loans are kept
 * beside this in m_lent, under tags by which an image finds its buffer. Operations that change
 * these together hold m_ops, and the private helpers rely on their caller holding it.
 */
#include "LXGenTLStreamBuffers.h"

#include "LXLogger.h"

#include <algorithm>

using namespace GenTL;

namespace {
constexpr int kInput = LXGenTLBufferPool::kInputQueue;
constexpr int kAnnounced = LXGenTLBufferPool::kAnnounced;
}  // namespace

LXGenTLStreamBuffers::LXGenTLStreamBuffers(LXGenTLModuleBase& owner, LXImageReleaser* releaser)
    : m_owner(owner), m_releaser(releaser) {}

namespace {
// Shared by both announce calls and their helpers, so a log line does not tell which of the two
// was called.
const char* const kAnnounceName = "LXGevDataStream::AssignAndAnnounceBuffer";
}

// Last step of both announce calls, and the place where a failed nothrow allocation of the buffer
// object is noticed: it arrives as null, and *handle is left unwritten. The handle given out is
// the buffer's own address.
GC_ERROR LXGenTLStreamBuffers::add(LXGenTLBuffer* buffer, BUFFER_HANDLE* handle) {
    if (buffer == nullptr) {
        LXLOG(LX_LOG_ERROR, kAnnounceName, "%s GC_ERR_OUT_OF_MEMORY", kAnnounceName);
        return GC_ERR_OUT_OF_MEMORY;
    }
    m_pool.Push(kAnnounced, buffer);
    *handle = buffer;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLStreamBuffers::refuseAnnounce(BUFFER_HANDLE* handle, bool validSize) {
    const char* const name = kAnnounceName;
    if (handle == nullptr || !validSize) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    // *handle is read before it is written, so the caller must initialise it. Null, or a value
    // that is not an announced buffer, is accepted and overwritten on success.
    if (*handle != nullptr && m_pool.Find(kAnnounced, *handle, false) != nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
        return GC_ERR_RESOURCE_IN_USE;
    }
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLStreamBuffers::Announce(void* memory, size_t size, void* userPointer, BUFFER_HANDLE* handle) {
    std::lock_guard<std::mutex> lock(m_ops);
    if (const GC_ERROR refused = refuseAnnounce(handle, true)) return refused;
    return add(new (std::nothrow) LXGenTLBuffer(memory, size, userPointer, "GEV"), handle);
}

GC_ERROR LXGenTLStreamBuffers::AnnounceAllocated(size_t size, void* userPointer, BUFFER_HANDLE* handle) {
    const char* const name = kAnnounceName;
    std::lock_guard<std::mutex> lock(m_ops);
    if (const GC_ERROR refused = refuseAnnounce(handle, size != 0)) return refused;
    // Zero-filled now, so its pages are taken (faulted in and cleared by the kernel) at the
    // announce and not by the receive thread while the first images stream in.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size]());
    if (!memory) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_OUT_OF_MEMORY", name);
        return GC_ERR_OUT_OF_MEMORY;
    }
    // The buffer object takes over the memory. If that object cannot be allocated, a unique_ptr
    // still frees the memory and add reports the failure.
    return add(new (std::nothrow) LXGenTLBuffer(std::move(memory), size, userPointer, "GEV"), handle);
}

GC_ERROR LXGenTLStreamBuffers::Revoke(BUFFER_HANDLE handle, void** memory, void** userPointer) {
    const char* const name = "LXGevDataStream::RevokeBuffer";
    std::lock_guard<std::mutex> lock(m_ops);
    LXGenTLBuffer* buffer = m_pool.Find(kAnnounced, handle, false);
    if (buffer == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_HANDLE", name);
        return GC_ERR_INVALID_HANDLE;
    }
    // Queued covers the input queue and the new-buffer event, which still points at it.
    if (m_pool.Find(kInput, buffer, false) != nullptr || buffer->IsQueued()) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_BUSY", name);
        return GC_ERR_BUSY;
    }
    // Taken out of the list only after the busy test, so a refused revoke leaves the buffer
    // announced.
    if (m_pool.Find(kAnnounced, buffer, true) == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_ERROR", name);
        return GC_ERR_ERROR;
    }
    // Both answers are read from the buffer, so they must be written before the delete. Either
    // output pointer may be null when the caller does not want the value.
    if (memory != nullptr) *memory = buffer->OwnsMemory() ? nullptr : buffer->Base();
    if (userPointer != nullptr) *userPointer = buffer->UserPointer();
    delete buffer;
    return GC_ERR_SUCCESS;
}

void LXGenTLStreamBuffers::handBack(LXGenTLBuffer* buffer) {
    void* base = buffer->Base();
    // Only a buffer without caller memory points at an image of the back end's; a null base means
    // there is no image to give back.
    if (base != nullptr && !buffer->HasCallerMemory() && m_releaser != nullptr) m_releaser->ReleaseImage(base);
}

GC_ERROR LXGenTLStreamBuffers::Queue(BUFFER_HANDLE handle) {
    const char* const name = "LXGevDataStream::QueueBuffer";
    std::lock_guard<std::mutex> lock(m_ops);
    LXGenTLBuffer* buffer = m_pool.Find(kAnnounced, handle, false);
    if (buffer == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_HANDLE", name);
        return GC_ERR_INVALID_HANDLE;
    }
    if (buffer->IsQueued()) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
        return GC_ERR_RESOURCE_IN_USE;
    }
    // The push and the flag belong together: the flag makes a second Queue fail, which keeps a
    // buffer from entering the input list twice.
    m_pool.Push(kInput, buffer);
    buffer->SetQueued(true);
    // At most one of these two calls acts on a given buffer: handBack needs one without caller
    // memory, lendQueued one with it.
    handBack(buffer);
    lendQueued(buffer);
    return GC_ERR_SUCCESS;
}

// Goes through the announced list by position and skips what is already queued. With buffers 1, 2
// and 3 announced and only 2 queued, 1 and 3 are added behind it, giving 2, 1, 3.
void LXGenTLStreamBuffers::appendUnqueued() {
    for (size_t i = 0;; ++i) {
        LXGenTLBuffer* buffer = m_pool.At(kAnnounced, i, false);
        if (buffer == nullptr) break;
        if (buffer->IsQueued()) continue;
        m_pool.Push(kInput, buffer);
        buffer->SetQueued(true);
        handBack(buffer);
        lendQueued(buffer);
    }
}

GC_ERROR LXGenTLStreamBuffers::Flush(ACQ_QUEUE_TYPE operation) {
    const char* const name = "LXGevDataStream::FlushQueue";
    std::lock_guard<std::mutex> lock(m_ops);
    switch (operation) {
        case ACQ_QUEUE_INPUT_TO_OUTPUT: {
            LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER);
            while (LXGenTLBuffer* buffer = m_pool.Front(kInput, false)) {
                // The lender must let go before the buffer moves on, or it could still write a
                // frame into memory the consumer already reads or has revoked. This may wait for a
                // frame being received, with m_ops held.
                withdraw(buffer);
                m_pool.Front(kInput, true);
                // Without an event the buffer is only dropped, and free to be queued again.
                if (!event || !event->PushBuffer(buffer)) buffer->SetQueued(false);
            }
            return GC_ERR_SUCCESS;
        }
        case ACQ_QUEUE_OUTPUT_DISCARD:
        case ACQ_QUEUE_ALL_TO_INPUT:
        case ACQ_QUEUE_UNQUEUED_TO_INPUT:
        case ACQ_QUEUE_ALL_DISCARD:
            // Moving only the unqueued buffers leaves the event's waiting ones alone. For
            // ACQ_QUEUE_ALL_TO_INPUT the event has to be flushed first, because appendUnqueued
            // passes over buffers still marked queued.
            if (operation != ACQ_QUEUE_UNQUEUED_TO_INPUT) {
                if (LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER)) event->Flush();
            }
            if (operation == ACQ_QUEUE_ALL_TO_INPUT || operation == ACQ_QUEUE_UNQUEUED_TO_INPUT) appendUnqueued();
            if (operation == ACQ_QUEUE_ALL_DISCARD) {
                while (LXGenTLBuffer* buffer = m_pool.Front(kInput, false)) {
                    withdraw(buffer);
                    m_pool.Front(kInput, true);
                    // Nothing goes to the event here, so both flags are cleared and the buffer can
                    // be queued or revoked at once.
                    buffer->SetNewData(false);
                    buffer->SetQueued(false);
                }
            }
            return GC_ERR_SUCCESS;
        default:
            LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_NOT_IMPLEMENTED :%d", name, static_cast<int>(operation));
            return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGenTLStreamBuffers::GetBufferID(uint32_t index, BUFFER_HANDLE* handle) {
    const char* const name = "LXGevDataStream::GetBufferID";
    if (handle == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    // The index counts positions in the announced list from 0: with three buffers announced, 2 is
    // the last valid one.
    LXGenTLBuffer* buffer = m_pool.At(kAnnounced, index, false);
    if (buffer == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_INDEX", name);
        return GC_ERR_INVALID_INDEX;
    }
    *handle = buffer;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLStreamBuffers::GetBufferInfo(BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type,
                                             void* buffer, size_t* size) {
    const char* const name = "LXGevDataStream::GetBufferInfo";
    // Held so that a concurrent revoke cannot destroy the buffer while it answers.
    std::lock_guard<std::mutex> lock(m_ops);
    LXGenTLBuffer* found = m_pool.Find(kAnnounced, handle, false);
    if (found == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_HANDLE", name);
        return GC_ERR_INVALID_HANDLE;
    }
    return found->GetInfo(cmd, type, buffer, size);
}

bool LXGenTLStreamBuffers::lend(LXGenTLBuffer* buffer) {
    // A buffer that does not qualify gives the same false as one the lender refuses, which is why
    // lendQueued tests the conditions again before it notes a refusal.
    if (m_lender == nullptr || buffer->Base() == nullptr || !buffer->HasCallerMemory() || lentTag(buffer) != 0)
        return false;
    // Counted up before use, so the first tag is 1 and 0 stays free to mean "not lent". A refused
    // offer uses up its number, and the count does not restart with a new lender, so a late image
    // cannot match a newer loan.
    const uint64_t tag = ++m_nextTag;
    // Refused memory (smaller than the back end's images) is served by a copy.
    if (!m_lender->Lend(buffer->Base(), buffer->Size(), tag)) return false;
    m_lent.push_back({buffer, tag});
    return true;
}

// A consumer that queues a buffer again while the back end still holds the image just
// delivered in it is refused: the back end lets go of that image only after the
// delivery. Such a buffer is offered once more at the next delivery; without that it
// stayed unlent, and every frame the others could not take was copied a second time.
void LXGenTLStreamBuffers::lendQueued(LXGenTLBuffer* buffer) {
    if (!lend(buffer) && m_lender != nullptr && buffer->HasCallerMemory() && lentTag(buffer) == 0)
        m_refused.push_back(buffer);
}

void LXGenTLStreamBuffers::lendRefusedAgain() {
    if (m_refused.empty() || m_lender == nullptr) return;
    std::vector<LXGenTLBuffer*> refused;
    // The swap empties the list before the retry, and lend does not refill it, so a refusal gets
    // one further try. A buffer refused again stays queued and can still be filled by copying.
    refused.swap(m_refused);
    // Only buffers still queued: one taken out or revoked meanwhile is not touched.
    for (LXGenTLBuffer* buffer : refused)
        if (m_pool.Find(kInput, buffer, false) != nullptr) lend(buffer);
}

// Does nothing for a buffer that is not lent, so callers need not check. Where an entry exists
// m_lender is set, because StopLending clears both together.
void LXGenTLStreamBuffers::withdraw(LXGenTLBuffer* buffer) {
    for (auto it = m_lent.begin(); it != m_lent.end(); ++it) {
        if (it->buffer != buffer) continue;
        m_lender->Withdraw(it->tag, false);
        m_lent.erase(it);
        return;
    }
}

uint64_t LXGenTLStreamBuffers::lentTag(const LXGenTLBuffer* buffer) const {
    for (const Lent& l : m_lent)
        if (l.buffer == buffer) return l.tag;
    return 0;
}

// The oldest queued buffer the lender does not hold, or the oldest lent one it can give
// back at once because no frame is in it.
LXGenTLBuffer* LXGenTLStreamBuffers::copyTarget() {
    // An unlent buffer is preferred even when a lent one is older: with lent, unlent, lent in the
    // input list, the second is returned.
    for (size_t i = 0;; ++i) {
        LXGenTLBuffer* buffer = m_pool.At(kInput, i, false);
        if (buffer == nullptr) break;
        if (lentTag(buffer) == 0) return buffer;
    }
    // Gets past its first test only when every queued buffer is lent, so the tags here are real
    // ones. The buffer returned stays in the input list; Deliver takes it out.
    for (size_t i = 0;; ++i) {
        LXGenTLBuffer* buffer = m_pool.At(kInput, i, false);
        if (buffer == nullptr) return nullptr;
        const uint64_t tag = lentTag(buffer);
        if (m_lender->Withdraw(tag, true)) {
            std::erase_if(m_lent, [&](const Lent& l) { return l.tag == tag; });
            return buffer;
        }
    }
}

void LXGenTLStreamBuffers::StartLending(LXImageLender& lender) {
    std::lock_guard<std::mutex> lock(m_ops);
    // Kept as a plain pointer, so the lender must live until StopLending has returned.
    m_lender = &lender;
    for (size_t i = 0;; ++i) {
        LXGenTLBuffer* buffer = m_pool.At(kInput, i, false);
        if (buffer == nullptr) break;
        // Calls lend and not lendQueued, so a refusal here is not noted for another try; the
        // buffer stays queued for copied images.
        lend(buffer);
    }
}

void LXGenTLStreamBuffers::StopLending() {
    std::lock_guard<std::mutex> lock(m_ops);
    // Ends the loans only: the buffers stay in the input list, and Deliver then fills them from
    // the front by copying.
    for (const Lent& l : m_lent) m_lender->Withdraw(l.tag, false);
    m_lent.clear();
    m_lender = nullptr;
    m_refused.clear();
}

size_t LXGenTLStreamBuffers::LentCount() const {
    // m_lent is a plain vector guarded by m_ops, so even reading its size needs the lock.
    std::lock_guard<std::mutex> lock(m_ops);
    return m_lent.size();
}

LXGenTLBuffer* LXGenTLStreamBuffers::Deliver(const LXImageFill& image) {
    std::lock_guard<std::mutex> lock(m_ops);
    lendRefusedAgain();
    LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER);
    LXGenTLBuffer* buffer = nullptr;
    if (image.lentTag != 0) {
        // Its own buffer, unless the consumer took that back meanwhile: the memory may be
        // gone then, so it is never read.
        auto lent = std::find_if(m_lent.begin(), m_lent.end(), [&](const Lent& l) { return l.tag == image.lentTag; });
        if (lent == m_lent.end() || !event) {
            ++m_underruns;
            return nullptr;
        }
        // Copied out before the erase, which invalidates the iterator.
        buffer = lent->buffer;
        m_lender->Withdraw(lent->tag, false);  // its frame is out: taken back at once
        m_lent.erase(lent);
        ++m_inPlace;
    } else {
        // While lending, the front buffer may be one the back end is writing into, so copyTarget
        // chooses instead.
        buffer = m_lender != nullptr ? copyTarget() : m_pool.Front(kInput, false);
    }
    if (buffer == nullptr || !event) {
        ++m_underruns;
        return nullptr;
    }
    buffer->Fill(image.sizeFilled, image.frameId, image.timestamp, image.width, image.height, image.pixelFormat,
                 image.data);
    buffer->SetAcquiring(false);
    buffer->SetNewData(true);
    // Removed by handle because the chosen buffer need not be at the front. Filling comes before
    // the push, after which the consumer may read it. The queued flag stays set, so Revoke refuses
    // the buffer while it waits in the event.
    m_pool.Find(kInput, buffer, true);
    event->PushBuffer(buffer);
    // Includes the images delivered in place: ten deliveries, seven of them in lent memory, give
    // DeliveredCount 10 and InPlaceCount 7.
    ++m_delivered;
    return buffer;
}

size_t LXGenTLStreamBuffers::AnnouncedCount() const { return static_cast<size_t>(m_pool.Count(kAnnounced)); }

size_t LXGenTLStreamBuffers::QueuedCount() const { return static_cast<size_t>(m_pool.Count(kInput)); }

size_t LXGenTLStreamBuffers::AwaitingDelivery() const {
    LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER);
    return event ? event->NumInQueue() : 0;
}

uint64_t LXGenTLStreamBuffers::DeliveredCount() const { return m_delivered.load(); }

uint64_t LXGenTLStreamBuffers::UnderrunCount() const { return m_underruns.load(); }
