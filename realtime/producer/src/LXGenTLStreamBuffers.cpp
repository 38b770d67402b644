#include "LXGenTLStreamBuffers.h"

#include "LXLogger.h"

using namespace GenTL;

namespace {
constexpr int kInput = LXGenTLBufferPool::kInputQueue;
constexpr int kAnnounced = LXGenTLBufferPool::kAnnounced;
} // namespace

LXGenTLStreamBuffers::LXGenTLStreamBuffers(LXGenTLModuleBase& owner, std::function<void(void*)> releaseImage)
    : m_owner(owner), m_releaseImage(std::move(releaseImage))
{
}

namespace {
const char* const kAnnounceName = "LXGevDataStream::AssignAndAnnounceBuffer";
}

GC_ERROR LXGenTLStreamBuffers::add(LXGenTLBuffer* buffer, BUFFER_HANDLE* handle)
{
    if (buffer == nullptr) {
        LXLOG(LX_LOG_ERROR, kAnnounceName, "%s GC_ERR_OUT_OF_MEMORY", kAnnounceName);
        return GC_ERR_OUT_OF_MEMORY;
    }
    m_pool.Push(kAnnounced, buffer);
    *handle = buffer;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLStreamBuffers::Announce(void* memory, size_t size, void* userPointer, BUFFER_HANDLE* handle)
{
    const char* const name = kAnnounceName;
    if (handle == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(m_ops);
    if (*handle != nullptr && m_pool.Find(kAnnounced, *handle, false) != nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
        return GC_ERR_RESOURCE_IN_USE;
    }
    return add(new (std::nothrow) LXGenTLBuffer(memory, size, userPointer, "GEV"), handle);
}

GC_ERROR LXGenTLStreamBuffers::AnnounceAllocated(size_t size, void* userPointer, BUFFER_HANDLE* handle)
{
    const char* const name = kAnnounceName;
    if (handle == nullptr || size == 0) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(m_ops);
    if (*handle != nullptr && m_pool.Find(kAnnounced, *handle, false) != nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
        return GC_ERR_RESOURCE_IN_USE;
    }
    // Left uninitialised: every image is copied in before the consumer sees the buffer.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size]);
    if (!memory) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_OUT_OF_MEMORY", name);
        return GC_ERR_OUT_OF_MEMORY;
    }
    return add(new (std::nothrow) LXGenTLBuffer(std::move(memory), size, userPointer, "GEV"), handle);
}

GC_ERROR LXGenTLStreamBuffers::Revoke(BUFFER_HANDLE handle, void** memory, void** userPointer)
{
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
    if (m_pool.Find(kAnnounced, buffer, true) == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_ERROR", name);
        return GC_ERR_ERROR;
    }
    if (memory != nullptr)
        *memory = buffer->OwnsMemory() ? nullptr : buffer->Base();
    if (userPointer != nullptr)
        *userPointer = buffer->UserPointer();
    delete buffer;
    return GC_ERR_SUCCESS;
}

void LXGenTLStreamBuffers::handBack(LXGenTLBuffer* buffer)
{
    void* base = buffer->Base();
    if (base != nullptr && !buffer->HasCallerMemory() && m_releaseImage)
        m_releaseImage(base);
}

GC_ERROR LXGenTLStreamBuffers::Queue(BUFFER_HANDLE handle)
{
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
    m_pool.Push(kInput, buffer);
    buffer->SetQueued(true);
    handBack(buffer);
    return GC_ERR_SUCCESS;
}

void LXGenTLStreamBuffers::appendUnqueued()
{
    for (size_t i = 0;; ++i) {
        LXGenTLBuffer* buffer = m_pool.At(kAnnounced, i, false);
        if (buffer == nullptr)
            break;
        if (buffer->IsQueued())
            continue;
        m_pool.Push(kInput, buffer);
        buffer->SetQueued(true);
        handBack(buffer);
    }
}

GC_ERROR LXGenTLStreamBuffers::Flush(ACQ_QUEUE_TYPE operation)
{
    const char* const name = "LXGevDataStream::FlushQueue";
    std::lock_guard<std::mutex> lock(m_ops);
    switch (operation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT: {
        LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER);
        while (LXGenTLBuffer* buffer = m_pool.Front(kInput, true)) {
            // Without an event the buffer is only dropped, and free to be queued again.
            if (!event || !event->PushBuffer(buffer))
                buffer->SetQueued(false);
        }
        return GC_ERR_SUCCESS;
    }
    case ACQ_QUEUE_OUTPUT_DISCARD:
    case ACQ_QUEUE_ALL_TO_INPUT:
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
    case ACQ_QUEUE_ALL_DISCARD:
        if (operation != ACQ_QUEUE_UNQUEUED_TO_INPUT) {
            if (LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER))
                event->Flush();
        }
        if (operation == ACQ_QUEUE_ALL_TO_INPUT || operation == ACQ_QUEUE_UNQUEUED_TO_INPUT)
            appendUnqueued();
        if (operation == ACQ_QUEUE_ALL_DISCARD) {
            while (LXGenTLBuffer* buffer = m_pool.Front(kInput, true)) {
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

GC_ERROR LXGenTLStreamBuffers::GetBufferID(uint32_t index, BUFFER_HANDLE* handle)
{
    const char* const name = "LXGevDataStream::GetBufferID";
    if (handle == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    LXGenTLBuffer* buffer = m_pool.At(kAnnounced, index, false);
    if (buffer == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_INDEX", name);
        return GC_ERR_INVALID_INDEX;
    }
    *handle = buffer;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGenTLStreamBuffers::GetBufferInfo(BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type,
                                             void* buffer, size_t* size)
{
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

LXGenTLBuffer* LXGenTLStreamBuffers::Deliver(const LXImageFill& image)
{
    std::lock_guard<std::mutex> lock(m_ops);
    LXGenTLBuffer* buffer = m_pool.Front(kInput, false);
    LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER);
    if (buffer == nullptr || !event) {
        ++m_underruns;
        return nullptr;
    }
    buffer->Fill(image.sizeFilled, image.frameId, image.timestamp, image.width, image.height, image.pixelFormat,
                 image.data);
    buffer->SetAcquiring(false);
    buffer->SetNewData(true);
    m_pool.Find(kInput, buffer, true);
    event->PushBuffer(buffer);
    ++m_delivered;
    return buffer;
}

size_t LXGenTLStreamBuffers::AnnouncedCount() const
{
    return static_cast<size_t>(m_pool.Count(kAnnounced));
}

size_t LXGenTLStreamBuffers::QueuedCount() const
{
    return static_cast<size_t>(m_pool.Count(kInput));
}

size_t LXGenTLStreamBuffers::AwaitingDelivery() const
{
    LXGenTLEventRef event = m_owner.FindEventByType(EVENT_NEW_BUFFER);
    return event ? event->NumInQueue() : 0;
}

uint64_t LXGenTLStreamBuffers::DeliveredCount() const
{
    return m_delivered.load();
}

uint64_t LXGenTLStreamBuffers::UnderrunCount() const
{
    return m_underruns.load();
}
