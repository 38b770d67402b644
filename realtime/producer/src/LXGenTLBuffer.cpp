/*
 * Keeps the state of a stream's buffers and the two lists they travel through. Fill records one
 * image with its metadata, and GetInfo later answers GenTL queries from those fields, both under
 * the buffer's own lock. The pool has a separate lock that guards only its lists, so a buffer
 * pointer it hands out is valid only until the announced list is destroyed or the caller deletes
 * the buffer. The pool does not touch the queued, new-data and acquiring flags; whoever moves a
 * buffer between lists sets them.
 */
#include "LXGenTLBuffer.h"

#include <algorithm>
#include <cstring>

#include "LXInfo.h"

using namespace GenTL;

LXGenTLBuffer::LXGenTLBuffer(void* memory, uint64_t size, void* userPointer, LXString tlType)
    : m_base(memory),
      m_size(size),
      m_userPointer(userPointer),
      m_tlType(std::move(tlType)),
      m_callerMemory(memory != nullptr) {}

// Members are initialised in the order the header declares them, not in the order written here.
// m_owned has to stay declared before m_base, and m_base before m_callerMemory, because each is
// computed from the one before; another order would read an uninitialised member.
LXGenTLBuffer::LXGenTLBuffer(std::unique_ptr<uint8_t[]> owned, uint64_t size, void* userPointer, LXString tlType)
    : m_owned(std::move(owned)),
      m_base(m_owned.get()),
      m_size(size),
      m_userPointer(userPointer),
      m_tlType(std::move(tlType)),
      m_callerMemory(m_base != nullptr) {}

GC_ERROR LXGenTLBuffer::GetInfo(BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) const {
    if (type == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
    // Runs ahead of the command check, so the caller's buffer is cleared even when the command is
    // then refused.
    LXInfo::ClearBuffer(buffer, size);
    if (cmd < 0 || cmd > BUFFER_INFO_CONTAINS_CHUNKDATA) return GC_ERR_NOT_IMPLEMENTED;

    // Makes one answer consistent with Fill, but not a series of them: a Fill between two calls
    // can pair the old width with the new height.
    std::lock_guard<std::mutex> lock(m_lock);
    // Zero counts as "not known", as width and height are before the first Fill, and is reported
    // as an error instead of as a real size. SIZE_FILLED does not go through here, since zero
    // bytes filled is a valid answer.
    const auto sizeOrNotImplemented = [&](uint64_t value) {
        return value == 0 ? GC_ERR_NOT_IMPLEMENTED : LXInfo::SizeT(value, type, buffer, size);
    };
    switch (cmd) {
        case BUFFER_INFO_BASE: return LXInfo::Ptr(m_base, type, buffer, size);
        case BUFFER_INFO_SIZE: return sizeOrNotImplemented(m_size);
        case BUFFER_INFO_USER_PTR: return LXInfo::Ptr(m_userPointer, type, buffer, size);
        case BUFFER_INFO_TIMESTAMP: return LXInfo::UInt64(m_timestamp, type, buffer, size);
        case BUFFER_INFO_NEW_DATA: return LXInfo::Bool8(m_newData, type, buffer, size);
        case BUFFER_INFO_IS_QUEUED: return LXInfo::Bool8(m_queued, type, buffer, size);
        case BUFFER_INFO_IS_ACQUIRING: return LXInfo::Bool8(m_acquiring, type, buffer, size);
        case BUFFER_INFO_IS_INCOMPLETE: return LXInfo::Bool8(m_incomplete, type, buffer, size);
        case BUFFER_INFO_TLTYPE: return LXInfo::Text(m_tlType, type, buffer, size);
        case BUFFER_INFO_SIZE_FILLED: return LXInfo::SizeT(m_sizeFilled, type, buffer, size);
        case BUFFER_INFO_WIDTH: return sizeOrNotImplemented(m_width);
        case BUFFER_INFO_HEIGHT: return sizeOrNotImplemented(m_height);
        // Offsets and paddings are constant: Fill takes no such values, so the image is described
        // as starting at the base with no gaps.
        case BUFFER_INFO_XOFFSET:
        case BUFFER_INFO_YOFFSET:
        case BUFFER_INFO_XPADDING:
        case BUFFER_INFO_YPADDING: return LXInfo::SizeT(0, type, buffer, size);
        case BUFFER_INFO_FRAMEID: return LXInfo::UInt64(m_frameId, type, buffer, size);
        case BUFFER_INFO_IMAGEPRESENT: return LXInfo::Bool8(m_imagePresent, type, buffer, size);
        case BUFFER_INFO_IMAGEOFFSET: return LXInfo::SizeT(0, type, buffer, size);
        case BUFFER_INFO_PAYLOADTYPE: return LXInfo::SizeT(PAYLOAD_TYPE_IMAGE, type, buffer, size);
        case BUFFER_INFO_PIXELFORMAT:
            return m_pixelFormat == 0 ? GC_ERR_NOT_IMPLEMENTED : LXInfo::UInt64(m_pixelFormat, type, buffer, size);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
            return m_pixelFormatNamespace == 0 ? GC_ERR_NOT_IMPLEMENTED
                                               : LXInfo::UInt64(m_pixelFormatNamespace, type, buffer, size);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return sizeOrNotImplemented(m_height);
        case BUFFER_INFO_PIXEL_ENDIANNESS: return LXInfo::Int32(PIXELENDIANNESS_LITTLE, type, buffer, size);
        case BUFFER_INFO_DATA_SIZE: return sizeOrNotImplemented(m_size);
        // The same stored value as BUFFER_INFO_TIMESTAMP, without conversion, so Fill has to be
        // given nanoseconds.
        case BUFFER_INFO_TIMESTAMP_NS: return LXInfo::UInt64(m_timestamp, type, buffer, size);
        case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: return LXInfo::Bool8(m_dataLarger, type, buffer, size);
        case BUFFER_INFO_CONTAINS_CHUNKDATA: return LXInfo::Bool8(false, type, buffer, size);
        // Commands inside the accepted range that have no case above end here.
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

void LXGenTLBuffer::Fill(uint64_t sizeFilled, uint64_t frameId, uint64_t timestamp, uint64_t width, uint64_t height,
                         uint64_t pixelFormat, const void* imageData) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sizeFilled = sizeFilled;
    m_frameId = frameId;
    m_timestamp = timestamp;
    m_width = width;
    m_height = height;
    m_pixelFormat = pixelFormat;
    m_pixelFormatNamespace = PIXELFORMAT_NAMESPACE_GEV;
    m_imagePresent = true;
    m_dataLarger = false;
    m_incomplete = false;
    // Without memory of its own the buffer just points at the image, so the sender has to keep
    // that image alive while the buffer is read. Nothing is cut, and m_sizeFilled keeps the full
    // size. A null image leaves the previous base in place.
    if (!m_callerMemory) {
        if (imageData != nullptr) m_base = const_cast<void*>(imageData);
        return;
    }
    // The filled size is what the buffer really holds.
    m_dataLarger = sizeFilled > m_size;
    // With m_size 1000 and sizeFilled 1200, both flags become true, m_sizeFilled becomes 1000 and
    // 1000 bytes are copied. With sizeFilled 800 both stay false and 800 bytes are copied.
    m_incomplete = m_dataLarger;
    m_sizeFilled = std::min(sizeFilled, m_size);
    // An image already at m_base is skipped because memcpy does not allow overlapping ranges.
    if (imageData != nullptr && imageData != m_base) std::memcpy(m_base, imageData, static_cast<size_t>(m_sizeFilled));
}

bool LXGenTLBuffer::IsQueued() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queued;
}

void LXGenTLBuffer::SetQueued(bool queued) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queued = queued;
}

void LXGenTLBuffer::SetNewData(bool newData) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_newData = newData;
}

void LXGenTLBuffer::SetAcquiring(bool acquiring) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_acquiring = acquiring;
}

// Needs the lock because Fill can repoint m_base; m_userPointer is const and is read without it.
void* LXGenTLBuffer::Base() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_base;
}

void* LXGenTLBuffer::UserPointer() const { return m_userPointer; }

// ---- pool -----------------------------------------------------------------------------

LXGenTLBufferPool::~LXGenTLBufferPool() {
    // The queue is emptied without deleting, because its entries are owned by the announced list.
    // Destroying both lists would delete a queued buffer twice.
    Clear(kInputQueue, false);
    Clear(kAnnounced, true);
}

// Takes no lock itself: callers already hold m_lock, which is not recursive. Null for any other
// index keeps them from reading past m_lists.
std::deque<LXGenTLBuffer*>* LXGenTLBufferPool::list(int which) {
    return which == kInputQueue || which == kAnnounced ? &m_lists[which] : nullptr;
}

const std::deque<LXGenTLBuffer*>* LXGenTLBufferPool::list(int which) const {
    return which == kInputQueue || which == kAnnounced ? &m_lists[which] : nullptr;
}

bool LXGenTLBufferPool::Push(int which, LXGenTLBuffer* buffer) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto* l = list(which);
    if (l == nullptr || buffer == nullptr) return false;
    // Duplicates are not checked. A buffer may be in the announced list only once, since Clear
    // deletes every entry it finds there.
    l->push_back(buffer);
    return true;
}

LXGenTLBuffer* LXGenTLBufferPool::Find(int which, const void* buffer, bool remove) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto* l = list(which);
    if (l == nullptr || buffer == nullptr) return nullptr;
    // Compares addresses only and never dereferences `buffer`, so an unknown handle simply gives
    // null.
    auto it = std::find(l->begin(), l->end(), buffer);
    if (it == l->end()) return nullptr;
    LXGenTLBuffer* found = *it;
    if (remove) l->erase(it);
    return found;
}

LXGenTLBuffer* LXGenTLBufferPool::At(int which, size_t position, bool remove) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto* l = list(which);
    if (l == nullptr || position >= l->size()) return nullptr;
    LXGenTLBuffer* found = (*l)[position];
    if (remove) l->erase(l->begin() + static_cast<std::ptrdiff_t>(position));
    return found;
}

LXGenTLBuffer* LXGenTLBufferPool::Front(int which, bool pop) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto* l = list(which);
    if (l == nullptr || l->empty()) return nullptr;
    LXGenTLBuffer* found = l->front();
    if (pop) l->pop_front();
    return found;
}

int32_t LXGenTLBufferPool::Count(int which) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto* l = list(which);
    return l == nullptr ? 0 : static_cast<int32_t>(l->size());
}

void LXGenTLBufferPool::Clear(int which, bool destroy) {
    // The entries are swapped out under the lock and deleted after it is released, so no buffer
    // destructor runs while the pool is locked.
    std::deque<LXGenTLBuffer*> taken;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto* l = list(which);
        if (l == nullptr) return;
        taken.swap(*l);
    }
    if (destroy) {
        for (LXGenTLBuffer* b : taken) delete b;
    }
}
