// GigE Vision wire format: constants, bootstrap register map and pure packet
// encoders/decoders. Nothing here touches a socket, so the parsers can be
// exercised by unit tests and the fuzzer directly.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gev {

inline constexpr uint16_t kGvcpPort = 3956;
inline constexpr uint8_t kGvcpKey = 0x42;
inline constexpr uint8_t kFlagAckRequired = 0x01;
inline constexpr uint8_t kFlagDiscoveryBroadcastAck = 0x10;
inline constexpr uint8_t kFlagExtendedIds = 0x10;  // on PACKETRESEND
inline constexpr size_t kGvcpHeaderSize = 8;
inline constexpr size_t kGvcpMaxPayload = 540;  // 576-byte datagram minus IP/UDP/GVCP headers
inline constexpr size_t kMemChunk = 536;        // READMEM/WRITEMEM data per command
inline constexpr size_t kMaxReadRegs = 135;     // READREG addresses fitting 540 bytes
inline constexpr size_t kMaxWriteRegs = 67;     // WRITEREG pairs fitting 540 bytes
inline constexpr size_t kIpUdpOverhead = 28;    // IPv4 + UDP headers counted in SCPS

namespace cmd {
inline constexpr uint16_t DiscoveryCmd = 0x0002, DiscoveryAck = 0x0003;
inline constexpr uint16_t ForceIpCmd = 0x0004, ForceIpAck = 0x0005;
inline constexpr uint16_t PacketResendCmd = 0x0040;
inline constexpr uint16_t ReadRegCmd = 0x0080, ReadRegAck = 0x0081;
inline constexpr uint16_t WriteRegCmd = 0x0082, WriteRegAck = 0x0083;
inline constexpr uint16_t ReadMemCmd = 0x0084, ReadMemAck = 0x0085;
inline constexpr uint16_t WriteMemCmd = 0x0086, WriteMemAck = 0x0087;
inline constexpr uint16_t PendingAck = 0x0089;
}  // namespace cmd

namespace status {
inline constexpr uint16_t Success = 0x0000;
inline constexpr uint16_t PacketResend = 0x0100;  // GVSP: packet is a resent one
inline constexpr uint16_t NotImplemented = 0x8001;
inline constexpr uint16_t InvalidParameter = 0x8002;
inline constexpr uint16_t InvalidAddress = 0x8003;
inline constexpr uint16_t WriteProtect = 0x8004;
inline constexpr uint16_t BadAlignment = 0x8005;
inline constexpr uint16_t AccessDenied = 0x8006;
inline constexpr uint16_t Busy = 0x8007;
inline constexpr uint16_t PacketUnavailable = 0x800B;
inline constexpr uint16_t InvalidHeader = 0x800E;
inline constexpr uint16_t Error = 0x8FFF;
}  // namespace status

std::string statusName(uint16_t status);

// Bootstrap registers.
namespace reg {
inline constexpr uint32_t Version = 0x0000;
inline constexpr uint32_t DeviceMode = 0x0004;
inline constexpr uint32_t MacHigh = 0x0008;
inline constexpr uint32_t MacLow = 0x000C;
inline constexpr uint32_t IpConfigOptions = 0x0010;
inline constexpr uint32_t IpConfigCurrent = 0x0014;
inline constexpr uint32_t CurrentIp = 0x0024;
inline constexpr uint32_t CurrentMask = 0x0034;
inline constexpr uint32_t CurrentGateway = 0x0044;
inline constexpr uint32_t ManufacturerName = 0x0048;  // 32 bytes
inline constexpr uint32_t ModelName = 0x0068;         // 32 bytes
inline constexpr uint32_t DeviceVersion = 0x0088;     // 32 bytes
inline constexpr uint32_t ManufacturerInfo = 0x00A8;  // 48 bytes
inline constexpr uint32_t SerialNumber = 0x00D8;      // 16 bytes
inline constexpr uint32_t UserName = 0x00E8;          // 16 bytes
inline constexpr uint32_t FirstUrl = 0x0200;          // 512 bytes
inline constexpr uint32_t SecondUrl = 0x0400;         // 512 bytes
inline constexpr uint32_t NetworkInterfaces = 0x0600;
inline constexpr uint32_t PersistentIp = 0x064C;
inline constexpr uint32_t PersistentMask = 0x065C;
inline constexpr uint32_t PersistentGateway = 0x066C;
inline constexpr uint32_t StreamChannels = 0x0904;
inline constexpr uint32_t GvcpCapability = 0x0934;
inline constexpr uint32_t HeartbeatTimeout = 0x0938;
inline constexpr uint32_t TimestampFreqHigh = 0x093C;
inline constexpr uint32_t TimestampFreqLow = 0x0940;
inline constexpr uint32_t TimestampControl = 0x0944;
inline constexpr uint32_t GvspConfig = 0x0958;
inline constexpr uint32_t Ccp = 0x0A00;
inline constexpr uint32_t Scp0 = 0x0D00;
inline constexpr uint32_t Scps0 = 0x0D04;
inline constexpr uint32_t Scpd0 = 0x0D08;
inline constexpr uint32_t Scda0 = 0x0D18;
inline constexpr uint32_t StreamChannelStride = 0x40;

inline constexpr uint32_t CcpExclusive = 0x1;
inline constexpr uint32_t CcpControl = 0x2;
inline constexpr uint32_t GvspConfigExtendedIds = 1u << 30;
inline constexpr uint32_t ScpsPacketSizeMask = 0xFFFF;
inline constexpr uint32_t ScpsDoNotFragment = 1u << 30;
}  // namespace reg

// Big-endian helpers.
inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t rd64(const uint8_t* p) { return uint64_t(rd32(p)) << 32 | rd32(p + 4); }
inline void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void wr32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void wr64(uint8_t* p, uint64_t v) {
    wr32(p, uint32_t(v >> 32));
    wr32(p + 4, uint32_t(v));
}

std::string ipToString(uint32_t ip);                  // host order -> "a.b.c.d"
std::optional<uint32_t> parseIp(const std::string&);  // "a.b.c.d" -> host order

// ---- GVCP ----

struct GvcpCommand {
    uint8_t flags = 0;
    uint16_t command = 0;
    uint16_t reqId = 0;
    std::span<const uint8_t> payload;
};

struct GvcpAck {
    uint16_t status = 0;
    uint16_t answer = 0;
    uint16_t ackId = 0;
    std::span<const uint8_t> payload;
};

// Builds one command datagram; the payload is padded to 4 bytes by the caller.
std::vector<uint8_t> buildCommand(uint16_t command, uint16_t reqId, std::span<const uint8_t> payload,
                                  uint8_t flags = kFlagAckRequired);
std::vector<uint8_t> buildAck(uint16_t status, uint16_t answer, uint16_t ackId, std::span<const uint8_t> payload);

// Both reject anything whose header is short, whose key is wrong or whose
// declared length exceeds what arrived. Trailing bytes beyond the length are
// ignored.
std::optional<GvcpCommand> parseCommand(std::span<const uint8_t> datagram);
std::optional<GvcpAck> parseAck(std::span<const uint8_t> datagram);

// Discovery acknowledge payload (248 bytes), also the first 248 bytes of the
// bootstrap register space.
inline constexpr size_t kDiscoveryAckSize = 248;
struct DiscoveryData {
    uint16_t versionMajor = 0, versionMinor = 0;
    uint32_t deviceMode = 0;
    std::array<uint8_t, 6> mac{};
    uint32_t ipConfigOptions = 0, ipConfigCurrent = 0;
    uint32_t ip = 0, mask = 0, gateway = 0;  // host order
    std::string manufacturer, model, version, manufacturerInfo, serial, userName;
};
std::optional<DiscoveryData> parseDiscoveryAck(std::span<const uint8_t> payload);
std::vector<uint8_t> encodeDiscoveryData(const DiscoveryData&);
std::string macToString(const std::array<uint8_t, 6>&);

// Text field of fixed width: up to the first NUL, never past the width.
std::string fixedText(std::span<const uint8_t> field);

// ---- GVSP ----

enum class PacketFormat : uint8_t { Leader = 1, Trailer = 2, Payload = 3, AllIn = 4 };

inline constexpr size_t kGvspStdHeader = 8;
inline constexpr size_t kGvspExtHeader = 20;

struct GvspPacket {
    uint16_t status = 0;
    bool extended = false;
    uint64_t blockId = 0;
    uint32_t packetId = 0;
    uint8_t format = 0;  // PacketFormat value, others are kept for the caller to reject
    std::span<const uint8_t> payload;
};
// Inline: it runs for every packet, and its result is read field by field at once.
inline std::optional<GvspPacket> parseGvsp(std::span<const uint8_t> d) {
    if (d.size() < kGvspStdHeader) return std::nullopt;
    GvspPacket p;
    p.status = rd16(&d[0]);
    p.extended = (d[4] & 0x80) != 0;
    p.format = d[4] & 0x0F;
    if (p.extended) {
        if (d.size() < kGvspExtHeader) return std::nullopt;
        p.blockId = rd64(&d[8]);
        p.packetId = rd32(&d[16]);
        p.payload = d.subspan(kGvspExtHeader);
    } else {
        p.blockId = rd16(&d[2]);
        p.packetId = uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
        p.payload = d.subspan(kGvspStdHeader);
    }
    return p;
}
// Writes a header into out (8 or 20 bytes) and returns its size.
size_t writeGvspHeader(uint8_t* out, uint16_t status, bool extended, uint64_t blockId, uint32_t packetId,
                       PacketFormat format);

inline constexpr uint16_t kPayloadImage = 0x0001;
inline constexpr uint16_t kPayloadExtendedChunk = 0x4000;  // flag: chunk data follows the payload
// An image, alone or followed by extended chunk data: its leader must carry the geometry.
constexpr bool isImagePayload(uint16_t type) { return (type & ~kPayloadExtendedChunk) == kPayloadImage; }
inline constexpr size_t kImageLeaderSize = 36;
inline constexpr size_t kImageTrailerSize = 8;

struct ImageLeader {
    uint16_t payloadType = 0;
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    uint16_t paddingX = 0, paddingY = 0;
};
std::optional<ImageLeader> parseLeader(std::span<const uint8_t> payload);
void writeLeader(uint8_t* out, const ImageLeader&);  // kImageLeaderSize bytes

struct Trailer {
    uint16_t payloadType = 0;
    uint32_t height = 0;  // 0 when the trailer is the short 4-byte form
};
std::optional<Trailer> parseTrailer(std::span<const uint8_t> payload);
void writeTrailer(uint8_t* out, const Trailer&);  // kImageTrailerSize bytes

// PACKETRESEND payload; extended form carries the 64-bit block id.
std::vector<uint8_t> buildResendPayload(uint16_t channel, bool extended, uint64_t blockId, uint32_t firstPacket,
                                        uint32_t lastPacket);
struct ResendRequest {
    uint16_t channel = 0;
    uint64_t blockId = 0;
    uint32_t firstPacket = 0, lastPacket = 0;
};
std::optional<ResendRequest> parseResendPayload(std::span<const uint8_t> payload, bool extended);

// One Ethernet frame as a packet ring holds it (from the Ethernet header on; captured
// bytes may be fewer than the frame had on the wire): a stream datagram when it is an
// unfragmented IPv4/UDP datagram to localIp:localPort from cameraIp whose header lengths
// hold together. Addresses in host order.
enum class LinkVerdict : uint8_t {
    Stream,     // datagram holds the UDP payload
    NotOurs,    // another protocol, address or port: what a socket for the stream never sees
    Foreign,    // to the stream's address and port from another sender
    Truncated,  // the ring kept fewer bytes than the datagram has
    Malformed,  // header lengths that do not fit, a fragment, a frame too short for its headers
};
struct LinkFrame {
    LinkVerdict verdict = LinkVerdict::NotOurs;
    std::span<const uint8_t> datagram;
};
inline constexpr size_t kEthernetHeader = 14;
inline LinkFrame parseLinkFrame(std::span<const uint8_t> f, size_t wire, uint32_t localIp, uint16_t localPort,
                                uint32_t cameraIp) {
    LinkFrame out;
    constexpr size_t kIp = kEthernetHeader;
    if (f.size() < kEthernetHeader + 2 || rd16(&f[12]) != 0x0800) return out;  // not IPv4
    out.verdict = LinkVerdict::Malformed;
    if (f.size() < kIp + 20) return out;
    const uint8_t* ip = &f[kIp];
    const size_t ihl = size_t(ip[0] & 0x0F) * 4;
    if (ip[0] >> 4 != 4 || ihl < 20) return out;
    if (ip[9] != 17 || rd32(ip + 16) != localIp) {
        out.verdict = LinkVerdict::NotOurs;
        return out;
    }
    // Fragments: the ring takes whole datagrams only (a stream's packets fit the link).
    if (rd16(ip + 6) & 0x3FFF) return out;
    const size_t total = rd16(ip + 2);
    if (total < ihl + 8 || kIp + total > std::max(wire, f.size())) return out;
    if (kIp + ihl + 8 > f.size()) {
        out.verdict = LinkVerdict::Truncated;
        return out;
    }
    const uint8_t* udp = ip + ihl;
    if (rd16(udp + 2) != localPort) {
        out.verdict = LinkVerdict::NotOurs;
        return out;
    }
    const size_t udpLen = rd16(udp + 4);
    if (udpLen < 8 || udpLen > total - ihl) return out;
    if (rd32(ip + 12) != cameraIp) {
        out.verdict = LinkVerdict::Foreign;
        return out;
    }
    if (kIp + ihl + udpLen > f.size()) {
        out.verdict = LinkVerdict::Truncated;
        return out;
    }
    out.verdict = LinkVerdict::Stream;
    out.datagram = f.subspan(kIp + ihl + 8, udpLen - 8);
    return out;
}

}  // namespace gev
