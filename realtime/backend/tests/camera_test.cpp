// Cameras and data streams through the back end, against the emulated
// line-scan camera and against arv-fake-gv-camera-0.8, in this test's own
// network namespace.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "backend/AcquisitionDeviceKithara.h"
#include "backend/DataStreamKithara.h"
#include "backend/FeatureManagerKithara.h"
#include "backend/GEVBackend.h"
#include "emulator.h"
#include "model/EventListenerWrapper.h"
#include "model/Exceptions.h"
#include "netns.h"
#include "netsetup.h"

using namespace VYX;
using namespace std::chrono_literals;
using gevtest::waitFor;

namespace {

constexpr std::uint32_t kCamIp = 0x7F000002;

// Holds the chain from the camera's emulation through back end, adapter and camera to the data
// stream. A test builds as much of it as it needs, and TearDown takes it apart from the stream
// end.
class Cameras : public ::testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        // The address has to exist before a camera can answer on it, so it is added ahead of
        // anything that starts one.
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCamIp));
        ASSERT_TRUE(backendtest::addPort("kit1", "10.11.0.1/24"));
        // The discovery is pointed at this single address, so the searches here expect exactly one
        // camera.
        const std::uint32_t targets[] = {kCamIp};
        KSX_setDiscoveryTargets(targets, 1);
        backend_ = std::make_unique<GEVBackendKithara>(true, true, "");
        testing::internal::CaptureStdout();
        backend_->open();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // The stream goes before its camera, the camera before its adapter, and the emulator after
        // the back end, because closing a camera still writes to it, as the heartbeat test shows.
        stream_.reset();
        camera_.reset();
        adapter_.reset();
        backend_.reset();
        emu_.reset();
        if (fake_) fake_->stop();
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
    }
    // The size set here is repeated in the tests as the expected Width of 512 and in the calls of
    // collect(), so the numbers have to change together.
    void startEmulator() {
        gevemu::Config c;
        c.ip = kCamIp;
        c.width = 512;
        c.height = 16;
        c.lineTimeUs = 100;
        emu_ = std::make_unique<gevemu::Emulator>(c);
        emu_->start();
    }
    static AdapterInfo record(const std::string& name, std::uint8_t index) {
        AdapterInfo a;
        a.deviceName = name;
        a.index = index;
        return a;
    }
    // Adapter over the records, opened, and its one camera opened.
    void openCamera(const std::vector<AdapterInfo>& records) {
        std::shared_ptr<NetworkInterface> out;
        testing::internal::CaptureStdout();
        backend_->createNetworkInterfaces(out, records);
        adapter_ = std::dynamic_pointer_cast<NetworkAdapterKithara>(out);
        adapter_->open();
        // Ten seconds is the longest wait for a first answer; the search returns sooner once the
        // camera has been listed.
        adapter_->discoverCameras(10);
        testing::internal::GetCapturedStdout();
        // A failed ASSERT in a helper returns from the helper only, not from the test that called
        // it.
        ASSERT_EQ(adapter_->cameras().size(), 1u);
        // Shares ownership with the adapter's list, so the camera outlives a later search that
        // clears that list.
        camera_ = adapter_->cameras().front();
        camera_->open(0, 0);
        ASSERT_TRUE(camera_->isOpen());
    }
    SharedData* backendBlock() {
        SharedData* sd = nullptr;
        EXPECT_EQ(KS_getSharedMemEx(backend_->getSharedDataHandle(), reinterpret_cast<void**>(&sd), 0), KS_OK);
        return sd;
    }
    // Leaves the camera open and its image settings untouched, so it can run in the middle of a
    // test. Registers travel in network byte order, hence ntohl and htonl around the values.
    void checkRegistersAndMemory() {
        std::uint32_t value = 0;
        std::uint64_t size = 4;
        camera_->readRegister(gevemu::freg::Width, &value, size);
        EXPECT_EQ(ntohl(value), 512u);
        camera_->writeRegister(gevemu::freg::Scratch, htonl(0xC0FFEE01));
        camera_->readRegister(gevemu::freg::Scratch, &value, size);
        EXPECT_EQ(ntohl(value), 0xC0FFEE01u);
        std::uint8_t out[100], in[100] = {};
        // 7 has no common factor with 256, so the 100 bytes all differ, and a shifted or swapped
        // block would not compare equal.
        for (int i = 0; i < 100; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // Starts eight bytes on, clear of the four-byte register that was just tested.
        camera_->writeMemory(gevemu::freg::Scratch + 8, out, sizeof out);
        std::uint64_t n = sizeof in;
        camera_->readMemory(gevemu::freg::Scratch + 8, in, n);
        EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    }
    // Frames until `count` arrived or the wait ran out; ids strictly rising. The emulator's
    // frames must be its image of their id, byte for byte, in the kit's buffer the frame holds.
    std::vector<std::uint64_t> collect(std::size_t count, std::uint32_t width, std::uint32_t height,
                                       bool emulatorImage = true) {
        std::vector<std::uint64_t> ids;
        waitFor(
            [&] {
                // Empties the queue on each poll, so the result may hold more frames than asked
                // for; callers therefore compare with "at least".
                while (auto f = stream_->getNextFrame()) {
                    EXPECT_EQ(f->getImageInfo().width, width);
                    EXPECT_EQ(f->getImageInfo().height, height);
                    EXPECT_EQ(f->getImageInfo().lineSize, width);
                    EXPECT_EQ(f->getImageInfo().channels, 1u);
                    if (!ids.empty()) {
                        // Compares with the frame before it in this call. Gaps are accepted, since
                        // a lost frame is not an error here.
                        EXPECT_GT(f->getFrameId(), ids.back());
                    }
                    ids.push_back(f->getFrameId());
                    if (emulatorImage) {
                        // The address of the pixels is available only on the kit's own frame type.
                        // The frame stays held by f while they are read.
                        const auto* kit = dynamic_cast<const KitharaFrame*>(f.get());
                        EXPECT_NE(kit, nullptr);
                        if (kit == nullptr) continue;
                        const auto* pixels = reinterpret_cast<const std::uint8_t*>(
                            static_cast<std::uintptr_t>(kit->imageInfo().imageAddress));
                        // Counts the wrong pixels and reports once per frame; an expectation per
                        // pixel could fail 512 * 16 = 8192 times.
                        std::size_t wrong = 0;
                        for (std::size_t n = 0; n < std::size_t{width} * height; ++n)
                            wrong += pixels[n] != gevemu::Emulator::pixel(f->getFrameId(), n);
                        EXPECT_EQ(wrong, 0u) << "frame " << f->getFrameId() << " is not the camera's image";
                    }
                }
                // When the 20 seconds run out the frames so far are returned without a failure, so
                // it is the caller that must check the number.
                return ids.size() >= count;
            },
            20s);
        return ids;
    }
    void startStream() {
        // The stream listens before the camera sends, so the first frames find a receiver.
        stream_->start();
        camera_->startAcquisition(0);
    }
    void stopStream() {
        // The reverse of the start: the camera falls silent first, so it does not go on sending to
        // a stopped stream.
        camera_->stopAcquisition();
        stream_->stop();
    }

    // The order of declaration matters as well: members are destroyed from the last to the first,
    // which again ends the stream before the camera and the back end before the emulator.
    std::unique_ptr<gevemu::Emulator> emu_;
    std::unique_ptr<gevtest::Child> fake_;
    std::unique_ptr<GEVBackendKithara> backend_;
    std::shared_ptr<NetworkAdapterKithara> adapter_;
    std::shared_ptr<AcquisitionDeviceKithara> camera_;
    std::unique_ptr<DataStreamKithara> stream_;
};

// Walks through what an opened camera offers: its names, the entries in the shared block,
// registers, features and the control channel settings, and finally closing and opening again.
TEST_F(Cameras, SingleAdapterOpenRegistersMemoryFeaturesAndGvcp) {
    startEmulator();
    openCamera({record("lo", 0)});
    const KSCameraInfo& info = camera_->cameraInfo();
    const std::string hw = info.hardwareId;
    EXPECT_EQ(camera_->getName(), hw);
    EXPECT_EQ(std::string(camera_->getDisplayName()), "LineEmu 4k Brindlemar Test [" + hw + "][EMU0001]");
    EXPECT_STREQ(camera_->getDeviceInfo().serialNumber, "EMU0001");
    EXPECT_STREQ(camera_->getDeviceInfo().vendor, "Brindlemar Test");
    EXPECT_EQ(camera_->getLevel(), VYX_DEVICE_MODULE);
    // Opening a camera records its handle and hardware id in the back end's block, next to the
    // adapter's handle.
    EXPECT_EQ(backendBlock()->hCamera, camera_->nativeHandle());
    EXPECT_STREQ(backendBlock()->hardwareId, hw.c_str());
    // Resetting is not available for this kind of device and reports so with a standard exception,
    // not with one of the model's own.
    EXPECT_THROW(camera_->reset(), std::logic_error);
    ASSERT_EQ(camera_->getDataStreamInfo().size(), 1u);
    EXPECT_STREQ(camera_->getDataStreamInfo()[0].streamId, "DS0");

    checkRegistersAndMemory();

    // The camera's feature manager is the kit's and follows the opened camera.
    auto fm = std::dynamic_pointer_cast<FeatureManagerKithara>(camera_->getFeatureManager());
    ASSERT_NE(fm, nullptr);
    // The feature manager works on the camera's kit handle, so the two must be the same once the
    // camera is open.
    EXPECT_EQ(fm->deviceHandle(), camera_->nativeHandle());
    std::int64_t width = 0;
    fm->getInt("Width", &width);
    EXPECT_EQ(width, 512);
    vyxFeatureParameter p{};
    fm->getParameter("Width", &p);
    EXPECT_EQ(p.intValue, 512);
    EXPECT_GT(p.intMax, 0);
    EXPECT_GT(p.intIncrement, 0);
    fm->setString("PixelFormat", "Mono16");
    std::string format;
    fm->getString("PixelFormat", format);
    EXPECT_EQ(format, "Mono16");
    fm->setString("PixelFormat", "NoSuchEntry");  // names no entry: nothing happens
    fm->getString("PixelFormat", format);
    EXPECT_EQ(format, "Mono16");
    fm->setString("PixelFormat", "Mono8");

    std::uint32_t ack = 0, retries = 0, heartbeat = 0;
    ASSERT_EQ(camera_->getGvcpConfig(ack, retries, heartbeat), 0);
    // A zero leaves its setting as it is. Three zeros therefore change nothing, and 250, 7, 0
    // further down sets the first two values and keeps the heartbeat.
    EXPECT_EQ(camera_->setGvcpConfig(0, 0, 0), 0);
    std::uint32_t ack2 = 0, retries2 = 0, heartbeat2 = 0;
    ASSERT_EQ(camera_->getGvcpConfig(ack2, retries2, heartbeat2), 0);
    EXPECT_EQ(std::tie(ack2, retries2, heartbeat2), std::tie(ack, retries, heartbeat)) << "all zero changes nothing";
    EXPECT_EQ(camera_->setGvcpConfig(250, 7, 0), 0);
    ASSERT_EQ(camera_->getGvcpConfig(ack2, retries2, heartbeat2), 0);
    EXPECT_EQ(ack2, 250u);
    EXPECT_EQ(retries2, 7u);
    EXPECT_EQ(heartbeat2, heartbeat);

    camera_->close();
    EXPECT_FALSE(camera_->isOpen());
    // A second close is refused with an exception and not ignored, the same rule the adapters
    // follow.
    try {
        camera_->close();
        ADD_FAILURE() << "closed twice";
    } catch (const InvalidStateException& e) {
        EXPECT_STREQ(e.what(), "Device not open!");
    }
    // Open again on the same object.
    camera_->open(0, 0);
    EXPECT_TRUE(camera_->isOpen());
}

TEST_F(Cameras, OpeningMultipliesTheHeartbeatTimeoutByFive) {
    startEmulator();
    // startEmulator() does not touch this field, so the default of a fresh Config is also what the
    // running emulator uses.
    const std::uint32_t cameraHeartbeat = gevemu::Config{}.heartbeatMs;
    openCamera({record("lo", 0)});
    // Every open of the same camera, also one after a new search, lengthens the camera's own
    // value, never the one an earlier open left: closing gives the camera its own back.
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        std::uint32_t ack = 0, retries = 0, heartbeat = 0;
        ASSERT_EQ(camera_->getGvcpConfig(ack, retries, heartbeat), 0);
        EXPECT_EQ(heartbeat, 5 * cameraHeartbeat);
        // The camera keeps it: read straight from its heartbeat register.
        std::uint32_t value = 0;
        std::uint64_t size = 4;
        camera_->readRegister(0x0938, &value, size);
        EXPECT_EQ(ntohl(value), 5 * cameraHeartbeat);
        camera_->close();
        // The camera is closed by now, so the register is read on the emulator's side.
        EXPECT_EQ(emu_->registerValue(0x0938), cameraHeartbeat);
        if (open == 1) {
            camera_->open(0, 0);
        } else {
            // Gives up this reference before the search, so that clearing the adapter's list
            // really destroys the old camera object.
            camera_.reset();
            testing::internal::CaptureStdout();
            adapter_->discoverCameras(10);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(adapter_->cameras().size(), 1u);
            camera_ = adapter_->cameras().front();
            camera_->open(0, 0);
        }
        ASSERT_TRUE(camera_->isOpen());
    }
    // A value given to the camera while it is open is the user's: closing keeps it.
    camera_->writeRegister(0x0938, htonl(7000));
    camera_->close();
    EXPECT_EQ(emu_->registerValue(0x0938), 7000u);
}

// The camera answers on loopback, which is just one of the two members, and must still be found
// and opened through the virtual adapter.
TEST_F(Cameras, VirtualAdapterOfTwoMembersOpensTheCamera) {
    startEmulator();
    openCamera({record("lo", 0), record("kit1", 1)});
    EXPECT_TRUE(adapter_->adapterInfo().isVirtual);
    SharedData* sd = backendBlock();
    EXPECT_EQ(sd->hAdapter, adapter_->nativeHandle());
    EXPECT_EQ(sd->hMemberAdapters[0], adapter_->members()[0]->nativeHandle());
    EXPECT_EQ(sd->hMemberAdapters[1], adapter_->members()[1]->nativeHandle());
    checkRegistersAndMemory();
    camera_->close();
    adapter_->close();
}

// A camera does not remember the adapter it was found on; opening it looks at the adapter the
// shared block names at that moment.
TEST_F(Cameras, CameraOpensThroughTheAdapterThatSearchedLast) {
    startEmulator();
    openCamera({record("lo", 0)});
    camera_->close();
    // A second adapter of the same back end searches (and finds nothing): the
    // block now names it, and the camera found on the first is looked for there.
    std::shared_ptr<NetworkInterface> out;
    testing::internal::CaptureStdout();
    backend_->createNetworkInterface(out, record("kit1", 1));
    out->open();
    out->discoverCameras(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(backendBlock()->hAdapter, out->nativeHandle());
    testing::internal::CaptureStdout();
    EXPECT_THROW(camera_->open(0, 0), GenericException);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(camera_->isOpen());
    // Once the first adapter searches again, the camera opens.
    testing::internal::CaptureStdout();
    adapter_->discoverCameras(10);
    testing::internal::GetCapturedStdout();
    // The search has rebuilt the list, so the camera is taken from it again in place of the object
    // held so far.
    camera_ = adapter_->cameras().front();
    camera_->open(0, 0);
    EXPECT_TRUE(camera_->isOpen());
}

TEST_F(Cameras, HundredFramesInOrderStopRestartAndClose) {
    startEmulator();
    openCamera({record("lo", 0)});
    // The call hands over a plain pointer, and the unique_ptr takes ownership of it.
    stream_.reset(camera_->createKitharaDataStream(0, 16, 1024));
    ASSERT_NE(stream_, nullptr);
    // Atomic because the listener runs on a thread of the stream while the test reads the counter.
    std::atomic<int> events{0};
    auto listener = std::make_shared<EventListenerWrapper>(
        stream_.get(), VYX_EVT_NEWIMAGEDATA, [&](vyxEventType, ModuleInterface*, CallbackUserData*) { ++events; });
    listener->registerListener();
    stream_->open();
    EXPECT_TRUE(stream_->isOpen());
    EXPECT_EQ(stream_->getState(), 1u);

    startStream();
    const auto first = collect(100, 512, 16);
    ASSERT_GE(first.size(), 100u);
    stopStream();
    EXPECT_GE(events.load(), 100);
    const vyxAcquistionStatistics st = stream_->getStatistics();
    // This counter stays at 0 here even though frames were delivered, so it says nothing about
    // them; the packet counts below do move.
    EXPECT_EQ(st.numDelivered, 0u);
    // The kit's packet counts: every image's packets came (a busy loopback may lose some).
    EXPECT_GE(st.packetsReceived, 100u);
    EXPECT_LE(st.packetLoss, st.packetsReceived);

    // Starts again without closing or reopening, so a stop must leave the stream and its listener
    // usable.
    startStream();
    const auto second = collect(20, 512, 16);
    ASSERT_GE(second.size(), 20u);
    stopStream();

    // A new parameter on an open stream reopens it (a new kit stream); the same one again
    // keeps the stream as it is.
    const vyxHandle opened = stream_->nativeHandle();
    stream_->setStreamParameter(8192);
    EXPECT_EQ(stream_->getStreamParameter(), 8192u);
    EXPECT_TRUE(stream_->isOpen());
    const vyxHandle reopened = stream_->nativeHandle();
    EXPECT_NE(reopened, opened);
    stream_->setStreamParameter(8192);
    EXPECT_EQ(stream_->nativeHandle(), reopened);
    EXPECT_TRUE(stream_->isOpen());
    startStream();
    EXPECT_GE(collect(5, 512, 16).size(), 5u);
    stopStream();

    // The listener refers to a counter on this test's stack and to the stream itself, so it is
    // taken off while both still exist.
    listener->unregisterListener();
    stream_->close();
    EXPECT_FALSE(stream_->isOpen());
    EXPECT_EQ(stream_->getState(), 0u);
    camera_->close();
    adapter_->close();
}

// The throwing listener runs on the image handler's thread, so the close is triggered from the
// very thread it has to end. The test fails if the stream does not reach state 0 in time.
TEST_F(Cameras, FailingFrameListenerClosesTheStreamFromItsOwnThread) {
    startEmulator();
    openCamera({record("lo", 0)});
    stream_.reset(camera_->createKitharaDataStream(0, 8, 1024));
    auto listener = std::make_shared<EventListenerWrapper>(
        stream_.get(), VYX_EVT_NEWIMAGEDATA,
        // Module dispatch swallows standard exceptions; anything else reaches the handler.
        [](vyxEventType, ModuleInterface*, CallbackUserData*) { throw 42; });
    listener->registerListener();
    stream_->open();
    startStream();
    // The image handler's error callback closes the stream, deleting that very handler.
    EXPECT_TRUE(waitFor([&] { return stream_->getState() == 0; }, 10s));
    EXPECT_FALSE(stream_->isOpen());
    camera_->stopAcquisition();
    // Must come before the stream is opened again, otherwise the next frame would throw and close
    // it once more.
    listener->unregisterListener();
    // The stream can be used again.
    stream_->open();
    startStream();
    EXPECT_GE(collect(3, 512, 16).size(), 3u);
    stopStream();
    stream_->close();
}

// Each entry provokes one kit failure and names the exact exception type expected. The camera
// stays open throughout, so an entry must not leave it in a changed state.
TEST_F(Cameras, KitFailuresArriveAsTheirVyxExceptions) {
    startEmulator();
    openCamera({record("lo", 0)});
    auto fm = camera_->getFeatureManager();
    // The calls in the table capture these variables by reference, so they have to be declared
    // before it and live as long as it does.
    std::uint32_t value = 0;
    std::uint64_t size = 4;
    std::uint8_t buffer[16];
    struct Case {
        const char* what;
        std::function<void()> call;
        std::type_index type;
    } cases[] = {
        {"register outside the map", [&] { camera_->readRegister(0xFFFFFF00, &value, size); },
         typeid(InvalidParameterException)},
        {"memory outside the map",
         [&] {
             std::uint64_t n = sizeof buffer;
             camera_->readMemory(0xFFFF0000, buffer, n);
         },
         typeid(InvalidParameterException)},
        {"unknown feature",
         [&] {
             std::int64_t v;
             fm->getInt("NoSuchFeature", &v);
         },
         typeid(NotFoundException)},
        {"float into an integer", [&] { fm->setFloat("Width", 1.5); }, typeid(InvalidParameterException)},
        {"read-only feature", [&] { fm->setInt("PayloadSize", 5); }, typeid(NoAccessException)},
        {"second controller",
         [&] {
             // A second object for the same camera while camera_ still controls it. Opening it
             // must fail as busy and leave the first one in control.
             AcquisitionDeviceKithara other(camera_->cameraInfo(), backend_->getSharedDataHandle(), false);
             other.open(0, 0);
         },
         typeid(BusyException)},
    };
    for (const auto& c : cases) {
        // Stands for "nothing was thrown" and matches none of the expected types, so a call that
        // succeeds shows up as a failure.
        std::type_index thrown = typeid(void);
        std::string message;
        testing::internal::CaptureStdout();
        try {
            c.call();
        } catch (const GenericException& e) {
            // Taken through a reference, typeid gives the type of the object actually thrown, so a
            // plain GenericException does not pass for one of its subclasses.
            thrown = typeid(e);
            message = e.what();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(thrown, c.type) << c.what << ": " << thrown.name() << " " << message;
    }
    camera_->close();
    testing::internal::CaptureStdout();
    // Register access on a closed camera reports "not found", unlike a second close, which throws
    // InvalidStateException.
    EXPECT_THROW(camera_->readRegister(gevemu::freg::Width, &value, size), NotFoundException) << "closed camera";
    testing::internal::GetCapturedStdout();
}

TEST_F(Cameras, FakeAravisCameraOpenStreamClose) {
    // The address passed here is kCamIp in text form, the one discovery target. The serial number
    // is checked below to show that this camera answered and not the emulator.
    fake_ = std::make_unique<gevtest::Child>(
        std::vector<std::string>{"arv-fake-gv-camera-0.8", "-i", "127.0.0.2", "-s", "BACKEND"});
    ASSERT_GT(fake_->pid(), 0) << "cannot start arv-fake-gv-camera-0.8";
    openCamera({record("lo", 0)});
    EXPECT_STREQ(camera_->getDeviceInfo().serialNumber, "BACKEND");
    // The image size is the program's own choice, so it is read from the camera instead of being
    // written down here.
    std::int64_t width = 0, height = 0;
    camera_->getFeatureManager()->getInt("Width", &width);
    camera_->getFeatureManager()->getInt("Height", &height);
    ASSERT_GT(width, 0);
    stream_.reset(camera_->createKitharaDataStream(0, 4, 1024));
    stream_->open();
    startStream();
    // The last argument turns off the pixel comparison, because this camera does not send the
    // emulator's image; sizes and rising ids are still checked.
    const auto ids = collect(5, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), false);
    EXPECT_GE(ids.size(), 5u);
    stopStream();
    stream_->close();
    camera_->close();
    adapter_->close();
}

}  // namespace
