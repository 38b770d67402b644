// The stream's packets off a memory-mapped packet ring (AF_PACKET, TPACKET_V3) on the
// interface they arrive on (the one holding the stream's address; loopback for a camera
// whose address is this host's too), instead of a UDP socket: the kernel copies
// each frame into the ring as it arrives, in the receiving softirq, and the receive
// thread takes whole blocks of frames without a call per batch; the payload's one copy
// into the frame is the receive thread's own. Needs CAP_NET_RAW.
#pragma once

#include <linux/if_packet.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "gev/protocol.h"

namespace gev::detail {

class PacketRing {
public:
    struct Setup {
        uint32_t localIp = 0, cameraIp = 0;  // host order
        uint16_t localPort = 0;
        size_t bytes = 64 << 20;      // the socket's receive buffer; the ring is half of it
        unsigned blockTimeoutMs = 1;  // a block not full is handed over after this long
    };
    struct Counts {
        uint64_t foreign = 0, truncated = 0, malformed = 0;
    };

    // Throws Error(Io) naming why there is no ring (no CAP_NET_RAW, no interface with
    // the address, a link without Ethernet headers, ...).
    explicit PacketRing(const Setup& setup);
    ~PacketRing();
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    int fd() const { return fd_; }
    const std::string& interface() const { return interface_; }
    // Hands each stream datagram of the next block the kernel handed over, checked as
    // parseLinkFrame does, to visit(span) in one walk of the block; false when the kernel
    // still fills that block. The spans stay valid until release().
    template <class Visit>
    bool take(Counts& counts, Visit&& visit);
    void release();  // gives the block taken back to the kernel
    // The UDP port the camera sent its first stream datagram from; 0 before one came.
    uint16_t cameraPort() const { return cameraPort_; }

private:
    tpacket_block_desc* block() const { return reinterpret_cast<tpacket_block_desc*>(map_ + current_ * blockSize_); }
    bool drain();
    Setup setup_;
    std::string interface_;
    int fd_ = -1;
    int index_ = 0;
    ino_t netns_ = 0;
    uint8_t* map_ = nullptr;
    size_t blockSize_ = 0, blocks_ = 0, current_ = 0;
    bool holding_ = false;
    uint16_t cameraPort_ = 0;
};

template <class Visit>
bool PacketRing::take(Counts& counts, Visit&& visit) {
    if (holding_) release();
    tpacket_block_desc* desc = block();
    if (!(__atomic_load_n(&desc->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) return false;
    holding_ = true;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(desc);
    const uint8_t* end = base + blockSize_;
    const uint8_t* at = base + desc->hdr.bh1.offset_to_first_pkt;
    constexpr size_t kLinkAddress = TPACKET_ALIGN(sizeof(tpacket3_hdr));
    constexpr size_t kPrefetchFrames = 4;
    for (uint32_t n = desc->hdr.bh1.num_pkts; n > 0 && at + kLinkAddress + sizeof(sockaddr_ll) <= end; --n) {
        const auto* h = reinterpret_cast<const tpacket3_hdr*>(at);
        // Each header is read right after the kernel wrote it on another CPU, and the walk
        // from one to the next waits for it: a stream's frames mostly have one size, so the
        // headers (link, IP, UDP and GVSP) a few frames on are asked for now, on that stride.
        const size_t next = h->tp_next_offset;
        if (const size_t ahead = size_t(at - base) + kPrefetchFrames * next; ahead + 192 <= blockSize_) {
            __builtin_prefetch(base + ahead);
            __builtin_prefetch(base + ahead + 64);
            __builtin_prefetch(base + ahead + 128);
        }
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(at + kLinkAddress);
        if (ll->sll_pkttype == PACKET_HOST && h->tp_mac + size_t(h->tp_snaplen) <= size_t(end - at)) {
            const LinkFrame f = parseLinkFrame({at + h->tp_mac, h->tp_snaplen}, h->tp_len, setup_.localIp,
                                               setup_.localPort, setup_.cameraIp);
            switch (f.verdict) {
                case LinkVerdict::Stream:
                    // The datagram lies in the frame, right behind its UDP header.
                    if (cameraPort_ == 0) [[unlikely]]
                        cameraPort_ = rd16(f.datagram.data() - 8);
                    visit(f.datagram);
                    break;
                case LinkVerdict::Foreign: ++counts.foreign; break;
                case LinkVerdict::Truncated: ++counts.truncated; break;
                case LinkVerdict::Malformed: ++counts.malformed; break;
                case LinkVerdict::NotOurs: break;
            }
        }
        if (next == 0) break;
        at += next;
    }
    return true;
}

}  // namespace gev::detail
