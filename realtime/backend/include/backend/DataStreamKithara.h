// The image stream of a camera opened through the kit: frames and the threads
// that wait on the kit events of the camera block.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <corsivane/corsivane.h>
#include <realtime/shared_data.h>

#include "model/DataStreamBase.h"
#include "model/Frame.h"
#include "model/Noncopyable.h"

namespace VYX {

// One kit thread that runs a callback each time a kit event is set. When the
// callback throws, the error callback runs and the thread ends. The handler may
// be destroyed from inside its own error callback: the thread's state outlives
// the object until the thread has left its loop.
class KitharaEventHandler {
public:
    using Callback = std::function<void()>;

    KitharaEventHandler(KSHandle event, std::uint32_t waitFlags, KSHandle sharedMemHandle, Callback callback,
                        Callback errorCallback);
    ~KitharaEventHandler();
    KitharaEventHandler(const KitharaEventHandler&) = delete;
    KitharaEventHandler& operator=(const KitharaEventHandler&) = delete;

    bool isRunning() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Bits per pixel (bits 16 to 23 of the PFNC code) and channels per pixel.
std::uint32_t kitharaBitsPerPixel(std::uint32_t pixelFormat);
std::uint32_t kitharaChannels(std::uint32_t pixelFormat);

// A frame over one kit image record; the pixels stay in the kit's buffer, which
// the kit keeps for this frame until the frame gives it back (releaseImage, or
// when the frame is destroyed). Clones share the buffer: it goes back to the kit
// when the original and every clone have let it go.
struct KitharaFrameInfo {
    std::uint64_t frameId = 0;
    std::uint64_t imageAddress = 0;
    std::uint64_t timestamp = 0;
    vyxImageInfo imageInfo{};
};

class KitharaFrame : public Frame, private Noncopyable {
public:
    explicit KitharaFrame(const KSCameraImage& record, bool ownsImage = true);
    ~KitharaFrame() override;

    vyxImageInfo getImageInfo() const override { return m_info.imageInfo; }
    std::uint64_t getSize() const override { return 0; }
    const std::uint8_t* getData() const override { return nullptr; }
    std::uint8_t* getData() override { return nullptr; }
    bool isEmpty() const override { return true; }
    std::uint64_t getFrameId() const override { return m_info.frameId; }
    std::uint64_t getTimestamp() const override { return m_info.timestamp; }
    Frame* clone() const override;
    const vyxNewBufferEventData* getBufferEventData() const override { return nullptr; }
    vyxNewBufferEventData* getBufferEventData() override { return nullptr; }
    void detach() override {}

    const KitharaFrameInfo& imageInfo() const { return m_info; }
    KSCameraImage kitharaImage() const { return m_record; }
    // Lets the kit buffer go once (back to the kit unless a clone still holds it);
    // later calls do nothing.
    void releaseImage();

private:
    // The kit buffer of one record, given back when the last frame holding it lets go.
    struct ImageLease;
    KitharaFrame(const KSCameraImage& record, std::shared_ptr<ImageLease> lease);

    KSCameraImage m_record;
    KitharaFrameInfo m_info;
    mutable std::mutex m_leaseMutex;
    std::shared_ptr<ImageLease> m_lease;
};

class DataStreamKithara : public DataStreamBase {
public:
    // Type tags of the stream's module event data.
    static constexpr std::uint64_t kCountersTag = 0x3B1B1732;
    static constexpr std::uint64_t kStreamErrorTag = 0x2D1064C5;

    DataStreamKithara(KSHandle cameraBlock, std::uint32_t bufferCount, std::uint64_t bufferSizeArgument);
    ~DataStreamKithara() override;

    void open() override;
    void close() override;
    void setStreamParameter(std::uint64_t value) override;
    // The kit buffer of a KitharaFrame goes back to the kit for the next image.
    void releaseFrame(Frame* frame) override;
    vyxAcquistionStatistics getStatistics() override;
    std::uint32_t getBufferCount() override { return static_cast<std::uint32_t>(m_buffers.size()); }
    std::uint64_t getBufferSize() override { return m_streamParameter; }
    std::uint64_t getStreamParameter() override { return m_streamParameter; }
    void onStartAcquisition() override;
    void onStopAcquisition() override;
    vyxHandle nativeHandle() override;

    // The consumer's memory as the kit's memory for whole images, so a frame goes from the
    // socket into it and nowhere else (see KSX_lendCameraBuffer); a kit code,
    // KSERROR_NOT_OPEN while the stream is not open. Such an image's record names the
    // memory and carries the tag (KSCameraImage.reserved, bufferIndex KSX_LENT_BUFFER_INDEX).
    KSError lendImageMemory(void* memory, std::uint64_t size, std::uint64_t tag);
    // Takes lent memory back: once it returns the kit never writes into it again. With
    // onlyIfFree, memory that holds a frame stays lent (KSERROR_RESOURCE_IN_USE).
    KSError withdrawImageMemory(std::uint64_t tag, bool onlyIfFree);

    // Takes every record waiting in the pipe; a VYX code (-104 when none waits).
    vyxErr readImageRecords(SharedData* sd, std::vector<KSCameraImage>& out);

private:
    SharedData* mapBlock();
    void onImageEvent();
    void onStreamCounters();
    void onStreamError();
    void stopHandlers();

    KSHandle m_sharedMemHandle;
    // The block's stream handle changes in open and close, which an event handler may call,
    // and is read by nativeHandle from any thread.
    std::mutex m_handleMutex;
    std::vector<KSCameraImage> m_buffers;
    std::uint64_t m_streamParameter;
    std::unique_ptr<KitharaEventHandler> m_imageHandler;
    std::unique_ptr<KitharaEventHandler> m_countersHandler;
    std::unique_ptr<KitharaEventHandler> m_errorHandler;
    // The counters and the stream errors arrive on two handler threads and share the module's
    // one record: each keeps it from storing until its listeners have read it.
    std::mutex m_moduleEventMutex;
};

}  // namespace VYX
