// The camera object with its data streams over a scripted producer: opening and
// closing, grabbing, snapping and the account of every buffer.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <thread>

#include "QtFakeProducer.h"
#include "model/EventListenerWrapper.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"
#include "model/qt/IDevice.h"

namespace {

using qtfake::Producer;

// Value-initialised, so the fields that are not filled here stay zero. snprintf cuts a text that
// is too long and still terminates it.
vyxDeviceInfo deviceInfo() {
    vyxDeviceInfo info{};
    std::snprintf(info.deviceID, sizeof(info.deviceID), "CAM1");
    std::snprintf(info.displayName, sizeof(info.displayName), "Camera 1");
    return info;
}

// The producer and the settings are members, so each test starts with new ones. Cameras are locals
// of the test bodies and therefore die before the producer they talk to.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtfake::ensureApp();
        settings = std::make_shared<ConfigData>();
        // This comes to 3,600,000, against the 5000 and 20000 the tests pass to their own waits,
        // so an idle grab thread should not time out in the middle of a test.
        settings->setImageWaitTimeout(3600 * 1000);
    }

    // Opens the camera and its streams, ready to grab Mono8 frames.
    std::unique_ptr<CameraQt> openCamera() {
        auto camera = std::make_unique<CameraQt>(deviceInfo(), settings);
        camera->open(2, 1000);
        // The streams exist only once the camera is open. Each gets its formats before it is
        // opened itself; tests that want another format overwrite the list afterwards.
        for (DataStreamQt* s : camera->getDataStreams()) {
            s->setSupportedPixelFormats({qtfake::kMono8});
            s->open();
        }
        return camera;
    }

    // Returns true once an event of type 0 is registered for this stream's own handle, or false if
    // the producer's wait gives up. Comparing the handle matters with two streams: the
    // registration of one must not pass for the other. Tests call this between startAcquisition
    // and the first delivery.
    bool waitForGrabbing(DataStreamQt* stream) {
        return producer.waitFor([&] {
            for (auto& [h, e] : producer.events) {
                if (e.module == stream->nativeHandle() && e.type == 0) return true;
            }
            return false;
        });
    }

    Producer producer{2};
    std::shared_ptr<ConfigData> settings;
};

// Checks the exact sequence of signals in one open and close cycle, and how many streams exist at
// each point a listener might look at them.
TEST_F(CameraTest, OpenAndCloseSignalOrderWithTwoStreams) {
    CameraQt camera(deviceInfo(), settings);
    std::vector<std::string> order;
    std::vector<int> streamsAtOpenState;
    QObject::connect(&camera, &ModuleQt::onOpening, [&] { order.push_back("opening"); });
    QObject::connect(&camera, &Marlo::IDevice::onCameraOpened, [&] { order.push_back("opened"); });
    QObject::connect(&camera, &Marlo::IDevice::onOpenStateChange, [&](bool open) {
        order.push_back(open ? "state true" : "state false");
        // Sampled inside the signal, because the count must already be right when a listener hears
        // of the change: 2 on opening, 0 on closing.
        streamsAtOpenState.push_back(static_cast<int>(camera.getDataStreams().size()));
    });
    // The count goes into the text, so "closing 2" in the expected list proves that the streams
    // are still there when closing is announced.
    QObject::connect(&camera, &ModuleQt::onClosing,
                     [&] { order.push_back("closing " + std::to_string(camera.getDataStreams().size())); });
    QObject::connect(&camera, &Marlo::IDevice::onCameraClosed,
                     [&](vyxHandle h) { order.push_back("closed " + std::to_string(h)); });

    camera.close();  // not open: nothing at all
    EXPECT_TRUE(order.empty());

    camera.open(2, 1000);
    const auto streams = camera.getDataStreams();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0]->getStreamIndex(), 0u);
    EXPECT_EQ(streams[1]->getStreamIndex(), 1u);
    EXPECT_EQ(camera.getDataStream(1), streams[1]);
    // An index past the last stream answers null; it neither throws nor falls back to another
    // stream.
    EXPECT_EQ(camera.getDataStream(7), nullptr);
    EXPECT_EQ(streams[0]->parentModule(), &camera);

    camera.close();
    // The handle is printed in decimal: 0x1234 gives "closed 4660". The close call made before
    // opening must have added nothing to this list.
    EXPECT_EQ(order, (std::vector<std::string>{"opening", "opened", "state true", "closing 2",
                                               "closed " + std::to_string(0x1234), "state false"}));
    EXPECT_EQ(streamsAtOpenState, (std::vector<int>{2, 0}));
}

// Opens from a thread that is not the camera's. The streams must be there when the open state is
// announced and must belong to the camera's thread, although that thread is blocked in join and
// runs no event loop meanwhile.
TEST_F(CameraTest, OpenOnAPoolThreadCreatesTheStreamsOnTheCameraThreadFirst) {
    CameraQt camera(deviceInfo(), settings);
    std::vector<int> streamsAtOpenState;
    QThread* streamThread = nullptr;
    // The direct connection runs the lambda on the opening thread, within open. A queued one would
    // wait for events that nobody processes here, and the list would still be empty at the check.
    // The plain variables need no lock, since they are read only after the join.
    QObject::connect(
        &camera, &Marlo::IDevice::onOpenStateChange, &camera,
        [&](bool) {
            streamsAtOpenState.push_back(static_cast<int>(camera.getDataStreams().size()));
            if (!camera.getDataStreams().isEmpty()) streamThread = camera.getDataStreams()[0]->thread();
        },
        Qt::DirectConnection);
    // Like the application: the open runs on another thread while this one waits.
    std::thread task([&] { camera.open(2, 1000); });
    task.join();
    EXPECT_EQ(streamsAtOpenState, (std::vector<int>{2}));
    // Thread affinity decides where a stream's queued slots run, so streams created from the pool
    // thread must not stay bound to it: that thread has ended by now.
    EXPECT_EQ(streamThread, camera.thread());
    EXPECT_EQ(camera.getDataStreams().size(), 2);
    camera.close();
}

// Sends far more frames than there are buffers, so the run succeeds only if buffers circulate:
// delivered, taken by the listener, released and filled again.
TEST_F(CameraTest, GrabOfHundredFramesReleasesEveryBufferOnceInOrder) {
    auto camera = openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    std::vector<std::uint64_t> ids;
    std::mutex m;
    // A fast consumer: takes every frame as it is announced and lets go at once.
    auto listener = std::make_shared<VYX::EventListenerWrapper>(
        static_cast<VYX::DataStreamInterface*>(stream), VYX::VYX_EVT_NEWIMAGEDATA,
        [&](VYX::vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
            // The frame is a local, so its reference ends with the callback and the buffer can go
            // back. An empty queue gives null, which is skipped rather than counted.
            auto frame = stream->getNextFrame();
            if (!frame) return;
            std::lock_guard lock(m);
            ids.push_back(frame->getFrameId());
        });
    listener->registerListener();

    camera->startAcquisition(-1);
    ASSERT_NE(stream->grabThread(), nullptr);
    ASSERT_NE(stream->statisticsThread(), nullptr);
    ASSERT_TRUE(waitForGrabbing(stream));
    const vyxHandle handle = stream->nativeHandle();
    // The counter rises only when a delivery succeeds. A refused one waits until at least one
    // buffer is no longer outstanding and then tries the same frame again, so exactly 100 are
    // sent.
    for (int delivered = 0; delivered < 100;) {
        if (producer.deliver(handle)) {
            ++delivered;
            continue;
        }
        // Every buffer is out: the next one comes back when the consumer is done.
        ASSERT_TRUE(producer.waitFor([&] {
            for (auto& b : producer.streams[handle].buffers) {
                if (!b.outstanding) return true;
            }
            return false;
        })) << "no buffer came back after "
            << delivered << " frames";
    }
    // The last delivery returns before the listener is done with it. Stopping earlier would drop
    // frames still in the queue and leave fewer than 100 ids.
    ASSERT_TRUE(producer.waitFor([&] { return producer.releases == 100; }));
    camera->stopAcquisition();
    listener->unregisterListener();

    EXPECT_EQ(stream->grabThread(), nullptr);
    EXPECT_EQ(stream->statisticsThread(), nullptr);
    // A total of 100 releases alone could hide one buffer returned twice and another kept, so the
    // double, foreign and outstanding counts are checked as well.
    EXPECT_EQ(producer.doubleReleases, 0u);
    EXPECT_EQ(producer.foreignReleases, 0u);
    EXPECT_EQ(producer.outstanding(handle), 0u);
    std::lock_guard lock(m);
    ASSERT_EQ(ids.size(), 100u);
    // Frame ids start at 0 for a new stream, so the position in the list equals the id. A lost,
    // repeated or swapped frame breaks the match.
    for (std::uint64_t i = 0; i < 100; ++i) EXPECT_EQ(ids[i], i);
    // The stream's event thread is gone with its grab thread.
    EXPECT_EQ(producer.liveEvents(), 0u);
}

// Delivers `count` frames, each as soon as a buffer is free again.
bool deliverAll(Producer& producer, vyxHandle handle, int count) {
    // A refused delivery is repeated and not counted, so true means that exactly `count` frames
    // went out. False means that no buffer became free within the producer's wait. It does not
    // wait for the last frames to be consumed; callers wait for the releases themselves.
    for (int delivered = 0; delivered < count;) {
        if (producer.deliver(handle)) {
            ++delivered;
            continue;
        }
        const bool freed = producer.waitFor([&] {
            for (auto& b : producer.streams[handle].buffers) {
                if (!b.outstanding) return true;
            }
            return false;
        });
        if (!freed) return false;
    }
    return true;
}

// One subscriber takes each frame and the other only looks on. The taker subscribes first, so the
// test also shows that taking a frame does not hide it from those who come after.
TEST_F(CameraTest, TwoSubscribersEachReceiveEveryFrameOnTheGrabThread) {
    auto camera = openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    struct Seen {
        std::mutex m;
        std::vector<std::uint64_t> ids;
        int onMainThread = 0;
    } taker, watcher;
    const auto main = std::this_thread::get_id();
    // Builds a callback bound to one Seen. That object is held by reference and must outlive the
    // subscription; the thread id and the answer are copied, as they are gone once this helper
    // returns.
    auto record = [main](Seen& seen, bool takes) {
        return [&seen, main, takes](const std::shared_ptr<const VYX::Frame>& frame) {
            std::lock_guard lock(seen.m);
            seen.ids.push_back(frame->getFrameId());
            // The comparison adds 1 for a call on the test's own thread and 0 otherwise, so the
            // expected sum is 0.
            seen.onMainThread += std::this_thread::get_id() == main;
            // The answer tells the stream whether this subscriber took the frame. A single true is
            // enough to keep it out of the queue for getNextFrame.
            return takes;
        };
    };
    VYX::Subscription first = stream->subscribeFrames(record(taker, true));
    VYX::Subscription second = stream->subscribeFrames(record(watcher, false));
    camera->startAcquisition(-1);
    ASSERT_TRUE(waitForGrabbing(stream));
    const vyxHandle handle = stream->nativeHandle();
    ASSERT_TRUE(deliverAll(producer, handle, 50));
    // Both lists must be complete before the stop. A released buffer shows that its frame has been
    // through the subscribers.
    ASSERT_TRUE(producer.waitFor([&] { return producer.releases == 50; }));
    camera->stopAcquisition();
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 0; i < 50; ++i) expected.push_back(i);
    for (Seen* seen : {&taker, &watcher}) {
        std::lock_guard lock(seen->m);
        EXPECT_EQ(seen->ids, expected);
        EXPECT_EQ(seen->onMainThread, 0);
    }
    // One took each frame: none waits in the queue, and every buffer went back once.
    EXPECT_EQ(stream->queuedFrameCount(), 0u);
    EXPECT_EQ(producer.outstanding(handle), 0u);
    EXPECT_EQ(producer.doubleReleases, 0u);
    EXPECT_EQ(producer.foreignReleases, 0u);
}

// A subscriber whose owner goes the moment its subscription has ended, while the camera keeps
// delivering: no call reaches it afterwards, and the others go on.
TEST_F(CameraTest, ASubscriberThatLeavesWhileFramesArriveGetsNothingMore) {
    auto camera = openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    std::atomic<int> stayed{0};
    std::atomic<int> lateCalls{0};
    VYX::Subscription staying = stream->subscribeFrames([&stayed](const std::shared_ptr<const VYX::Frame>&) {
        // Answering true takes the frame, so nothing piles up in the queue and the sending thread
        // keeps finding free buffers.
        ++stayed;
        return true;
    });
    camera->startAcquisition(-1);
    ASSERT_TRUE(waitForGrabbing(stream));
    const vyxHandle handle = stream->nativeHandle();
    std::atomic<bool> stop{false};
    std::atomic<bool> stalled{false};
    // Sends one frame at a time so that `stop` is looked at between frames. A wait without a free
    // buffer is only noted here and judged after the join, on the test's thread.
    std::thread frames([&] {
        while (!stop) {
            if (!deliverAll(producer, handle, 1)) stalled = true;
        }
    });
    bool delivered = true;
    // Fifty rounds give the end of a subscription many chances to coincide with a running call.
    // The loop ends at the first round without frames, so a stall costs one timeout and not fifty.
    for (int round = 0; delivered && round < 50; ++round) {
        // Stands for the subscriber's owner. The callback holds just a raw pointer to it, so a
        // call after the subscription ended would find false or freed memory.
        auto alive = std::make_unique<std::atomic<bool>>(true);
        VYX::Subscription leaving =
            stream->subscribeFrames([&lateCalls, owner = alive.get()](const std::shared_ptr<const VYX::Frame>&) {
                if (!owner->load()) ++lateCalls;
                return false;
            });
        // Read after subscribing. With 10 here, the wait ends at 12: the first extra frame may
        // already have been on its way when the subscription was made, the second came after it.
        const int before = stayed.load();
        // A few frames while both are subscribed.
        delivered = producer.waitFor([&] { return stayed.load() > before + 1; }, 20000);
        // The order is the point of the test: end the subscription, then clear the flag, then free
        // it. reset must not return while a call is still running, or that call could read false
        // and count as late.
        leaving.reset();
        alive->store(false);
        alive.reset();
    }
    // Ends the sending loop before the join; without it the join would never return.
    stop = true;
    frames.join();
    // The last frames sent may still wait for the grab thread: each comes back before the stop.
    EXPECT_TRUE(producer.waitFor([&] { return producer.releases == producer.deliveries; }, 20000));
    camera->stopAcquisition();
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(stalled.load());
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(producer.outstanding(handle), 0u);
    EXPECT_EQ(producer.doubleReleases, 0u);
}

// A subscriber may keep frames past its camera: once the camera closed they answer empty and
// hand nothing back to the library, which took the buffers with the stream.
TEST_F(CameraTest, FramesASubscriberKeepsOutliveTheirCamera) {
    // Keeps two frames through stop, close and destruction of the camera, then lets go of them
    // while the release count must stand still.
    auto camera = openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    std::mutex m;
    std::vector<std::shared_ptr<const VYX::Frame>> kept;
    VYX::Subscription keeper = stream->subscribeFrames([&](const std::shared_ptr<const VYX::Frame>& frame) {
        std::lock_guard lock(m);
        // Copying the shared pointer keeps the frame object alive after the callback, and its
        // buffer outstanding while the stream is open.
        kept.push_back(frame);
        return true;
    });
    camera->startAcquisition(-1);
    ASSERT_TRUE(waitForGrabbing(stream));
    const vyxHandle handle = stream->nativeHandle();
    // Two frames fit into the free buffers, so each delivery must succeed at once without waiting
    // for a release.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(producer.deliver(handle));
    ASSERT_TRUE(producer.waitFor([&] {
        std::lock_guard lock(m);
        return kept.size() == 2;
    }));
    {
        std::lock_guard lock(m);
        // Shows that the frame had content while the camera was open; otherwise the empty answers
        // further down would prove nothing.
        EXPECT_FALSE(kept[0]->isEmpty());
    }
    // Taken before the stop, so a release during stop, close, destruction or the final clear would
    // show up as a difference.
    const auto releasesBefore = producer.releases;
    camera->stopAcquisition();
    camera->close();
    camera.reset();
    // The subscription's stream is gone: ending it ends nothing.
    EXPECT_FALSE(keeper.isActive());
    keeper.reset();
    std::lock_guard lock(m);
    for (const auto& frame : kept) {
        EXPECT_TRUE(frame->isEmpty());
        EXPECT_EQ(frame->getData(), nullptr);
    }
    // Drops the last references, with the camera long destroyed. This is where a frame that still
    // believed in its buffer would hand it back.
    kept.clear();
    EXPECT_EQ(producer.releases, releasesBefore);
    EXPECT_EQ(producer.doubleReleases, 0u);
    EXPECT_EQ(producer.foreignReleases, 0u);
}

// Runs three frames down each of four routes and expects three releases every time, whoever makes
// them: the stop, the consumer or the grab thread.
TEST_F(CameraTest, EveryPathHandsEachBufferBackExactlyOnce) {
    struct Case {
        const char* name;
        std::uint32_t width;  // 0: a malformed frame
        bool supported;       // the viewers show the format
        bool consumerHolds;   // a consumer keeps the frame across the stop
    };
    const Case cases[] = {
        {"queued frames dropped at stop", 4, true, false},
        {"frame held by a consumer across the stop", 4, true, true},
        {"format the viewers cannot show", 4, false, false},
        {"malformed frame", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The producer lives through all four cases and its counters keep growing, so each case
        // compares with its own starting value.
        const auto releasesBefore = producer.releases;
        auto camera = openCamera();
        DataStreamQt* stream = camera->getDataStream(0);
        // The stream now lists only the Bayer format while the producer still sends Mono8. Such
        // frames are queued like the others, hence 3 in the count below.
        if (!c.supported) stream->setSupportedPixelFormats({qtfake::kBayerRG8});
        camera->startAcquisition(-1);
        ASSERT_TRUE(waitForGrabbing(stream));
        const vyxHandle handle = stream->nativeHandle();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(producer.deliver(handle, c.width));
        const std::size_t queued = (c.width == 0) ? 0 : 3;
        // First the grab thread must have fetched all three events, then the queue count must
        // settle. For malformed frames the second wait is met at once, as 0 equals 0, which is why
        // their releases are awaited separately.
        ASSERT_TRUE(producer.waitFor([&] { return producer.events.begin()->second.queue.empty(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return stream->queuedFrameCount() == queued; }, 5000));
        // Malformed frames go straight back.
        if (queued == 0) {
            ASSERT_TRUE(producer.waitFor([&] { return producer.releases == releasesBefore + 3; }));
        }
        std::shared_ptr<VYX::Frame> held;
        // With one of the three taken out of the queue, the stop can return the other two, which
        // leaves exactly one outstanding until the consumer lets go.
        if (c.consumerHolds) held = stream->getNextFrame();
        camera->stopAcquisition();
        if (c.consumerHolds) {
            EXPECT_EQ(producer.outstanding(handle), 1u);
            // Has to happen before the camera closes: a frame released after that hands nothing
            // back, and the count would stay at 2.
            held.reset();
        }
        EXPECT_EQ(producer.outstanding(handle), 0u);
        EXPECT_EQ(producer.releases - releasesBefore, 3u);
        EXPECT_EQ(producer.doubleReleases, 0u);
        EXPECT_EQ(producer.foreignReleases, 0u);
        camera->close();
    }
}

// A snap ends only when both streams have delivered. The second half covers an image that arrives
// after the snap and is served by the next one.
TEST_F(CameraTest, SnapOverTwoStreamsStopsAfterBothDelivered) {
    auto camera = openCamera();
    QSignalSpy stops(camera.get(), &Marlo::IDevice::onGrabStop);
    // Asked for on the grab thread: counted there.
    std::atomic<int> stopRequests{0};
    QObject::connect(
        camera.get(), &Marlo::IDevice::requestAcquisitionStop, camera.get(), [&stopRequests] { ++stopRequests; },
        Qt::DirectConnection);
    const auto streams = camera->getDataStreams();
    camera->snapImage();
    ASSERT_TRUE(camera->isAcquisitionRunning());
    for (DataStreamQt* s : streams) ASSERT_TRUE(waitForGrabbing(s));

    ASSERT_TRUE(producer.deliver(streams[0]->nativeHandle()));
    // The grab thread queued the image, told its listeners and waits again: a stop it asked
    // for is posted by now (and may have ended that wait).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return stopRequests.load() > 0 ||
                   (streams[0]->queuedFrameCount() == 1 && producer.backWaiting(streams[0]->nativeHandle()));
        },
        5000));
    // Runs a stop that might already be posted to this thread, so that the checks below would
    // catch a stop after only one of the two images.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(stopRequests.load(), 0);
    EXPECT_EQ(stops.count(), 0);
    EXPECT_TRUE(camera->isAcquisitionRunning());

    ASSERT_TRUE(producer.deliver(streams[1]->nativeHandle()));
    // qWaitFor processes events while it waits, which lets a stop posted from the grab thread run
    // here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stops.count() == 1; }, 5000));
    EXPECT_FALSE(camera->isAcquisitionRunning());
    // Snap images are copies: both buffers went back at once.
    EXPECT_EQ(producer.releases, 2u);
    for (DataStreamQt* s : streams) {
        EXPECT_EQ(producer.outstanding(s->nativeHandle()), 0u);
        // The grab thread survives the snap and keeps later images.
        EXPECT_NE(s->grabThread(), nullptr);
    }

    // A late image of the first stream: its buffer goes back once, by the grab thread.
    ASSERT_TRUE(producer.deliver(streams[0]->nativeHandle()));
    ASSERT_TRUE(producer.waitFor([&] { return producer.releases == 3; }));
    // The count is 1, not 2: the snap's image with id 0 is queued, while the late one with id 1 is
    // kept apart. Taking one frame next empties the queue, so the image served by the second snap
    // can be told from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams[0]->queuedFrameCount() == 1; }, 5000));
    (void)streams[0]->getNextFrame();
    // The next snap serves the kept image first, without starting the camera.
    camera->snapImage();
    EXPECT_FALSE(camera->isAcquisitionRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return streams[0]->queuedFrameCount() == 1; }, 5000));
    // Id 1 is the late image. The release count stays at 3, since serving a kept copy touches no
    // buffer.
    EXPECT_EQ(streams[0]->getNextFrame()->getFrameId(), 1u);
    EXPECT_EQ(producer.releases, 3u);
    EXPECT_EQ(producer.doubleReleases, 0u);
    EXPECT_EQ(producer.foreignReleases, 0u);
    camera->close();
    EXPECT_EQ(producer.liveEvents(), 0u);
}

// Sends raw Bayer frames through the converter while the consumer holds each result. Raw buffers
// must go back whether a frame was converted or turned away.
TEST_F(CameraTest, ConversionPathReleasesEveryRawFrameOnceAlsoWhenBusy) {
    // The nodes have to be filled before the camera opens.
    fake::Node& format = producer.fake.nodes["PixelFormat"];
    format.parameter = fake::param("PixelFormat", 5);
    format.intValue = qtfake::kBayerRG8;
    producer.fake.nodes["PayloadSize"].parameter = fake::param("PayloadSize", 2);
    // Eight bytes match a frame of 4 by 2 pixels at one byte per pixel.
    producer.fake.nodes["PayloadSize"].intValue = 8;
    // The setting is found by the stream's name. 4660 is 0x1234 in decimal, the handle the closing
    // signal carries in the first test.
    settings->setNumBuffersForStream("DS0_4660", 3);
    auto camera = openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    {
        std::lock_guard lock(producer.mutex);
        // Set after opening, because the stream's handle is needed as the key, and before the grab
        // starts, so that the first frame already has the format.
        producer.streams[stream->nativeHandle()].pixelFormat = qtfake::kBayerRG8;
    }
    camera->startAcquisition(-1);
    ASSERT_TRUE(waitForGrabbing(stream));
    const vyxHandle handle = stream->nativeHandle();
    // Hold every converted frame: the processor runs out of buffers and answers busy.
    std::vector<std::shared_ptr<VYX::Frame>> held;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return producer.deliver(handle); }, 5000));
        // After frame i exactly i + 1 raw buffers must be back, so after the third frame 3, even
        // though earlier converted frames are still held.
        ASSERT_TRUE(producer.waitFor([&] { return producer.releases == static_cast<std::uint64_t>(i + 1); }));
        // Null is a valid answer here: a busy processor produces no frame. The check after the
        // loop asks only that at least one was converted.
        if (auto f = stream->getNextFrame()) held.push_back(f);
    }
    // Converted frames are fetched from the processor, never queued.
    EXPECT_EQ(stream->queuedFrameCount(), 0u);
    EXPECT_FALSE(held.empty());
    held.clear();
    camera->stopAcquisition();
    EXPECT_EQ(producer.outstanding(handle), 0u);
    EXPECT_EQ(producer.doubleReleases, 0u);
    EXPECT_EQ(producer.foreignReleases, 0u);
}

// One combination of camera format and picture subscription. The name becomes part of the test's
// name, so it must be unique and contain only letters, digits and underscores.
struct RouteCase {
    const char* name;
    std::uint32_t pixelFormat;
    bool pictures;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through the
// interface class; TestWithParam would bring in a second Test base.
class CameraRouteTest : public CameraTest, public ::testing::WithParamInterface<RouteCase> {};

// The plug-ins' pixmap is the last picture handed to the picture subscribers, and a raw frame
// of a Bayer camera is announced on its way to the converter, each frame once and in order.
TEST_P(CameraRouteTest, DisplayPixmapAndConversionAnnouncementFollowTheRoute) {
    const RouteCase& c = GetParam();
    const bool bayer = c.pixelFormat == qtfake::kBayerRG8;
    fake::Node& format = producer.fake.nodes["PixelFormat"];
    format.parameter = fake::param("PixelFormat", 5);
    format.intValue = c.pixelFormat;
    if (bayer) {
        producer.fake.nodes["PayloadSize"].parameter = fake::param("PayloadSize", 2);
        producer.fake.nodes["PayloadSize"].intValue = 8;
    }
    auto camera = openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    {
        std::lock_guard lock(producer.mutex);
        producer.streams[stream->nativeHandle()].pixelFormat = c.pixelFormat;
    }
    EXPECT_TRUE(stream->displayPixmap().isNull());
    std::mutex seenMutex;
    std::vector<std::uint64_t> announced;
    QPixmap lastPicture;
    // Receiver of the connection below. It is declared after the list and the mutex and so
    // destroyed before them, which ends the connection while they still exist.
    QObject context;
    // Direct, so the raw frame pointer is read during the signal. Queued delivery would read it
    // later, when the frame may be gone.
    QObject::connect(
        stream, &DataStreamQt::newImageDataToProcess, &context,
        [&](const VYX::Frame* frame) {
            std::lock_guard lock(seenMutex);
            announced.push_back(frame->getFrameId());
        },
        Qt::DirectConnection);
    // Declared outside the branch, because a subscription local to it would end before the first
    // frame. It stays empty in the case without pictures.
    VYX::Subscription pictures;
    if (c.pictures) {
        pictures = stream->subscribePictures([&](const QPixmap& picture) {
            std::lock_guard lock(seenMutex);
            lastPicture = picture;
        });
    }
    // Taken, so that every buffer goes back and the next frame can come.
    VYX::Subscription taker = stream->subscribeFrames([](const std::shared_ptr<const VYX::Frame>&) { return true; });
    camera->startAcquisition(-1);
    ASSERT_TRUE(waitForGrabbing(stream));
    const vyxHandle handle = stream->nativeHandle();
    ASSERT_TRUE(deliverAll(producer, handle, 3));
    ASSERT_TRUE(producer.waitFor([&] { return producer.releases == 3; }));
    // After the stop no new picture can replace the one compared below.
    camera->stopAcquisition();
    std::lock_guard lock(seenMutex);
    // Bayer frames are announced as 0, 1, 2; Mono8 frames skip the converter, so their list must
    // be empty.
    const std::vector<std::uint64_t> expected =
        bayer ? std::vector<std::uint64_t>{0, 1, 2} : std::vector<std::uint64_t>{};
    EXPECT_EQ(announced, expected);
    const QPixmap pixmap = stream->displayPixmap();
    // Without a picture subscriber the pixmap stays null even though three frames passed through.
    EXPECT_EQ(pixmap.isNull(), !c.pictures);
    if (c.pictures) {
        EXPECT_EQ(pixmap.size(), QSize(4, 2));
        // Copies of a QPixmap share one cache key, so this proves it is the very picture the
        // subscriber got and not merely one that looks the same.
        EXPECT_EQ(pixmap.cacheKey(), lastPicture.cacheKey());
    }
}

INSTANTIATE_TEST_SUITE_P(Route, CameraRouteTest,
                         ::testing::Values(RouteCase{"Mono8Pictures", qtfake::kMono8, true},
                                           RouteCase{"BayerRG8Pictures", qtfake::kBayerRG8, true},
                                           RouteCase{"BayerRG8NoPictures", qtfake::kBayerRG8, false}),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// The camera goes out of scope while both streams grab and one frame has just been sent, with no
// stop or close before it. The destructor has to end the threads and remove their events.
TEST_F(CameraTest, DestroyingAGrabbingCameraStopsEveryThread) {
    {
        auto camera = openCamera();
        camera->startAcquisition(-1);
        for (DataStreamQt* s : camera->getDataStreams()) ASSERT_TRUE(waitForGrabbing(s));
        ASSERT_TRUE(producer.deliver(camera->getDataStream(0)->nativeHandle()));
    }
    EXPECT_EQ(producer.liveEvents(), 0u);
    const auto log = producer.eventLogCopy();
    // One entry for each of the two streams: fewer means an event left registered, more means one
    // removed twice.
    EXPECT_EQ(std::count(log.begin(), log.end(), "unregister"), 2);
}

// A new buffer count set on an open stream takes effect at the next start, by reopening the stream
// without announcing it.
TEST_F(CameraTest, BufferCountChangeReopensTheStreamQuietly) {
    auto camera = openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    EXPECT_EQ(stream->openedBufferCount(), 5u);
    // Both spies are created after openCamera, so the regular first opening is not counted.
    QSignalSpy opening(stream, &ModuleQt::onOpening);
    QSignalSpy closing(stream, &ModuleQt::onClosing);
    // Here the key is the stream's own name, which ties the setting to this stream. The count
    // moves from 5 to 7 at startAcquisition.
    settings->setNumBuffersForStream(stream->getName().c_str(), 7);
    camera->startAcquisition(-1);
    EXPECT_EQ(stream->openedBufferCount(), 7u);
    EXPECT_EQ(opening.count(), 0);
    EXPECT_EQ(closing.count(), 0);
    camera->stopAcquisition();
    // Zero buffers are refused with an exception when the setting is made, not later when a stream
    // opens.
    EXPECT_THROW(settings->setNumBuffersForStream("DS0", 0), std::invalid_argument);
}

// Two event ids must ask for a stop and any other text must not. The camera is never opened: the
// handler is called directly.
TEST_F(CameraTest, TransportLayerErrorEventsRequestAStop) {
    struct Case {
        const char* id;
        bool stops;
    };
    producer.tavrin = true;
    for (const auto& c : {Case{"TAVRIN_ERROR_EVENT_ID_CRITICAL", true}, Case{"TAVRIN_ERROR_EVENT_ID_FAILURE", true},
                          Case{"SOMETHING_ELSE", false}}) {
        SCOPED_TRACE(c.id);
        CameraQt camera(deviceInfo(), settings);
        QSignalSpy requests(&camera, &Marlo::IDevice::requestAcquisitionStop);
        std::string text = c.id;
        vyxEventData record{};
        record.eventData = text.data();
        // The size excludes the terminating zero. The record only points at the text, so the
        // string has to live until the calls are done.
        record.eventDataSize = text.size();
        EXPECT_TRUE(camera.onTransportLayerError(0, &record));
        // A null record is accepted and answered with true, but asks for no stop: the count below
        // stays at 1 for the error ids and not 2.
        EXPECT_TRUE(camera.onTransportLayerError(0, nullptr));
        EXPECT_EQ(requests.count(), c.stops ? 1 : 0);
    }
}

}  // namespace
