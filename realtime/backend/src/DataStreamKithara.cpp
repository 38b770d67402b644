/*
 * Runs the image stream of a camera: event threads, frames over kit buffers, and the stream
 * itself. The kernel side puts image records into a pipe and sets an event; a handler thread
 * empties the pipe, wraps each good record in a frame, queues it and fires an event for it. A
 * frame holds a lease on its kit buffer, which returns to the kit when the last holder lets go.
 * Two more threads report counters and stream errors through one shared module record. The state
 * runs 0 closed, 1 open, 2 acquiring, and all kit handles live in the camera's shared block.
 */
#include "vyx/vyxPixelFormat.h"
#include "backend/DataStreamKithara.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "backend/FeatureManagerKithara.h"
#include "backend/KitharaErrors.h"

namespace VYX {

// ---- event handler thread ----

struct KitharaEventHandler::State {
    // The request to go on, cleared by the destructor; running below is the answer, cleared by the
    // thread once it has left its loop.
    std::atomic<bool> run{true};
    KSHandle event;
    std::uint32_t waitFlags;
    KSHandle sharedMemHandle;
    Callback callback;
    Callback errorCallback;
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::condition_variable cv;
    // Lets the destructor notice that it runs on the handler thread itself, where waiting for the
    // end would never return.
    std::atomic<std::thread::id> thread{};
};

namespace {

KSError handlerRoutine(void* arg) {
    // The thread holds its own reference: the handler may go away while the
    // error callback runs here.
    std::unique_ptr<std::shared_ptr<KitharaEventHandler::State>> holder(
        static_cast<std::shared_ptr<KitharaEventHandler::State>*>(arg));
    auto& s = **holder;
    s.thread = std::this_thread::get_id();
    // Applies to the calling thread, so it has to happen here and not in the constructor.
    KS_setThreadPrio(31);
    while (s.run) {
        const KSError r = KS_waitForEvent(s.event, s.waitFlags, 0);
        if (r == KS_OK) {
            // The destructor sets the event just to wake this thread; that wake-up must not reach
            // the callback.
            if (!s.run) break;
            try {
                s.callback();
            } catch (...) {
                // No exception may leave the thread routine. The error callback can be empty, and
                // it is skipped when the handler is already being destroyed.
                if (s.errorCallback && s.run) s.errorCallback();
                break;
            }
        } else if ((r & 0x3FFF0000u) == KSERROR_ABORTED || (r & 0x3FFF0000u) == KSERROR_INVALID_HANDLE) {
            // The event was closed under us: waiting again would fail at once, for ever.
            break;
        } else {
            // Other failures may pass; the pause keeps a repeated one from taking a whole
            // processor.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Declared after holder, so the mutex is unlocked before the last reference to the state can
    // go and delete it.
    std::lock_guard lock(s.mutex);
    s.running = false;
    s.cv.notify_all();
    return KS_OK;
}

}  // namespace

KitharaEventHandler::KitharaEventHandler(KSHandle event, std::uint32_t waitFlags, KSHandle sharedMemHandle,
                                         Callback callback, Callback errorCallback)
    : m_state(std::make_shared<State>()) {
    m_state->event = event;
    m_state->waitFlags = waitFlags;
    m_state->sharedMemHandle = sharedMemHandle;
    m_state->callback = std::move(callback);
    m_state->errorCallback = std::move(errorCallback);
    // Set before the thread exists: if the thread set it itself, a destructor running earlier
    // would see false and return while the callback could still start.
    m_state->running = true;
    // A reference on the heap for the thread, which takes it over and frees it. When no thread was
    // created nobody else will, hence the delete below.
    auto* arg = new std::shared_ptr<State>(m_state);
    const KSError r = KS_createThread(&handlerRoutine, arg, nullptr);
    if (r != KS_OK) {
        delete arg;
        m_state->running = false;
        throw std::runtime_error("Failed to start event handler thread! Error code (KSError): " + std::to_string(r));
    }
}

// Blocks until the thread has left its loop, with no upper limit, so that callbacks holding a
// pointer to the owner cannot run after it is gone. The owner must not hold a lock that the
// callback needs.
KitharaEventHandler::~KitharaEventHandler() {
    auto& s = *m_state;
    s.run = false;
    if (s.thread.load() == std::this_thread::get_id()) return;  // from its own error callback: it ends by itself
    std::unique_lock lock(s.mutex);
    while (s.running) {
        // Set anew after each second without an answer, in case one wake-up was taken elsewhere.
        // wait_for gives up the mutex meanwhile, which the thread needs to clear running.
        KS_setEvent(s.event);
        s.cv.wait_for(lock, std::chrono::seconds(1), [&] { return !s.running; });
    }
}

bool KitharaEventHandler::isRunning() const { return m_state->running; }

// ---- frames ----

std::uint32_t kitharaBitsPerPixel(std::uint32_t pixelFormat) { return VYX::pfncBitsPerPixel(pixelFormat); }

std::uint32_t kitharaChannels(std::uint32_t pixelFormat) { return VYX::pfncChannelCount(pixelFormat); }

// Held by shared pointer from a frame and its clones, so the destructor gives the buffer back
// exactly once. A record with address 0 has no buffer to return.
struct KitharaFrame::ImageLease {
    explicit ImageLease(const KSCameraImage& r) : record(r) {}
    ~ImageLease() {
        // A stream that is already gone answers with an error; nothing is left to free then.
        if (record.pData != 0) KS_releaseCameraImage(record.hStream, reinterpret_cast<void*>(record.pData), 0);
    }
    KSCameraImage record;
};

// Without ownership there is no lease: such a frame never returns the buffer, and that stays the
// duty of whoever does own it.
KitharaFrame::KitharaFrame(const KSCameraImage& record, bool ownsImage)
    : KitharaFrame(record, ownsImage ? std::make_shared<ImageLease>(record) : nullptr) {}

KitharaFrame::KitharaFrame(const KSCameraImage& record, std::shared_ptr<ImageLease> lease)
    : m_record(record), m_lease(std::move(lease)) {
    m_info.frameId = record.blockId;
    m_info.imageAddress = record.pData;
    m_info.timestamp = record.timestamp;
    m_info.imageInfo.width = record.width;
    m_info.imageInfo.height = record.height;
    // Bytes per line, computed in 64 bits so that the product cannot overflow, and rounded down:
    // 12 bits at width 1000 give 1500, while 10 bits at width 5 give 50 / 8 = 6.
    m_info.imageInfo.lineSize = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(kitharaBitsPerPixel(record.pixelFormat)) * record.width / 8);
    m_info.imageInfo.channels = kitharaChannels(record.pixelFormat);
    m_info.imageInfo.pixelFormat = record.pixelFormat;
}

KitharaFrame::~KitharaFrame() = default;

// The lock keeps releaseImage() on another thread from swapping the lease while it is copied. A
// clone made after the release has no lease, though its record still names the old address. The
// caller owns the result.
Frame* KitharaFrame::clone() const {
    std::lock_guard<std::mutex> lock(m_leaseMutex);
    return new KitharaFrame(m_record, m_lease);
}

void KitharaFrame::releaseImage() {
    // Outlives the inner lock, so the kit call in the lease's destructor runs without the mutex. A
    // second call swaps out an empty pointer and does nothing.
    std::shared_ptr<ImageLease> last;
    {
        std::lock_guard<std::mutex> lock(m_leaseMutex);
        last.swap(m_lease);
    }
}

// ---- stream ----

namespace {

vyxDataStreamInfo kitStreamInfo() {
    vyxDataStreamInfo info{};
    std::strcpy(info.streamId, "DS0");
    std::strcpy(info.streamName, "DS0");
    info.streamIndex = 0;
    return info;
}

const char* const kMapCall = "KS_getSharedMemEx(m_sharedMemHandle, (void**)&sd, 0)";
const char* const kInitStream =
    "KS_execKernelFunctionEx(sd->hKernel, \"_initFunctionDataStream\", m_sharedMemHandle, NULL, KSF_NO_CONTEXT | "
    "KSF_KERNEL_EXEC)";
const char* const kExitStream =
    "KS_execKernelFunctionEx(sd->hKernel, \"_exitFunctionDataStream\", m_sharedMemHandle, NULL, KSF_NO_CONTEXT | "
    "KSF_KERNEL_EXEC)";
const char* const kCreatePipe =
    "KS_createPipe(&sd->hOutputImagePipe, nullptr, sizeof(KSCameraImage), (int)m_buffers.size(), "
    "KS_INVALID_HANDLE, KSF_NO_FLAGS)";

}  // namespace

// The factory is installed before the base class builds its module. The block belongs to the
// camera, which has to be open at this point. Of m_buffers only the length counts here: it sets
// the number of kit buffers and the pipe's capacity.
DataStreamKithara::DataStreamKithara(KSHandle cameraBlock, std::uint32_t bufferCount, std::uint64_t bufferSizeArgument)
    : DataStreamBase((installKitharaFeatureManager(), kitStreamInfo()), 0),
      m_sharedMemHandle(cameraBlock),
      m_buffers(bufferCount, KSCameraImage{}),
      m_streamParameter(bufferSizeArgument) {}

// The callbacks capture this object, so their threads have to end while its members still exist.
// The kit stream is not closed here; close() does that.
DataStreamKithara::~DataStreamKithara() { stopHandlers(); }

SharedData* DataStreamKithara::mapBlock() {
    SharedData* sd = nullptr;
    const KSError r = KS_getSharedMemEx(m_sharedMemHandle, reinterpret_cast<void**>(&sd), 0);
    if (r != KS_OK) {
        printKitharaError(r, kMapCall, runningCommandMessage("", kMapCall));
        return nullptr;
    }
    return sd;
}

// Gives 0 without a console report when there is no block or no open stream. It waits while open()
// or close() is changing the handle.
vyxHandle DataStreamKithara::nativeHandle() {
    SharedData* sd = nullptr;
    if (m_sharedMemHandle == 0 || KS_getSharedMemEx(m_sharedMemHandle, reinterpret_cast<void**>(&sd), 0) != KS_OK)
        return 0;
    std::lock_guard<std::mutex> lock(m_handleMutex);
    return sd->hStream;
}

KSError DataStreamKithara::lendImageMemory(void* memory, std::uint64_t size, std::uint64_t tag) {
    const KSHandle stream = static_cast<KSHandle>(nativeHandle());
    if (stream == KS_INVALID_HANDLE) return KSERROR_NOT_OPEN;
    return KSX_lendCameraBuffer(stream, memory, size, tag, 0);
}

KSError DataStreamKithara::withdrawImageMemory(std::uint64_t tag, bool onlyIfFree) {
    // A closed kit stream writes nowhere: nothing is lent any more.
    const KSHandle stream = static_cast<KSHandle>(nativeHandle());
    if (stream == KS_INVALID_HANDLE) return KS_OK;
    const KSError r = KSX_withdrawCameraBuffer(stream, tag, onlyIfFree ? KSX_WITHDRAW_IF_FREE : 0);
    // close() on another thread may have ended the stream after the handle was read; that is as
    // good as withdrawn.
    return r == KSERROR_INVALID_HANDLE ? KS_OK : r;
}

void DataStreamKithara::open() {
    if (m_state == 1) return;
    SharedData* sd = mapBlock();
    if (!sd) throw InvalidStateException("Shared memory is not available!");
    // Count and size have to be in the block before the kernel function runs, since the block's
    // handle is all it is given.
    sd->bufferCount = static_cast<std::uint32_t>(m_buffers.size());
    sd->bufferSize = static_cast<std::uint32_t>(m_streamParameter);
    KSError init;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        init = KS_execKernelFunctionEx(sd->hKernel, "_initFunctionDataStream", m_sharedMemHandle, KS_INVALID_HANDLE,
                                       KSF_NO_CONTEXT | KSF_KERNEL_EXEC);
    }
    checkKithara(init, kInitStream,
                 std::string("Unable to initalize the kernel DLL!: Error running command ") + kInitStream);
    // Room for one record per buffer.
    checkKithara(KS_createPipe(&sd->hOutputImagePipe, nullptr, sizeof(KSCameraImage),
                               static_cast<std::uint32_t>(m_buffers.size()), KS_INVALID_HANDLE, KSF_NO_FLAGS),
                 kCreatePipe, runningCommandMessage("", kCreatePipe));
    m_openedBufferCount = static_cast<std::uint32_t>(m_buffers.size());
    m_state = 1;
}

void DataStreamKithara::close() {
    // Closing a closed stream does nothing; a running one is stopped first so that the handler
    // threads no longer use the stream.
    if (m_state == 0) return;
    if (m_state == 2) DataStreamBase::stop();
    SharedData* sd = mapBlock();
    if (!sd) throw InvalidStateException("Shared memory is not available!");
    KSError r;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        r = KS_execKernelFunctionEx(sd->hKernel, "_exitFunctionDataStream", m_sharedMemHandle, KS_INVALID_HANDLE,
                                    KSF_NO_CONTEXT | KSF_KERNEL_EXEC);
        // Cleared under the same lock as the exit call, so nativeHandle() cannot return the handle
        // of a stream that has ended. A failing exit call is printed, and the stream still counts
        // as closed.
        sd->hStream = 0;
    }
    printKitharaError(r, kExitStream, runningCommandMessage("", kExitStream));
    m_state = 0;
}

// Ignored during acquisition. On a closed stream the value is just kept for the next open().
void DataStreamKithara::setStreamParameter(std::uint64_t value) {
    if (m_state == 2) return;
    if (m_state == 1) {
        // The producer announces every buffer with the same size: reopening the kit stream
        // for an unchanged value would only set up its receiver again, once per buffer.
        if (value == m_streamParameter) return;
        close();
        // Has to come between the two calls, because open() copies the value into the block.
        m_streamParameter = value;
        open();
        return;
    }
    m_streamParameter = value;
}

vyxAcquistionStatistics DataStreamKithara::getStatistics() {
    // An unmappable block reports all zero.
    vyxAcquistionStatistics st{};
    SharedData* sd = mapBlock();
    if (!sd) return st;
    const SharedCounters c = sharedCountersRead(sd);
    st.numUnderrun = c.droppedImages;
    st.frameLoss = c.streamErrors;
    st.numDelivered = c.deliveredFrames;
    st.packetsReceived = c.receivedPackets;
    st.packetLoss = c.lostPackets;
    // The kit's own packet counts of the stream: packets taken in, and those lost on the
    // way (resent ones among them).
    KSXStreamPackets packets{};
    // The counters from the block stand unless the stream is open and the kit answers.
    if (sd->hStream != 0 && KSX_getStreamPackets(sd->hStream, &packets) == KS_OK) {
        st.packetsReceived = packets.received;
        st.packetLoss = packets.lost;
    }
    return st;
}

// Each old handler is reset before its successor is made; otherwise two threads would wait on one
// event for a moment. An exception in the image callback closes the stream, whereas in the other
// two it ends just that thread. The state becomes 2 only after all three threads were created.
void DataStreamKithara::onStartAcquisition() {
    SharedData* sd = mapBlock();
    if (!sd) throw InvalidStateException("Shared memory not available!");
    sd->acquisitionStopped = 0;
    m_imageHandler.reset();
    m_imageHandler = std::make_unique<KitharaEventHandler>(
        sd->hImageEvent, 0, m_sharedMemHandle, [this] { onImageEvent(); }, [this] { close(); });
    m_countersHandler.reset();
    m_countersHandler = std::make_unique<KitharaEventHandler>(
        sd->hErrorEvent, 0, m_sharedMemHandle, [this] { onStreamCounters(); }, nullptr);
    m_errorHandler.reset();
    m_errorHandler = std::make_unique<KitharaEventHandler>(
        sd->hStreamRecordEvent, 0, m_sharedMemHandle, [this] { onStreamError(); }, nullptr);
    m_state = 2;
}

// Each reset waits for its thread, and two of the callbacks take m_moduleEventMutex, so never call
// this with that mutex held.
void DataStreamKithara::stopHandlers() {
    m_errorHandler.reset();
    m_countersHandler.reset();
    m_imageHandler.reset();
}

void DataStreamKithara::onStopAcquisition() {
    if (m_state != 2) throw InvalidStateException("Acqisition is not running, cannot stop!");
    SharedData* sd = mapBlock();
    if (!sd) throw InvalidStateException("Shared memory is not available!");
    sd->acquisitionStopped = 1;
    stopHandlers();
    if (SharedData* again = mapBlock()) {
        // With the image thread gone, nobody else takes the records left in the pipe. Wrapping
        // each in a frame and releasing it returns the buffers, which would otherwise stay out of
        // use.
        std::vector<KSCameraImage> dropped;
        readImageRecords(again, dropped);
        for (const KSCameraImage& rec : dropped) KitharaFrame(rec).releaseImage();
    }
    m_state = 1;
}

// The first call passes no memory and asks how many records wait; the second takes them. Later
// arrivals stay for the next round, and if 3 were announced but 2 came, out is cut to 2.
vyxErr DataStreamKithara::readImageRecords(SharedData* sd, std::vector<KSCameraImage>& out) {
    std::uint32_t waiting = 0;
    KSError r = KS_getPipe(sd->hOutputImagePipe, nullptr, 0, &waiting, 0);
    if (r != KS_OK) return kitharaErrorToVyxError(r);
    if (waiting == 0) return -104;
    out.resize(waiting);
    std::uint32_t got = 0;
    r = KS_getPipe(sd->hOutputImagePipe, out.data(), waiting, &got, 0);
    if (r != KS_OK) return kitharaErrorToVyxError(r);
    out.resize(got);
    return 0;
}

void DataStreamKithara::onImageEvent() {
    SharedData* sd = mapBlock();
    if (!sd) return;
    std::vector<KSCameraImage> records;
    // One event can stand for several records, so a later event may find the pipe already empty;
    // -104 is then no failure.
    if (readImageRecords(sd, records) != 0) return;
    for (const auto& rec : records) {
        // A record with any other status is not shown to listeners, but its buffer still has to go
        // back.
        if (rec.status != 1) {
            KitharaFrame(rec).releaseImage();
            continue;
        }
        // Queued before the event fires, so a listener finds the frame when it is told of it.
        pushFrame(std::make_shared<KitharaFrame>(rec));
        m_module.fireEvent(VYX_EVT_NEWIMAGEDATA, this);
    }
}

void DataStreamKithara::releaseFrame(Frame* frame) {
    // A null pointer or another kind of frame is passed over. The frame object lives on; just its
    // hold on the buffer ends.
    if (auto* kit = dynamic_cast<KitharaFrame*>(frame)) kit->releaseImage();
}

void DataStreamKithara::onStreamCounters() {
    SharedData* sd = mapBlock();
    if (!sd) return;
    const SharedCounters c = sharedCountersRead(sd);
    // Both counters are cut to their low 32 bits: stream errors first, then dropped images.
    const std::uint32_t payload[2] = {static_cast<std::uint32_t>(c.streamErrors),
                                      static_cast<std::uint32_t>(c.droppedImages)};
    // Held through fireEvent, so a listener must not wait for the other handler thread, which may
    // be waiting for this mutex.
    std::lock_guard<std::mutex> lock(m_moduleEventMutex);
    m_module.storeEventData(VYX_EVT_MODULE, kCountersTag, payload, sizeof payload);
    m_module.fireEvent(VYX_EVT_MODULE, this);
}

void DataStreamKithara::onStreamError() {
    SharedData* sd = mapBlock();
    if (!sd) return;
    // The two records and the index after them, as one callback left them.
    std::uint8_t records[sizeof sd->streamRecords + 1];
    sharedRead(sd, SHARED_OFFSET(streamRecords), records, sizeof records);
    // Any byte other than 1 means record 0, which keeps the offset below within the two records.
    const std::uint8_t index = records[sizeof sd->streamRecords] == 1 ? 1 : 0;
    KSError code = 0;
    // The code lies 4 bytes into its record: index 1 reads at one record size plus 4. The buffer
    // is plain bytes, hence memcpy and not a cast.
    std::memcpy(&code, records + index * sizeof sd->streamRecords[0] + 4, sizeof code);
    printKitharaError(code, "DataStreamKithara::KitharaEventHandler::callback", "Received data stream error event!");
    // The second word carries the kit code of the record.
    const std::uint32_t payload[2] = {2, code};
    std::lock_guard<std::mutex> lock(m_moduleEventMutex);
    // Same event type as the counters; listeners tell the two apart by the tag.
    m_module.storeEventData(VYX_EVT_MODULE, kStreamErrorTag, payload, sizeof payload);
    m_module.fireEvent(VYX_EVT_MODULE, this);
}

}  // namespace VYX
