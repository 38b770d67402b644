#include "gev/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gev {

std::string statusName(uint16_t s) {
    switch (s) {
        case status::Success: return "success";
        case status::NotImplemented: return "not implemented";
        case status::InvalidParameter: return "invalid parameter";
        case status::InvalidAddress: return "invalid address";
        case status::WriteProtect: return "write protected";
        case status::BadAlignment: return "bad alignment";
        case status::AccessDenied: return "access denied";
        case status::Busy: return "busy";
        case status::PacketUnavailable: return "packet unavailable";
        case status::InvalidHeader: return "invalid header";
        case status::Error: return "error";
        default: {
            char b[32];
            std::snprintf(b, sizeof b, "status 0x%04X", s);
            return b;
        }
    }
}

std::string ipToString(uint32_t ip) {
    char b[20];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
    return b;
}

std::optional<uint32_t> parseIp(const std::string& text) {
    uint32_t out = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        uint32_t v = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            v = v * 10 + uint32_t(text[i] - '0');
            ++i;
            ++digits;
        }
        if (v > 255 || digits > 3) return std::nullopt;
        out = out << 8 | v;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return out;
}

std::vector<uint8_t> buildCommand(uint16_t command, uint16_t reqId, std::span<const uint8_t> payload, uint8_t flags) {
    std::vector<uint8_t> d(kGvcpHeaderSize + payload.size());
    d[0] = kGvcpKey;
    d[1] = flags;
    wr16(&d[2], command);
    wr16(&d[4], uint16_t(payload.size()));
    wr16(&d[6], reqId);
    if (!payload.empty()) std::memcpy(&d[8], payload.data(), payload.size());
    return d;
}

std::vector<uint8_t> buildAck(uint16_t st, uint16_t answer, uint16_t ackId, std::span<const uint8_t> payload) {
    std::vector<uint8_t> d(kGvcpHeaderSize + payload.size());
    wr16(&d[0], st);
    wr16(&d[2], answer);
    wr16(&d[4], uint16_t(payload.size()));
    wr16(&d[6], ackId);
    if (!payload.empty()) std::memcpy(&d[8], payload.data(), payload.size());
    return d;
}

std::optional<GvcpCommand> parseCommand(std::span<const uint8_t> d) {
    if (d.size() < kGvcpHeaderSize || d[0] != kGvcpKey) return std::nullopt;
    GvcpCommand c;
    c.flags = d[1];
    c.command = rd16(&d[2]);
    const uint16_t len = rd16(&d[4]);
    c.reqId = rd16(&d[6]);
    if (len > d.size() - kGvcpHeaderSize) return std::nullopt;
    c.payload = d.subspan(kGvcpHeaderSize, len);
    return c;
}

std::optional<GvcpAck> parseAck(std::span<const uint8_t> d) {
    if (d.size() < kGvcpHeaderSize) return std::nullopt;
    GvcpAck a;
    a.status = rd16(&d[0]);
    a.answer = rd16(&d[2]);
    const uint16_t len = rd16(&d[4]);
    a.ackId = rd16(&d[6]);
    if (len > d.size() - kGvcpHeaderSize) return std::nullopt;
    a.payload = d.subspan(kGvcpHeaderSize, len);
    return a;
}

std::string fixedText(std::span<const uint8_t> f) {
    size_t n = 0;
    while (n < f.size() && f[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(f.data()), n);
}

std::optional<DiscoveryData> parseDiscoveryAck(std::span<const uint8_t> p) {
    if (p.size() < kDiscoveryAckSize) return std::nullopt;
    DiscoveryData d;
    d.versionMajor = rd16(&p[0]);
    d.versionMinor = rd16(&p[2]);
    d.deviceMode = rd32(&p[4]);
    d.mac = {p[10], p[11], p[12], p[13], p[14], p[15]};
    d.ipConfigOptions = rd32(&p[16]);
    d.ipConfigCurrent = rd32(&p[20]);
    d.ip = rd32(&p[36]);
    d.mask = rd32(&p[52]);
    d.gateway = rd32(&p[68]);
    d.manufacturer = fixedText(p.subspan(72, 32));
    d.model = fixedText(p.subspan(104, 32));
    d.version = fixedText(p.subspan(136, 32));
    d.manufacturerInfo = fixedText(p.subspan(168, 48));
    d.serial = fixedText(p.subspan(216, 16));
    d.userName = fixedText(p.subspan(232, 16));
    return d;
}

static void putText(std::vector<uint8_t>& v, size_t off, size_t width, const std::string& s) {
    std::memcpy(&v[off], s.data(), std::min(width - 1, s.size()));
}

std::vector<uint8_t> encodeDiscoveryData(const DiscoveryData& d) {
    std::vector<uint8_t> p(kDiscoveryAckSize, 0);
    wr16(&p[0], d.versionMajor);
    wr16(&p[2], d.versionMinor);
    wr32(&p[4], d.deviceMode);
    std::memcpy(&p[10], d.mac.data(), 6);
    wr32(&p[16], d.ipConfigOptions);
    wr32(&p[20], d.ipConfigCurrent);
    wr32(&p[36], d.ip);
    wr32(&p[52], d.mask);
    wr32(&p[68], d.gateway);
    putText(p, 72, 32, d.manufacturer);
    putText(p, 104, 32, d.model);
    putText(p, 136, 32, d.version);
    putText(p, 168, 48, d.manufacturerInfo);
    putText(p, 216, 16, d.serial);
    putText(p, 232, 16, d.userName);
    return p;
}

std::string macToString(const std::array<uint8_t, 6>& m) {
    char b[24];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

size_t writeGvspHeader(uint8_t* o, uint16_t st, bool extended, uint64_t blockId, uint32_t packetId,
                       PacketFormat format) {
    wr16(o, st);
    if (extended) {
        wr16(o + 2, 0);
        o[4] = uint8_t(0x80 | uint8_t(format));
        o[5] = o[6] = o[7] = 0;
        wr64(o + 8, blockId);
        wr32(o + 16, packetId);
        return kGvspExtHeader;
    }
    wr16(o + 2, uint16_t(blockId));
    o[4] = uint8_t(format);
    o[5] = uint8_t(packetId >> 16);
    o[6] = uint8_t(packetId >> 8);
    o[7] = uint8_t(packetId);
    return kGvspStdHeader;
}

std::optional<ImageLeader> parseLeader(std::span<const uint8_t> p) {
    if (p.size() < 4) return std::nullopt;
    ImageLeader l;
    l.payloadType = rd16(&p[2]);
    if (isImagePayload(l.payloadType) && p.size() < kImageLeaderSize) return std::nullopt;  // no geometry
    if (p.size() < 12) return l;  // non-image payloads may carry less
    l.timestamp = rd64(&p[4]);
    if (p.size() < kImageLeaderSize) return l;
    l.pixelFormat = rd32(&p[12]);
    l.width = rd32(&p[16]);
    l.height = rd32(&p[20]);
    l.offsetX = rd32(&p[24]);
    l.offsetY = rd32(&p[28]);
    l.paddingX = rd16(&p[32]);
    l.paddingY = rd16(&p[34]);
    return l;
}

void writeLeader(uint8_t* o, const ImageLeader& l) {
    std::memset(o, 0, kImageLeaderSize);
    wr16(o + 2, l.payloadType);
    wr64(o + 4, l.timestamp);
    wr32(o + 12, l.pixelFormat);
    wr32(o + 16, l.width);
    wr32(o + 20, l.height);
    wr32(o + 24, l.offsetX);
    wr32(o + 28, l.offsetY);
    wr16(o + 32, l.paddingX);
    wr16(o + 34, l.paddingY);
}

std::optional<Trailer> parseTrailer(std::span<const uint8_t> p) {
    if (p.size() < 4) return std::nullopt;
    Trailer t;
    t.payloadType = rd16(&p[2]);
    if (p.size() >= 8) t.height = rd32(&p[4]);
    return t;
}

void writeTrailer(uint8_t* o, const Trailer& t) {
    wr16(o, 0);
    wr16(o + 2, t.payloadType);
    wr32(o + 4, t.height);
}

std::vector<uint8_t> buildResendPayload(uint16_t channel, bool extended, uint64_t blockId, uint32_t first,
                                        uint32_t last) {
    std::vector<uint8_t> p(extended ? 20 : 12, 0);
    wr16(&p[0], channel);
    if (extended) {
        wr32(&p[4], first);
        wr32(&p[8], last);
        wr64(&p[12], blockId);
    } else {
        wr16(&p[2], uint16_t(blockId));
        wr32(&p[4], first & 0xFFFFFF);
        wr32(&p[8], last & 0xFFFFFF);
    }
    return p;
}

std::optional<ResendRequest> parseResendPayload(std::span<const uint8_t> p, bool extended) {
    if (p.size() < (extended ? 20u : 12u)) return std::nullopt;
    ResendRequest r;
    r.channel = rd16(&p[0]);
    r.firstPacket = rd32(&p[4]);
    r.lastPacket = rd32(&p[8]);
    if (extended) {
        r.blockId = rd64(&p[12]);
    } else {
        r.blockId = rd16(&p[2]);
        r.firstPacket &= 0xFFFFFF;
        r.lastPacket &= 0xFFFFFF;
    }
    return r;
}

}  // namespace gev
