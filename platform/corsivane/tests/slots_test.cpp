// Camera streams receive straight into the kit's image slots: against the
// emulated camera under reordered, duplicated, lost, resent and hostile
// packets, and after a packet-size change, every complete image is the camera's
// exact frame, an incomplete one shows nothing, and an image the consumer still
// holds is never written while the stream runs, stops or closes.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "corsivane/corsivane.h"
#include "emulator.h"
#include "kit_loopback.h"
#include "netns.h"

using namespace std::chrono_literals;
using gevtest::waitFor;

namespace {

constexpr uint32_t kCamIp = 0x7F000002;
constexpr uint32_t kWidth = 1024, kHeight = 32;
constexpr size_t kPayload = size_t(kWidth) * kHeight;
constexpr size_t kHold = 3;  // images the consumer keeps until the end

struct SlotCase {
    const char* name;
    gevemu::Faults faults;
    uint32_t packetSize = 0;  // written after the stream was made; 0: the camera's own
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

struct Held {
    void* data;
    KSCameraImage record;
    std::vector<uint8_t> copy;
};

struct Consumer {
    KSHandle stream = 0;
    std::mutex mutex;
    size_t complete = 0, incomplete = 0;
    std::vector<std::string> faults;
    std::vector<Held> held;
};

KSError onImage(void* args, void*) {
    auto* c = static_cast<Consumer*>(args);
    void* data = nullptr;
    KSCameraImage rec{};
    if (KS_recvCameraImage(c->stream, &data, &rec, 0) != KS_OK) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard lk(c->mutex);
    const std::string id = "block " + std::to_string(rec.blockId);
    if (rec.status == 1) {
        ++c->complete;
        if (rec.dataSize != kPayload) c->faults.push_back(id + ": size " + std::to_string(rec.dataSize));
        for (size_t n = 0; n < kPayload; ++n)
            if (bytes[n] != gevemu::Emulator::pixel(rec.blockId, n)) {
                c->faults.push_back(id + ": byte " + std::to_string(n));
                break;
            }
    } else {
        ++c->incomplete;
        if (rec.dataSize != 0) c->faults.push_back(id + ": incomplete with " + std::to_string(rec.dataSize) + " bytes");
        for (size_t n = 0; n < kPayload; ++n)
            if (bytes[n] != 0) {
                c->faults.push_back(id + ": incomplete shows byte " + std::to_string(n));
                break;
            }
    }
    if (rec.status == 1 && c->held.size() < kHold) {
        c->held.push_back({data, rec, std::vector<uint8_t>(bytes, bytes + kPayload)});
        return 0;  // kept: not released
    }
    KS_releaseCameraImage(c->stream, data, 0);
    return 0;
}

// Whether every held image still shows the bytes it was handed out with.
std::vector<std::string> changedHeldImages(Consumer& c) {
    std::vector<std::string> changed;
    std::lock_guard lk(c.mutex);
    for (const Held& h : c.held) {
        const auto* bytes = static_cast<const uint8_t*>(h.data);
        if (!std::equal(h.copy.begin(), h.copy.end(), bytes))
            changed.push_back("held block " + std::to_string(h.record.blockId));
    }
    return changed;
}

class KitSlots : public ::testing::TestWithParam<SlotCase> {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        kittest::openLoopbackKit(kCamIp, adapter_);
        if (HasFatalFailure()) return;
        gevemu::Config emu;
        emu.ip = kCamIp;
        emu.width = kWidth;
        emu.height = kHeight;
        emu.lineTimeUs = 150;  // some 200 frames a second
        emu.faults = GetParam().faults;
        emulator_ = std::make_unique<gevemu::Emulator>(emu);
        emulator_->start();
        KSCameraInfo info{};
        info.structSize = sizeof info;
        ASSERT_TRUE(waitFor([&] { return KS_enumCameras(adapter_, 0, &info, 0) == KS_OK; }, 5s)) << "camera not found";
        ASSERT_EQ(KS_openCamera(&camera_, adapter_, info.hardwareId, 0), KS_OK);
    }
    void TearDown() override {
        kittest::closeKit();
        emulator_.reset();
    }

    // Written after the stream was made, as a change of the camera's packet size.
    void setPacketSize(uint32_t size) {
        constexpr uint32_t kScps0 = 0x0D04;
        uint32_t scps = 0;
        ASSERT_EQ(KS_execCameraCommand(camera_, KS_CAMERA_READREG, kScps0, &scps, 0, 0), KS_OK);
        uint32_t wire = htonl((ntohl(scps) & ~0xFFFFu) | size);
        ASSERT_EQ(KS_execCameraCommand(camera_, KS_CAMERA_WRITEREG, kScps0, &wire, 0, 0), KS_OK);
    }

    KSHandle adapter_ = 0, camera_ = 0;
    std::unique_ptr<gevemu::Emulator> emulator_;
};

}  // namespace

TEST_P(KitSlots, ImagesAreExactAndHeldOnesAreNeverWritten) {
    const SlotCase& c = GetParam();
    Consumer consumer;
    KSHandle callBack = 0;
    ASSERT_EQ(KS_createCallBack(&callBack, onImage, &consumer, 12, 0), KS_OK);
    ASSERT_EQ(KS_createCameraStream(&consumer.stream, camera_, 0, 4, 0, 0), KS_OK);
    ASSERT_EQ(KS_installCameraHandler(consumer.stream, KS_CAMERA_EVENT_IMAGE, callBack, 0), KS_OK);
    if (c.packetSize) setPacketSize(c.packetSize);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(KS_startCameraAcquisition(camera_, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    const size_t want = 80;
    const bool got = waitFor(
        [&] {
            std::lock_guard lk(consumer.mutex);
            return consumer.complete + consumer.incomplete >= want;
        },
        60s);
    // Held images stay as handed out while packets keep arriving, ...
    EXPECT_EQ(changedHeldImages(consumer), std::vector<std::string>{}) << "while streaming";
    EXPECT_EQ(KS_stopCameraAcquisition(camera_, 0), KS_OK);
    EXPECT_EQ(changedHeldImages(consumer), std::vector<std::string>{}) << "after the stop";
    {
        std::lock_guard lk(consumer.mutex);
        ASSERT_TRUE(got) << consumer.complete << " complete and " << consumer.incomplete << " incomplete images";
        EXPECT_EQ(consumer.faults, std::vector<std::string>{});
        EXPECT_EQ(consumer.held.size(), kHold);
        EXPECT_GT(consumer.complete, want / 2);
        if (c.faults.shortPacketEvery || c.faults.earlyTrailerEvery) {
            EXPECT_GT(consumer.incomplete, 0u);
        }
    }
    // ... and a restarted camera fills only the free slots.
    ASSERT_EQ(KS_startCameraAcquisition(camera_, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    const size_t before = [&] {
        std::lock_guard lk(consumer.mutex);
        return consumer.complete + consumer.incomplete;
    }();
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lk(consumer.mutex);
            return consumer.complete + consumer.incomplete >= before + 20;
        },
        60s));
    EXPECT_EQ(changedHeldImages(consumer), std::vector<std::string>{}) << "after a restart";
    // Closing while packets arrive leaves the held images to the closed stream.
    EXPECT_EQ(KS_closeCameraStream(consumer.stream, 0), KS_OK);
    EXPECT_EQ(KS_stopCameraAcquisition(camera_, 0), KS_OK);
}

const SlotCase kSlotCases[] = {
    {"clean", {}},
    {"reordered", {.reorderEvery = 5}},
    {"duplicated", {.duplicateEvery = 3}},
    {"duplicated_lost_and_reordered", {.lossPerMille = 20, .reorderEvery = 7, .duplicateEvery = 4}},
    {"lost_resent_and_reordered", {.lossPerMille = 20, .reorderEvery = 7}},
    {"hostile_frames", {.shortPacketEvery = 5, .earlyTrailerEvery = 7}},
    {"packet_size_changed", {}, 1000},
};

INSTANTIATE_TEST_SUITE_P(Packets, KitSlots, ::testing::ValuesIn(kSlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A consumer that lends its own buffers to the stream and gives each image back at once.
struct Lender {
    KSHandle stream = 0;
    std::mutex mutex;
    std::vector<std::unique_ptr<uint8_t[]>> memory;  // tag n is memory[n - 1]
    std::set<uint64_t> takenBack;                    // withdrawn, and the memory reused
    size_t images = 0, whole = 0, lentImages = 0;
    std::vector<std::string> faults;
};

// The image is received, looked at and given back under the lender's mutex, so the
// lender reuses a withdrawn buffer only while no image of it is in the handler's hands.
KSError onLentImage(void* args, void*) {
    auto* c = static_cast<Lender*>(args);
    std::lock_guard lk(c->mutex);
    void* data = nullptr;
    KSCameraImage rec{};
    if (KS_recvCameraImage(c->stream, &data, &rec, 0) != KS_OK) return 0;
    const std::string id = "block " + std::to_string(rec.blockId);
    ++c->images;
    c->whole += rec.status == 1;
    if (rec.bufferIndex == KSX_LENT_BUFFER_INDEX) {
        ++c->lentImages;
        if (c->takenBack.count(rec.reserved))
            c->faults.push_back(id + ": in lent buffer " + std::to_string(rec.reserved) + " after it was taken back");
        else if (rec.reserved == 0 || rec.reserved > c->memory.size() || c->memory[rec.reserved - 1].get() != data)
            c->faults.push_back(id + ": lent image outside its lent buffer");
    }
    if (rec.status == 1) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (rec.dataSize != kPayload) c->faults.push_back(id + ": size " + std::to_string(rec.dataSize));
        for (size_t n = 0; n < kPayload; ++n)
            if (bytes[n] != gevemu::Emulator::pixel(rec.blockId, n)) {
                c->faults.push_back(id + ": byte " + std::to_string(n));
                break;
            }
    }
    KS_releaseCameraImage(c->stream, data, 0);  // a lent buffer is lent again
    return 0;
}

}  // namespace

// Frames land in the consumer's lent buffers exactly as the camera sent them, and
// a buffer withdrawn while packets arrive is never written nor handed out again:
// the first two are kept with a pattern that must survive, the third is freed
// (caught by the address sanitizer if the receiver kept its pointer).
// Lent buffers, also with losses nobody resends: most frames then wait in their
// buffers until the idle time-out, so withdrawing meets frames being received.
class KitLent : public KitSlots {};

TEST_P(KitLent, LentBuffersGetExactImagesAndWithdrawnOnesAreNeverWritten) {
    const SlotCase& c = GetParam();
    constexpr uint64_t kLent = 6;
    Lender lender;
    KSHandle callBack = 0;
    ASSERT_EQ(KS_createCallBack(&callBack, onLentImage, &lender, 12, 0), KS_OK);
    ASSERT_EQ(KS_createCameraStream(&lender.stream, camera_, 0, 4, 0, 0), KS_OK);
    ASSERT_EQ(KS_installCameraHandler(lender.stream, KS_CAMERA_EVENT_IMAGE, callBack, 0), KS_OK);
    for (uint64_t tag = 1; tag <= kLent; ++tag) {
        lender.memory.push_back(std::make_unique<uint8_t[]>(kPayload));
        ASSERT_EQ(KSX_lendCameraBuffer(lender.stream, lender.memory.back().get(), kPayload, tag, 0), KS_OK);
    }
    if (c.packetSize) setPacketSize(c.packetSize);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(KS_startCameraAcquisition(camera_, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    auto imagesReach = [&](size_t n) {
        return waitFor(
            [&] {
                std::lock_guard lk(lender.mutex);
                return lender.images >= n;
            },
            60s);
    };
    EXPECT_TRUE(imagesReach(30));
    constexpr uint8_t kPattern = 0xA5;
    for (uint64_t tag = 1; tag <= 3; ++tag) {
        ASSERT_EQ(KSX_withdrawCameraBuffer(lender.stream, tag, 0), KS_OK) << "tag " << tag;
        std::lock_guard lk(lender.mutex);
        lender.takenBack.insert(tag);
        if (tag < 3)
            std::memset(lender.memory[tag - 1].get(), kPattern, kPayload);
        else
            lender.memory[tag - 1].reset();
    }
    const size_t afterWithdraw = [&] {
        std::lock_guard lk(lender.mutex);
        return lender.images;
    }();
    const bool more = imagesReach(afterWithdraw + 40);
    EXPECT_EQ(KS_stopCameraAcquisition(camera_, 0), KS_OK);
    // Withdrawing and closing may wait for the receive thread, which may wait for the
    // lender's mutex: neither runs under it.
    for (uint64_t tag = 4; tag <= kLent; ++tag)
        EXPECT_EQ(KSX_withdrawCameraBuffer(lender.stream, tag, 0), KS_OK) << "tag " << tag;
    EXPECT_EQ(KS_closeCameraStream(lender.stream, 0), KS_OK);
    std::lock_guard lk(lender.mutex);
    EXPECT_TRUE(more) << lender.images << " images";
    EXPECT_EQ(lender.faults, std::vector<std::string>{});
    // Frames start in lent buffers first, so some whole images land there. How many
    // depends on how fast the handler gives them back against the camera's rate (and on
    // frames waiting for the idle time-out); which buffer takes which image is checked
    // image by image in the kit's lent-buffer test.
    EXPECT_GT(lender.lentImages, 0u) << "of " << lender.whole << " whole images";
    for (uint64_t tag = 1; tag < 3; ++tag) {
        const uint8_t* bytes = lender.memory[tag - 1].get();
        EXPECT_EQ(std::count(bytes, bytes + kPayload, kPattern), std::ptrdiff_t(kPayload))
            << "withdrawn buffer " << tag;
    }
}

std::vector<SlotCase> lentCases() {
    std::vector<SlotCase> cases(std::begin(kSlotCases), std::end(kSlotCases));
    cases.push_back({"unanswered_losses", {.lossPerMille = 50, .ignoreResends = true}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Packets, KitLent, ::testing::ValuesIn(lentCases()),
                         [](const auto& info) { return std::string(info.param.name); });
