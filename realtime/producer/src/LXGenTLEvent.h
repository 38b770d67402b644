// GenTL events: one object per registered event type and module; its address is the
// event handle. Producers of data push records, one consumer thread reads them.
#pragma once

#include <gentl/gentl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class LXGenTLBuffer;

// One queued record: a byte block of the event's fixed size, or a filled buffer.
struct LXGenTLEventRecord {
    std::vector<uint8_t> bytes;
    LXGenTLBuffer* buffer = nullptr;
};

// First-in-first-out queue of records with its own lock.
class LXGenTLEventQueue {
public:
    void Push(LXGenTLEventRecord record);
    // Takes the oldest record out when `pop` is set; false when the queue is empty.
    bool Front(LXGenTLEventRecord* record, bool pop);
    size_t Count() const;

private:
    friend class LXGenTLEvent;
    mutable std::mutex m_lock;
    std::deque<LXGenTLEventRecord> m_records;
};

class LXGenTLEvent {
public:
    virtual ~LXGenTLEvent();
    LXGenTLEvent(const LXGenTLEvent&) = delete;
    LXGenTLEvent& operator=(const LXGenTLEvent&) = delete;

    // Creates the event object of a GenTL event type; null for a type the producer has none for.
    static std::unique_ptr<LXGenTLEvent> Create(GenTL::EVENT_TYPE type);

    GenTL::EVENT_TYPE Type() const { return m_type; }
    size_t MaxDataSize() const { return m_maxDataSize; }
    size_t MaxInfoDataSize() const { return m_maxInfoDataSize; }

    // Appends a record and wakes a waiting reader. A byte block must have the event's
    // size (false otherwise, nothing queued); a buffer record must name a buffer.
    bool PushData(LXGenTLEventRecord record);
    bool PushBytes(std::vector<uint8_t> bytes);
    bool PushBuffer(LXGenTLBuffer* buffer);

    GenTL::GC_ERROR GetData(void* buffer, size_t* size, uint64_t timeoutMs);
    GenTL::GC_ERROR GetDataInfo(const void* data, size_t dataSize, GenTL::EVENT_DATA_INFO_CMD cmd,
                                GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) const;
    GenTL::GC_ERROR GetInfo(GenTL::EVENT_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) const;
    GenTL::GC_ERROR Flush();
    GenTL::GC_ERROR Kill();
    // From now on a GetData that finds no record returns `code` at once instead of
    // waiting (the source of the records is gone); GC_ERR_SUCCESS waits again.
    void Fail(GenTL::GC_ERROR code);

    size_t NumInQueue() const;

    // Users keep the object alive across a call made without the owner's lock; the
    // destructor wakes and waits for them. Acquire fails once destruction has begun.
    bool Acquire();
    void Release();

protected:
    LXGenTLEvent(GenTL::EVENT_TYPE type, size_t maxDataSize, size_t maxInfoDataSize);

    // Writes one record in the delivered form; a null buffer only drops the record.
    virtual void CopyData(LXGenTLEventRecord& record, void* buffer, size_t* size);
    virtual GenTL::GC_ERROR DecodeDataInfo(const uint8_t* data, GenTL::EVENT_DATA_INFO_CMD cmd,
                                           GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) const = 0;
    // Called for every record dropped by a flush.
    virtual void ReleaseData(LXGenTLEventRecord& record);

private:
    const GenTL::EVENT_TYPE m_type;
    const size_t m_maxDataSize;
    const size_t m_maxInfoDataSize;

    LXGenTLEventQueue m_queue;  // its lock also guards the signals below
    std::condition_variable m_wake;
    bool m_kill = false;                               // auto-reset: consumed by one GetData
    bool m_closing = false;                            // set by the destructor, never cleared
    GenTL::GC_ERROR m_failed = GenTL::GC_ERR_SUCCESS;  // sticky, see Fail
    int m_users = 0;
};

// Keeps an event alive while it is used outside its owner's lock.
class LXGenTLEventRef {
public:
    LXGenTLEventRef() = default;
    explicit LXGenTLEventRef(LXGenTLEvent* event) : m_event(event != nullptr && event->Acquire() ? event : nullptr) {}
    ~LXGenTLEventRef() { reset(); }
    LXGenTLEventRef(LXGenTLEventRef&& other) noexcept : m_event(other.m_event) { other.m_event = nullptr; }
    LXGenTLEventRef& operator=(LXGenTLEventRef&& other) noexcept {
        if (this != &other) {
            reset();
            m_event = other.m_event;
            other.m_event = nullptr;
        }
        return *this;
    }
    LXGenTLEventRef(const LXGenTLEventRef&) = delete;
    LXGenTLEventRef& operator=(const LXGenTLEventRef&) = delete;

    explicit operator bool() const { return m_event != nullptr; }
    LXGenTLEvent* get() const { return m_event; }
    LXGenTLEvent* operator->() const { return m_event; }
    void reset() {
        if (m_event != nullptr) m_event->Release();
        m_event = nullptr;
    }

private:
    LXGenTLEvent* m_event = nullptr;
};

// EVENT_ERROR: int32 code, then 1024 bytes of zero-terminated text.
class LXGenTLEventError : public LXGenTLEvent {
public:
    LXGenTLEventError() : LXGenTLEvent(GenTL::EVENT_ERROR, 1028, 1024) {}
    static std::vector<uint8_t> MakeRecord(int32_t code, const char* text);

protected:
    GenTL::GC_ERROR DecodeDataInfo(const uint8_t* data, GenTL::EVENT_DATA_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                   void* buffer, size_t* size) const override;
};

// EVENT_NEW_BUFFER: the queued record is the buffer; delivered as handle and user pointer.
class LXGenTLEventNewBuffer : public LXGenTLEvent {
public:
    LXGenTLEventNewBuffer() : LXGenTLEvent(GenTL::EVENT_NEW_BUFFER, 16, 8) {}

protected:
    void CopyData(LXGenTLEventRecord& record, void* buffer, size_t* size) override;
    GenTL::GC_ERROR DecodeDataInfo(const uint8_t* data, GenTL::EVENT_DATA_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                   void* buffer, size_t* size) const override;
    void ReleaseData(LXGenTLEventRecord& record) override;
};

// EVENT_REMOTE_DEVICE: u32 event identifier, 2 further bytes, 540 bytes of event data.
class LXGenTLEventRemoteDevice : public LXGenTLEvent {
public:
    LXGenTLEventRemoteDevice() : LXGenTLEvent(GenTL::EVENT_REMOTE_DEVICE, 546, 540) {}

protected:
    GenTL::GC_ERROR DecodeDataInfo(const uint8_t* data, GenTL::EVENT_DATA_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                   void* buffer, size_t* size) const override;
};

// EVENT_MODULE: 64-bit event identifier, 1024 bytes of data.
class LXGenTLEventModule : public LXGenTLEvent {
public:
    LXGenTLEventModule() : LXGenTLEvent(GenTL::EVENT_MODULE, 1032, 1024) {}

protected:
    GenTL::GC_ERROR DecodeDataInfo(const uint8_t* data, GenTL::EVENT_DATA_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                   void* buffer, size_t* size) const override;
};

// Device connection (4000): int32 access status, 256 bytes of zero-terminated device ID.
class LXGenTLEventDeviceConnection : public LXGenTLEvent {
public:
    static constexpr GenTL::EVENT_TYPE kType = 4000;
    LXGenTLEventDeviceConnection() : LXGenTLEvent(kType, 260, 256) {}
    static std::vector<uint8_t> MakeRecord(int32_t status, const char* deviceId);

protected:
    GenTL::GC_ERROR DecodeDataInfo(const uint8_t* data, GenTL::EVENT_DATA_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                   void* buffer, size_t* size) const override;
};

// Data-stream acquisition (5000): int32 code, 28 bytes of data.
class LXGenTLEventDSAcquisition : public LXGenTLEvent {
public:
    static constexpr GenTL::EVENT_TYPE kType = 5000;
    LXGenTLEventDSAcquisition() : LXGenTLEvent(kType, 32, 28) {}

protected:
    GenTL::GC_ERROR DecodeDataInfo(const uint8_t* data, GenTL::EVENT_DATA_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                   void* buffer, size_t* size) const override;
};
