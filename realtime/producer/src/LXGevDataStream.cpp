#include "LXGevDataStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "LXGevDevice.h"
#include "LXInfo.h"
#include "LXLogger.h"
#include "backend/DataStreamKithara.h"
#include "model/EventListenerWrapper.h"
#include "model/Exceptions.h"

using namespace GenTL;

namespace {

// Stream buffers the producer asks the consumer for at least.
constexpr uint32_t kAnnounceMinimum = 4;
// Upper bound of the buffers asked of the back end, which keeps twice as many images.
constexpr uint32_t kMaxBackEndBuffers = 64;

LXString formatName(const char* format, uint32_t index) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(index));
    return text;
}

// A failing hand-back repeats for every image: one record in a hundred is enough.
class LXRateLimitedLog {
public:
    void Error(const char* message, int line, const char* function, const char* file) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_counter % kPeriod == 0) {
            const char* const name = "QD::Logging::TimeCriticalLogger::LogE";
            LXLOG(LX_LOG_ERROR, name, "%s %s/%s/%d/%s", name, message, function, line, file);
        }
        m_counter = m_counter > 255 - kPeriod ? 0 : m_counter + 1;
    }

private:
    static constexpr unsigned kPeriod = 100;
    std::mutex m_lock;
    unsigned m_counter = 0;
};

LXRateLimitedLog& releaseLog() {
    static LXRateLimitedLog log;
    return log;
}

}  // namespace

LXGevDataStream::LXGevDataStream(LXGevStreamSource& source, uint32_t index, LXGenTLModuleBase* device)
    : LXGenTLModuleBase(formatName("Stream%u", index), device),
      m_source(source),
      m_index(index),
      m_buffers(*this),
      m_map(*this, *this) {
    const char* const name = "LXGevDataStream::LXGevDataStream";
    // No buffer is announced yet: the back end starts with its default count.
    m_stream = m_source.createDataStream(0);
    if (!m_stream) {
        LXLOG(LX_LOG_ERROR, name, "%s CreateStreamingChannel Failed!", name);
        throw std::runtime_error("Failed to create stream!");
    }
    m_streamId = GetName();
    SetUpProducerModule(LXGevModuleKind::DataStream);
}

LXGevDataStream::~LXGevDataStream() {
    try {
        if (IsOpen()) Close();
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_ERROR, "LXGevDataStream::~LXGevDataStream", "%s %s", "LXGevDataStream::~LXGevDataStream",
              e.what());
    }
    // Whatever Close could not undo, no image may reach this object any more, nor into
    // the buffers it lent.
    {
        std::lock_guard<std::mutex> control(m_control);
        dropListener();
        m_buffers.StopLending();
    }
    // The new-buffer event goes before the buffers it may still name: a reader that is
    // taking a buffer out of it finishes first.
    TakeEventByType(EVENT_NEW_BUFFER).reset();
}

bool LXGevDataStream::IsOpen() const {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return m_open;
}

bool LXGevDataStream::IsAcquiring() const {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return m_acquiring;
}

void LXGevDataStream::dropListener() {
    for (auto* listener : {&m_listener, &m_errorListener}) {
        if (!*listener) continue;
        try {
            (*listener)->unregisterListener();
        } catch (const std::exception&) {
            // The back-end stream no longer knows the listener: nothing to undo.
        }
        listener->reset();
    }
    if (m_gate) {
        // Waits for a delivery still running on the handler thread.
        std::lock_guard<std::mutex> gate(m_gate->lock);
        m_gate->target = nullptr;
    }
    m_gate.reset();
}

GC_ERROR LXGevDataStream::Open() {
    const char* const name = "LXGevDataStream::Open";
    std::lock_guard<std::mutex> control(m_control);
    if (IsOpen()) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
        return GC_ERR_RESOURCE_IN_USE;
    }
    try {
        m_stream->open();
    } catch (const VYX::GenericException& e) {
        LXLOG(LX_LOG_ERROR, name, "%s Failed to open stream!", name);
        return vyxErrorToGenTLError(e.getErrorCode());
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    m_open = true;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevDataStream::Close() {
    const char* const name = "LXGevDataStream::Close";
    if (!IsOpen()) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_NOT_INITIALIZED", name);
        return GC_ERR_NOT_INITIALIZED;
    }
    if (IsAcquiring()) StopAcquisition(ACQ_STOP_FLAGS_DEFAULT);
    std::lock_guard<std::mutex> control(m_control);
    try {
        m_stream->close();
    } catch (const VYX::GenericException& e) {
        LXLOG(LX_LOG_ERROR, name, "%s Failed to close stream!", name);
        return vyxErrorToGenTLError(e.getErrorCode());
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    m_open = false;
    m_acquiring = false;
    m_counters = LXGevStreamCounters{};
    m_shortImages = 0;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevDataStream::AnnounceBuffer(void* memory, size_t size, void* userPointer, BUFFER_HANDLE* handle) {
    const char* const name = "LXGevDataStream::AnnounceBuffer";
    if (memory == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_NOT_PROVIDED", name);
        return LX_ERR_RESOURCE_NOT_PROVIDED;
    }
    return AssignAndAnnounceBuffer(memory, size, userPointer, handle);
}

GC_ERROR LXGevDataStream::AssignAndAnnounceBuffer(void* memory, size_t size, void* userPointer, BUFFER_HANDLE* handle) {
    // A buffer without memory of its own would point into the back end's image buffers,
    // which the back end fills again with later images: such a buffer gets its own memory.
    const GC_ERROR announced = memory != nullptr ? m_buffers.Announce(memory, size, userPointer, handle)
                                                 : m_buffers.AnnounceAllocated(size, userPointer, handle);
    if (announced != GC_ERR_SUCCESS) return announced;
    std::lock_guard<std::mutex> control(m_control);
    m_bufferSize = size;
    try {
        m_stream->setStreamParameter(size);
    } catch (const VYX::GenericException& e) {
        return vyxErrorToGenTLError(e.getErrorCode());
    }
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevDataStream::RevokeBuffer(BUFFER_HANDLE handle, void** memory, void** userPointer) {
    return m_buffers.Revoke(handle, memory, userPointer);
}

GC_ERROR LXGevDataStream::QueueBuffer(BUFFER_HANDLE handle) { return m_buffers.Queue(handle); }

GC_ERROR LXGevDataStream::FlushQueue(ACQ_QUEUE_TYPE operation) { return m_buffers.Flush(operation); }

GC_ERROR LXGevDataStream::GetBufferID(uint32_t index, BUFFER_HANDLE* handle) {
    return m_buffers.GetBufferID(index, handle);
}

GC_ERROR LXGevDataStream::GetBufferInfo(BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                        size_t* size) {
    return m_buffers.GetBufferInfo(handle, cmd, type, buffer, size);
}

GC_ERROR LXGevDataStream::GetInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
    const char* const name = "LXGevDataStream::GetInfo";
    if (type == nullptr || size == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    LXInfo::ClearBuffer(buffer, size);
    switch (cmd) {
        case STREAM_INFO_ID: return LXInfo::Text(StreamID(), type, buffer, size);
        case STREAM_INFO_NUM_DELIVERED: return LXInfo::UInt64(m_buffers.DeliveredCount(), type, buffer, size);
        case STREAM_INFO_NUM_UNDERRUN: return LXInfo::UInt64(m_buffers.UnderrunCount(), type, buffer, size);
        case STREAM_INFO_NUM_ANNOUNCED: return LXInfo::SizeT(m_buffers.AnnouncedCount(), type, buffer, size);
        case STREAM_INFO_NUM_QUEUED: return LXInfo::SizeT(m_buffers.QueuedCount(), type, buffer, size);
        case STREAM_INFO_NUM_AWAIT_DELIVERY: return LXInfo::SizeT(m_buffers.AwaitingDelivery(), type, buffer, size);
        case STREAM_INFO_IS_GRABBING: return LXInfo::Bool8(IsAcquiring(), type, buffer, size);
        case STREAM_INFO_DEFINES_PAYLOADSIZE: return LXInfo::Bool8(false, type, buffer, size);
        case STREAM_INFO_TLTYPE: return LXInfo::Text("GEV", type, buffer, size);
        case STREAM_INFO_BUF_ANNOUNCE_MIN: return LXInfo::SizeT(kAnnounceMinimum, type, buffer, size);
        default:
            LXLOG(LX_LOG_ERROR, name, "%s iInfoCmd:%d GC_ERR_NOT_IMPLEMENTED", name, static_cast<int>(cmd));
            return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGevDataStream::StartAcquisition(ACQ_START_FLAGS /*flags*/, uint64_t frames) {
    const char* const name = "LXGevDataStream::StartAcquisition";
    if (frames == 0) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> control(m_control);
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_framesToAcquire = frames;
        if (m_acquiring) {
            LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
            return GC_ERR_RESOURCE_IN_USE;
        }
    }
    if (m_buffers.AnnouncedCount() == 0) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_BUFFER", name);
        return GC_ERR_INVALID_BUFFER;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_counters = LXGevStreamCounters{};
        m_shortImages = 0;
    }

    dropListener();
    deepenBackEndStream();
    m_gate = std::make_shared<Gate>();
    m_gate->target = this;
    std::shared_ptr<Gate> gate = m_gate;
    m_listener = std::make_shared<VYX::EventListenerWrapper>(
        m_stream.get(), VYX::VYX_EVT_NEWIMAGEDATA,
        [gate](VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* userData) {
            std::lock_guard<std::mutex> lock(gate->lock);
            if (gate->target != nullptr) gate->target->onEvent(type, module, userData);
        });
    m_errorListener = std::make_shared<VYX::EventListenerWrapper>(
        m_stream.get(), VYX::VYX_EVT_MODULE,
        [gate](VYX::vyxEventType, VYX::ModuleInterface* module, VYX::CallbackUserData*) {
            std::lock_guard<std::mutex> lock(gate->lock);
            if (gate->target != nullptr && module != nullptr) gate->target->onStreamError(*module);
        });
    // A new start waits for images again (a camera still gone refuses the start).
    if (LXGenTLEventRef event = FindEventByType(EVENT_NEW_BUFFER)) event->Fail(GC_ERR_SUCCESS);
    try {
        m_listener->registerListener();
        m_errorListener->registerListener();
        m_stream->start();
    } catch (const VYX::GenericException& e) {
        LXLOG(LX_LOG_ERROR, name, "%s Start acquisition on stream failed with error: %s", name,
              std::to_string(e.getErrorCode()).c_str());
        dropListener();
        return vyxErrorToGenTLError(e.getErrorCode());
    }
    try {
        const vyxAcquistionStatistics start = m_stream->getStatistics();
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_statisticsAtStart = start;
    } catch (const std::exception&) {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_statisticsAtStart = {};
    }
    // Queued buffers take frames straight from the socket from here on.
    m_buffers.StartLending(*this);
    const GC_ERROR started = m_source.startAcquisition();
    if (started != GC_ERR_SUCCESS) {
        LXLOG(LX_LOG_ERROR, name, "%s Start acquisition on device failed! See log for more info.", name);
        // The stream was started for nothing: stop it again so that a later start works.
        try {
            m_stream->stop();
        } catch (const std::exception&) {}
        dropListener();
        m_buffers.StopLending();
        return started;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    m_acquiring = true;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevDataStream::StopAcquisition(ACQ_STOP_FLAGS flags) {
    const char* const name = "LXGevDataStream::StopAcquisition";
    if (flags != ACQ_STOP_FLAGS_DEFAULT && flags != ACQ_STOP_FLAGS_KILL) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_NOT_IMPLEMENTED Flags:%d", name, static_cast<int>(flags));
        return GC_ERR_NOT_IMPLEMENTED;
    }
    std::lock_guard<std::mutex> control(m_control);
    const GC_ERROR remote = flags == ACQ_STOP_FLAGS_KILL ? m_source.abortAcquisition(static_cast<uint32_t>(flags))
                                                         : m_source.stopAcquisition(static_cast<uint32_t>(flags));
    if (remote != GC_ERR_SUCCESS)
        LXLOG(LX_LOG_ERROR, name, "%s Stop on remote device failed, process will continue. GC_ERROR code: %d", name,
              static_cast<int>(remote));
    const bool acquiring = IsAcquiring();
    // A stream that never started has nothing for the back end to stop.
    if (acquiring) {
        try {
            m_stream->stop();
        } catch (const VYX::GenericException& e) {
            LXLOG(LX_LOG_ERROR, name, "%s Stop acquisition failed, process will continue. Error code: %d", name,
                  static_cast<int>(e.getErrorCode()));
            m_buffers.StopLending();
            return vyxErrorToGenTLError(e.getErrorCode());
        }
    }
    dropListener();
    // The consumer may flush, revoke and free its buffers now: the kit lets go of them.
    m_buffers.StopLending();
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (!m_acquiring) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
        return GC_ERR_RESOURCE_IN_USE;
    }
    m_acquiring = false;
    return GC_ERR_SUCCESS;
}

void LXGevDataStream::onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData*) {
    if (type != VYX::VYX_EVT_NEWIMAGEDATA) return;
    // The back-end stream names itself as the event's module.
    if (auto* stream = dynamic_cast<VYX::DataStreamInterface*>(module)) deliverFrames(*stream);
}

void LXGevDataStream::onStreamError(VYX::ModuleInterface& stream) {
    const char* const name = "LXGevDataStream::onStreamError";
    uint32_t words[2] = {};
    try {
        VYX::EventRecord* record = nullptr;
        stream.getEventData(VYX::VYX_EVT_MODULE, &record);
        if (record == nullptr) return;
        std::lock_guard<std::mutex> lock(record->mutex);
        if (record->tag != VYX::DataStreamKithara::kStreamErrorTag || record->payload == nullptr ||
            record->payloadSize < sizeof words)
            return;
        std::memcpy(words, record->payload, sizeof words);
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_ERROR, name, "%s %s", name, e.what());
        return;
    }
    if (words[1] != KSERROR_CAMERA_LOST) return;
    static const char kText[] = "The camera is gone: its connection was lost";
    LXLOG(LX_LOG_ERROR, name, "%s %s", name, kText);
    if (LXGenTLEventRef event = FindEventByType(EVENT_ERROR))
        event->PushBytes(LXGenTLEventError::MakeRecord(GC_ERR_NOT_AVAILABLE, kText));
    // Images already handed up are still taken; after them every wait ends at once.
    if (LXGenTLEventRef event = FindEventByType(EVENT_NEW_BUFFER)) event->Fail(GC_ERR_NOT_AVAILABLE);
}

// Frames no lent buffer takes go into as many kit buffers as the stream was made with, each
// kept until the handler has copied it: a back-end stream as deep as the
// consumer's announced buffers lets a late handler fall that far behind before the kit has
// to drop images. Called under the control lock with no listener registered.
void LXGevDataStream::deepenBackEndStream() {
    const char* const name = "LXGevDataStream::StartAcquisition";
    const uint32_t wanted = static_cast<uint32_t>(std::min<size_t>(m_buffers.AnnouncedCount(), kMaxBackEndBuffers));
    if (wanted <= std::max(m_backEndBuffers, kAnnounceMinimum)) return;
    std::shared_ptr<VYX::DataStreamInterface> deeper = m_source.createDataStream(wanted);
    if (!deeper) {
        LXLOG(LX_LOG_WARNING, name, "%s no back-end stream of %u buffers; keeping the current one", name,
              static_cast<unsigned>(wanted));
        return;
    }
    const bool open = IsOpen();
    bool closed = false;
    try {
        if (m_bufferSize != 0) deeper->setStreamParameter(m_bufferSize);
        if (open) {
            m_stream->close();
            closed = true;
            deeper->open();
        }
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_WARNING, name, "%s keeping the current back-end stream: %s", name, e.what());
        if (closed) {
            try {
                m_stream->open();
            } catch (const std::exception& again) {
                LXLOG(LX_LOG_ERROR, name, "%s Failed to open stream! %s", name, again.what());
            }
        }
        return;
    }
    m_stream = std::move(deeper);
    m_backEndBuffers = wanted;
}

void LXGevDataStream::deliverFrames(VYX::DataStreamInterface& stream) {
    for (;;) {
        std::shared_ptr<VYX::Frame> frame;
        try {
            frame = stream.getNextFrame();
        } catch (const std::exception&) {
            return;
        }
        if (!frame) return;
        LXImageFill fill;
        bool whole = true;
        if (auto* kit = dynamic_cast<VYX::KitharaFrame*>(frame.get())) {
            const VYX::KitharaFrameInfo& info = kit->imageInfo();
            const KSCameraImage record = kit->kitharaImage();
            fill.frameId = info.frameId;
            fill.timestamp = info.timestamp;
            fill.width = info.imageInfo.width;
            fill.height = info.imageInfo.height;
            fill.pixelFormat = info.imageInfo.pixelFormat;
            const uint64_t image = static_cast<uint64_t>(info.imageInfo.height) * info.imageInfo.lineSize;
            // What the back end received is all there is: an image it holds fewer bytes of than
            // its geometry asks would reach the consumer with another frame's bytes in its tail.
            fill.sizeFilled = std::min<uint64_t>(image, record.dataSize);
            whole = image != 0 && record.dataSize >= image;
            fill.data = reinterpret_cast<const void*>(static_cast<uintptr_t>(info.imageAddress));
            if (record.bufferIndex == KSX_LENT_BUFFER_INDEX) fill.lentTag = record.reserved;
        } else {
            const vyxImageInfo info = frame->getImageInfo();
            fill.frameId = frame->getFrameId();
            fill.timestamp = frame->getTimestamp();
            fill.width = info.width;
            fill.height = info.height;
            fill.pixelFormat = info.pixelFormat;
            fill.sizeFilled = frame->getSize();
            fill.data = frame->getData();
        }
        {
            std::lock_guard<std::recursive_mutex> lock(Lock());
            m_shortImages += whole ? 0 : 1;
        }
        takeStatistics(stream);
        // The image goes back to the back end at once: a copied one is in its buffer, a
        // lent buffer delivered in place was taken back from the kit first, and one that was
        // not delivered (also when it only counted as an underrun) is lent again.
        if (whole) m_buffers.Deliver(fill);
        try {
            stream.releaseFrame(frame.get());
        } catch (const std::exception&) {
            releaseLog().Error("Can not freeing camera image frame buffer", __LINE__, "LXGevDataStream::onEvent",
                               __FILE__);
        }
    }
}

bool LXGevDataStream::Lend(void* memory, uint64_t size, uint64_t tag) {
    auto* kit = dynamic_cast<VYX::DataStreamKithara*>(m_stream.get());
    return kit != nullptr && kit->lendImageMemory(memory, size, tag) == KS_OK;
}

bool LXGevDataStream::Withdraw(uint64_t tag, bool onlyIfFree) {
    auto* kit = dynamic_cast<VYX::DataStreamKithara*>(m_stream.get());
    return kit == nullptr || kit->withdrawImageMemory(tag, onlyIfFree) != KSERROR_RESOURCE_IN_USE;
}

GC_ERROR LXGevDataStream::ReadPort(uint64_t address, void* buffer, size_t* size) {
    return m_map.Read(address, buffer, size);
}

GC_ERROR LXGevDataStream::WritePort(uint64_t address, const void* buffer, size_t* size) {
    return m_map.Write(address, buffer, size);
}

bool LXGevDataStream::IsEventSupported(EVENT_TYPE type) const {
    return type == EVENT_NEW_BUFFER || type == EVENT_ERROR || type == EVENT_MODULE ||
           type == LXGenTLEventDSAcquisition::kType;
}

LXString LXGevDataStream::StreamID() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return m_streamId;
}

uint32_t LXGevDataStream::AnnouncedBufferCount() { return static_cast<uint32_t>(m_buffers.AnnouncedCount()); }

void LXGevDataStream::takeStatistics(VYX::DataStreamInterface& stream) {
    try {
        const vyxAcquistionStatistics statistics = stream.getStatistics();
        std::lock_guard<std::recursive_mutex> lock(Lock());
        // This run's figures: the back end may count on from an earlier run.
        auto since = [](std::uint64_t now, std::uint64_t start) { return now >= start ? now - start : now; };
        const vyxAcquistionStatistics& start = m_statisticsAtStart;
        m_counters.framesReceived = since(statistics.numDelivered, start.numDelivered);
        m_counters.packetsReceived = since(statistics.packetsReceived, start.packetsReceived);
        m_counters.packetLoss = since(statistics.packetLoss, start.packetLoss);
        // Images the kit dropped because its pipe was full are lost to the consumer
        // as much as those that never arrived whole.
        m_counters.frameLoss = since(statistics.frameLoss, start.frameLoss) +
                               since(statistics.numUnderrun, start.numUnderrun) + m_shortImages;
    } catch (const std::exception&) {
        // The counters keep their last values.
    }
}

LXGevStreamCounters LXGevDataStream::Counters() {
    // Read from the back end while acquiring and after a stop, so that frames lost
    // after the last image count too; a control step under way leaves the last values.
    std::shared_ptr<VYX::DataStreamInterface> stream;
    if (m_control.try_lock()) {
        stream = m_stream;
        m_control.unlock();
    }
    bool open = false;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        open = m_open;
    }
    if (stream && open) takeStatistics(*stream);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return m_counters;
}

std::unique_ptr<LXGenTLModuleBase> LXGevCreateDataStream(LXGevStreamSource& source, uint32_t index,
                                                         LXGenTLModuleBase* device) {
    return std::make_unique<LXGevDataStream>(source, index, device);
}

GenTL::GC_ERROR LXGevOpenDataStream(LXGenTLModuleBase& stream) {
    auto* dataStream = dynamic_cast<LXGevDataStream*>(&stream);
    return dataStream != nullptr ? dataStream->Open() : GenTL::GC_ERR_INVALID_HANDLE;
}
