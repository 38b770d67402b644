// Private to the network part: a camera stream, its slots and the buffers a
// caller lends it, and the handlers it runs for each image.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "camera.h"

namespace corsivane {

struct Stream : Object, gev::FrameReceiver {
    std::shared_ptr<Camera> camera;  // its device must outlive the receiver
    KSHandle self = 0;
    std::unique_ptr<gev::Stream> gs;
    std::atomic<KSHandle> imageCb{0}, errorCb{0}, recordCb{0};

    // ---- handlers (streams.cpp) ----

    // The threads inside one of the stream's handlers. A handler taken away waits for them
    // (but for its own thread), so what the old handler reads is not torn down under it.
    std::mutex handlersMutex;
    std::condition_variable handlersDone;
    std::multiset<std::thread::id> inHandlers;

    void fire(const std::atomic<KSHandle>& which, void* context);
    void leaveHandler(std::thread::id me);
    void setHandler(std::atomic<KSHandle>& which, KSHandle callBack);

    // ---- slots and lent buffers (slots.cpp) ----

    enum class SlotState { Free, Receiving, Pending, Held };
    struct Slot {
        std::unique_ptr<uint8_t[]> data;
        size_t filled = 0;  // bytes an earlier image left, cleared before the slot is reused
        KSCameraImage record{};
        SlotState state = SlotState::Free;
    };
    std::mutex mutex;
    std::vector<Slot> slots;
    size_t slotSize = 0;
    std::deque<uint32_t> freeSlots;  // least recently released first
    std::deque<uint32_t> pending;    // tokens: slot indices, or kLentToken bits for lent buffers

    // The caller's memory lent for images (KSX_lendCameraBuffer), in the order lent. A
    // withdrawn entry is never taken again; it stays only until its image comes back.
    static constexpr uint32_t kLentToken = 0x80000000u;
    struct Lent {
        uint8_t* data;
        size_t size;
        uint64_t tag;
        uint32_t token;
        SlotState state = SlotState::Free;
        bool withdrawn = false;
        KSCameraImage record{};
    };
    std::list<Lent> lent;
    uint32_t nextLentToken = 0;
    std::condition_variable lentDone;  // a lent buffer stopped receiving

    Lent* lentByToken(uint32_t token);  // under the mutex
    Lent* freeLent();                   // under the mutex
    // A lent buffer's frame ended without an image: lent again, or gone once withdrawn.
    // Lent again behind the others, so its bytes last as long as possible.
    void unlend(Lent& l);  // under the mutex
    // A whole image in a lent buffer waits for the consumer; bytes past it up to the
    // slot size (where a stray datagram may have landed) are cleared. Under the mutex.
    void publishLent(Lent& l, KSCameraImage& rec, size_t kept);

    // Copies an image into the buffer released longest ago and runs the image
    // handler; without a free buffer the stream-record handler hears of it. An
    // incomplete image carries no pixels (the holes of its frame hold an earlier
    // frame's bytes), and no slot ever shows bytes of an image before it.
    KSError deliver(KSCameraImage rec, const uint8_t* data, size_t size);

    // The slot holds `written` bytes of this image (the first `kept` of them are
    // its pixels): the rest, and whatever an earlier image left, is cleared and
    // the slot waits for the consumer. Under the mutex.
    void publish(uint32_t i, KSCameraImage& rec, size_t kept, size_t written);

    // Runs the handlers for an image published (have) or dropped for want of a buffer.
    KSError announce(bool have, KSCameraImage& rec);

    // The receiver writes straight into the kit's slots: a frame begins in the
    // free slot released longest ago, so the one copy is the kernel's out of
    // the socket.
    struct Slots : gev::BufferSource {
        Stream* stream;
        explicit Slots(Stream* s) : stream(s) {}
        bool take(uint8_t*& data, size_t& size, uint32_t& token) override;
        // A frame that was not published (none is, but a throwing handler) frees its slot.
        void give(uint32_t token) override;
    };

    // ---- frames from the receiver (streams.cpp) ----

    void onFrame(gev::Frame&& f) override;
    void onLost();

    void shutdown() override;
    ~Stream() override { gs.reset(); }  // the receive thread ends before the slots go

private:
    // A frame received into a lent buffer; false when it is not one.
    bool onLentFrame(gev::Frame& f, KSCameraImage& rec);
    // A frame received into one of the slots or into the receiver's own memory.
    void onOwnFrame(gev::Frame& f, KSCameraImage& rec);
};

}  // namespace corsivane
