/*
 * Implements a blocking event queue: producers push fixed-size byte records or buffer pointers,
 * and a reader takes them out oldest first, waiting up to a timeout. The queue's lock also guards
 * the kill, closing and failure signals and the user count, so one condition variable serves both
 * waiting readers and the destructor. GetData takes a record under that lock but copies it out
 * after unlocking, while still counted as a user so the object stays alive. The subclasses supply
 * the record layouts: PushData checks the size on entry, CopyData delivers, and DecodeDataInfo
 * later picks fields out of the delivered block.
 */
#include "LXGenTLEvent.h"

#include <chrono>
#include <cstring>

#include "LXGenTLBuffer.h"
#include "LXInfo.h"
#include "LXString.h"

using namespace GenTL;

// Queues the record without signalling anyone; a reader blocked in LXGenTLEvent::GetData is woken
// by PushData, which appends to the deque itself and then notifies.
void LXGenTLEventQueue::Push(LXGenTLEventRecord record) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.push_back(std::move(record));
}

// With pop set and a null record the oldest entry is simply discarded; without pop the entry is
// copied and stays queued.
bool LXGenTLEventQueue::Front(LXGenTLEventRecord* record, bool pop) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_records.empty()) return false;
    if (pop) {
        if (record != nullptr) *record = std::move(m_records.front());
        m_records.pop_front();
    } else if (record != nullptr) {
        *record = m_records.front();
    }
    return true;
}

size_t LXGenTLEventQueue::Count() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records.size();
}

LXGenTLEvent::LXGenTLEvent(EVENT_TYPE type, size_t maxDataSize, size_t maxInfoDataSize)
    : m_type(type), m_maxDataSize(maxDataSize), m_maxInfoDataSize(maxInfoDataSize) {}

LXGenTLEvent::~LXGenTLEvent() {
    // Wake every reader and wait until each has left before the object goes away.
    std::unique_lock<std::mutex> lock(m_queue.m_lock);
    // Set under the lock before notifying, so a woken reader sees it and Acquire refuses new users
    // from here on.
    m_closing = true;
    m_wake.notify_all();
    // The wait gives up the lock, which lets readers leave and lower m_users; each departure
    // notifies, so the count is tested again.
    m_wake.wait(lock, [this] { return m_users == 0; });
    m_queue.m_records.clear();
}

std::unique_ptr<LXGenTLEvent> LXGenTLEvent::Create(EVENT_TYPE type) {
    switch (type) {
        case EVENT_ERROR: return std::make_unique<LXGenTLEventError>();
        case EVENT_NEW_BUFFER: return std::make_unique<LXGenTLEventNewBuffer>();
        case EVENT_REMOTE_DEVICE: return std::make_unique<LXGenTLEventRemoteDevice>();
        case EVENT_MODULE: return std::make_unique<LXGenTLEventModule>();
        case LXGenTLEventDeviceConnection::kType: return std::make_unique<LXGenTLEventDeviceConnection>();
        case LXGenTLEventDSAcquisition::kType: return std::make_unique<LXGenTLEventDSAcquisition>();
        default: return nullptr;
    }
}

bool LXGenTLEvent::Acquire() {
    std::lock_guard<std::mutex> lock(m_queue.m_lock);
    if (m_closing) return false;
    ++m_users;
    return true;
}

// Must pair with a successful Acquire. Notifying with the lock held keeps the destructor, which
// needs the same lock to go on, from destroying m_wake during the call.
void LXGenTLEvent::Release() {
    std::lock_guard<std::mutex> lock(m_queue.m_lock);
    --m_users;
    m_wake.notify_all();
}

// The exact size check is what lets CopyData copy a whole record into a buffer that GetData
// measured only against m_maxDataSize. For an error event a block of 1027 bytes is refused and one
// of 1028 is queued. The checks need no lock because they read constants and the caller's own
// record.
bool LXGenTLEvent::PushData(LXGenTLEventRecord record) {
    if (m_type == EVENT_NEW_BUFFER) {
        if (record.buffer == nullptr) return false;
    } else if (record.bytes.size() != m_maxDataSize) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_queue.m_lock);
    m_queue.m_records.push_back(std::move(record));
    m_wake.notify_all();
    return true;
}

bool LXGenTLEvent::PushBytes(std::vector<uint8_t> bytes) {
    LXGenTLEventRecord record;
    record.bytes = std::move(bytes);
    return PushData(std::move(record));
}

// Queues the bare pointer, so the buffer must stay alive until the record is delivered or flushed;
// both of those steps dereference it.
bool LXGenTLEvent::PushBuffer(LXGenTLBuffer* buffer) {
    LXGenTLEventRecord record;
    record.buffer = buffer;
    return PushData(std::move(record));
}

GC_ERROR LXGenTLEvent::GetData(void* buffer, size_t* size, uint64_t timeoutMs) {
    if (size == nullptr) return GC_ERR_INVALID_PARAMETER;
    // Checked before waiting, so a short buffer costs no record: an error event read with room for
    // 1000 bytes reports 1028 and leaves the queue as it was. A null buffer skips the check and
    // drops the record that is taken.
    if (buffer != nullptr && *size < m_maxDataSize) {
        *size = m_maxDataSize;
        return GC_ERR_BUFFER_TOO_SMALL;
    }

    LXGenTLEventRecord record;
    {
        std::unique_lock<std::mutex> lock(m_queue.m_lock);
        if (m_closing) return GC_ERR_ABORT;
        // Counted before the wait and held until the copy is done, because the lock is given up
        // during both.
        ++m_users;
        const auto ready = [this] {
            return m_kill || m_closing || !m_queue.m_records.empty() || m_failed != GC_ERR_SUCCESS;
        };
        // The low 32 bits are the millisecond count; all ones there waits without limit.
        const uint32_t ms = static_cast<uint32_t>(timeoutMs);
        // With a predicate, wait_for returns the predicate's final value, so a record that arrives
        // right at the deadline is still delivered. A count of 0 polls without blocking.
        bool woken = true;
        if (ms == 0xFFFFFFFFu)
            m_wake.wait(lock, ready);
        else
            woken = m_wake.wait_for(lock, std::chrono::milliseconds(ms), ready);

        GC_ERROR result = GC_ERR_SUCCESS;
        if (!woken) {
            result = GC_ERR_TIMEOUT;
        } else if (m_closing) {
            // The order of the tests sets the priority: closing, then kill, then queued records,
            // then the sticky failure. A kill therefore aborts a read even when data is waiting,
            // whereas records queued before Fail are still handed out first.
            result = GC_ERR_ABORT;
        } else if (m_kill) {
            // Consumed here, so one Kill aborts one read; if no reader is waiting, the next
            // GetData takes it.
            m_kill = false;
            result = GC_ERR_ABORT;
        } else if (m_queue.m_records.empty()) {
            result = m_failed;
        } else {
            record = std::move(m_queue.m_records.front());
            m_queue.m_records.pop_front();
        }
        // Failed reads have to leave the user count too, or the destructor would wait forever.
        if (result != GC_ERR_SUCCESS) {
            --m_users;
            m_wake.notify_all();
            return result;
        }
    }

    CopyData(record, buffer, size);

    std::lock_guard<std::mutex> lock(m_queue.m_lock);
    --m_users;
    m_wake.notify_all();
    return GC_ERR_SUCCESS;
}

void LXGenTLEvent::CopyData(LXGenTLEventRecord& record, void* buffer, size_t* /*size*/) {
    if (buffer != nullptr) std::memcpy(buffer, record.bytes.data(), record.bytes.size());
    record.bytes.clear();
}

void LXGenTLEvent::ReleaseData(LXGenTLEventRecord& /*record*/) {}

GC_ERROR LXGenTLEvent::GetDataInfo(const void* data, size_t /*dataSize*/, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                   void* buffer, size_t* size) const {
    if (type == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
    if (data == nullptr) return GC_ERR_INVALID_HANDLE;
    LXInfo::ClearBuffer(buffer, size);
    return DecodeDataInfo(static_cast<const uint8_t*>(data), cmd, type, buffer, size);
}

GC_ERROR LXGenTLEvent::GetInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) const {
    if (type == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
    LXInfo::ClearBuffer(buffer, size);
    switch (cmd) {
        case EVENT_EVENT_TYPE: return LXInfo::Int32(m_type, type, buffer, size);
        case EVENT_NUM_IN_QUEUE: return LXInfo::SizeT(NumInQueue(), type, buffer, size);
        case EVENT_SIZE_MAX: return LXInfo::SizeT(m_maxDataSize, type, buffer, size);
        case EVENT_INFO_DATA_SIZE_MAX: return LXInfo::SizeT(m_maxInfoDataSize, type, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

size_t LXGenTLEvent::NumInQueue() const { return m_queue.Count(); }

// Swapping the deque out lets ReleaseData run without the lock. A pending kill is dropped along
// with the records, but a failure set by Fail remains.
GC_ERROR LXGenTLEvent::Flush() {
    std::deque<LXGenTLEventRecord> dropped;
    {
        std::lock_guard<std::mutex> lock(m_queue.m_lock);
        dropped.swap(m_queue.m_records);
        m_kill = false;
    }
    for (auto& record : dropped) ReleaseData(record);
    return GC_ERR_SUCCESS;
}

void LXGenTLEvent::Fail(GC_ERROR code) {
    std::lock_guard<std::mutex> lock(m_queue.m_lock);
    m_failed = code;
    m_wake.notify_all();
}

GC_ERROR LXGenTLEvent::Kill() {
    std::lock_guard<std::mutex> lock(m_queue.m_lock);
    m_kill = true;
    m_wake.notify_all();
    return GC_ERR_SUCCESS;
}

// ---- records of the subclasses ------------------------------------------------------

namespace {

// Copies the bytes because a field in the caller's block need not be aligned for direct access;
// the value is in host byte order.
int32_t readInt32(const uint8_t* data) {
    int32_t v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

uint32_t readUInt32(const uint8_t* data) {
    uint32_t v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

LXString boundedText(const uint8_t* data, size_t max) {
    const char* text = reinterpret_cast<const char*>(data);
    return LXString(text, strnlen(text, max));
}

// Leaves room for the 4-byte code and a closing zero: with a total of 260, at most 255 characters
// are copied and the zero fill terminates them. The total must be at least 5; a null text leaves
// the text field empty.
std::vector<uint8_t> codeAndText(size_t total, int32_t code, const char* text) {
    std::vector<uint8_t> record(total, 0);
    std::memcpy(record.data(), &code, sizeof code);
    if (text != nullptr) std::memcpy(record.data() + 4, text, strnlen(text, total - 5));
    return record;
}

}  // namespace

// The length must match the size given to the constructor, otherwise PushData rejects the record.
std::vector<uint8_t> LXGenTLEventError::MakeRecord(int32_t code, const char* text) {
    return codeAndText(1028, code, text);
}

GC_ERROR LXGenTLEventError::DecodeDataInfo(const uint8_t* data, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                           void* buffer, size_t* size) const {
    switch (cmd) {
        case EVENT_DATA_ID: return LXInfo::Int32(readInt32(data), type, buffer, size);
        case EVENT_DATA_VALUE: return LXInfo::Text(boundedText(data + 4, 1024), type, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

// Delivers two pointers, the buffer handle first and the user pointer behind it. The buffer's
// queued flag is cleared last, and also when the caller passes no memory.
void LXGenTLEventNewBuffer::CopyData(LXGenTLEventRecord& record, void* buffer, size_t* size) {
    LXGenTLBuffer* delivered = record.buffer;
    if (buffer != nullptr) {
        void* handle = delivered;
        void* user = delivered->UserPointer();
        std::memcpy(buffer, &handle, sizeof handle);
        std::memcpy(static_cast<uint8_t*>(buffer) + sizeof handle, &user, sizeof user);
        *size = sizeof handle + sizeof user;
    }
    delivered->SetQueued(false);
}

// A flushed buffer is never delivered, so its queued flag has to be cleared here instead of in
// CopyData.
void LXGenTLEventNewBuffer::ReleaseData(LXGenTLEventRecord& record) {
    if (record.buffer != nullptr) record.buffer->SetQueued(false);
}

// Reads back the two pointers in the order CopyData wrote them; the ID and NUMID queries both
// answer with the handle.
GC_ERROR LXGenTLEventNewBuffer::DecodeDataInfo(const uint8_t* data, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                               void* buffer, size_t* size) const {
    void* handle;
    void* user;
    std::memcpy(&handle, data, sizeof handle);
    std::memcpy(&user, data + sizeof handle, sizeof user);
    switch (cmd) {
        case EVENT_DATA_ID: return LXInfo::Ptr(handle, type, buffer, size);
        case EVENT_DATA_VALUE: return LXInfo::Ptr(user, type, buffer, size);
        case EVENT_DATA_NUMID: return LXInfo::Ptr(handle, type, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGenTLEventRemoteDevice::DecodeDataInfo(const uint8_t* data, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                                  void* buffer, size_t* size) const {
    switch (cmd) {
        // The identifier is given as at least eight hex digits, so 0x9001 becomes "00009001".
        case EVENT_DATA_ID: return LXInfo::Text(LXFormat("%08x", readUInt32(data)), type, buffer, size);
        // The data starts after the 4-byte identifier and 2 further bytes; 6 + 540 gives the
        // 546-byte record.
        case EVENT_DATA_VALUE: return LXInfo::Block(data + 6, 540, type, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGenTLEventModule::DecodeDataInfo(const uint8_t* data, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                            void* buffer, size_t* size) const {
    if (cmd != EVENT_DATA_ID) return GC_ERR_NOT_IMPLEMENTED;
    uint64_t id;
    std::memcpy(&id, data, sizeof id);
    // The text shows the low 32 bits of the identifier, so 0x2A reads "0000002a".
    return LXInfo::Text(LXFormat("%08x", static_cast<uint32_t>(id)), type, buffer, size);
}

std::vector<uint8_t> LXGenTLEventDeviceConnection::MakeRecord(int32_t status, const char* deviceId) {
    return codeAndText(260, status, deviceId);
}

GC_ERROR LXGenTLEventDeviceConnection::DecodeDataInfo(const uint8_t* data, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                                      void* buffer, size_t* size) const {
    switch (cmd) {
        case EVENT_DATA_ID: return LXInfo::Int32(readInt32(data), type, buffer, size);
        case EVENT_DATA_VALUE: return LXInfo::Text(boundedText(data + 4, 256), type, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGenTLEventDSAcquisition::DecodeDataInfo(const uint8_t* data, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                                   void* buffer, size_t* size) const {
    switch (cmd) {
        case EVENT_DATA_ID: return LXInfo::Int32(readInt32(data), type, buffer, size);
        // The block follows the 4-byte code; 4 + 28 fills the 32-byte record.
        case EVENT_DATA_VALUE: return LXInfo::Block(data + 4, 28, type, buffer, size);
        default: return GC_ERR_NOT_IMPLEMENTED;
    }
}
