// Data streams: announcing, queueing and revoking buffers, starting and
// stopping acquisition, and what a stream and its buffers answer.
#include "internal.h"

#include <algorithm>
#include <cstdlib>

namespace mock {
namespace {

// Gives null both for a handle that is not a live buffer and for a buffer of another stream, so
// callers need one test for the two.
Buffer* findBuffer(Stream& ds, void* h) {
    auto* b = lookup<Buffer>(h, Kind::Buffer);
    return b && b->ds == &ds ? b : nullptr;
}

GC_ERROR announce(Stream& ds, uint8_t* base, size_t size, bool owned, void* user, BUFFER_HANDLE* out) {
    // adopt() takes over the object and gives back a plain pointer. Revoking or closing does not
    // delete the Buffer here; it only takes it out of the stream's list and g_live.
    auto* b = adopt(std::make_unique<Buffer>());
    b->ds = &ds;
    b->base = base;
    b->size = size;
    // Decides who frees the memory: true for a block from DSAllocAndAnnounceBuffer(), false for
    // one the caller brought.
    b->owned = owned;
    b->user = user;
    ds.buffers.push_back(b);
    g_live.insert(b);
    ++ds.dev->counters.buffersAnnounced;
    *out = b;
    return GC_ERR_SUCCESS;
}

void removeFromQueues(Stream& ds, Buffer* b) {
    // Erasing is harmless when the buffer is not in a queue, so callers need not know where it is.
    ds.input.erase(std::remove(ds.input.begin(), ds.input.end(), b), ds.input.end());
    ds.output.erase(std::remove(ds.output.begin(), ds.output.end(), b), ds.output.end());
    b->queued = false;
}

}  // namespace

void closeStream(std::unique_lock<std::mutex>& lk, Stream& ds) {
    // The worker must be stopped before the memory it may be filling is freed. This comes ahead of
    // the open test, so it runs for a stream that is already closed too.
    stopWorker(lk, ds);
    // A second close ends here, so buffers are not released twice.
    if (!ds.open) return;
    for (Buffer* b : ds.buffers) {
        g_live.erase(b);
        // Memory the caller announced stays the caller's and is only forgotten.
        if (b->owned) std::free(b->base);
        b->base = nullptr;
    }
    ds.buffers.clear();
    ds.input.clear();
    ds.output.clear();
    unregisterAll(ds);
    ds.open = false;
    g_live.erase(&ds);
    // The slot is cleared only if it still points at this stream, so another stream registered
    // there is left in place.
    if (ds.dev && streamSlot(*ds.dev, ds.index) == &ds) streamSlot(*ds.dev, ds.index) = nullptr;
}

}  // namespace mock

using namespace mock;

namespace GenTL {

// Declares ds in the calling function and returns from that function on a bad handle. Use it once
// per function, with g_mx held and after CHECK_INIT().
#define STREAM_OR_FAIL(h)                       \
    auto* ds = lookup<Stream>(h, Kind::Stream); \
    if (!ds) return fail(GC_ERR_INVALID_HANDLE, "not an open data stream handle")

GC_API DSAnnounceBuffer(DS_HANDLE hDs, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!pBuffer || !phBuffer || iSize == 0)
        return fail(GC_ERR_INVALID_PARAMETER, "null buffer, null handle pointer or size 0");
    // The memory is used in place, so the caller must keep it valid until the buffer is revoked or
    // the stream closed.
    return announce(*ds, static_cast<uint8_t*>(pBuffer), iSize, false, pPrivate, phBuffer);
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDs, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!phBuffer || iSize == 0) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer or size 0");
    // calloc() zeroes the block, so a buffer read before its first frame shows zeros and not
    // leftovers of the heap.
    auto* mem = static_cast<uint8_t*>(std::calloc(iSize, 1));
    if (!mem) return fail(GC_ERR_OUT_OF_MEMORY, "cannot allocate " + std::to_string(iSize) + " bytes");
    return announce(*ds, mem, iSize, true, pPrivate, phBuffer);
}

GC_API DSRevokeBuffer(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    Buffer* b = findBuffer(*ds, hBuffer);
    if (!b) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
    // Only a buffer waiting for data is refused while acquisition runs. One in the output queue
    // may go, and removeFromQueues() takes it out of there.
    if (ds->started && b->queued) return fail(GC_ERR_BUSY, "the buffer is queued while acquisition runs");
    removeFromQueues(*ds, b);
    // The caller gets back the pointer it announced. For memory of our own the answer is null,
    // since the block is freed just below.
    if (pBuffer) *pBuffer = b->owned ? nullptr : b->base;
    if (pPrivate) *pPrivate = b->user;
    if (b->owned) std::free(b->base);
    b->base = nullptr;
    // announce() and this call keep the stream's list and g_live in step, so a buffer that
    // findBuffer() accepted is in the list and find() has a hit.
    ds->buffers.erase(std::find(ds->buffers.begin(), ds->buffers.end(), b));
    g_live.erase(b);
    ++ds->dev->counters.buffersRevoked;
    return GC_ERR_SUCCESS;
}

GC_API DSQueueBuffer(DS_HANDLE hDs, BUFFER_HANDLE hBuffer) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    Buffer* b = findBuffer(*ds, hBuffer);
    if (!b) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
    if (b->queued) return fail(GC_ERR_RESOURCE_IN_USE, "the buffer is already queued");
    // The buffer may still sit in the output queue, undelivered. Taking it out first keeps it from
    // being in both queues.
    removeFromQueues(*ds, b);
    b->queued = true;
    // Clears the mark of the last frame, so a buffer waiting to be filled does not claim new data.
    b->newData = false;
    ds->input.push_back(b);
    ++ds->dev->counters.buffersQueued;
    return GC_ERR_SUCCESS;
}

GC_API DSFlushQueue(DS_HANDLE hDs, ACQ_QUEUE_TYPE op) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    switch (op) {
        case ACQ_QUEUE_INPUT_TO_OUTPUT:
            // The buffers move over in their queue order without having been filled, which is why
            // newData is cleared.
            for (Buffer* b : ds->input) {
                b->queued = false;
                b->newData = false;
                ds->output.push_back(b);
            }
            ds->input.clear();
            break;
        // Discarded buffers stay announced but are in neither queue until they are queued again or
        // flushed to the input.
        case ACQ_QUEUE_OUTPUT_DISCARD: ds->output.clear(); break;
        case ACQ_QUEUE_ALL_TO_INPUT:
        case ACQ_QUEUE_UNQUEUED_TO_INPUT:
            // This is the only difference between the two operations. With buffer 1 in the input,
            // 2 in the output and 3 in neither, ALL_TO_INPUT ends with 1, 2, 3 queued, while
            // UNQUEUED_TO_INPUT ends with 1, 3 and leaves 2 in the output.
            if (op == ACQ_QUEUE_ALL_TO_INPUT) ds->output.clear();
            for (Buffer* b : ds->buffers) {
                bool inOutput = std::find(ds->output.begin(), ds->output.end(), b) != ds->output.end();
                if (!b->queued && !inOutput) {
                    b->queued = true;
                    ds->input.push_back(b);
                }
            }
            break;
        case ACQ_QUEUE_ALL_DISCARD:
            // The loop covers all announced buffers, which includes those in the input queue, so
            // no queued flag outlives the cleared queues.
            for (Buffer* b : ds->buffers) b->queued = false;
            ds->input.clear();
            ds->output.clear();
            break;
        default: return fail(GC_ERR_INVALID_PARAMETER, "unknown flush operation " + std::to_string(op));
    }
    return GC_ERR_SUCCESS;
}

GC_API DSStartAcquisition(DS_HANDLE hDs, ACQ_START_FLAGS, uint64_t iNumToAcquire) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (ds->started) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition already runs on this data stream");
    // At least one buffer must be announced, but none has to be queued yet.
    if (ds->buffers.empty()) return fail(GC_ERR_RESOURCE_EXHAUSTED, "no buffer is announced");
    ds->started = true;
    // The worker reads this state, so all of it is set before the thread starts. A stop request
    // left from an earlier run must be gone by then.
    ds->stopRequest = false;
    // A count of 0 is taken as no limit.
    ds->remaining = iNumToAcquire == 0 ? GENTL_INFINITE : iNumToAcquire;
    // Counts the frames of this run, so NUM_STARTED begins again at 0. The delivered and underrun
    // totals are not reset here and go on across runs.
    ds->frameCounter = 0;
    ds->triggers = 0;
    // A lambda keeps the thread's state type private to this library.
    ds->worker = std::thread([ds] { streamLoop(ds); });
    return GC_ERR_SUCCESS;
}

GC_API DSStopAcquisition(DS_HANDLE hDs, ACQ_STOP_FLAGS) {
    // A unique_lock, not a lock_guard, because stopWorker() takes the lock itself as an argument.
    std::unique_lock<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!ds->started) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition does not run on this data stream");
    stopWorker(lk, *ds);
    return GC_ERR_SUCCESS;
}

GC_API DSClose(DS_HANDLE hDs) {
    std::unique_lock<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    // Closing also stops a running acquisition, so DSStopAcquisition() need not come first. The
    // buffers go with the stream, and their handles are no longer valid afterwards.
    closeStream(lk, *ds);
    return GC_ERR_SUCCESS;
}

GC_API DSGetInfo(DS_HANDLE hDs, STREAM_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    // These helpers tie the reported datatype to the C++ type that is copied, so the size in the
    // answer fits the type the caller is told.
    auto u64 = [&](uint64_t v) { return answerValue(t, b, s, INFO_DATATYPE_UINT64, v); };
    auto sz = [&](size_t v) { return answerValue(t, b, s, INFO_DATATYPE_SIZET, v); };
    switch (cmd) {
        case STREAM_INFO_ID: return answerText(t, b, s, "Stream" + std::to_string(ds->index));
        case STREAM_INFO_NUM_DELIVERED: return u64(ds->delivered);
        case STREAM_INFO_NUM_UNDERRUN: return u64(ds->underruns);
        case STREAM_INFO_NUM_ANNOUNCED: return sz(ds->buffers.size());
        // Counts the buffers waiting to be filled; those filled or flushed and not yet fetched are
        // counted by AWAIT_DELIVERY below.
        case STREAM_INFO_NUM_QUEUED: return sz(ds->input.size());
        case STREAM_INFO_NUM_AWAIT_DELIVERY: return sz(ds->output.size());
        case STREAM_INFO_NUM_STARTED: return u64(ds->frameCounter);
        // Taken from the camera's registers at the time of the call, so it follows a change of
        // Width, Height or PixelFormat. It is answered even when the configuration makes
        // DEFINES_PAYLOADSIZE false.
        case STREAM_INFO_PAYLOAD_SIZE: return sz(payloadOf(*ds->dev));
        case STREAM_INFO_IS_GRABBING: return answerBool(t, b, s, ds->started);
        case STREAM_INFO_DEFINES_PAYLOADSIZE: return answerBool(t, b, s, g_cfg.definesPayload);
        case STREAM_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
        case STREAM_INFO_NUM_CHUNKS_MAX: return sz(0);
        case STREAM_INFO_BUF_ANNOUNCE_MIN: return sz(1);
        case STREAM_INFO_BUF_ALIGNMENT: return sz(1);
        default: return unknownCommand(cmd);
    }
}

GC_API DSGetBufferID(DS_HANDLE hDs, uint32_t idx, BUFFER_HANDLE* phBuffer) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!phBuffer) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    // The index is the position in announcing order. Revoking a buffer moves the later ones down
    // by one, so an index should not be kept across a revoke.
    if (idx >= ds->buffers.size()) return fail(GC_ERR_INVALID_INDEX, "no buffer at index " + std::to_string(idx));
    *phBuffer = ds->buffers[idx];
    return GC_ERR_SUCCESS;
}

GC_API DSGetBufferInfo(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* t, void* b,
                       size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    Buffer* buf = findBuffer(*ds, hBuffer);
    if (!buf) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
    auto u64 = [&](uint64_t v) { return answerValue(t, b, s, INFO_DATATYPE_UINT64, v); };
    auto sz = [&](size_t v) { return answerValue(t, b, s, INFO_DATATYPE_SIZET, v); };
    switch (cmd) {
        // The cast makes the value a plain void*, to match the pointer datatype that is reported.
        case BUFFER_INFO_BASE: return answerValue(t, b, s, INFO_DATATYPE_PTR, static_cast<void*>(buf->base));
        case BUFFER_INFO_SIZE: return sz(buf->size);
        case BUFFER_INFO_USER_PTR: return answerValue(t, b, s, INFO_DATATYPE_PTR, buf->user);
        case BUFFER_INFO_TIMESTAMP: return u64(buf->timestamp);
        case BUFFER_INFO_TIMESTAMP_NS: return u64(buf->timestampNs);
        case BUFFER_INFO_NEW_DATA: return answerBool(t, b, s, buf->newData);
        case BUFFER_INFO_IS_QUEUED: return answerBool(t, b, s, buf->queued);
        case BUFFER_INFO_IS_ACQUIRING: return answerBool(t, b, s, false);
        case BUFFER_INFO_IS_INCOMPLETE: return answerBool(t, b, s, buf->incomplete);
        case BUFFER_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
        case BUFFER_INFO_SIZE_FILLED: return sz(buf->filled);
        // Both size queries give the number of bytes filled, not the capacity, which is SIZE.
        case BUFFER_INFO_DATA_SIZE: return sz(buf->filled);
        case BUFFER_INFO_WIDTH: return sz(buf->width);
        case BUFFER_INFO_HEIGHT: return sz(buf->height);
        case BUFFER_INFO_XOFFSET:
        case BUFFER_INFO_YOFFSET:
        case BUFFER_INFO_XPADDING:
        case BUFFER_INFO_YPADDING:
        case BUFFER_INFO_IMAGEOFFSET: return sz(0);
        case BUFFER_INFO_FRAMEID: return u64(buf->frameId);
        // Zero bytes filled counts as no image.
        case BUFFER_INFO_IMAGEPRESENT: return answerBool(t, b, s, buf->filled > 0);
        case BUFFER_INFO_PAYLOADTYPE: return sz(PAYLOAD_TYPE_IMAGE);
        case BUFFER_INFO_PIXELFORMAT: return u64(buf->pixelFormat);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE: return u64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return sz(buf->height);
        case BUFFER_INFO_PIXEL_ENDIANNESS:
            // The enum value is made an int32_t so that 4 bytes are copied, as the reported
            // datatype promises.
            return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{PIXELENDIANNESS_LITTLE});
        // One flag answers both this query and IS_INCOMPLETE, so the two agree.
        case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: return answerBool(t, b, s, buf->incomplete);
        case BUFFER_INFO_CONTAINS_CHUNKDATA: return answerBool(t, b, s, false);
        // Unlike the stream query, a command not handled here answers not available and not
        // invalid parameter.
        default: return fail(GC_ERR_NOT_AVAILABLE, "buffer info " + std::to_string(cmd) + " not available");
    }
}

GC_API DSGetBufferChunkData(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA*, size_t* piNum) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!findBuffer(*ds, hBuffer)) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
    // The count is set to 0 before the failure is returned, so a caller that looks only at the
    // count sees no chunks. The pointer may be null.
    if (piNum) *piNum = 0;
    return fail(GC_ERR_NO_DATA, "the images carry no chunk data");
}

GC_API DSGetParentDev(DS_HANDLE hDs, DEV_HANDLE* phDevice) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!phDevice) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    *phDevice = ds->dev;
    return GC_ERR_SUCCESS;
}

GC_API DSGetNumBufferParts(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, uint32_t* piNumParts) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!findBuffer(*ds, hBuffer)) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
    // The buffer handle is checked before the pointer, so with both wrong the caller hears about
    // the handle.
    if (!piNumParts) return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
    *piNumParts = 0;
    return GC_ERR_SUCCESS;
}

GC_API DSGetBufferPartInfo(DS_HANDLE hDs, BUFFER_HANDLE hBuffer, uint32_t idx, BUFFER_PART_INFO_CMD, INFO_DATATYPE*,
                           void*, size_t*) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    STREAM_OR_FAIL(hDs);
    if (!findBuffer(*ds, hBuffer)) return fail(GC_ERR_INVALID_HANDLE, "not a buffer of this data stream");
    // Fits the count of 0 from DSGetNumBufferParts(): with no parts, every index is out of range.
    // The handles are still checked first, so a bad handle is reported as such.
    return fail(GC_ERR_INVALID_INDEX, "the buffer has no part " + std::to_string(idx));
}

}  // namespace GenTL
