// Streaming from the emulated camera under scripted faults, into the stream's buffers or the caller's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "emulator.h"
#include "emulator_fixture.h"
#include "gev/gev.h"
#include "netns.h"

using namespace gev;
using namespace std::chrono_literals;
using gevtest::attach;
using gevtest::EmulatorTest;
using gevtest::Received;
using gevtest::waitFor;

// A released frame's buffer is reused last, so its bytes outlive the release
// as long as the pool allows.
TEST_F(EmulatorTest, ReleasedBuffersAreReusedLeastRecentFirst) {
    gevemu::Config cfg;
    cfg.width = 256;
    cfg.height = 16;
    startCamera(cfg);
    auto dev = Device::open(info_, Access::Control);
    StreamOptions so;
    so.bufferSize = 256 * 16;
    so.bufferCount = 8;
    Stream stream(*dev, so);
    struct Buffers : gev::FrameReceiver {
        std::mutex m;
        std::vector<const uint8_t*> used;
        void onFrame(Frame&& f) override {
            if (f.info().status != FrameStatus::Complete) return;
            std::lock_guard lk(m);
            used.push_back(f.data());  // released when f goes out of scope
        }
    } buffers;
    auto& m = buffers.m;
    auto& used = buffers.used;
    stream.setReceiver(buffers);
    stream.start();
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lk(m);
            return used.size() >= 16;
        },
        5s));
    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    stream.stop();
    std::lock_guard lk(m);
    ASSERT_GE(used.size(), 16u);
    for (size_t i = 0; i + 8 <= 16; ++i) {
        std::set<const uint8_t*> window(used.begin() + i, used.begin() + i + 8);
        EXPECT_EQ(window.size(), 8u) << "a buffer came back within 8 frames at " << i;
    }
}

namespace {

struct StreamCase {
    const char* name;
    gevemu::Faults faults;
    bool extended = false;
    bool resend = false;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

// Each case on both receive paths: the socket, and the packet ring where the process may open one.
class EmulatorStreamTest : public EmulatorTest, public ::testing::WithParamInterface<std::tuple<StreamCase, bool>> {};

TEST_P(EmulatorStreamTest, CompleteFramesAreExactAndFaultsAreContained) {
    const auto& [c, ring] = GetParam();
    // A case that expects every frame whole asks for resends: a busy machine drops
    // loopback packets too, and a recovered packet leaves its frame's check intact.
    const bool lossy = c.faults.lossPerMille > 0;
    const bool resend = c.resend || !lossy;
    gevemu::Config cfg;
    cfg.width = 1024;
    cfg.height = 32;
    // About 500 frames/s; about 150 with resends, whose round trip must fit the
    // open-frame window even on a busy machine.
    cfg.lineTimeUs = resend ? 200 : 60;
    cfg.faults = c.faults;
    startCamera(cfg);
    auto dev = Device::open(info_, Access::Control);
    const uint32_t payload = dev->readRegister(gevemu::freg::PayloadSize);
    StreamOptions so;
    so.bufferSize = payload;
    so.packetSize = 1500;
    so.bufferCount = 16;
    so.extendedIds = c.extended;
    so.resend = resend;
    so.idleTimeoutMs = resend ? 200 : 50;  // resent packets may take a while on a busy machine
    so.packetRing = ring;
    Stream stream(*dev, so);
    Received r;
    r.expectedSize = payload;
    attach(stream, r);
    stream.start();
    if (ring && !stream.packetRing()) GTEST_SKIP() << "no packet ring here (needs CAP_NET_RAW)";
    EXPECT_EQ(stream.packetRing(), ring);
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    const size_t want = 120;
    EXPECT_TRUE(waitFor([&] { return r.total() >= want; }, 10s)) << r.total() << " frames";
    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    stream.stop();
    const auto st = stream.statistics();

    std::lock_guard lk(r.m);
    EXPECT_TRUE(r.corrupt.empty()) << c.name << ": " << r.corrupt.size() << " corrupt, first " << r.corrupt[0];
    ASSERT_FALSE(r.complete.empty()) << c.name;
    for (size_t i = 1; i < r.complete.size(); ++i) {
        EXPECT_GT(r.complete[i].blockId, r.complete[i - 1].blockId) << c.name;
        EXPECT_EQ(r.complete[i].extendedId, c.extended) << c.name;
    }
    EXPECT_EQ(r.complete[0].width, 1024u);
    EXPECT_EQ(r.complete[0].pixelFormat, gevemu::kMono8);
    for (const auto& fi : r.incomplete) EXPECT_NE(fi.status, FrameStatus::Complete);

    if (c.faults.swapBlocksEvery) {
        // Every such frame holds two different copies of one packet: never complete.
        EXPECT_GE(st.conflicts + 2, (r.complete.size() + r.incomplete.size()) / c.faults.swapBlocksEvery) << c.name;
        for (const auto& fi : r.complete) EXPECT_NE(fi.blockId % c.faults.swapBlocksEvery, 0u) << c.name;
    } else if (lossy && !resend) {
        EXPECT_GT(r.incomplete.size(), 0u) << c.name;
        EXPECT_GT(st.packetsMissing, 0u) << c.name;
    } else {
        // Everything is recoverable: at most the frames cut by the stop are incomplete.
        EXPECT_LE(r.incomplete.size(), 2u)
            << c.name << ": first " << frameStatusName(r.incomplete[0].status) << " missing "
            << r.incomplete[0].packetsMissing << ", resend requests " << st.resendRequests << ", late " << st.late
            << ", duplicates " << st.duplicates;
    }
    if (c.resend) {
        EXPECT_GT(st.resendRequests, 0u);
        EXPECT_GT(emu_->stats().resent, 0u);
    }
    const bool undisturbed = !lossy && !c.faults.reorderEvery && !c.faults.duplicateEvery && !c.faults.malformed &&
                             !c.faults.foreignSender && !c.faults.swapBlocksEvery;
    if (undisturbed && !ring) {
        // Undisturbed, nearly every payload packet is written by the kernel straight into its frame.
        EXPECT_GT(st.inPlace * 2, st.packets) << c.name << ": " << st.inPlace << " of " << st.packets;
    }
    // The camera's own frames are whole datagrams: the ring finds nothing wrong with their headers.
    EXPECT_EQ(st.malformedFrames, 0u) << c.name;
    EXPECT_EQ(st.truncatedPackets, 0u) << c.name;
    if (c.faults.duplicateEvery) {
        // Repeats inside a frame and one after its trailer, none of them placed twice.
        EXPECT_GT(st.duplicates, 0u);
        EXPECT_GT(st.late, 0u);
    }
    if (c.faults.malformed) {
        EXPECT_GT(st.malformed + st.statusErrors, 0u);
    }
    if (c.faults.foreignSender) {
        EXPECT_GT(st.foreignPackets, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EmulatorStreamTest,
    ::testing::Combine(
        ::testing::Values(StreamCase{"clean", {}}, StreamCase{"loss 5%", {.lossPerMille = 50}},
                          StreamCase{"reordered", {.reorderEvery = 5}}, StreamCase{"duplicated", {.duplicateEvery = 3}},
                          StreamCase{"extended ids", {}, true}, StreamCase{"malformed", {.malformed = true}},
                          StreamCase{"foreign sender", {.foreignSender = true}},
                          StreamCase{"loss 5% with resend", {.lossPerMille = 50}, false, true},
                          StreamCase{"copies that differ", {.swapBlocksEvery = 4}},
                          StreamCase{"copies that differ, without resend", {.lossPerMille = 1, .swapBlocksEvery = 3}},
                          StreamCase{"everything, extended",
                                     {.lossPerMille = 50, .reorderEvery = 7, .malformed = true, .foreignSender = true},
                                     true}),
        ::testing::Bool()),
    [](const auto& info) {
        std::string n = std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? " ring" : " socket");
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

namespace {

// Caller's buffers: counts what the stream takes and gives back; `free` caps
// how many may be out at once.
struct CountingSource : BufferSource {
    std::mutex m;
    std::vector<std::vector<uint8_t>> memory;
    std::vector<bool> out;
    size_t taken = 0, given = 0, refused = 0, maxOut = 0;
    std::vector<std::string> faults;

    CountingSource(size_t count, size_t bytes, size_t cap) : memory(count, std::vector<uint8_t>(bytes)), out(count) {
        maxOut = cap;
    }
    bool take(uint8_t*& data, size_t& size, uint32_t& token) override {
        std::lock_guard lk(m);
        const size_t busy = size_t(std::count(out.begin(), out.end(), true));
        for (uint32_t i = 0; i < memory.size() && busy < maxOut; ++i)
            if (!out[i]) {
                out[i] = true;
                ++taken;
                data = memory[i].data();
                size = memory[i].size();
                token = i;
                return true;
            }
        ++refused;
        return false;
    }
    void give(uint32_t token) override {
        std::lock_guard lk(m);
        if (token >= out.size() || !out[token])
            faults.push_back("token " + std::to_string(token) + " given back twice");
        else
            out[token] = false;
        ++given;
    }
};

}  // namespace

// Frames go into the caller's buffers, each taken buffer comes back once, and
// a source with nothing free makes the frame a NoBuffer drop.
TEST_F(EmulatorTest, FramesLandInTheCallersBuffers) {
    gevemu::Config cfg;
    cfg.width = 1024;
    cfg.height = 16;
    cfg.lineTimeUs = 150;
    cfg.faults.reorderEvery = 9;
    startCamera(cfg);
    auto dev = Device::open(info_, Access::Control);
    for (const size_t cap : {size_t(4), size_t(0)}) {
        SCOPED_TRACE("at most " + std::to_string(cap) + " out");
        auto source = std::make_shared<CountingSource>(4, 1024 * 16, cap);
        StreamOptions so;
        so.bufferSize = 1024 * 16;
        so.bufferCount = 4;
        so.buffers = source;
        Stream stream(*dev, so);
        // Whole frames must lie in the source's memory; the rest is counted as Received does.
        struct InSource : Received {
            std::shared_ptr<CountingSource> source;
            std::atomic<size_t> foreign{0};
            void onFrame(Frame&& f) override {
                if (f.info().status != FrameStatus::Complete) return Received::onFrame(std::move(f));
                bool ours = false;
                for (auto& b : source->memory) ours = ours || f.data() == b.data();
                if (!ours) ++foreign;
                std::lock_guard lk(m);
                complete.push_back(f.info());
                for (size_t n = 0; n < f.info().size; ++n)
                    if (f.data()[n] != gevemu::Emulator::pixel(f.info().blockId, n)) {
                        corrupt.push_back("block " + std::to_string(f.info().blockId));
                        break;
                    }
            }
        } r;
        r.source = source;
        r.expectedSize = 1024 * 16;
        attach(stream, r);
        auto& foreign = r.foreign;
        stream.start();
        dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
        EXPECT_TRUE(waitFor([&] { return r.total() >= 30; }, 20s)) << r.total() << " frames";
        dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
        stream.stop();
        std::lock_guard lk(source->m);
        std::lock_guard lk2(r.m);
        EXPECT_EQ(source->faults, std::vector<std::string>{});
        EXPECT_EQ(source->taken, source->given) << "a buffer was kept after the stop";
        EXPECT_EQ(foreign, 0u);
        EXPECT_TRUE(r.corrupt.empty()) << r.corrupt.size() << " corrupt";
        if (cap == 0) {
            EXPECT_EQ(source->taken, 0u);
            EXPECT_TRUE(r.complete.empty());
            for (const auto& fi : r.incomplete) EXPECT_EQ(fi.status, FrameStatus::NoBuffer);
        } else {
            EXPECT_GT(r.complete.size(), 10u);
        }
    }
}
