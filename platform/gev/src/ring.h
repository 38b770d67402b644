// The stream's packets off a memory-mapped packet ring (AF_PACKET, TPACKET_V3) on the
// interface they arrive on (the one holding the stream's address; loopback for a camera
// whose address is this host's too), instead of a UDP socket: the kernel copies
// each frame into the ring as it arrives, in the receiving softirq, and the receive
// thread takes whole blocks of frames without a call per batch; the payload's one copy
// into the frame is the receive thread's own. Needs CAP_NET_RAW.
#pragma once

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
    // The stream datagrams of the next block the kernel handed over, checked as
    // parseLinkFrame does; false when the kernel still fills that block. The spans stay
    // valid until release().
    bool take(std::vector<std::span<const uint8_t>>& datagrams, Counts& counts);
    void release();  // gives the block taken back to the kernel
    // The UDP port the camera sent its first stream datagram from; 0 before one came.
    uint16_t cameraPort() const { return cameraPort_; }

private:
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

}  // namespace gev::detail
