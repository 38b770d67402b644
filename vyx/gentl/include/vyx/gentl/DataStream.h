// Data stream, buffer and event modules: thin wrappers over the DS and Event
// functions of a producer.
#pragma once

#include "vyx/gentl/BaseModule.h"
#include "vyx/gentl/EntryPoints.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace GenTLCpp {

class Device;
class Buffer;
class NewBufferEvent;

class DataStream : public BaseModuleReflected<DataStream> {
public:
    DataStream(std::shared_ptr<Device> device, GenTL::DS_HANDLE handle);
    ~DataStream() override;

    // DSClose at most once; never for a stream whose device is closed.
    GenTL::GC_ERROR close() override;
    bool isClosed() const override;
    bool isOpen() const override;
    bool checkOpen() const override;
    int32_t getModuleKind() const override { return kDataStreamModule; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE eventType) override;
    void* getLibraryHandle() const override;

    GenTL::DS_HANDLE getHandle() const;
    std::string getInfoString(GenTL::STREAM_INFO_CMD command);
    uint64_t getBufferInfoValue(GenTL::BUFFER_HANDLE buffer, GenTL::BUFFER_INFO_CMD command);
    std::string getId() { return getInfoString(GenTL::STREAM_INFO_ID); }
    uint64_t getPayloadSize();
    bool definesPayloadSize();
    // Raise std::runtime_error for counters beyond the signed 64-bit range.
    int64_t getNumDelivered();
    int64_t getNumUnderrun();

    std::shared_ptr<Buffer> allocAndAnnounceBuffer(size_t size, void* userPointer);
    // The buffer's user pointer.
    void* revokeBuffer(const std::shared_ptr<Buffer>& buffer);
    // These four hand back the producer's status unchecked.
    GenTL::GC_ERROR queueBuffer(const std::shared_ptr<Buffer>& buffer, bool clear);
    GenTL::GC_ERROR flushQueue(GenTL::ACQ_QUEUE_TYPE operation);
    GenTL::GC_ERROR startAcquisition(GenTL::ACQ_START_FLAGS flags, uint64_t count);
    GenTL::GC_ERROR stopAcquisition(GenTL::ACQ_STOP_FLAGS flags);
    std::shared_ptr<NewBufferEvent> registerNewBufferEvent();
    const std::shared_ptr<Device>& getParent() const { return m_parent; }

private:
    template <class T>
    T queryValue(GenTL::STREAM_INFO_CMD command);

    std::shared_ptr<Device> m_parent;
    GenTL::DS_HANDLE m_handle;
    uint8_t m_closed = 0;
    std::unique_ptr<DataStreamFunctions> m_functions;
    std::unique_ptr<EventFunctions> m_eventFunctions;
};

class Buffer : public BaseModuleReflected<Buffer> {
public:
    Buffer(std::shared_ptr<DataStream> stream, GenTL::BUFFER_HANDLE handle, void* userPointer);
    ~Buffer() override;

    GenTL::GC_ERROR close() override { return GenTL::GC_ERR_SUCCESS; }
    bool isClosed() const override { return false; }
    bool isOpen() const override { return false; }
    bool checkOpen() const override { return m_handle != nullptr; }
    int32_t getModuleKind() const override { return kBufferModule; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE) override { return {}; }
    void* getLibraryHandle() const override;
    NodeMapPtr createOwnNodeMap() override { return {}; }

    // ClosedException "Data stream is closed, cannot return handle" when the
    // stream is closed.
    GenTL::BUFFER_HANDLE getHandle() const;
    // The producer's handle whether or not the stream is open, for bookkeeping.
    GenTL::BUFFER_HANDLE producerHandle() const noexcept { return m_handle; }
    uint64_t getInfoValue(GenTL::BUFFER_INFO_CMD command);
    uint64_t getBase() { return getInfoValue(GenTL::BUFFER_INFO_BASE); }
    uint64_t getSize() { return getInfoValue(GenTL::BUFFER_INFO_SIZE); }
    uint64_t getSizeFilled() { return getInfoValue(GenTL::BUFFER_INFO_SIZE_FILLED); }
    void* getUserData() const { return m_userPointer; }
    const std::shared_ptr<DataStream>& getParent() const { return m_parent; }

private:
    std::shared_ptr<DataStream> m_parent;
    GenTL::BUFFER_HANDLE m_handle;
    void* m_userPointer;
};

class Event : public BaseModuleReflected<Event> {
public:
    Event(std::shared_ptr<BaseModule> parent, GenTL::EVENT_TYPE eventType, GenTL::EVENT_HANDLE eventHandle,
          void* parentHandle, void* libraryHandle);
    ~Event() override;

    GenTL::GC_ERROR close() override { return GenTL::GC_ERR_SUCCESS; }
    bool isClosed() const override { return false; }
    bool isOpen() const override { return false; }
    bool checkOpen() const override;
    int32_t getModuleKind() const override { return kEventModule; }
    std::shared_ptr<Event> registerEvent(GenTL::EVENT_TYPE) override { return {}; }
    void* getLibraryHandle() const override;

    // EventGetData after the open check ("Module is closed, cannot get data").
    void getData(void* buffer, size_t* size, uint64_t timeoutMs);
    uint64_t getDataNumericId(const void* data, size_t size);
    std::string getDataInfoString(const void* data, size_t size, GenTL::EVENT_DATA_INFO_CMD command);
    uint64_t getMaxDataSize();
    void flush();
    // Ends a wait in EventGetData on another thread with the abort status.
    void kill();
    // GCUnregisterEvent once, and only while the parent is not closed.
    void unregister();

    GenTL::EVENT_TYPE getEventType() const { return m_eventType; }
    GenTL::EVENT_HANDLE getEventHandle() const { return m_eventHandle; }
    void* getUserData() const { return m_userData; }
    void setUserData(void* data) { m_userData = data; }
    const std::shared_ptr<BaseModule>& getParent() const { return m_parent; }

protected:
    // EventGetData without the open check.
    void readData(void* buffer, size_t* size, uint64_t timeoutMs);

private:
    std::shared_ptr<BaseModule> m_parent;
    GenTL::EVENT_TYPE m_eventType;
    std::unique_ptr<EventFunctions> m_functions;
    GenTL::EVENT_HANDLE m_eventHandle;
    void* m_parentHandle;
    uint8_t m_unregistered = 0;
    void* m_userData = nullptr;
};

class NewBufferEvent : public Event {
public:
    NewBufferEvent(std::shared_ptr<BaseModule> parent, GenTL::EVENT_HANDLE eventHandle, void* parentHandle,
                   void* libraryHandle);
    ~NewBufferEvent() override;
    // Waits for the next filled buffer; works also after the stream closed.
    GenTL::EVENT_NEW_BUFFER_DATA& waitForNewBuffer(GenTL::EVENT_NEW_BUFFER_DATA& out, uint64_t timeoutMs);
};

}  // namespace GenTLCpp
