// The event handler threads and a stream over a hand-made camera block: the
// kit events and the pipe are created here, so nothing needs a camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/DataStreamKithara.h"
#include "model/EventListenerWrapper.h"
#include "model/Exceptions.h"
#include "threads/ThreadState.h"

using namespace VYX;
using namespace std::chrono_literals;

namespace {

// Drives event handler threads and a whole data stream through kit events, without a camera. A
// test fills a shared memory block and a pipe as the kernel side would, sets an event, and then
// polls until the handler thread has run the listener, because the effects arrive asynchronously.
// Frames flow from the pipe through the stream's queue to getNextFrame, while counters and stream
// errors go through one shared module record. The polling helper checks its condition once more
// after the deadline, so a condition met during the last sleep still counts.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

// Opens the driver before each test body and closes it afterwards. Handles made in a test are
// valid only between the two, so derived fixtures must set up after this one and tear down before
// it.
class Kit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KS_openDriver(nullptr), KS_OK); }
    void TearDown() override { KS_closeDriver(); }
};

TEST_F(Kit, HandlerRunsItsCallbackOncePerSetAndEndsWhenDestroyed) {
    KSHandle ev = 0;
    ASSERT_EQ(KS_createEvent(&ev, nullptr, 0), KS_OK);
    std::atomic<int> calls{0};
    {
        // The inner scope destroys the handler while the event and the counter still exist, since
        // its thread uses both. The last argument leaves out the error callback.
        KitharaEventHandler h(
            ev, 0, 0, [&] { ++calls; }, nullptr);
        for (int i = 1; i <= 3; ++i) {
            KS_setEvent(ev);
            // Waiting for the count before the next set keeps two sets from merging into one
            // wake-up, which would make the total of 3 unreliable.
            ASSERT_TRUE(waitFor([&] { return calls == i; })) << i;
        }
        EXPECT_TRUE(h.isRunning());
    }
    EXPECT_EQ(calls, 3) << "the destructor's wake-up runs no callback";
    KS_closeEvent(ev);
}

TEST_F(Kit, HandlerEndsItsLoopWhenTheEventIsClosedUnderIt) {
    KSHandle ev = 0;
    ASSERT_EQ(KS_createEvent(&ev, nullptr, 0), KS_OK);
    std::atomic<int> calls{0};
    KitharaEventHandler h(
        ev, 0, 0, [&] { ++calls; }, nullptr);
    // The event must be closed under a live loop. Without this wait the close could come before
    // the thread had started, and the wait for it to end could pass at once.
    ASSERT_TRUE(waitFor([&] { return h.isRunning(); }));
    KS_closeEvent(ev);
    // Aborted, then invalid-handle waits: the loop must end instead of spinning.
    EXPECT_TRUE(waitFor([&] { return !h.isRunning(); })) << "handler thread still spinning";
    // An aborted wait is not a signal, so it must not reach the callback.
    EXPECT_EQ(calls, 0);
}

TEST_F(Kit, ThrowingCallbackRunsTheErrorCallbackOnceWhichMayDeleteTheHandler) {
    KSHandle ev = 0;
    ASSERT_EQ(KS_createEvent(&ev, nullptr, 0), KS_OK);
    std::atomic<int> errors{0};
    std::atomic<bool> deleted{false};
    brindle::testthreads::ThreadId handlerThread;
    std::unique_ptr<KitharaEventHandler> h;
    h = std::make_unique<KitharaEventHandler>(
        ev, 0, 0, [] { throw std::runtime_error("broken"); },
        [&] {
            // Taken before the reset, while the callback still runs on the handler's thread. The
            // test later uses it to see that this thread has ended, when the handler object no
            // longer exists to be asked.
            handlerThread.take();
            ++errors;
            h.reset();  // on the handler's own thread
            deleted = true;
        });
    KS_setEvent(ev);
    // Waits for the flag and not for the error count, because the count goes up before the handler
    // is deleted.
    ASSERT_TRUE(waitFor([&] { return deleted.load(); }));
    // Its thread ends there: nothing waits on the event any more.
    EXPECT_TRUE(brindle::testthreads::waitUntilEnded(handlerThread)) << "the deleted handler still waits";
    // With the thread gone, another set finds no waiter, so the error count must stay at 1.
    KS_setEvent(ev);
    EXPECT_EQ(errors, 1);
    KS_closeEvent(ev);
}

// A camera block as _initFunctionCamera and _initFunctionDataStream leave it.
class FakeCameraBlock : public Kit {
protected:
    // The order matters: the driver comes first, then the memory block, then the events and the
    // pipe whose handles live inside it. The stream is built last, over a filled block.
    void SetUp() override {
        Kit::SetUp();
        ASSERT_EQ(KS_createSharedMemEx(&shm_, nullptr, sizeof(SharedData), 0), KS_OK);
        ASSERT_EQ(KS_getSharedMemEx(shm_, reinterpret_cast<void**>(&sd_), 0), KS_OK);
        ASSERT_EQ(KS_createEvent(&sd_->hImageEvent, nullptr, 0), KS_OK);
        ASSERT_EQ(KS_createEvent(&sd_->hErrorEvent, nullptr, 0), KS_OK);
        ASSERT_EQ(KS_createEvent(&sd_->hStreamRecordEvent, nullptr, 0), KS_OK);
        ASSERT_EQ(KS_createPipe(&sd_->hOutputImagePipe, nullptr, sizeof(KSCameraImage), 8, 0, 0), KS_OK);
        // An arbitrary number, not a real stream. It only has to come back from nativeHandle.
        sd_->hStream = 77;
        stream_ = std::make_unique<DataStreamKithara>(shm_, 8, 1024);
        listener_ = std::make_shared<EventListenerWrapper>(
            stream_.get(), VYX_EVT_NEWIMAGEDATA,
            [this](vyxEventType, ModuleInterface*, CallbackUserData*) { ++images_; });
        listener_->registerListener();
        moduleListener_ = std::make_shared<EventListenerWrapper>(
            stream_.get(), VYX_EVT_MODULE,
            [this](vyxEventType, ModuleInterface*, CallbackUserData*) { ++moduleEvents_; });
        moduleListener_->registerListener();
    }
    // TearDown also runs after a failed assertion in SetUp, so the listeners may still be null.
    // They are unregistered before the stream goes because they were made on its raw pointer, and
    // the driver closes last.
    void TearDown() override {
        if (listener_) listener_->unregisterListener();
        if (moduleListener_) moduleListener_->unregisterListener();
        stream_.reset();
        Kit::TearDown();
    }
    // Queues one record but sets no event, so a test can pile up several records before waking the
    // handler, or leave one unseen. Status 1 marks a complete image; 16 pixels at 8 bits give the
    // line size of 16 checked later.
    void put(std::uint32_t status, std::uint64_t blockId) {
        KSCameraImage rec{};
        rec.status = status;
        rec.blockId = blockId;
        rec.width = 16;
        rec.height = 2;
        rec.pixelFormat = 0x01080001;
        std::uint32_t written = 0;
        ASSERT_EQ(KS_putPipe(sd_->hOutputImagePipe, &rec, 1, &written, 0), KS_OK);
        ASSERT_EQ(written, 1u);
    }
    // Copies the first two 32-bit words out with memcpy, which makes no demand on the alignment of
    // the payload bytes.
    std::pair<std::uint32_t, std::uint32_t> payload(EventRecord* rec) {
        std::uint32_t w[2] = {};
        std::memcpy(w, rec->payload, sizeof w);
        return {w[0], w[1]};
    }

    KSHandle shm_ = 0;
    SharedData* sd_ = nullptr;
    std::unique_ptr<DataStreamKithara> stream_;
    std::shared_ptr<EventListenerWrapper> listener_, moduleListener_;
    // Atomic because the listeners count on handler threads while the test thread polls.
    std::atomic<int> images_{0}, moduleEvents_{0};
};

TEST_F(FakeCameraBlock, CompleteRecordsBecomeFramesInOrderOthersAreDropped) {
    EXPECT_EQ(stream_->nativeHandle(), 77u);
    EXPECT_EQ(stream_->getBufferCount(), 8u);
    // Thread ids from before the start let the test pick out the stream's own handler threads as
    // the newcomers.
    const auto before = brindle::testthreads::threadIds();
    stream_->start();
    EXPECT_EQ(stream_->getState(), 2u);
    EXPECT_EQ(sd_->acquisitionStopped, 0u);
    const auto handlers = brindle::testthreads::threadsSince(before);
    ASSERT_FALSE(handlers.empty());
    const auto handlersWait = [&] {
        return brindle::testthreads::waitUntil(
            [&] { return std::all_of(handlers.begin(), handlers.end(), brindle::testthreads::threadBlocked); });
    };

    // An image event over an empty pipe: nothing, once the handler has taken it and waits again
    // (a set wakes its waiter before it returns).
    ASSERT_TRUE(handlersWait());
    // The handler must be blocked before the set. Otherwise the wait after it could see a thread
    // that has not yet dealt with this event, and the zero count would prove nothing.
    KS_setEvent(sd_->hImageEvent);
    ASSERT_TRUE(handlersWait());
    EXPECT_EQ(images_, 0);
    EXPECT_EQ(stream_->getNextFrame(), nullptr);

    put(1, 10);
    put(2, 11);  // incomplete
    put(1, 12);
    put(0, 13);
    put(1, 14);
    // One set serves all five records: the handler has to empty the pipe, not take one record per
    // event. Ids 10, 12 and 14 have status 1 and give three listener calls; 11 and 13 give none.
    KS_setEvent(sd_->hImageEvent);
    ASSERT_TRUE(waitFor([&] { return images_ == 3; }));
    for (std::uint64_t id : {10u, 12u, 14u}) {
        auto f = stream_->getNextFrame();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getFrameId(), id);
        EXPECT_EQ(f->getImageInfo().lineSize, 16u);
    }
    EXPECT_EQ(stream_->getNextFrame(), nullptr);

    // Left in the pipe at stop: drained and dropped.
    put(1, 15);
    // Record 15 was queued without an event, so only the stop itself can remove it.
    stream_->stop();
    EXPECT_EQ(stream_->getState(), 1u);
    EXPECT_EQ(sd_->acquisitionStopped, 1u);
    // Starts at a value that cannot be right, so a call that left it untouched would fail the
    // check. The null buffer with length 0 asks only how many records wait.
    std::uint32_t waiting = 9;
    ASSERT_EQ(KS_getPipe(sd_->hOutputImagePipe, nullptr, 0, &waiting, 0), KS_OK);
    EXPECT_EQ(waiting, 0u);
    try {
        stream_->stop();
        ADD_FAILURE() << "stop of a stopped stream";
    } catch (const InvalidStateException& e) {
        EXPECT_STREQ(e.what(), "Acqisition is not running, cannot stop!");
    }
}

TEST_F(FakeCameraBlock, CountersAndStreamErrorsBecomeModuleEventsWithTheirData) {
    stream_->start();
    // The low 32 bits of 0x100000007 are 7, so the event payload is 7 and 3. The statistics
    // further down must show the full 64-bit value.
    sd_->streamErrors = 0x100000007ull;  // only the low half is reported
    sd_->droppedImages = 3;
    KS_setEvent(sd_->hErrorEvent);
    ASSERT_TRUE(waitFor([&] { return moduleEvents_ == 1; }));
    EventRecord* rec = nullptr;
    stream_->getEventData(VYX_EVT_MODULE, &rec);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->tag, DataStreamKithara::kCountersTag);
    EXPECT_EQ(rec->payloadSize, 8u);
    EXPECT_EQ(payload(rec), std::make_pair(7u, 3u));

    // The newest of the two stream records is the one the index names.
    const KSError code = KSERROR_INCOMPLETE_IMAGE;
    // The index and the code are written before the event is set, as the handler reads them on
    // waking. Record 1 is filled, so a reader that ignored the index and took record 0 would miss
    // the code.
    sd_->streamRecordIndex = 1;
    std::memcpy(&sd_->streamRecords[1][4], &code, 4);
    testing::internal::CaptureStdout();
    KS_setEvent(sd_->hStreamRecordEvent);
    ASSERT_TRUE(waitFor([&] { return moduleEvents_ == 2; }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Received data stream error event!"), std::string::npos);
    // The same module record is read again: the stream error has replaced the counters, so data
    // from an earlier event must be read before the next one arrives.
    stream_->getEventData(VYX_EVT_MODULE, &rec);
    EXPECT_EQ(rec->tag, DataStreamKithara::kStreamErrorTag);
    EXPECT_EQ(payload(rec), std::make_pair(2u, code));

    const vyxAcquistionStatistics st = stream_->getStatistics();
    EXPECT_EQ(st.numUnderrun, 3u);
    EXPECT_EQ(st.frameLoss, 0x100000007ull);
    EXPECT_EQ(st.numDelivered, 0u);
    EXPECT_EQ(st.packetsReceived, 0u);
    EXPECT_EQ(st.packetLoss, 0u);
    stream_->stop();
}

// The counters and a stream error come from two kit events with a handler thread each, and
// both leave their data in the stream's one module record: a lost camera's error must still
// reach its listener as an error when the counters arrive at the same moment.
TEST_F(FakeCameraBlock, StreamErrorKeepsItsRecordWhileCountersArriveAtOnce) {
    // Guards the tag list, which both handler threads append to while the test thread reads it.
    std::mutex lock;
    std::vector<std::uint32_t> tagsRead;  // the record's tag as each listener call read it
    auto reader = std::make_shared<EventListenerWrapper>(stream_.get(), VYX_EVT_MODULE,
                                                         [&](vyxEventType, ModuleInterface* module, CallbackUserData*) {
                                                             EventRecord* rec = nullptr;
                                                             module->getEventData(VYX_EVT_MODULE, &rec);
                                                             std::uint32_t tag = 0;
                                                             if (rec != nullptr) {
                                                                 // The record has a mutex of its own, since another
                                                                 // handler thread may want to write it during the
                                                                 // read.
                                                                 std::lock_guard<std::mutex> recordLock(rec->mutex);
                                                                 tag = rec->tag;
                                                             }
                                                             std::lock_guard<std::mutex> guard(lock);
                                                             tagsRead.push_back(tag);
                                                         });
    reader->registerListener();
    stream_->start();
    const KSError code = KSERROR_CAMERA_LOST;
    sd_->streamRecordIndex = 0;
    std::memcpy(&sd_->streamRecords[0][4], &code, 4);
    auto calls = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return tagsRead.size();
    };
    constexpr int kRounds = 1000;
    int wrongRounds = 0;
    testing::internal::CaptureStdout();  // every error is printed
    for (int i = 0; i < kRounds; ++i) {
        // The two sets come back to back so that both handler threads are awake together and
        // compete for the one record.
        KS_setEvent(sd_->hErrorEvent);
        KS_setEvent(sd_->hStreamRecordEvent);
        // Both calls must be in before the next round: round 0 waits for 2 entries and round 5 for
        // 12. That is why entries 2i and 2i + 1 belong to round i.
        if (!waitFor([&] { return calls() == 2u * (i + 1); })) {
            ADD_FAILURE() << "round " << i << ": " << calls() << " listener calls";
            break;
        }
        std::lock_guard<std::mutex> guard(lock);
        const std::uint32_t a = tagsRead[2 * i], b = tagsRead[2 * i + 1];
        // Either order is fine. The same tag twice means that one event's data was overwritten
        // before its listener read it.
        const bool oneOfEach = (a == DataStreamKithara::kCountersTag && b == DataStreamKithara::kStreamErrorTag) ||
                               (b == DataStreamKithara::kCountersTag && a == DataStreamKithara::kStreamErrorTag);
        if (!oneOfEach) ++wrongRounds;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wrongRounds, 0) << "rounds in which a listener read the other event's record";
    // The listener refers to the local mutex and list, so it must be unregistered before they go
    // out of scope.
    reader->unregisterListener();
    stream_->stop();
}

TEST_F(FakeCameraBlock, StreamParameterIsStoredWhenClosedAndIgnoredWhileAcquiring) {
    EXPECT_EQ(stream_->getStreamParameter(), 1024u);
    stream_->setStreamParameter(4096);
    EXPECT_EQ(stream_->getStreamParameter(), 4096u);
    stream_->start();
    // While acquiring, the new value is dropped without an exception, so a caller learns of it
    // only by reading the parameter back.
    stream_->setStreamParameter(8192);
    EXPECT_EQ(stream_->getStreamParameter(), 4096u);
    stream_->stop();
}

TEST_F(FakeCameraBlock, KitBuffersComeBackWhenTheFrameIsReleasedOrDropped) {
    // A kit stream with four image buffers whose images the kernel side pipes
    // on without giving them back, as it does for the back end.
    KSHandle kit = 0;
    ASSERT_EQ(KSX_createTestStream(&kit, 2, 64), KS_OK);
    // Plays the kernel side for one image: takes a kit buffer, pipes its record on and wakes the
    // stream. If no buffer is free, it returns the kit's error before touching the pipe, so a
    // refused image leaves no trace in the stream. The KSError casts give the lambda's returns one
    // type, which its deduced return type needs.
    auto arrive = [&](std::uint64_t id) {
        KSCameraImage im{};
        im.status = 1;
        im.blockId = id;
        im.width = 8;
        im.height = 8;
        std::uint8_t px[64];
        // Fills the image with its own id, so a frame's pixels can be checked against its frame
        // id. A buffer reused too early would show the wrong number.
        std::memset(px, int(id), sizeof px);
        const KSError r = KSX_injectCameraImage(kit, &im, px, sizeof px);
        if (r != KS_OK) return r;
        void* data = nullptr;
        KSCameraImage rec{};
        if (KS_recvCameraImage(kit, &data, &rec, 0) != KS_OK) return KSError(KSERROR_NO_IMAGE);
        std::uint32_t written = 0;
        KS_putPipe(sd_->hOutputImagePipe, &rec, 1, &written, 0);
        KS_setEvent(sd_->hImageEvent);
        return KSError(KS_OK);
    };
    stream_->start();
    for (std::uint64_t id = 1; id <= 4; ++id) ASSERT_EQ(arrive(id), KS_OK);
    ASSERT_TRUE(waitFor([&] { return images_ == 4; }));
    std::shared_ptr<Frame> frames[4];
    for (auto& f : frames) ASSERT_NE(f = stream_->getNextFrame(), nullptr);
    EXPECT_EQ(arrive(5), KSERROR_NO_FREE_BUFFER) << "frames not yet copied keep their buffers";
    for (auto& f : frames) {
        // imageInfo belongs to KitharaFrame and not to the base class, hence the cast. Index 63 is
        // the last byte of the 8 by 8 image.
        const auto& info = static_cast<KitharaFrame&>(*f).imageInfo();
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(info.imageAddress)[63], std::uint8_t(info.frameId));
    }

    std::unique_ptr<Frame> clone;
    // The steps build on each other through the shared frames and clone, so their order is fixed.
    // Each one starts with no buffer free.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool freesOne;
    } steps[] = {
        {"a clone dropped gives nothing back", [&] { delete frames[0]->clone(); }, false},
        {"releaseFrame gives the buffer back", [&] { stream_->releaseFrame(frames[0].get()); }, true},
        {"a second release of the same frame does nothing", [&] { stream_->releaseFrame(frames[0].get()); }, false},
        {"the frame's last reference gives it back", [&] { frames[1].reset(); }, true},
        {"a clone outliving its released original keeps the buffer",
         [&] {
             // The clone is made before the original is released and dropped, so it alone holds
             // the buffer. The pixels must still be readable through it.
             clone.reset(frames[2]->clone());
             stream_->releaseFrame(frames[2].get());
             frames[2].reset();
             const auto& info = static_cast<KitharaFrame&>(*clone).imageInfo();
             EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(info.imageAddress)[63], std::uint8_t(info.frameId));
         },
         false},
        {"the clone's end gives it back", [&] { clone.reset(); }, true},
    };
    std::uint64_t next = 5;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        if (st.freesOne) {
            // The freed buffer is filled again at once, and the refusal after it proves that
            // exactly one came back. After the first release, image 5 is accepted and image 6
            // refused; 6 is tried again after the next release. The new frames stay in the
            // stream's queue and keep their buffers.
            EXPECT_EQ(arrive(next++), KS_OK);
            EXPECT_EQ(arrive(next), KSERROR_NO_FREE_BUFFER);
        } else {
            EXPECT_EQ(arrive(next), KSERROR_NO_FREE_BUFFER);
        }
    }
    stream_->stop();
    KS_closeCameraStream(kit, 0);
}

TEST_F(Kit, StreamOnABlockThatIsGoneRefusesToOpenAndStart) {
    // No shared memory has this handle. Construction must still succeed, with the failure showing
    // only on open and start, while statistics read as zeros and the state stays 0.
    DataStreamKithara stream(12345, 4, 0);
    EXPECT_EQ(stream.nativeHandle(), 0u);
    EXPECT_FALSE(stream.isOpen());
    // Keeps the expected error reports out of the test log; their text is not checked.
    testing::internal::CaptureStdout();
    EXPECT_THROW(stream.open(), InvalidStateException);
    EXPECT_THROW(stream.start(), InvalidStateException);
    const vyxAcquistionStatistics st = stream.getStatistics();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(st.numUnderrun + st.frameLoss, 0u);
    EXPECT_EQ(stream.getState(), 0u);
}

}  // namespace
