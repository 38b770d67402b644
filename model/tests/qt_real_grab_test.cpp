// The Qt camera over the real library and the test producer: a long grab with a
// fast consumer, counted on the producer's side.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ProducerCamera.h"
#include "QtFakeProducer.h"
#include "model/EventListenerWrapper.h"
#include "model/ScopedVyxCalls.h"
#include "model/Subscription.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"

namespace {

constexpr std::uint32_t kMono8 = 0x01080001;

// Polls `done` while serving Qt events; false after ten seconds.
template <typename Fn>
bool waitUntil(Fn done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every hand-back through the library, by frame ID, and those it refused: a
// second hand-back of a buffer the producer already has again is refused there
// and would not show in its counters.
struct Releases {
    std::mutex mutex;
    std::map<std::uint64_t, int> byFrame;
    int refused = 0;
};
Releases* g_releases = nullptr;

VYX::VyxCalls countingCalls() {
    VYX::VyxCalls calls = VYX::libraryVyxCalls();
    calls.releaseImage = [](vyxHandle stream, VYX::vyxNewBufferEventData* image) {
        const std::uint64_t id = image != nullptr ? image->frameId : 0;
        const VYX::vyxErr result = VYX::libraryVyxCalls().releaseImage(stream, image);
        std::lock_guard lock(g_releases->mutex);
        ++g_releases->byFrame[id];
        if (result != 0) ++g_releases->refused;
        return result;
    };
    return calls;
}

// Frames come only when the test triggers them.
class RealGrab : public modeltest::ProducerCamera {
protected:
    const char* producerConfig() const override { return "period_us=0"; }
    void SetUp() override {
        qtfake::ensureApp();
        modeltest::ProducerCamera::SetUp();
    }

    MockCounters counters() {
        MockCounters out{};
        withControl([&](MockControl& control) { EXPECT_EQ(control.counters(0, &out), 0); });
        return out;
    }
    void trigger(std::uint32_t frames) {
        withControl([&](MockControl& control) { EXPECT_EQ(control.trigger(0, frames), 0); });
    }
};

struct Seen {
    std::uint64_t id;
    std::uint8_t firstByte;
};

TEST_F(RealGrab, HundredFramesReachAFastConsumerInOrderAndEachBufferGoesBackOnce) {
    constexpr std::uint64_t kFrames = 100;
    Releases releases;
    g_releases = &releases;
    VYX::ScopedVyxCalls counting(countingCalls());
    auto settings = std::make_shared<ConfigData>();
    settings->setImageWaitTimeout(3600 * 1000);
    auto camera = std::make_unique<CameraQt>(device, settings);
    ASSERT_NO_THROW(camera->open(4, 1000));
    ASSERT_GE(camera->getDataStreams().size(), 1);
    DataStreamQt* stream = camera->getDataStream(0);
    ASSERT_NE(stream, nullptr);
    stream->setSupportedPixelFormats({kMono8});
    ASSERT_NO_THROW(stream->open());

    std::mutex mutex;
    std::vector<Seen> seen;
    // Takes each frame as it is announced and lets go of it at once.
    auto listener = std::make_shared<VYX::EventListenerWrapper>(
        static_cast<VYX::DataStreamInterface*>(stream), VYX::VYX_EVT_NEWIMAGEDATA,
        [&](VYX::vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
            auto frame = stream->getNextFrame();
            if (!frame) return;
            const std::uint8_t* data = frame->getData();
            std::lock_guard lock(mutex);
            seen.push_back({frame->getFrameId(), data != nullptr ? data[0] : std::uint8_t{0}});
        });
    listener->registerListener();

    ASSERT_NO_THROW(camera->startAcquisition(-1));
    ASSERT_NE(stream->grabThread(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return stream->grabThread()->isEventRegistered(); }));

    const MockCounters before = counters();
    const std::uint64_t buffers = stream->getBufferCount();
    ASSERT_GT(buffers, 0u);
    EXPECT_EQ(before.framesDelivered, 0u);
    // Bursts no larger than the buffer set, each once every buffer is back: a
    // consumer that keeps up never leaves the producer without a buffer.
    for (std::uint64_t sent = 0; sent < kFrames;) {
        const std::uint64_t burst = std::min(buffers, kFrames - sent);
        trigger(static_cast<std::uint32_t>(burst));
        sent += burst;
        ASSERT_TRUE(waitUntil([&] {
            const MockCounters now = counters();
            return now.framesDelivered + now.underruns >= sent &&
                   now.buffersQueued - before.buffersQueued >= now.framesDelivered;
        })) << "stuck after "
            << sent << " frames";
    }
    const MockCounters after = counters();
    camera->stopAcquisition();
    listener->unregisterListener();

    EXPECT_EQ(after.underruns, 0u);
    EXPECT_EQ(after.framesDelivered, kFrames);
    // Every delivered buffer was queued again exactly once.
    EXPECT_EQ(after.buffersQueued - before.buffersQueued, kFrames);
    EXPECT_EQ(stream->grabThread(), nullptr);

    {
        std::lock_guard lock(releases.mutex);
        EXPECT_EQ(releases.refused, 0);
        ASSERT_EQ(releases.byFrame.size(), kFrames);
        for (const auto& [id, count] : releases.byFrame) EXPECT_EQ(count, 1) << "frame " << id;
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), kFrames);
    for (std::uint64_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        // Frame IDs count from 1; the first pixel of frame f holds f.
        EXPECT_EQ(seen[i].id, i + 1);
        EXPECT_EQ(seen[i].firstByte, static_cast<std::uint8_t>(i + 1));
    }
    ASSERT_NO_THROW(camera->close());
    const MockCounters closed = counters();
    EXPECT_EQ(closed.buffersQueued, after.buffersQueued);
    g_releases = nullptr;
}

// Frames a consumer still holds when its camera closes and goes: they answer empty and
// are let go later without reaching the gone stream or handing a buffer back to it.
TEST_F(RealGrab, FramesHeldPastTheirCameraAreLetGoSafely) {
    const struct {
        const char* name;
        bool closeFirst;
    } cases[] = {{"closed, then destroyed", true}, {"destroyed while open", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Releases releases;
        g_releases = &releases;
        VYX::ScopedVyxCalls counting(countingCalls());
        auto settings = std::make_shared<ConfigData>();
        auto camera = std::make_unique<CameraQt>(device, settings);
        ASSERT_NO_THROW(camera->open(4, 1000));
        DataStreamQt* stream = camera->getDataStream(0);
        ASSERT_NE(stream, nullptr);
        stream->setSupportedPixelFormats({kMono8});
        ASSERT_NO_THROW(stream->open());

        std::mutex mutex;
        std::vector<std::shared_ptr<VYX::Frame>> held;
        auto listener = std::make_shared<VYX::EventListenerWrapper>(
            static_cast<VYX::DataStreamInterface*>(stream), VYX::VYX_EVT_NEWIMAGEDATA,
            [&](VYX::vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
                auto frame = stream->getNextFrame();
                std::lock_guard lock(mutex);
                if (frame) held.push_back(std::move(frame));
            });
        listener->registerListener();
        ASSERT_NO_THROW(camera->startAcquisition(-1));
        ASSERT_TRUE(waitUntil([&] { return stream->grabThread()->isEventRegistered(); }));
        trigger(2);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return held.size() == 2;
        }));
        camera->stopAcquisition();
        listener->unregisterListener();
        listener.reset();
        for (const auto& frame : held) EXPECT_FALSE(frame->isEmpty());

        if (c.closeFirst) {
            ASSERT_NO_THROW(camera->close());
        }
        camera.reset();
        for (const auto& frame : held) {
            EXPECT_TRUE(frame->isEmpty());
            EXPECT_EQ(frame->getData(), nullptr);
        }
        held.clear();
        {
            std::lock_guard lock(releases.mutex);
            EXPECT_TRUE(releases.byFrame.empty());
            EXPECT_EQ(releases.refused, 0);
        }
        g_releases = nullptr;
    }
}

// Consumers that keep every frame (views, plots, records) never take the camera's last buffer:
// each frame triggered is delivered whole, across a stop and a start, at any buffer count,
// and every buffer still goes back exactly once.
TEST_F(RealGrab, HoldersKeepingEveryFrameNeverStarveTheStream) {
    for (const std::int32_t buffers : {1, 2, 3, 5}) {
        SCOPED_TRACE(buffers);
        Releases releases;
        g_releases = &releases;
        VYX::ScopedVyxCalls counting(countingCalls());
        auto settings = std::make_shared<ConfigData>();
        settings->setImageWaitTimeout(3600 * 1000);
        auto camera = std::make_unique<CameraQt>(device, settings);
        ASSERT_NO_THROW(camera->open(4, 1000));
        DataStreamQt* stream = camera->getDataStream(0);
        ASSERT_NE(stream, nullptr);
        settings->setNumBuffersForStream(stream->getName().c_str(), buffers);
        stream->setSupportedPixelFormats({kMono8});
        ASSERT_NO_THROW(stream->open());
        ASSERT_EQ(stream->getBufferCount(), std::uint32_t(buffers));

        std::mutex mutex;
        std::vector<std::shared_ptr<const VYX::Frame>> held;
        VYX::Subscription keeper = stream->subscribeFrames([&](const std::shared_ptr<const VYX::Frame>& frame) {
            std::lock_guard lock(mutex);
            held.push_back(frame);
            return true;
        });
        const auto heldCount = [&] {
            std::lock_guard lock(mutex);
            return held.size();
        };
        std::size_t sent = 0;
        // Three times the buffers per run, one frame at a time: each comes while the holders
        // keep all before it.
        const auto sendRun = [&] {
            ASSERT_NO_THROW(camera->startAcquisition(-1));
            ASSERT_NE(stream->grabThread(), nullptr);
            ASSERT_TRUE(waitUntil([&] { return stream->grabThread()->isEventRegistered(); }));
            for (int i = 0; i < 3 * buffers; ++i) {
                trigger(1);
                ++sent;
                ASSERT_TRUE(waitUntil([&] { return heldCount() == sent; })) << "frame " << sent << " never came";
            }
            camera->stopAcquisition();
        };
        sendRun();
        sendRun();
        keeper.reset();
        EXPECT_EQ(counters().underruns, 0u);
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(held.size(), std::size_t(6 * buffers));
            for (std::size_t i = 0; i < held.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_FALSE(held[i]->isEmpty());
                // Within a run each frame follows the one before; the first pixel of frame f holds f.
                const std::uint64_t id = held[i]->getFrameId();
                if (i % std::size_t(3 * buffers) != 0) {
                    EXPECT_EQ(id, held[i - 1]->getFrameId() + 1);
                }
                EXPECT_EQ(held[i]->getData()[0], static_cast<std::uint8_t>(id));
            }
            held.clear();
        }
        ASSERT_NO_THROW(camera->close());
        {
            std::lock_guard lock(releases.mutex);
            EXPECT_EQ(releases.refused, 0);
            int total = 0;
            for (const auto& [id, count] : releases.byFrame) total += count;
            EXPECT_EQ(total, 6 * buffers);
        }
        g_releases = nullptr;
    }
}

// A closed camera opens again on the same record, whether or not a feature of its
// interface was read through it before closing.
TEST_F(RealGrab, ClosedCameraOpensAgainFromTheSameRecord) {
    struct Case {
        const char* name;
        const char* interfaceFeature;
    } cases[] = {
        {"no interface read", nullptr},
        {"interface read that fails", "NoSuchInterfaceFeature"},
    };
    auto settings = std::make_shared<ConfigData>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = std::make_unique<CameraQt>(device, settings);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_NO_THROW(camera->open(4, 1000));
            ASSERT_TRUE(camera->isOpen());
            if (c.interfaceFeature != nullptr) {
                std::int64_t value = 0;
                (void)vyxGetFeatureInt(camera->nativeHandle(), c.interfaceFeature, &value, VYX::VYX_INTERFACE_MODULE);
            }
            ASSERT_NO_THROW(camera->close());
            EXPECT_FALSE(camera->isOpen());
        }
    }
}

}  // namespace
