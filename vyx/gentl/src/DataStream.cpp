/*
 * Wraps a producer's data stream, its buffers and its events. A DataStream binds its entry points
 * from the parent device's library, then announces, queues and revokes buffers and registers
 * events on its handle. Buffers and events hold a shared pointer to their parent, so the parent
 * object outlives them, though it may be closed earlier. Handle getters check for that and throw
 * ClosedException. Calls that create or read something turn error codes into exceptions, while
 * queueing, flushing, starting and stopping hand the producer's status back to the caller.
 */
#include "vyx/gentl/DataStream.h"

#include "InfoQuery.h"
#include "vyx/gentl/GenTLException.h"
#include "vyx/gentl/Modules.h"
#include "vyx/gentl/Utils.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace GenTLCpp {

// ---------------------------------------------------------------- data stream

DataStream::DataStream(std::shared_ptr<Device> device, GenTL::DS_HANDLE handle)
    : BaseModuleReflected(handle), m_parent(std::move(device)), m_handle(handle) {
    traceMessage("DataStream()");
    // Reads the library from m_parent because the device argument has already been moved from.
    void* library = m_parent->getLibraryHandle();
    m_functions = DataStreamFunctions::bind(library);
    m_eventFunctions = EventFunctions::bind(library);
}

// release() is called here, while the object is still a DataStream, so that it reaches this
// class's close(). Exceptions are swallowed because one leaving a destructor would end the
// process.
DataStream::~DataStream() {
    traceMessage("~DataStream()");
    try {
        release();
    } catch (...) {}
}

// Repeated calls, and calls after the device has closed, return success without touching the
// producer.
GenTL::GC_ERROR DataStream::close() {
    if (isClosed()) return GenTL::GC_ERR_SUCCESS;
    traceMessage("DSClose()");
    GenTL::GC_ERROR status = callBound(m_functions->DSClose, getHandle());
    // Set after the call because getHandle() throws once the stream counts as closed. It is set
    // whatever status DSClose returned, so a failed close is not tried again.
    m_closed = 1;
    return status;
}

bool DataStream::isClosed() const { return m_closed != 0 || m_parent->isClosed(); }

bool DataStream::isOpen() const { return m_closed == 0 && m_parent->isOpen(); }

// Has two ways of saying no: a closed device throws, while a stream closed by itself gives false.
// getHandle() turns the second into an exception too.
bool DataStream::checkOpen() const {
    if (!m_parent->checkOpen()) throw ClosedException("Device is closed, cannot access DataStream");
    return m_closed == 0;
}

void* DataStream::getLibraryHandle() const { return m_parent->getLibraryHandle(); }

GenTL::DS_HANDLE DataStream::getHandle() const {
    if (!checkOpen()) throw ClosedException("Data stream is closed, cannot return handle");
    return m_handle;
}

std::string DataStream::getInfoString(GenTL::STREAM_INFO_CMD command) {
    // Fetching the handle first makes a closed stream throw before any buffer is set up for the
    // query.
    GenTL::DS_HANDLE handle = getHandle();
    return detail::queryText([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->DSGetInfo, handle, command, type, buffer, size);
    });
}

template <class T>
T DataStream::queryValue(GenTL::STREAM_INFO_CMD command) {
    GenTL::DS_HANDLE handle = getHandle();
    return detail::queryValue<T>([&](GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
        return callBound(m_functions->DSGetInfo, handle, command, type, buffer, size);
    });
}

uint64_t DataStream::getBufferInfoValue(GenTL::BUFFER_HANDLE buffer, GenTL::BUFFER_INFO_CMD command) {
    GenTL::DS_HANDLE handle = getHandle();
    return detail::queryValue<uint64_t>([&](GenTL::INFO_DATATYPE* type, void* value, size_t* size) {
        return callBound(m_functions->DSGetBufferInfo, handle, buffer, command, type, value, size);
    });
}

uint64_t DataStream::getPayloadSize() { return queryValue<uint64_t>(GenTL::STREAM_INFO_PAYLOAD_SIZE); }

// The producer answers with a one-byte bool8_t, so the query uses that type to offer the right
// size, and the comparison turns it into a bool.
bool DataStream::definesPayloadSize() {
    return queryValue<GenTL::bool8_t>(GenTL::STREAM_INFO_DEFINES_PAYLOADSIZE) != 0;
}

// The producer counts in unsigned 64 bits; a count above 9223372036854775807 raises
// std::runtime_error instead of turning negative.
int64_t DataStream::getNumDelivered() { return toInt64Checked(queryValue<uint64_t>(GenTL::STREAM_INFO_NUM_DELIVERED)); }

int64_t DataStream::getNumUnderrun() { return toInt64Checked(queryValue<uint64_t>(GenTL::STREAM_INFO_NUM_UNDERRUN)); }

std::shared_ptr<Buffer> DataStream::allocAndAnnounceBuffer(size_t size, void* userPointer) {
    // Taken before the producer allocates anything: it throws if no shared_ptr owns this stream,
    // and at this point there is no buffer to give back.
    auto self = shared_from_this();
    GenTL::BUFFER_HANDLE buffer = nullptr;
    checkGenTLError(callBound(m_functions->DSAllocAndAnnounceBuffer, getHandle(), size, userPointer, &buffer));
    return std::make_shared<Buffer>(self, buffer, userPointer);
}

// Returns the user pointer that the producer hands back for the buffer, and drops the base
// address. The Buffer object itself is not marked, so callers must stop using it after this.
void* DataStream::revokeBuffer(const std::shared_ptr<Buffer>& buffer) {
    void* base = nullptr;
    void* user = nullptr;
    checkGenTLError(callBound(m_functions->DSRevokeBuffer, getHandle(), buffer->getHandle(), &base, &user));
    return user;
}

// Clearing comes before queueing, since a queued buffer belongs to the producer, which may fill it
// at any time. The producer's queueing status is returned, but the base and size queries made for
// clearing throw on error.
GenTL::GC_ERROR DataStream::queueBuffer(const std::shared_ptr<Buffer>& buffer, bool clear) {
    GenTL::DS_HANDLE handle = getHandle();
    if (clear) {
        uint64_t base = buffer->getBase();
        uint64_t size = buffer->getSize();
        // A base of zero means there is no address to write to, so clearing is skipped and the
        // buffer is still queued.
        if (base != 0) {
            std::printf("clearing buffer\n");
            std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(base)), 0, static_cast<size_t>(size));
        }
    }
    return callBound(m_functions->DSQueueBuffer, handle, buffer->getHandle());
}

GenTL::GC_ERROR DataStream::flushQueue(GenTL::ACQ_QUEUE_TYPE operation) {
    return callBound(m_functions->DSFlushQueue, getHandle(), operation);
}

GenTL::GC_ERROR DataStream::startAcquisition(GenTL::ACQ_START_FLAGS flags, uint64_t count) {
    return callBound(m_functions->DSStartAcquisition, getHandle(), flags, count);
}

GenTL::GC_ERROR DataStream::stopAcquisition(GenTL::ACQ_STOP_FLAGS flags) {
    return callBound(m_functions->DSStopAcquisition, getHandle(), flags);
}

// The stream's handle is passed on to the Event because unregistering names the module and the
// event type, not the event handle.
std::shared_ptr<Event> DataStream::registerEvent(GenTL::EVENT_TYPE eventType) {
    auto self = shared_from_this();
    GenTL::DS_HANDLE handle = getHandle();
    GenTL::EVENT_HANDLE event = nullptr;
    checkGenTLError(callBound(m_eventFunctions->GCRegisterEvent, handle, eventType, &event));
    return std::make_shared<Event>(self, eventType, event, handle, getLibraryHandle());
}

// Repeats the steps of registerEvent() with the type fixed, because the result has to be a
// NewBufferEvent.
std::shared_ptr<NewBufferEvent> DataStream::registerNewBufferEvent() {
    auto self = shared_from_this();
    GenTL::DS_HANDLE handle = getHandle();
    GenTL::EVENT_HANDLE event = nullptr;
    checkGenTLError(callBound(m_eventFunctions->GCRegisterEvent, handle, GenTL::EVENT_NEW_BUFFER, &event));
    return std::make_shared<NewBufferEvent>(self, event, handle, getLibraryHandle());
}

// ---------------------------------------------------------------- buffer

Buffer::Buffer(std::shared_ptr<DataStream> stream, GenTL::BUFFER_HANDLE handle, void* userPointer)
    : BaseModuleReflected(handle), m_parent(std::move(stream)), m_handle(handle), m_userPointer(userPointer) {
    traceMessage("Buffer()");
}

Buffer::~Buffer() { traceMessage("~Buffer()"); }

void* Buffer::getLibraryHandle() const { return m_parent->getLibraryHandle(); }

// A buffer has no closed state of its own: its handle is given out for as long as the stream is
// open. A closed device also ends in ClosedException, thrown inside checkOpen().
GenTL::BUFFER_HANDLE Buffer::getHandle() const {
    if (!m_parent->checkOpen()) throw ClosedException("Data stream is closed, cannot return handle");
    return m_handle;
}

uint64_t Buffer::getInfoValue(GenTL::BUFFER_INFO_CMD command) {
    return m_parent->getBufferInfoValue(getHandle(), command);
}

// ---------------------------------------------------------------- events

Event::Event(std::shared_ptr<BaseModule> parent, GenTL::EVENT_TYPE eventType, GenTL::EVENT_HANDLE eventHandle,
             void* parentHandle, void* libraryHandle)
    : BaseModuleReflected(eventHandle),
      m_parent(std::move(parent)),
      m_eventType(eventType),
      m_functions(EventFunctions::bind(libraryHandle)),
      m_eventHandle(eventHandle),
      m_parentHandle(parentHandle) {
    traceMessage("Event()");
}

// Unregisters on destruction if that has not been done; a failure is swallowed so that no
// exception leaves the destructor.
Event::~Event() {
    traceMessage("~Event()");
    try {
        unregister();
    } catch (...) {}
}

bool Event::checkOpen() const { return m_parent->checkOpen(); }

void* Event::getLibraryHandle() const { return m_parent->getLibraryHandle(); }

// The open check sits here and not in readData(), which waitForNewBuffer() calls directly.
void Event::getData(void* buffer, size_t* size, uint64_t timeoutMs) {
    if (!checkOpen()) throw ClosedException("Module is closed, cannot get data");
    readData(buffer, size, timeoutMs);
}

// On entry size holds the room in buffer, and on return the number of bytes the producer
// delivered. Blocks for up to timeoutMs; a timeout arrives as TimeoutException through
// checkGenTLError().
void Event::readData(void* buffer, size_t* size, uint64_t timeoutMs) {
    checkGenTLError(callBound(m_functions->EventGetData, m_eventHandle, buffer, size, timeoutMs));
}

uint64_t Event::getDataNumericId(const void* data, size_t size) {
    return detail::queryValue<uint64_t>([&](GenTL::INFO_DATATYPE* type, void* value, size_t* n) {
        return callBound(m_functions->EventGetDataInfo, m_eventHandle, data, size, GenTL::EVENT_DATA_NUMID, type, value,
                         n);
    });
}

// Asks twice: a null buffer first gets the size of the text, then a buffer of that size gets the
// text itself.
std::string Event::getDataInfoString(const void* data, size_t size, GenTL::EVENT_DATA_INFO_CMD command) {
    GenTL::INFO_DATATYPE type = 0;
    size_t textSize = 0;
    checkGenTLError(callBound(m_functions->EventGetDataInfo, m_eventHandle, data, size, command, &type,
                              static_cast<void*>(nullptr), &textSize));
    // The size is the producer's word; a wrapped-around size would leave the
    // buffer smaller than what the producer is told it may write.
    constexpr size_t kMaxEventText = 16u * 1024 * 1024;
    // The limit of 16777216 bytes also keeps the + 1 below from overflowing: a reported SIZE_MAX
    // would otherwise wrap to a buffer of 0 bytes.
    if (textSize > kMaxEventText)
        throw ResourceExhaustedException("Event data text of " + std::to_string(textSize) + " bytes exceeds the limit");
    // The extra zero byte ends text that the producer left unterminated. For a reported size of 5
    // the buffer has 6 bytes, and the producer is told of 5.
    std::vector<char> text(textSize + 1, '\0');
    checkGenTLError(callBound(m_functions->EventGetDataInfo, m_eventHandle, data, size, command, &type,
                              static_cast<void*>(text.data()), &textSize));
    // Cuts at the first zero, so a terminator counted in the reported size does not end up in the
    // string.
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

uint64_t Event::getMaxDataSize() {
    return detail::queryValue<uint64_t>([&](GenTL::INFO_DATATYPE* type, void* value, size_t* n) {
        return callBound(m_functions->EventGetInfo, m_eventHandle, GenTL::EVENT_SIZE_MAX, type, value, n);
    });
}

void Event::flush() { checkGenTLError(callBound(m_functions->EventFlush, m_eventHandle)); }

// Ends a wait in progress on this event: an EventGetData blocked in another thread returns with
// the abort code, which readData() raises as AbortException.
void Event::kill() { checkGenTLError(callBound(m_functions->EventKill, m_eventHandle)); }

// Does nothing once the parent is closed, because the saved parent handle is then no longer valid
// to pass on. The producer's status is ignored, and the flag makes later calls return at once.
void Event::unregister() {
    if (m_unregistered || m_parent->isClosed()) return;
    callBound(m_functions->GCUnregisterEvent, m_parentHandle, m_eventType);
    m_unregistered = 1;
}

NewBufferEvent::NewBufferEvent(std::shared_ptr<BaseModule> parent, GenTL::EVENT_HANDLE eventHandle, void* parentHandle,
                               void* libraryHandle)
    : Event(std::move(parent), GenTL::EVENT_NEW_BUFFER, eventHandle, parentHandle, libraryHandle) {
    traceMessage("NewBufferEvent()");
}

NewBufferEvent::~NewBufferEvent() { traceMessage("~NewBufferEvent()"); }

// Fills the caller's structure and returns a reference to that same object, so the result lives
// only as long as out does.
GenTL::EVENT_NEW_BUFFER_DATA& NewBufferEvent::waitForNewBuffer(GenTL::EVENT_NEW_BUFFER_DATA& out, uint64_t timeoutMs) {
    size_t size = sizeof out;
    readData(&out, &size, timeoutMs);
    return out;
}

}  // namespace GenTLCpp
