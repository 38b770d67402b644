// Test support: Ethernet frames carrying IPv4/UDP, as a packet ring holds them,
// with header fields that may lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gev/protocol.h"

namespace gevtest {

struct LinkFrameBytes {
    uint32_t src = 0x0A000002, dst = 0x0A000001;  // host order
    uint16_t srcPort = 20202, port = 50000;
    size_t ipHeader = 20;
    uint16_t flags = 0x4000;  // don't fragment
    uint8_t protocol = 17;
    uint16_t etherType = 0x0800;
    int totalDelta = 0, udpDelta = 0;  // lengths that lie

    std::vector<uint8_t> build(std::span<const uint8_t> payload) const {
        using gev::wr16;
        using gev::wr32;
        std::vector<uint8_t> f(gev::kEthernetHeader + ipHeader + 8 + payload.size());
        wr16(&f[12], etherType);
        uint8_t* ip = &f[gev::kEthernetHeader];
        ip[0] = uint8_t(0x40 | (ipHeader / 4));
        wr16(ip + 2, uint16_t(int(ipHeader + 8 + payload.size()) + totalDelta));
        wr16(ip + 6, flags);
        ip[8] = 64;
        ip[9] = protocol;
        wr32(ip + 12, src);
        wr32(ip + 16, dst);
        uint8_t* udp = ip + ipHeader;
        wr16(udp, srcPort);
        wr16(udp + 2, port);
        wr16(udp + 4, uint16_t(int(8 + payload.size()) + udpDelta));
        for (size_t i = 0; i < payload.size(); ++i) udp[8 + i] = payload[i];
        return f;
    }
};

}  // namespace gevtest
