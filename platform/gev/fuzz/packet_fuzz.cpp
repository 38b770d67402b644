// libFuzzer target for the GVCP and GVSP parsers, the packet ring's link frame check and the
// frame assembler.
// The first input byte picks what is exercised; the rest is packet data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gev/assembler.h"
#include "gev/protocol.h"

using namespace gev;

namespace {

void gvcp(std::span<const uint8_t> d) {
    if (auto c = parseCommand(d)) {
        parseResendPayload(c->payload, (c->flags & kFlagExtendedIds) != 0);
        (void)fixedText(c->payload);
    }
    if (auto a = parseAck(d)) {
        if (auto disc = parseDiscoveryAck(a->payload)) {
            // Re-encoding what was parsed must give a parseable record again.
            const auto again = encodeDiscoveryData(*disc);
            if (!parseDiscoveryAck(again)) __builtin_trap();
        }
    }
}

// Splits the input into datagrams (u16 length prefix) and feeds them to an
// assembler with small buffers, so ids and lengths hit the edges often.
void gvsp(std::span<const uint8_t> d) {
    if (d.size() < 3) return;
    const uint32_t packetSize = 28 + 8 + (d[0] % 64) + 1;
    const size_t bufferSize = size_t(d[1]) * 4 + 1;
    const bool resend = d[2] & 1;
    const bool planned = d[2] & 2;
    d = d.subspan(3);
    std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(bufferSize));
    std::vector<uint32_t> freeList{0, 1, 2};
    Assembler::Config cfg;
    cfg.packetSize = packetSize;
    cfg.maxOpenFrames = 2;
    cfg.idleTimeoutNs = 10;
    cfg.resend = resend;
    // Checks every frame the assembler closes and every request it makes.
    struct Checks : Assembler::Sink {
        std::vector<std::vector<uint8_t>>& buffers;
        std::vector<uint32_t>& freeList;
        size_t bufferSize;
        Checks(std::vector<std::vector<uint8_t>>& b, std::vector<uint32_t>& f, size_t size)
            : buffers(b), freeList(f), bufferSize(size) {}
        bool acquireBuffer(Assembler::Buffer& b) override {
            if (freeList.empty()) return false;
            b.token = freeList.back();
            freeList.pop_back();
            b.data = buffers[b.token].data();
            b.size = bufferSize;
            return true;
        }
        void frameAssembled(const FrameInfo& fi, uint32_t token) override {
            if (fi.size > bufferSize) __builtin_trap();
            if (fi.status == FrameStatus::Complete && fi.packetsMissing != 0) __builtin_trap();
            // A complete frame is exactly the leader's image, every byte of it received.
            if (fi.status == FrameStatus::Complete && !frameIsWhole(fi, bufferSize)) __builtin_trap();
            freeList.push_back(token);
        }
        void frameDropped(const FrameInfo&) override {}
        void requestResend(bool, uint64_t, uint32_t first, uint32_t last) override {
            if (first == 0 || last < first) __builtin_trap();
        }
    } checks(buffers, freeList, bufferSize);
    Assembler a(cfg, checks);
    int64_t now = 0;
    std::vector<Assembler::Target> targets(4);
    while (d.size() >= 2) {
        const size_t n = std::min<size_t>(rd16(d.data()), d.size() - 2);
        const auto dgram = d.subspan(2, n);
        bool done = false;
        if (planned) {
            // As the receiver does: a payload packet that matches the first planned
            // target is written there and accounted without a copy.
            size_t suggested = 0;
            const auto pl = a.plan(targets.size(), targets.data(), suggested);
            const auto p = parseGvsp(dgram);
            const size_t hdr = pl.extended ? kGvspExtHeader : kGvspStdHeader;
            if (pl.count && p && p->extended == pl.extended && p->format == uint8_t(PacketFormat::Payload) &&
                p->blockId == pl.blockId && p->packetId == targets[0].id && p->status == 0 && targets[0].len &&
                dgram.size() - hdr <= targets[0].len) {
                std::memcpy(targets[0].dest, dgram.data() + hdr, dgram.size() - hdr);
                a.placed(pl, targets[0], dgram.size() - hdr, now);
                done = true;
            }
        }
        if (!done) a.onPacket(dgram, now);
        now += 3;
        if ((n & 7) == 0) a.onIdle(now);
        d = d.subspan(2 + n);
        (void)parseGvsp(d);
    }
    a.flush();
    if (freeList.size() != 3) __builtin_trap();  // every buffer came back
}

// A packet ring's frame: whatever its headers claim, a stream datagram lies within the
// captured bytes, and only one to the stream's address and port from the camera is one.
void linkFrame(std::span<const uint8_t> d, bool cut) {
    constexpr uint32_t kLocal = 0x0A000001, kCamera = 0x0A000002;
    constexpr uint16_t kPort = 0x4000;
    const size_t wire = cut ? d.size() + d.size() / 2 : d.size();
    const LinkFrame f = parseLinkFrame(d, wire, kLocal, kPort, kCamera);
    if (f.verdict != LinkVerdict::Stream) return;
    if (f.datagram.data() < d.data() || f.datagram.data() + f.datagram.size() > d.data() + d.size()) __builtin_trap();
    const uint8_t* ip = d.data() + kEthernetHeader;
    if (rd32(ip + 12) != kCamera || rd32(ip + 16) != kLocal) __builtin_trap();
    if (auto p = parseGvsp(f.datagram)) (void)parseLeader(p->payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> d(data + 1, size - 1);
    if (data[0] & 1) {
        gvsp(d);
    } else {
        gvcp(d);
        linkFrame(d, data[0] & 2);
        if (auto p = parseGvsp(d)) {
            (void)parseLeader(p->payload);
            (void)parseTrailer(p->payload);
        }
    }
    return 0;
}
