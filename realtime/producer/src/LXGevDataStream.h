// The data stream module of an open device: the consumer's buffers, the back-end image
// stream and the camera's acquisition, and one filled buffer with a new-buffer event for
// every image the back end hands up.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "LXGenTLModuleBase.h"
#include "LXGenTLStreamBuffers.h"
#include "LXGevRegisterMaps.h"
#include "LXGevStreamSource.h"
#include "model/DataStream.h"
#include "model/DataStreamInterface.h"
#include "model/EventListenerWrapper.h"
#include "model/Module.h"

// The producer's own code for a buffer announced without memory (below GC_ERR_CUSTOM_ID).
constexpr GenTL::GC_ERROR LX_ERR_RESOURCE_NOT_PROVIDED = -10001;

class LXGevDataStream : public LXGenTLModuleBase,
                        public VYX::IEventListener,
                        private LXGevDSRegisterSource,
                        private LXImageLender {
public:
    // Raises std::runtime_error when the source has no back-end stream to give.
    LXGevDataStream(LXGevStreamSource& source, uint32_t index, LXGenTLModuleBase* device);
    ~LXGevDataStream() override;

    GenTL::GC_ERROR Open();
    GenTL::GC_ERROR Close();
    GenTL::GC_ERROR AnnounceBuffer(void* memory, size_t size, void* userPointer, GenTL::BUFFER_HANDLE* handle);
    // Without memory the buffer gets `size` bytes of its own.
    GenTL::GC_ERROR AssignAndAnnounceBuffer(void* memory, size_t size, void* userPointer, GenTL::BUFFER_HANDLE* handle);
    GenTL::GC_ERROR RevokeBuffer(GenTL::BUFFER_HANDLE handle, void** memory, void** userPointer);
    GenTL::GC_ERROR QueueBuffer(GenTL::BUFFER_HANDLE handle);
    GenTL::GC_ERROR FlushQueue(GenTL::ACQ_QUEUE_TYPE operation);
    GenTL::GC_ERROR GetBufferID(uint32_t index, GenTL::BUFFER_HANDLE* handle);
    GenTL::GC_ERROR GetBufferInfo(GenTL::BUFFER_HANDLE handle, GenTL::BUFFER_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                  void* buffer, size_t* size);
    GenTL::GC_ERROR GetInfo(GenTL::STREAM_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
    GenTL::GC_ERROR StartAcquisition(GenTL::ACQ_START_FLAGS flags, uint64_t frames);
    GenTL::GC_ERROR StopAcquisition(GenTL::ACQ_STOP_FLAGS flags);

    GenTL::GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WritePort(uint64_t address, const void* buffer, size_t* size) override;
    bool IsEventSupported(GenTL::EVENT_TYPE type) const override;

    // New image data of the back-end stream; runs on the back end's handler thread.
    void onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* userData) override;

    bool IsOpen() const;
    bool IsAcquiring() const;
    // Images that reached the consumer in the buffer they were received into, uncopied.
    uint64_t ImagesReceivedInPlace() const { return m_buffers.InPlaceCount(); }

private:
    // Lets the back end's handler thread reach the module only while it exists.
    struct Gate {
        std::mutex lock;
        LXGevDataStream* target = nullptr;
    };

    LXString StreamID() override;
    uint32_t AnnouncedBufferCount() override;
    LXGevStreamCounters Counters() override;

    // The consumer's queued buffers as the kit back end's image memory.
    bool Lend(void* memory, uint64_t size, uint64_t tag) override;
    bool Withdraw(uint64_t tag, bool onlyIfFree) override;

    void deliverFrames(VYX::DataStreamInterface& stream);
    // A stream error of the back end; a lost camera ends every wait for an image.
    void onStreamError(VYX::ModuleInterface& stream);
    void takeStatistics(VYX::DataStreamInterface& stream);  // back-end counters into m_counters
    void dropListener();
    void deepenBackEndStream();

    LXGevStreamSource& m_source;
    const uint32_t m_index;
    // Replaced only under the control lock while no listener is registered.
    std::shared_ptr<VYX::DataStreamInterface> m_stream;
    // Buffers asked of the back end for the current stream (0: its default).
    uint32_t m_backEndBuffers = 0;
    // The last announced buffer size, handed to a replacing back-end stream too.
    uint64_t m_bufferSize = 0;
    // Serialises open, close, start, stop and the buffer size handed to the back end,
    // which may wait for the handler thread; never taken by the handler thread.
    std::mutex m_control;
    // Fields below are guarded by the module lock.
    bool m_open = false;
    bool m_acquiring = false;
    LXString m_streamId;
    uint64_t m_framesToAcquire = 0;
    LXGevStreamCounters m_counters;
    vyxAcquistionStatistics m_statisticsAtStart{};  // the back end's figures when this run began
    uint64_t m_shortImages = 0;                     // kit images with fewer bytes than their geometry, never delivered
    std::shared_ptr<VYX::EventListenerWrapper> m_listener;
    std::shared_ptr<VYX::EventListenerWrapper> m_errorListener;  // the back-end stream's errors
    std::shared_ptr<Gate> m_gate;
    LXGenTLStreamBuffers m_buffers;
    LXGevDSRegisterMap m_map;
};
