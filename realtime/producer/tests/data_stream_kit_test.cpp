// The data stream module over the real back end and the emulated line-scan camera, in
// this test's own network namespace: images reach consumer buffers intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LXGevDataStream.h"
#include "backend/AcquisitionDeviceKithara.h"
#include "backend/DataStreamKithara.h"
#include "backend/GEVBackend.h"
#include "emulator.h"
#include "model/Exceptions.h"
#include "netns.h"

using namespace GenTL;

namespace {

constexpr uint32_t kCamIp = 0x7F000002;
constexpr uint32_t kWidth = 512;
constexpr uint32_t kHeight = 16;

// The camera's stream and acquisition, as the remote device hands them on.
class KitSource : public LXGevStreamSource {
public:
    explicit KitSource(VYX::AcquisitionDeviceKithara& camera) : m_camera(camera) {}

    std::shared_ptr<VYX::DataStreamInterface> createDataStream(uint32_t count) override {
        return std::shared_ptr<VYX::DataStreamInterface>(
            m_camera.createKitharaDataStream(0, count == 0 ? 4 : count, 1024));
    }
    GC_ERROR startAcquisition() override {
        return call([&] { m_camera.startAcquisition(0); });
    }
    GC_ERROR stopAcquisition(uint32_t) override {
        return call([&] { m_camera.stopAcquisition(); });
    }
    GC_ERROR abortAcquisition(uint32_t) override {
        return call([&] { m_camera.abortAcquisition(); });
    }

protected:
    template <typename F>
    static GC_ERROR call(F f) {
        try {
            f();
            return GC_ERR_SUCCESS;
        } catch (const VYX::GenericException& e) {
            return vyxErrorToGenTLError(e.getErrorCode());
        }
    }
    VYX::AcquisitionDeviceKithara& m_camera;
};

class KitStream : public testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCamIp));
        const uint32_t targets[] = {kCamIp};
        KSX_setDiscoveryTargets(targets, 1);
        gevemu::Config c;
        c.ip = kCamIp;
        c.width = kWidth;
        c.height = kHeight;
        c.lineTimeUs = 500;
        emulator = std::make_unique<gevemu::Emulator>(c);
        emulator->start();

        testing::internal::CaptureStdout();
        backend = std::make_unique<VYX::GEVBackendKithara>(true, true, "");
        backend->open();
        VYX::AdapterInfo lo;
        lo.deviceName = "lo";
        std::shared_ptr<VYX::NetworkInterface> out;
        backend->createNetworkInterfaces(out, {lo});
        adapter = std::dynamic_pointer_cast<VYX::NetworkAdapterKithara>(out);
        adapter->open();
        adapter->discoverCameras(10);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(adapter->cameras().size(), 1u);
        camera = adapter->cameras().front();
        camera->open(0, 0);
        source = std::make_unique<KitSource>(*camera);
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        source.reset();
        if (camera) camera->close();
        camera.reset();
        if (adapter) adapter->close();
        adapter.reset();
        backend.reset();
        emulator.reset();
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
        testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<gevemu::Emulator> emulator;
    std::unique_ptr<VYX::GEVBackendKithara> backend;
    std::shared_ptr<VYX::NetworkAdapterKithara> adapter;
    std::shared_ptr<VYX::AcquisitionDeviceKithara> camera;
    std::unique_ptr<KitSource> source;
};

}  // namespace

namespace {

uint64_t bufferInfo(LXGevDataStream& ds, BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd) {
    uint64_t value = 0;
    size_t valueSize = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(ds.GetBufferInfo(buffer, cmd, &type, &value, &valueSize), GC_ERR_SUCCESS);
    return value;
}

uint64_t streamInfo(LXGevDataStream& ds, STREAM_INFO_CMD cmd) {
    uint64_t value = 0;
    size_t valueSize = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(ds.GetInfo(cmd, &type, &value, &valueSize), GC_ERR_SUCCESS);
    return value;
}

// The first bytes of the camera's ramp image `id`, or the first byte that is not.
size_t firstWrongByte(const uint8_t* pixels, uint64_t id, size_t size) {
    for (size_t n = 0; n < size; ++n)
        if (pixels[n] != gevemu::Emulator::pixel(id, n)) return n;
    return size;
}

// Announces a buffer of `size` bytes over each of `memory` (null: memory of the
// producer's own), queues them all, registers the new-buffer event and starts.
void startWithBuffers(LXGevDataStream& ds, const std::vector<void*>& memory, size_t size,
                      std::vector<BUFFER_HANDLE>& buffers) {
    for (void* m : memory) {
        BUFFER_HANDLE h = nullptr;
        ASSERT_EQ(ds.AssignAndAnnounceBuffer(m, size, nullptr, &h), GC_ERR_SUCCESS);
        buffers.push_back(h);
    }
    EVENT_HANDLE eventHandle = nullptr;
    ASSERT_EQ(ds.RegisterEvent(EVENT_NEW_BUFFER, &eventHandle), GC_ERR_SUCCESS);
    ASSERT_EQ(ds.FlushQueue(ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    ASSERT_EQ(ds.Open(), GC_ERR_SUCCESS);
    ASSERT_EQ(ds.StartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
}

void stopAndRevoke(LXGevDataStream& ds, const std::vector<BUFFER_HANDLE>& buffers) {
    ASSERT_EQ(ds.StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    ASSERT_EQ(ds.FlushQueue(ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (BUFFER_HANDLE h : buffers) EXPECT_EQ(ds.RevokeBuffer(h, nullptr, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(ds.Close(), GC_ERR_SUCCESS);
}

}  // namespace

TEST_F(KitStream, TwentyRampImagesIntoAllocatedAndCallerBuffers) {
    constexpr size_t kPayload = size_t{kWidth} * kHeight;
    LXGevDataStream ds(*source, 0, nullptr);
    std::vector<std::vector<uint8_t>> callerMemory(3, std::vector<uint8_t>(kPayload));
    std::vector<BUFFER_HANDLE> buffers;
    startWithBuffers(
        ds, {callerMemory[0].data(), callerMemory[1].data(), callerMemory[2].data(), nullptr, nullptr, nullptr},
        kPayload, buffers);
    ASSERT_FALSE(HasFatalFailure());

    LXGenTLEventRef event = ds.FindEventByType(EVENT_NEW_BUFFER);
    uint64_t lastId = 0;
    int images = 0;
    for (; images < 20; ++images) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        ASSERT_EQ(event->GetData(&data, &size, 5000), GC_ERR_SUCCESS) << "image " << images;
        auto info = [&](BUFFER_INFO_CMD cmd) {
            uint64_t value = 0;
            size_t valueSize = sizeof value;
            INFO_DATATYPE type = 0;
            EXPECT_EQ(ds.GetBufferInfo(data.BufferHandle, cmd, &type, &value, &valueSize), GC_ERR_SUCCESS);
            return value;
        };
        const uint64_t id = info(BUFFER_INFO_FRAMEID);
        EXPECT_GT(id, lastId);
        lastId = id;
        EXPECT_EQ(info(BUFFER_INFO_SIZE_FILLED), kPayload);
        EXPECT_EQ(info(BUFFER_INFO_WIDTH), kWidth);
        EXPECT_EQ(info(BUFFER_INFO_HEIGHT), kHeight);
        const auto* pixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(info(BUFFER_INFO_BASE)));
        ASSERT_NE(pixels, nullptr);
        size_t wrong = 0;
        for (size_t n = 0; n < kPayload; ++n) wrong += pixels[n] != gevemu::Emulator::pixel(id, n);
        EXPECT_EQ(wrong, 0u) << "image " << id << " is not the camera's ramp";
        ASSERT_EQ(ds.QueueBuffer(data.BufferHandle), GC_ERR_SUCCESS);
    }
    event.reset();
    stopAndRevoke(ds, buffers);
}

// Buffers as large as the camera's images are filled where the frame was received, with
// no copy; smaller ones get a copy cut to their size and flagged as such.
TEST_F(KitStream, ImagesLandInTheConsumersBuffersOrAreCutIntoSmallerOnes) {
    constexpr size_t kPayload = size_t{kWidth} * kHeight;
    struct Case {
        const char* name;
        size_t bufferSize;
        bool inPlace;
        gevemu::Faults faults;
    };
    const Case cases[] = {
        {"whole-image buffers", kPayload, true, {}},
        {"buffers one byte short", kPayload - 1, false, {}},
        {"whole-image buffers, packets reordered, duplicated and lost",
         kPayload,
         true,
         {.lossPerMille = 10, .reorderEvery = 5, .duplicateEvery = 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulator->setFaults(c.faults);
        LXGevDataStream ds(*source, 0, nullptr);
        std::vector<std::vector<uint8_t>> callerMemory(3, std::vector<uint8_t>(c.bufferSize));
        std::vector<BUFFER_HANDLE> buffers;
        startWithBuffers(
            ds, {callerMemory[0].data(), callerMemory[1].data(), callerMemory[2].data(), nullptr, nullptr, nullptr},
            c.bufferSize, buffers);
        ASSERT_FALSE(HasFatalFailure());
        LXGenTLEventRef event = ds.FindEventByType(EVENT_NEW_BUFFER);
        constexpr int kImages = 20;
        for (int images = 0; images < kImages; ++images) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t size = sizeof data;
            ASSERT_EQ(event->GetData(&data, &size, 5000), GC_ERR_SUCCESS) << "image " << images;
            const uint64_t id = bufferInfo(ds, data.BufferHandle, BUFFER_INFO_FRAMEID);
            const size_t filled = std::min(c.bufferSize, kPayload);
            EXPECT_EQ(bufferInfo(ds, data.BufferHandle, BUFFER_INFO_SIZE_FILLED), filled);
            EXPECT_EQ(bufferInfo(ds, data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE) & 0xFF, c.inPlace ? 0u : 1u);
            EXPECT_EQ(bufferInfo(ds, data.BufferHandle, BUFFER_INFO_DATA_LARGER_THAN_BUFFER) & 0xFF,
                      c.inPlace ? 0u : 1u);
            const auto* pixels = reinterpret_cast<const uint8_t*>(
                static_cast<uintptr_t>(bufferInfo(ds, data.BufferHandle, BUFFER_INFO_BASE)));
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(firstWrongByte(pixels, id, filled), filled) << "image " << id << " is not the camera's ramp";
            ASSERT_EQ(ds.QueueBuffer(data.BufferHandle), GC_ERR_SUCCESS);
        }
        event.reset();
        if (c.inPlace)
            EXPECT_GT(ds.ImagesReceivedInPlace(), uint64_t{kImages / 2});
        else
            EXPECT_EQ(ds.ImagesReceivedInPlace(), 0u);
        stopAndRevoke(ds, buffers);
    }
}

// While the camera keeps sending, the consumer flushes its queue and revokes its buffers:
// none of them, nor the one it holds, is written again (the last revoked one is freed,
// which the address sanitizer watches), and newly queued buffers get whole images again.
TEST_F(KitStream, FlushedRevokedAndHeldBuffersAreNeverWrittenWhileImagesArrive) {
    constexpr size_t kPayload = size_t{kWidth} * kHeight;
    constexpr uint8_t kPattern = 0x5A;
    LXGevDataStream ds(*source, 0, nullptr);
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<void*> given;
    for (int i = 0; i < 5; ++i) {
        memory.push_back(std::make_unique<uint8_t[]>(kPayload));
        given.push_back(memory.back().get());
    }
    std::vector<BUFFER_HANDLE> buffers;
    startWithBuffers(ds, given, kPayload, buffers);
    ASSERT_FALSE(HasFatalFailure());
    LXGenTLEventRef event = ds.FindEventByType(EVENT_NEW_BUFFER);
    auto nextImage = [&] {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        EXPECT_EQ(event->GetData(&data, &size, 5000), GC_ERR_SUCCESS);
        return data.BufferHandle;
    };
    for (int i = 0; i < 8; ++i) {
        BUFFER_HANDLE h = nextImage();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(ds.QueueBuffer(h), GC_ERR_SUCCESS);
    }
    BUFFER_HANDLE held = nextImage();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(ds.FlushQueue(ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    size_t heldIndex = buffers.size();
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (buffers[i] == held) {
            heldIndex = i;
            continue;
        }
        void* given = nullptr;
        ASSERT_EQ(ds.RevokeBuffer(buffers[i], &given, nullptr), GC_ERR_SUCCESS);
        EXPECT_EQ(given, memory[i].get());
    }
    ASSERT_LT(heldIndex, buffers.size());
    size_t freed = heldIndex == buffers.size() - 1 ? buffers.size() - 2 : buffers.size() - 1;
    memory[freed].reset();
    for (auto& m : memory)
        if (m) std::memset(m.get(), kPattern, kPayload);

    // With nothing queued every image is an underrun: wait for twenty of them.
    const uint64_t underruns = streamInfo(ds, STREAM_INFO_NUM_UNDERRUN);
    EXPECT_TRUE(gevtest::waitFor([&] { return streamInfo(ds, STREAM_INFO_NUM_UNDERRUN) >= underruns + 20; },
                                 std::chrono::seconds(30)));
    for (size_t i = 0; i < memory.size(); ++i) {
        if (!memory[i]) continue;
        EXPECT_EQ(std::count(memory[i].get(), memory[i].get() + kPayload, kPattern), std::ptrdiff_t(kPayload))
            << (i == heldIndex ? "held" : "revoked") << " buffer " << i;
    }

    std::vector<BUFFER_HANDLE> fresh;
    for (int i = 0; i < 3; ++i) {
        BUFFER_HANDLE h = nullptr;
        ASSERT_EQ(ds.AssignAndAnnounceBuffer(nullptr, kPayload, nullptr, &h), GC_ERR_SUCCESS);
        ASSERT_EQ(ds.QueueBuffer(h), GC_ERR_SUCCESS);
        fresh.push_back(h);
    }
    for (int i = 0; i < 6; ++i) {
        BUFFER_HANDLE h = nextImage();
        ASSERT_NE(h, nullptr);
        const uint64_t id = bufferInfo(ds, h, BUFFER_INFO_FRAMEID);
        const auto* pixels =
            reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(bufferInfo(ds, h, BUFFER_INFO_BASE)));
        EXPECT_EQ(firstWrongByte(pixels, id, kPayload), kPayload) << "image " << id;
        ASSERT_EQ(ds.QueueBuffer(h), GC_ERR_SUCCESS);
    }
    event.reset();
    fresh.push_back(held);
    stopAndRevoke(ds, fresh);
}

namespace {

// The stages a frame is seen at on its way from the camera to the consumer.
const std::string kKitRecord = "kit record";
const std::string kNewImageEvent = "new-image event";
const std::string kPulledFrame = "pulled frame";
const std::string kConsumerBuffer = "consumer buffer";

// Where a frame was seen.
struct Sighting {
    std::string stage;
    uint64_t id = 0;
    uint64_t timestamp = 0;
    uint64_t address = 0;
    size_t size = 0;
    size_t wrongByte = 0;  // the first byte that is not the camera's image `id` (size: none)
    bool lent = false;     // the kit received it into the consumer's memory
};

class RouteLog {
public:
    void add(Sighting s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sightings.push_back(std::move(s));
    }
    // The sightings of frame `id`, in the order they were made.
    std::vector<Sighting> of(uint64_t id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Sighting> found;
        for (const Sighting& s : m_sightings)
            if (s.id == id) found.push_back(s);
        return found;
    }
    bool saw(const std::string& stage, uint64_t id, Sighting* found = nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_sightings.begin(), m_sightings.end(),
                               [&](const Sighting& s) { return s.stage == stage && s.id == id; });
        if (it != m_sightings.end() && found != nullptr) *found = *it;
        return it != m_sightings.end();
    }

private:
    std::mutex m_mutex;
    std::vector<Sighting> m_sightings;
};

// The back end's stream as it is, with the frames the producer pulls written down: the
// kit's record of each image and the frame made of it, their bytes read before the
// producer hands the image on.
class WatchedKitStream : public VYX::DataStreamKithara {
public:
    WatchedKitStream(KSHandle cameraBlock, uint32_t bufferCount, RouteLog& log,
                     std::shared_ptr<VYX::IEventListener> witness)
        : DataStreamKithara(cameraBlock, bufferCount, 1024), m_log(log), m_witness(std::move(witness)) {
        registerEvent(VYX::VYX_EVT_NEWIMAGEDATA, m_witness, nullptr);
    }
    ~WatchedKitStream() override { unregisterEvent(VYX::VYX_EVT_NEWIMAGEDATA, m_witness); }

    std::shared_ptr<VYX::Frame> getNextFrame() override {
        std::shared_ptr<VYX::Frame> frame = DataStreamKithara::getNextFrame();
        if (auto* kit = dynamic_cast<VYX::KitharaFrame*>(frame.get())) {
            const KSCameraImage record = kit->kitharaImage();
            const auto* recordPixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record.pData));
            m_log.add({kKitRecord, record.blockId, record.timestamp, record.pData, record.dataSize,
                       firstWrongByte(recordPixels, record.blockId, record.dataSize),
                       record.bufferIndex == KSX_LENT_BUFFER_INDEX});
            const VYX::KitharaFrameInfo& info = kit->imageInfo();
            const size_t size = size_t{info.imageInfo.height} * info.imageInfo.lineSize;
            const auto* framePixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(info.imageAddress));
            m_log.add({kPulledFrame, info.frameId, info.timestamp, info.imageAddress, size,
                       firstWrongByte(framePixels, info.frameId, size)});
            m_lastPulled = info.frameId;
        }
        return frame;
    }

    // The newest frame announced so far: the last one queued, or the one just pulled (the
    // producer pulls on the same thread, before or after the other listeners).
    uint64_t newestAnnounced() {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        return m_queue.empty() ? m_lastPulled.load() : m_queue.back()->getFrameId();
    }

private:
    RouteLog& m_log;
    std::shared_ptr<VYX::IEventListener> m_witness;
    std::atomic<uint64_t> m_lastPulled{0};
};

// A listener of the back end's new-image event beside the producer's.
class NewImageWitness : public VYX::IEventListener {
public:
    explicit NewImageWitness(RouteLog& log) : m_log(log) {}
    void onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData*) override {
        if (type != VYX::VYX_EVT_NEWIMAGEDATA) return;
        if (auto* stream = dynamic_cast<WatchedKitStream*>(module))
            m_log.add({kNewImageEvent, stream->newestAnnounced()});
    }

private:
    RouteLog& m_log;
};

// Every back-end stream the producer asks for is watched, with the witness on its event.
class WatchedKitSource : public KitSource {
public:
    WatchedKitSource(VYX::AcquisitionDeviceKithara& camera, RouteLog& log)
        : KitSource(camera), m_log(log), m_witness(std::make_shared<NewImageWitness>(log)) {}

    std::shared_ptr<VYX::DataStreamInterface> createDataStream(uint32_t count) override {
        return std::make_shared<WatchedKitStream>(m_camera.sharedMemHandle(), count == 0 ? 4 : count, m_log, m_witness);
    }

private:
    RouteLog& m_log;
    std::shared_ptr<NewImageWitness> m_witness;
};

uint64_t steadyNs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// One frame followed from the camera to the consumer's buffer: the kit's record of it, the
// back end's new-image event, the frame the producer pulls and the GenTL buffer all name the
// same block, carry the camera's time stamp of it and hold the camera's bytes of it.
TEST_F(KitStream, OneFrameKeepsItsIdTimeAndBytesFromTheKitToTheConsumer) {
    constexpr size_t kPayload = size_t{kWidth} * kHeight;
    struct Case {
        const char* name;
        size_t bufferSize;
        bool inPlace;  // received straight into the consumer's memory
    };
    const Case cases[] = {
        {"whole-image buffers", kPayload, true},
        {"buffers one byte short", kPayload - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteLog route;
        WatchedKitSource watched(*camera, route);
        LXGevDataStream ds(watched, 0, nullptr);
        std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(c.bufferSize));
        std::vector<BUFFER_HANDLE> buffers;
        const uint64_t startedNs = steadyNs();
        startWithBuffers(ds, {memory[0].data(), memory[1].data(), memory[2].data(), memory[3].data()}, c.bufferSize,
                         buffers);
        ASSERT_FALSE(HasFatalFailure());
        LXGenTLEventRef event = ds.FindEventByType(EVENT_NEW_BUFFER);

        // Followed: the first image from the third on that the kit received as the case has it
        // (straight into the consumer's memory or into a buffer of its own). The producer pulls
        // an image before it hands it on, so its kit record is written down by then.
        EVENT_NEW_BUFFER_DATA data{};
        uint64_t id = 0;
        for (int images = 0;; ++images) {
            ASSERT_LT(images, 40) << "no image received " << (c.inPlace ? "in place" : "into the kit's buffer");
            if (images > 0) {
                ASSERT_EQ(ds.QueueBuffer(data.BufferHandle), GC_ERR_SUCCESS);
            }
            size_t size = sizeof data;
            ASSERT_EQ(event->GetData(&data, &size, 5000), GC_ERR_SUCCESS) << "image " << images;
            id = bufferInfo(ds, data.BufferHandle, BUFFER_INFO_FRAMEID);
            Sighting kit;
            ASSERT_TRUE(route.saw(kKitRecord, id, &kit)) << "the consumer's image " << id << " was never pulled";
            if (images >= 2 && kit.lent == c.inPlace) break;
        }
        const uint64_t receivedNs = steadyNs();
        const uint64_t base = bufferInfo(ds, data.BufferHandle, BUFFER_INFO_BASE);
        const size_t filled = bufferInfo(ds, data.BufferHandle, BUFFER_INFO_SIZE_FILLED);
        route.add({kConsumerBuffer, id, bufferInfo(ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP), base, filled,
                   firstWrongByte(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(base)), id, filled)});
        EXPECT_EQ(bufferInfo(ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP_NS),
                  bufferInfo(ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP));
        // The witness may be called after the producer's listener has handed the image on.
        EXPECT_TRUE(gevtest::waitFor([&] { return route.saw(kNewImageEvent, id); }, std::chrono::seconds(10)))
            << "no new-image event for frame " << id;

        const std::vector<Sighting> seen = route.of(id);
        std::vector<std::string> stages;
        for (const Sighting& s : seen)
            if (s.stage != kNewImageEvent) stages.push_back(s.stage);
        EXPECT_EQ(stages, (std::vector<std::string>{kKitRecord, kPulledFrame, kConsumerBuffer})) << "frame " << id;
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Sighting& s) { return s.stage == kNewImageEvent; }),
                  1);
        Sighting kit;
        ASSERT_TRUE(route.saw(kKitRecord, id, &kit));
        const uint64_t cameraTime = kit.timestamp;
        // The emulated camera stamps a frame with this machine's steady clock when it sends it.
        EXPECT_GE(cameraTime, startedNs);
        EXPECT_LE(cameraTime, receivedNs);
        for (const Sighting& s : seen) {
            if (s.stage == kNewImageEvent) continue;
            SCOPED_TRACE(s.stage);
            EXPECT_EQ(s.timestamp, cameraTime);
            EXPECT_EQ(s.wrongByte, s.size) << "not the camera's image " << id;
            EXPECT_GE(s.size, std::min(c.bufferSize, kPayload));
        }
        // Received into the consumer's memory the frame stays where it is; otherwise it is
        // copied out of the kit's buffer.
        EXPECT_EQ(kit.address == base, c.inPlace);
        EXPECT_EQ(std::any_of(memory.begin(), memory.end(),
                              [&](const std::vector<uint8_t>& m) { return uintptr_t(m.data()) == kit.address; }),
                  c.inPlace);
        ASSERT_EQ(ds.QueueBuffer(data.BufferHandle), GC_ERR_SUCCESS);
        event.reset();
        stopAndRevoke(ds, buffers);
    }
}
