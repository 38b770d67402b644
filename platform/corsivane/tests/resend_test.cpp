// Camera streams of the kit substitute recover lost packets by resend requests:
// against the emulated line-scan camera (in this process) and Aravis's fake camera
// (a child process), both losing packets on purpose, in this test's own network
// namespace. Frames count as recovered only when complete and byte-exact. Aravis's
// fake camera (0.8.26) takes resend requests without answering them, as does the
// emulator told to: such a camera must cost no frame beyond those its loss damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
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

enum class Peer { Emulator, Aravis };

struct ResendCase {
    const char* name;
    Peer peer;
    uint32_t lossPerMille;
    bool answersResends;
    uint32_t reorderEvery = 0;  // the emulator swaps every n-th packet with the next
    double lineTimeUs = 1000;   // the emulator's 64 lines: about 15 frames a second
};

void PrintTo(const ResendCase& c, std::ostream* os) { *os << c.name; }

// ThreadSanitizer slows the receiver several times over (at 300 frames a second 44 % came
// whole under it, at 104 some 98 %): there the camera runs no faster than 52 frames a
// second, for the same frames, losses and resends.
#if defined(__SANITIZE_THREAD__)
constexpr double kShortestLineTimeUs = 300;
#else
constexpr double kShortestLineTimeUs = 0;
#endif

// What the image handler saw of the frames a run asks for (those the stop cut short
// are not judged): every frame's block id, whether it came complete with the camera's
// pattern in every byte, and for the others how long after the camera sent them they
// were handed on.
struct Tally {
    KSHandle stream = 0;
    Peer peer = Peer::Emulator;
    size_t want = 0;
    std::mutex mutex;
    uint64_t firstBlock = 0, lastBlock = 0;
    size_t frames = 0, exact = 0;
    std::vector<std::chrono::nanoseconds> incompleteAfter;
};

// Compared with memcmp against a ramp: the check runs on the kit's receive thread,
// and a byte-by-byte loop there (slow under the sanitizers) would hold back the very
// resent packets the test waits for.
bool exactFrame(Peer peer, const KSCameraImage& rec, const uint8_t* data) {
    if (rec.status != 1 || rec.dataSize != rec.width * rec.height) return false;
    static const std::vector<uint8_t> ramp = [] {
        std::vector<uint8_t> r(size_t(4096) * 64 + 512);
        for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i % 256);
        return r;
    }();
    if (peer == Peer::Emulator) {
        const size_t start = gevemu::Emulator::pixel(rec.blockId, 0);
        return start + rec.dataSize <= ramp.size() && std::memcmp(data, ramp.data() + start, rec.dataSize) == 0;
    }
    // Aravis's fake camera draws a diagonal ramp: (x + y + frame) modulo 255.
    static const std::vector<uint8_t> ramp255 = [] {
        std::vector<uint8_t> r(2048);
        for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i % 255);
        return r;
    }();
    const unsigned origin = data[0];
    if (rec.width + 2 * 255 > ramp255.size()) return false;
    for (uint32_t y = 0; y < rec.height; ++y)
        if (std::memcmp(data + size_t(y) * rec.width, ramp255.data() + (origin + y) % 255, rec.width) != 0)
            return false;
    return true;
}

KSError onImage(void* args, void*) {
    auto* t = static_cast<Tally*>(args);
    void* data = nullptr;
    KSCameraImage rec{};
    if (KS_recvCameraImage(t->stream, &data, &rec, 0) != KS_OK) return 0;
    const bool exact = exactFrame(t->peer, rec, static_cast<const uint8_t*>(data));
    // The emulator runs in this process: its timestamps are this host's monotonic clock.
    const auto after = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(rec.timestamp);
    {
        std::lock_guard lk(t->mutex);
        if (t->frames < t->want) {
            if (t->frames == 0) t->firstBlock = rec.blockId;
            t->lastBlock = rec.blockId;
            ++t->frames;
            if (exact)
                ++t->exact;
            else
                t->incompleteAfter.push_back(after);
        }
    }
    KS_releaseCameraImage(t->stream, data, 0);
    return 0;
}

class KitResend : public ::testing::TestWithParam<ResendCase> {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        kittest::openLoopbackKit(kCamIp, adapter_);
    }
    void TearDown() override {
        kittest::closeKit();
        aravis_.reset();
        emulator_.reset();
    }

    // 4096 x 64 line-scan frames about 15 times a second (faster where a case says so),
    // or Aravis's 512 x 512 at 50.
    // A resent packet queues behind every packet that came before it: a receive thread
    // that a loaded machine (or a sanitizer) holds back below the camera's rate answers
    // late, so the camera is paced well below what such a machine still takes in.
    void startCamera(const ResendCase& c) {
        if (c.peer == Peer::Emulator) {
            gevemu::Config cfg;
            cfg.ip = kCamIp;
            cfg.lineTimeUs = std::max(c.lineTimeUs, kShortestLineTimeUs);
            cfg.faults.lossPerMille = c.lossPerMille;
            cfg.faults.reorderEvery = c.reorderEvery;
            cfg.faults.ignoreResends = !c.answersResends;
            emulator_ = std::make_unique<gevemu::Emulator>(cfg);
            emulator_->start();
        } else {
            aravis_ = std::make_unique<gevtest::Child>(std::vector<std::string>{
                "arv-fake-gv-camera-0.8", "-i", "127.0.0.2", "-r", std::to_string(c.lossPerMille)});
            ASSERT_GT(aravis_->pid(), 0) << "cannot start arv-fake-gv-camera-0.8";
        }
        KSCameraInfo info{};
        info.structSize = sizeof info;
        ASSERT_TRUE(waitFor([&] { return KS_enumCameras(adapter_, 0, &info, 0) == KS_OK; }, 5s)) << "camera not found";
        ASSERT_EQ(KS_openCamera(&camera_, adapter_, info.hardwareId, 0), KS_OK);
        if (c.peer == Peer::Aravis) {
            // Unit scale of the ramp: exposure 10 ms, no gain.
            int64_t side = 512, gain = 0;
            double exposure = 10000, rate = 50;
            ASSERT_EQ(KS_configCamera(camera_, KS_CAMERA_CONFIG_SET, "Width", 0, &side, 8, 0), KS_OK);
            ASSERT_EQ(KS_configCamera(camera_, KS_CAMERA_CONFIG_SET, "Height", 0, &side, 8, 0), KS_OK);
            ASSERT_EQ(KS_configCamera(camera_, KS_CAMERA_CONFIG_SET, "ExposureTimeAbs", 0, &exposure, 8, 0), KS_OK);
            ASSERT_EQ(KS_configCamera(camera_, KS_CAMERA_CONFIG_SET, "GainRaw", 0, &gain, 8, 0), KS_OK);
            ASSERT_EQ(KS_configCamera(camera_, KS_CAMERA_CONFIG_SET, "AcquisitionFrameRate", 0, &rate, 8, 0), KS_OK);
        }
    }

    KSHandle adapter_ = 0, camera_ = 0;
    std::unique_ptr<gevemu::Emulator> emulator_;
    std::unique_ptr<gevtest::Child> aravis_;
};

}  // namespace

TEST_P(KitResend, LostPacketsAreRecoveredWithinTheBudgets) {
    const ResendCase& c = GetParam();
    startCamera(c);
    if (HasFatalFailure()) return;
    const size_t want = c.peer == Peer::Aravis ? 100 : c.lineTimeUs < 100 ? 300 : 150;
    Tally tally;
    tally.peer = c.peer;
    tally.want = want;
    KSHandle callBack = 0;
    ASSERT_EQ(KS_createCallBack(&callBack, onImage, &tally, 12, 0), KS_OK);
    ASSERT_EQ(KS_createCameraStream(&tally.stream, camera_, 0, 8, 0, 0), KS_OK);
    ASSERT_EQ(KS_installCameraHandler(tally.stream, KS_CAMERA_EVENT_IMAGE, callBack, 0), KS_OK);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(KS_startCameraAcquisition(camera_, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    const bool got = waitFor(
        [&] {
            std::lock_guard lk(tally.mutex);
            return tally.frames >= want;
        },
        60s);
    EXPECT_EQ(KS_stopCameraAcquisition(camera_, 0), KS_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Frames still open after the stop may ask on: the camera's count is taken once it
    // holds what had been asked for, and ours again after it.
    uint64_t requests = KSX_streamResendRequests(tally.stream);
    gevemu::EmulatorStats st{};
    if (emulator_) {
        waitFor([&] { return emulator_->stats().resendRequests >= requests; }, 10s);
        st = emulator_->stats();
        requests = KSX_streamResendRequests(tally.stream);
    }
    KSXStreamPackets packets{};
    EXPECT_EQ(KSX_getStreamPackets(tally.stream, &packets), KS_OK);
    EXPECT_EQ(KS_closeCameraStream(tally.stream, 0), KS_OK);
    ASSERT_TRUE(got) << tally.frames << " frames arrived";

    std::lock_guard lk(tally.mutex);
    // Every block id of the run was sent: those that never arrived count as lost.
    const uint64_t sent = tally.lastBlock - tally.firstBlock + 1;
    const uint64_t lost = sent - tally.exact;
    SCOPED_TRACE(std::to_string(tally.exact) + " of " + std::to_string(sent) + " frames exact, " +
                 std::to_string(tally.frames) + " delivered, " + std::to_string(requests) + " resend requests");
    // The budgets hold: at most 64 requests a frame and 1000 a second.
    EXPECT_GT(requests, 0u);
    EXPECT_LE(requests, 64 * sent);
    EXPECT_LE(double(requests), 1000.0 * (seconds + 1.0));
    if (c.answersResends) {
        // A frame waits for its resent packets until 16 newer ones have begun (or none of
        // its packets came for 200 ms): a receiver that a loaded host holds back longer
        // gives the oldest up, and the camera's answers then come late. Such frames, and
        // only those, may miss the mark: handed on no sooner than 16 frame times after the
        // camera sent them, their missing packets answered after all.
        const double lineUs = std::max(c.lineTimeUs, kShortestLineTimeUs);
        const auto window = std::chrono::nanoseconds(int64_t(16 * 64 * 1000 * lineUs));
        const size_t outwaited = size_t(std::count_if(tally.incompleteAfter.begin(), tally.incompleteAfter.end(),
                                                      [&](auto after) { return after >= window; }));
        const size_t givenUp = c.peer == Peer::Emulator ? std::min<size_t>(outwaited, packets.late) : 0;
        SCOPED_TRACE(std::to_string(outwaited) + " incomplete ones given up after the window, " +
                     std::to_string(packets.late) + " packets came after their frame");
        EXPECT_GE((tally.exact + givenUp) * 100, sent * 99);
    } else {
        // Frames held for packets that never come still leave, incomplete: none vanishes
        // (a busy host's own drops of whole frames aside).
        EXPECT_LE((sent - tally.frames) * 50, sent);
    }
    if (emulator_) {
        // Requests go without acknowledge and some are in flight when counted: nearly equal.
        EXPECT_LE(st.resendRequests, requests + requests / 20 + 2);
        EXPECT_GE(st.resendRequests + requests / 20 + 2, requests);
        // Unanswered requests cost no frame that the loss itself did not damage.
        if (!c.answersResends) {
            EXPECT_LE(lost * 50, (st.damagedFrames + 1) * 50 + sent);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loss, KitResend,
                         ::testing::Values(ResendCase{"emulator_1_permille", Peer::Emulator, 1, true},
                                           ResendCase{"emulator_1_percent", Peer::Emulator, 10, true},
                                           ResendCase{"emulator_ignoring_resends", Peer::Emulator, 1, false},
                                           // Reordered packets are no loss: the budget is left for lost ones.
                                           ResendCase{"emulator_reorder_4_loss_5_percent_104_fps", Peer::Emulator, 50,
                                                      true, 4, 150},
                                           ResendCase{"emulator_1_percent_300_fps", Peer::Emulator, 10, true, 0, 52},
                                           ResendCase{"aravis_1_permille", Peer::Aravis, 1, false},
                                           ResendCase{"aravis_1_percent", Peer::Aravis, 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });
