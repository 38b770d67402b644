// Packet parsers, XML locations and frame reassembly without any socket. Past 800 lines: the
// reassembly tables (loss, reorder, restarts, resend budgets) share one packet builder here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "emulator.h"
#include "gev/assembler.h"
#include "gev/gev.h"
#include "copy.h"
#include "gev/protocol.h"
#include "link_frames.h"

using namespace gev;

// Builds command, stream and Ethernet packets, XML files and whole frames in memory or under the
// temp directory, and compares what the parsers, the XML loader and the Assembler make of them.
// The tests up to the reassembly section mostly pass tables of good and bad input to free
// functions. The reassembly tests share Rig, a sink that owns the frame buffers and records
// deliveries and resend requests, and packet builders whose bytes depend on the packet id, so a
// misplaced packet shows. Time is a number passed in with each call, so timeouts and budgets run
// without waiting. A test that leaves a frame open has to call onIdle, onTick or flush before it
// can count on its delivery.
TEST(GvcpParse, RejectsShortWrongKeyAndOverlongLength) {
    const std::vector<uint8_t> good = buildCommand(cmd::ReadRegCmd, 7, std::vector<uint8_t>{0, 0, 9, 0x38});
    ASSERT_TRUE(parseCommand(good));
    EXPECT_EQ(parseCommand(good)->payload.size(), 4u);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each bad packet differs from the accepted one in a single field, so a rejection can only
    // come from that field. The key byte of a command is 0x42.
    std::vector<uint8_t> wrongKey = good;
    wrongKey[0] = 0x43;
    std::vector<uint8_t> overlong = good;
    // Bytes 4 and 5 hold the payload length: 400 is claimed while only 4 bytes follow the header.
    wr16(&overlong[4], 400);
    const Case cases[] = {{"empty", {}},
                          {"short header", {0x42, 1, 0, 0x80}},
                          {"wrong key", wrongKey},
                          {"length beyond datagram", overlong}};
    for (const auto& c : cases) EXPECT_FALSE(parseCommand(c.bytes)) << c.name;

    auto ackOverlong = buildAck(0, cmd::ReadRegAck, 7, std::vector<uint8_t>(4));
    // The same rule for acks: 8 bytes are claimed, 4 are there.
    wr16(&ackOverlong[4], 8);
    EXPECT_FALSE(parseAck(ackOverlong));
    EXPECT_FALSE(parseAck(std::vector<uint8_t>{0, 0, 0}));
}

TEST(GvcpParse, DiscoveryRoundTripAndShortPayload) {
    DiscoveryData d;
    d.versionMajor = 2;
    d.mac = {1, 2, 3, 4, 5, 6};
    d.ip = 0x7F000002;
    d.mask = 0xFF000000;
    d.manufacturer = "M";
    d.model = std::string(40, 'x');  // longer than the field: cut, still terminated
    d.serial = "S123";
    const auto p = encodeDiscoveryData(d);
    auto back = parseDiscoveryAck(p);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mac, d.mac);
    EXPECT_EQ(back->ip, d.ip);
    // The text field takes 32 bytes, so of the 40 letters 31 survive and the last byte is the
    // terminator.
    EXPECT_EQ(back->model, std::string(31, 'x'));
    EXPECT_EQ(back->serial, "S123");
    // The discovery payload is 248 bytes; one byte less has to be refused as a whole, not parsed
    // as far as it goes.
    EXPECT_FALSE(parseDiscoveryAck(std::span(p).first(247)));
}

TEST(GvspParse, StandardAndExtendedHeaders) {
    uint8_t b[64] = {};
    // n is the length of the header just written, so the span below is the header plus 10 zero
    // bytes, and those 10 must come back as the payload. The packet id uses all 24 bits a standard
    // header has for it.
    size_t n = writeGvspHeader(b, 0, false, 0x1234, 0xABCDEF, PacketFormat::Payload);
    auto p = parseGvsp({b, n + 10});
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->extended);
    EXPECT_EQ(p->blockId, 0x1234u);
    EXPECT_EQ(p->packetId, 0xABCDEFu);
    EXPECT_EQ(p->payload.size(), 10u);

    // Each byte of both ids is different, so a wrong byte order or an id cut to 32 bits cannot
    // pass. The buffer is written over, and the two short spans further down still start with this
    // extended header.
    n = writeGvspHeader(b, 0, true, 0x1122334455667788ull, 0x01020304, PacketFormat::Trailer);
    p = parseGvsp({b, n});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->extended);
    EXPECT_EQ(p->blockId, 0x1122334455667788ull);
    EXPECT_EQ(p->packetId, 0x01020304u);
    EXPECT_EQ(p->format, uint8_t(PacketFormat::Trailer));
    // An extended header cut short is rejected, not read past its end.
    EXPECT_FALSE(parseGvsp({b, 12}));
    // One byte less than the 8 of a standard header.
    EXPECT_FALSE(parseGvsp({b, 7}));
}

TEST(GvspParse, ResendPayloadRoundTrip) {
    for (bool ext : {false, true}) {
        // The extended id does not fit in 32 bits: a builder or parser that dropped the upper half
        // would give back 2.
        const uint64_t block = ext ? 0x100000002ull : 0x4321;
        auto p = buildResendPayload(0, ext, block, 5, 9);
        auto r = parseResendPayload(p, ext);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->blockId, block);
        EXPECT_EQ(r->firstPacket, 5u);
        EXPECT_EQ(r->lastPacket, 9u);
    }
}

// Every frame the ring takes is checked as the IP stack would before a socket sees it;
// only a whole datagram to the stream from the camera is handed on.
TEST(LinkFrame, OnlyWholeDatagramsToTheStreamFromTheCameraPass) {
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    constexpr uint32_t kLocal = 0x0A000001, kCamera = 0x0A000002;
    constexpr uint16_t kPort = 50000;
    struct Case {
        const char* name;
        gevtest::LinkFrameBytes frame;
        LinkVerdict verdict;
        size_t keep = SIZE_MAX;  // captured bytes (the ring's cut)
        size_t padding = 0;      // bytes after the datagram, as short frames carry
    };
    // With a 20-byte IP header the 12 payload bytes make a UDP length of 20 and an IP length of
    // 40, and the deltas shift those two fields. A UDP delta of -4 gives 16, so 8 payload bytes
    // are still valid; -16 gives 4, less than the UDP header itself; an IP delta of -20 gives 20,
    // which leaves no room for UDP.
    const Case cases[] = {
        {"stream datagram", {}, LinkVerdict::Stream},
        {"with IP options", {.ipHeader = 24}, LinkVerdict::Stream},
        {"padded to the shortest Ethernet frame", {}, LinkVerdict::Stream, SIZE_MAX, 20},
        {"UDP shorter than its IP datagram", {.udpDelta = -4}, LinkVerdict::Stream},
        {"from another sender", {.src = 0x0A000009}, LinkVerdict::Foreign},
        {"to another port", {.port = 50001}, LinkVerdict::NotOurs},
        {"to another address", {.dst = 0x0A000003}, LinkVerdict::NotOurs},
        {"TCP", {.protocol = 6}, LinkVerdict::NotOurs},
        {"not IPv4", {.etherType = 0x86DD}, LinkVerdict::NotOurs},
        {"IP header shorter than 20 bytes", {.ipHeader = 16}, LinkVerdict::Malformed},
        {"first fragment", {.flags = 0x2000}, LinkVerdict::Malformed},
        {"later fragment", {.flags = 0x0010}, LinkVerdict::Malformed},
        {"IP length beyond the frame", {.totalDelta = 40}, LinkVerdict::Malformed},
        {"IP length shorter than the UDP header", {.totalDelta = -20}, LinkVerdict::Malformed},
        {"UDP length beyond the IP datagram", {.udpDelta = 4}, LinkVerdict::Malformed},
        {"UDP length shorter than its header", {.udpDelta = -16}, LinkVerdict::Malformed},
        {"cut inside the payload", {}, LinkVerdict::Truncated, kEthernetHeader + 20 + 8 + 4},
        {"cut inside the UDP header", {}, LinkVerdict::Truncated, kEthernetHeader + 20 + 4},
        {"cut inside the IP header", {}, LinkVerdict::Malformed, kEthernetHeader + 12},
        {"cut inside the Ethernet header", {}, LinkVerdict::NotOurs, 10},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = c.frame.build(payload);
        // Padding goes behind the datagram and counts as part of the frame, so the end of the
        // payload has to come from the length fields, not from the frame size.
        bytes.resize(bytes.size() + c.padding);
        // The length on the wire is taken before the cut. Handing over both lengths is what lets
        // the parser tell a frame the capture shortened (Truncated) from one whose own length
        // fields are wrong (Malformed).
        const size_t wire = bytes.size();
        const auto kept = std::span<const uint8_t>(bytes).first(std::min(c.keep, bytes.size()));
        const LinkFrame f = parseLinkFrame(kept, wire, kLocal, kPort, kCamera);
        EXPECT_EQ(int(f.verdict), int(c.verdict)) << c.name;
        if (c.verdict == LinkVerdict::Stream) {
            // A negative delta turns into a huge size_t and the addition wraps back: 12 plus (2^64
            // - 4) is 8. A positive delta counts as 0 here.
            const size_t udpPayload = payload.size() + size_t(std::min(c.frame.udpDelta, 0));
            EXPECT_EQ(std::vector<uint8_t>(f.datagram.begin(), f.datagram.end()),
                      std::vector<uint8_t>(payload.begin(), payload.begin() + long(udpPayload)))
                << c.name;
        } else {
            // Whatever the reason for the refusal, no bytes may be exposed to a caller that looks
            // at the datagram without the verdict.
            EXPECT_TRUE(f.datagram.empty()) << c.name;
        }
    }
}

// Payload copies take whole lines a vector at a time and the partial ones at either end: every byte
// lands, whatever the lengths and the alignment, and none beyond.
TEST(PayloadCopy, EveryByteAtAnyAlignmentAndNoneBeyond) {
    std::vector<uint8_t> src(20000);
    // The factor is odd, so any 256 neighbouring bytes are all different and a copy shifted by
    // fewer than 256 bytes is noticed.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + 7);
    // The lengths sit on both sides of 64-byte multiples: 63, 511, 512 and 575 (512 + 63). The
    // long ones are packet sizes of 1500, 8192 and 9000 less 36 bytes of IP, UDP and standard
    // stream header, for example 1500 - 36 = 1464.
    for (size_t len : {size_t(0), size_t(1), size_t(63), size_t(511), size_t(512), size_t(575), size_t(1464),
                       size_t(8156), size_t(8964)})
        for (size_t dstOffset : {0, 1, 31, 63, 64})
            for (size_t srcOffset : {0, 5, 32}) {
                // The copy starts 64 to 128 bytes into the buffer, which leaves at least 128 bytes
                // of 0xEE behind it. A write before or after the range therefore lands in memory
                // the checks below look at.
                std::vector<uint8_t> dst(len + 256, 0xEE);
                gev::detail::copyPayload(dst.data() + 64 + dstOffset, src.data() + srcOffset, len);
                // Called between the copy and the first read of dst; keep that order when changing
                // the loop.
                gev::detail::publishCopies();
                const std::string at = std::to_string(len) + " bytes to +" + std::to_string(dstOffset) + " from +" +
                                       std::to_string(srcOffset);
                EXPECT_TRUE(std::equal(src.begin() + long(srcOffset), src.begin() + long(srcOffset + len),
                                       dst.begin() + long(64 + dstOffset)))
                    << at;
                const auto untouched = [](uint8_t b) { return b == 0xEE; };
                EXPECT_TRUE(std::all_of(dst.begin(), dst.begin() + long(64 + dstOffset), untouched)) << at;
                EXPECT_TRUE(std::all_of(dst.begin() + long(64 + dstOffset + len), dst.end(), untouched)) << at;
            }
}

TEST(XmlUrl, ParsesLocalAndFileAndRejectsTheRest) {
    // Address and length are hexadecimal without a prefix, so 40000 means 0x40000, and what
    // follows the question mark belongs to neither.
    auto l = parseXmlUrl("Local:cam.zip;40000;1A2b?SchemaVersion=1.1.0");
    EXPECT_EQ(l.kind, XmlLocation::Local);
    EXPECT_EQ(l.fileName, "cam.zip");
    EXPECT_EQ(l.address, 0x40000u);
    EXPECT_EQ(l.length, 0x1A2Bu);
    // The %20 is decoded before the path is used, and the file name is the last part of the
    // decoded path.
    auto f = parseXmlUrl("file:///opt/cams/my%20cam.xml");
    EXPECT_EQ(f.kind, XmlLocation::File);
    EXPECT_EQ(f.path, "/opt/cams/my cam.xml");
    EXPECT_EQ(f.fileName, "my cam.xml");
    // The scheme is matched whatever its case, and a single slash after the colon is as good as
    // three.
    EXPECT_EQ(parseXmlUrl("File:/tmp/a.xml").path, "/tmp/a.xml");

    // The address FFFFFFFF with length 10 is refused because it runs past the 32-bit address
    // space: 0xFFFFFFFF + 0x10 needs 33 bits. The others lack a field, hold text that is not
    // hexadecimal, are zero, name a host or another scheme, or have no path.
    for (const char* bad :
         {"", "cam.xml", "Local:cam.xml;40000", "Local:cam.xml;zz;10", "Local:cam.xml;0;0", "Local:cam.xml;FFFFFFFF;10",
          "Web:http://example.com/a.xml", "file://otherhost/a.xml", "File:"}) {
        EXPECT_THROW(parseXmlUrl(bad), Error) << bad;
    }
}

TEST(XmlUnpack, PlainZippedAndBroken) {
    gevemu::Config plain;
    gevemu::Emulator a(plain);
    const auto p = a.xmlFile();
    EXPECT_EQ(unpackXml("LineEmu.xml", p), a.xml());

    gevemu::Config z;
    z.zipXml = true;
    gevemu::Emulator b(z);
    auto zipped = b.xmlFile();
    ASSERT_EQ(zipped[0], 'P');
    EXPECT_EQ(unpackXml("LineEmu.zip", zipped), b.xml());

    // A zip keeps its central directory at the end, so cutting the file in half takes it away
    // along with part of the data.
    zipped.resize(zipped.size() / 2);  // truncated archive
    EXPECT_THROW(unpackXml("LineEmu.zip", zipped), Error);
    EXPECT_THROW(unpackXml("LineEmu.zip", p), Error);  // named zip, holds plain text
}

// A zip whose entry states fewer bytes than it holds, or whose CRC is wrong,
// is refused (before: the stated bytes were taken, the CRC never checked).
TEST(XmlUnpack, ZipEntriesMustHoldTheirStatedSizeAndCrc) {
    gevemu::Config z;
    z.zipXml = true;
    gevemu::Emulator emu(z);
    const auto good = emu.xmlFile();
    // Finds the first central directory header by its signature, P K 1 2. 0 can stand for "not
    // found" because a zip with an entry starts with a local header, so the directory is never at
    // offset 0; the assertion below relies on this.
    auto central = [&](const std::vector<uint8_t>& zip) {
        for (size_t i = 0; i + 4 <= zip.size(); ++i)
            if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) return i;
        return size_t(0);
    };
    ASSERT_NE(central(good), 0u);
    auto patch32 = [](std::vector<uint8_t>& zip, size_t at, uint32_t v) {  // little endian
        for (int k = 0; k < 4; ++k) zip[at + k] = uint8_t(v >> (8 * k));
    };
    auto lowerSize = good;  // local header size at 22, central directory's at 24
    // Both headers get the same wrong size. If only one were changed, a mere comparison of the two
    // would refuse the file and the check against the unpacked bytes would go untested.
    patch32(lowerSize, 22, uint32_t(emu.xml().size() - 100));
    patch32(lowerSize, central(good) + 24, uint32_t(emu.xml().size() - 100));
    auto badCrc = good;  // local header CRC at 14, central directory's at 16
    patch32(badCrc, 14, 0x12345678);
    patch32(badCrc, central(good) + 16, 0x12345678);
    EXPECT_EQ(unpackXml("cam.zip", good), emu.xml());
    for (const auto* bad : {&lowerSize, &badCrc}) {
        // Caught by hand instead of with EXPECT_THROW because the kind of the error matters too:
        // bad contents must be reported as Protocol.
        try {
            unpackXml("cam.zip", *bad);
            ADD_FAILURE() << (bad == &badCrc ? "wrong CRC" : "understated size") << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Protocol) << e.what();
        }
    }
}

TEST(XmlFile, RegularFilesOnlyAndTheCapHoldsForWhatIsRead) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart; the directory is cleared first in
    // case an earlier process with that id left one behind.
    const fs::path dir = fs::path(::testing::TempDir()) / ("gev_xml_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "cam.xml") << "<RegisterDescription/>"; }
    const auto small = readXmlFile((dir / "cam.xml").string());
    EXPECT_EQ(std::string(small.begin(), small.end()), "<RegisterDescription/>");
    EXPECT_FALSE(readXmlFile("/proc/self/maps").empty()) << "stat says 0, the bytes are read";
    // Opening a fifo for reading blocks while nobody has it open for writing, so a reader that
    // does not look at the file type first would hang here and not merely fail.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    { std::ofstream(dir / "huge.xml") << '<'; }
    // 64 MiB and one byte, 67108865 in all: the smallest size above that limit.
    fs::resize_file(dir / "huge.xml", (64u << 20) + 1);  // sparse: nothing is written
    // /dev/zero never ends and has no useful size, so neither reading to the end nor trusting the
    // reported size would do.
    for (const fs::path& bad : {dir, dir / "fifo", fs::path("/dev/zero"), dir / "missing.xml", dir / "huge.xml"}) {
        try {
            readXmlFile(bad.string());
            ADD_FAILURE() << bad << " was read";
        } catch (const Error& e) {
            // The message has to name the path, so that a user can tell which file was refused.
            EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
        }
    }
    fs::remove_all(dir);
}

// ---- reassembly ----

namespace {

// 28 is the IP header (20) plus the UDP header (8), and the next 8 are the standard stream header.
// The extended header takes 20 bytes, so at the same packet size only 136 - 28 - 20 = 88 payload
// bytes remain, which is where the 88 in the tests below comes from.
constexpr uint32_t kPacketSize = 28 + 8 + 100;  // 100 payload bytes per standard packet

// Plays the receiver around an Assembler. A token is an index into buffers: it leaves freeTokens
// when a frame takes the buffer and comes back on delivery, so after a flush freeTokens must be as
// long as buffers again. The Assembler is given a reference to this object, so a Rig must stay
// where it was built.
struct Rig : Assembler::Sink {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<uint32_t> freeTokens;
    std::vector<FrameInfo> delivered;
    // Has one entry for each entry of delivered, at the same index; a dropped frame gets an empty
    // one.
    std::vector<std::vector<uint8_t>> contents;
    // Block id, first and last packet id of each request, both ends included.
    std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> resends;
    // Declared last and so destroyed first, while the buffers it was given pointers into still
    // exist.
    std::unique_ptr<Assembler> as;

    explicit Rig(size_t bufferSize = 1000, size_t count = 4, bool resend = false, uint32_t packetSize = kPacketSize,
                 uint32_t resendPerSecond = 0, int64_t reorderWindowNs = 0)
        : Rig(bufferSize, count, [&] {
              Assembler::Config cfg;
              cfg.packetSize = packetSize;
              cfg.resend = resend;
              cfg.maxResendPerSecond = resendPerSecond;
              cfg.reorderWindowNs = reorderWindowNs;
              // The idle timeout is 1000 ns, so the onIdle(1'000'000) used in the tests is far
              // past it for packets fed near time 0.
              cfg.idleTimeoutNs = 1000;
              return cfg;
          }()) {}
    Rig(size_t bufferSize, size_t count, const Assembler::Config& cfg) {
        for (size_t i = 0; i < count; ++i) {
            // Filled with 0xAA so that bytes no packet wrote do not pass for frame data.
            buffers.emplace_back(bufferSize, 0xAA);
            freeTokens.push_back(uint32_t(i));
        }
        as = std::make_unique<Assembler>(cfg, *this);
    }
    void feed(const std::vector<uint8_t>& d, int64_t now = 0) { as->onPacket(d, now); }

    // Hands out the buffer freed last. Returning false is how a test gets a frame without a
    // buffer; the pointer stays valid because the inner vectors are not resized after
    // construction.
    bool acquireBuffer(Assembler::Buffer& b) override {
        if (freeTokens.empty()) return false;
        b.token = freeTokens.back();
        freeTokens.pop_back();
        b.data = buffers[b.token].data();
        b.size = buffers[b.token].size();
        return true;
    }
    // The bytes are copied out before the buffer is wiped and freed. Without the wipe, the next
    // frame in the same buffer could look complete on the bytes left by this one, since frames
    // carry the same pattern.
    void frameAssembled(const FrameInfo& fi, uint32_t token) override {
        delivered.push_back(fi);
        contents.emplace_back(buffers[token].begin(), buffers[token].begin() + fi.size);
        std::fill(buffers[token].begin(), buffers[token].end(), 0xAA);
        freeTokens.push_back(token);
    }
    // There is no token here and so nothing to give back; the empty contents keep both lists in
    // step.
    void frameDropped(const FrameInfo& fi) override {
        delivered.push_back(fi);
        contents.emplace_back();
    }
    void requestResend(bool, uint64_t b, uint32_t f, uint32_t l) override { resends.emplace_back(b, f, l); }
};

// Mono8, 10 lines as wide as five full packets are long.
std::vector<uint8_t> leader(uint64_t block, bool ext = false, uint32_t width = 0) {
    // Sized for the longer extended header and cut to the real length once writeGvspHeader has
    // said how long the header is. data and trailer do the same.
    std::vector<uint8_t> d(kGvspExtHeader + kImageLeaderSize);
    size_t n = writeGvspHeader(d.data(), 0, ext, block, 0, PacketFormat::Leader);
    ImageLeader l;
    l.payloadType = kPayloadImage;
    l.pixelFormat = 0x01080001;
    // Height is 10, so 50 wide gives 500 bytes, five packets of 100, and 44 wide gives 440, five
    // packets of 88. A width of 0 asks for this default and cannot be used to build an image of no
    // width.
    l.width = width ? width : ext ? 44 : 50;
    l.height = 10;
    writeLeader(d.data() + n, l);
    d.resize(n + kImageLeaderSize);
    return d;
}

// Payload byte i of packet id is (id * 100 + i) modulo 256, so packet 3 starts with 300 - 256 =
// 44. A fill other than 0 writes that one value throughout, for packets that must not end up in a
// good frame.
std::vector<uint8_t> data(uint64_t block, uint32_t id, size_t len = 100, bool ext = false, uint8_t fill = 0) {
    std::vector<uint8_t> d(kGvspExtHeader + len);
    size_t n = writeGvspHeader(d.data(), 0, ext, block, id, PacketFormat::Payload);
    d.resize(n + len);
    for (size_t i = 0; i < len; ++i) d[n + i] = fill ? fill : uint8_t((id * 100 + i) & 0xFF);
    return d;
}

std::vector<uint8_t> trailer(uint64_t block, uint32_t id, bool ext = false) {
    std::vector<uint8_t> d(kGvspExtHeader + kImageTrailerSize);
    size_t n = writeGvspHeader(d.data(), 0, ext, block, id, PacketFormat::Trailer);
    writeTrailer(d.data() + n, Trailer{kPayloadImage, 10});
    d.resize(n + kImageTrailerSize);
    return d;
}

// A frame of 500 bytes: leader, payload 1..5, trailer 6.
std::vector<std::vector<uint8_t>> frame(uint64_t block, bool ext = false) {
    std::vector<std::vector<uint8_t>> f{leader(block, ext)};
    for (uint32_t i = 1; i <= 5; ++i) f.push_back(data(block, i, ext ? 88 : 100, ext));
    f.push_back(trailer(block, 6, ext));
    return f;
}

// Works out for each position which packet should have written it. With 100 bytes per packet,
// position 250 is byte 50 of packet 3: 350 modulo 256 is 94. Empty contents pass, so check the
// status or the size as well.
bool contentOk(const std::vector<uint8_t>& c, size_t per = 100) {
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i] != uint8_t(((i / per + 1) * 100 + i % per) & 0xFF)) return false;
    return true;
}

}  // namespace

TEST(Assembler, InOrderFrameIsCompleteAndPlacedByPacketId) {
    Rig r;
    for (auto& p : frame(1)) r.feed(p);
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].status, FrameStatus::Complete);
    EXPECT_EQ(r.delivered[0].blockId, 1u);
    EXPECT_EQ(r.delivered[0].width, 50u);
    // The size comes from the image, 50 x 10, and not from the buffer of 1000 bytes.
    EXPECT_EQ(r.delivered[0].size, 500u);
    EXPECT_TRUE(contentOk(r.contents[0]));
}

TEST(Assembler, ReorderedPacketsStillGiveACompleteFrame) {
    for (bool ext : {false, true}) {
        Rig r;
        // The extended id needs 33 bits, so it also shows whether the upper half is kept through
        // reassembly.
        auto f = frame(ext ? 0x100000001ull : 9, ext);
        // trailer before the last payload, leader last
        std::vector<std::vector<uint8_t>> order{f[2], f[1], f[4], f[3], f[6], f[5], f[0]};
        for (auto& p : order) r.feed(p);
        ASSERT_EQ(r.delivered.size(), 1u) << ext;
        EXPECT_EQ(r.delivered[0].status, FrameStatus::Complete);
        EXPECT_EQ(r.delivered[0].extendedId, ext);
        EXPECT_EQ(r.delivered[0].blockId, ext ? 0x100000001ull : 9u);
        EXPECT_TRUE(contentOk(r.contents[0], ext ? 88 : 100));
    }
}

TEST(Assembler, LossGivesIncompleteFramesNeverCompleteOnes) {
    struct Case {
        const char* name;
        std::vector<size_t> drop;  // indexes into frame(): 0 leader, 1..5 payload, 6 trailer
        FrameStatus expect;
        uint32_t missing;
    };
    const Case cases[] = {
        {"one payload", {3}, FrameStatus::MissingPackets, 1},
        {"two payloads", {1, 5}, FrameStatus::MissingPackets, 2},
        {"leader", {0}, FrameStatus::MissingPackets, 1},
        {"trailer", {6}, FrameStatus::Timeout, 1},
    };
    for (const auto& c : cases) {
        Rig r;
        auto f = frame(1);
        for (size_t i = 0; i < f.size(); ++i)
            if (std::find(c.drop.begin(), c.drop.end(), i) == c.drop.end()) r.feed(f[i], 0);
        // Frame 2 arrives at time 10, well within the idle timeout, so its arrival is not what
        // times frame 1 out.
        for (auto& p : frame(2)) r.feed(p, 10);
        // Closes whatever still waits. A frame without its trailer has no end to be judged by,
        // hence Timeout and not MissingPackets; leader and trailer count as missing packets just
        // like payload.
        r.as->onIdle(1'000'000);
        ASSERT_EQ(r.delivered.size(), 2u) << c.name;
        EXPECT_EQ(r.delivered[0].status, c.expect) << c.name;
        EXPECT_EQ(r.delivered[0].packetsMissing, c.missing) << c.name;
        EXPECT_EQ(r.delivered[1].status, FrameStatus::Complete) << c.name;
        EXPECT_TRUE(contentOk(r.contents[1])) << c.name;
    }
}

TEST(ImagePayloadBytes, FromGeometryAndPixelSize) {
    struct Case {
        const char* name;
        uint32_t pixelFormat, width, height;
        uint16_t paddingX, paddingY;
        std::optional<uint64_t> bytes;
    };
    // Bits 16 to 23 of the pixel format give the bits per pixel. Mono12p, 3 x 3: 108 bits, rounded
    // up once for the image to 14 bytes; rounding every line would give 15. Padding: (10 + 6) * 2
    // + 4 = 36. A format with 0 bits per pixel has no size, and the largest geometry at 16 bits
    // needs about 2^65 bytes, so it must give nullopt and not a wrapped number.
    const Case cases[] = {
        {"Mono8", 0x01080001, 4096, 64, 0, 0, 262144},
        {"Mono16", 0x01100007, 100, 3, 0, 0, 600},
        {"Mono12p odd width, packed across lines", 0x010C0047, 3, 3, 0, 0, 14},
        {"line and image padding", 0x01080001, 10, 2, 6, 4, 36},
        {"RGB8", 0x02180014, 2, 2, 0, 0, 12},
        {"unknown pixel size", 0x01000001, 10, 10, 0, 0, std::nullopt},
        {"largest geometry", 0x01100007, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, std::nullopt},
        {"largest geometry with padding", 0x01100007, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imagePayloadBytes(c.pixelFormat, c.width, c.height, c.paddingX, c.paddingY), c.bytes) << c.name;
}

// Frames whose every packet id arrives but whose bytes are not the leader's
// image: never complete, always counted, and the next good frame is exact.
TEST(Assembler, FramesThatDoNotAddUpToTheLeaderAreNeverComplete) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> packets;
    };
    auto shortMiddle = frame(1);
    // All ids are present, but only 460 of the 500 bytes came, so counting packets alone would
    // call this frame complete.
    shortMiddle[3] = data(1, 3, 60);
    auto shortLast = frame(1);
    shortLast[5] = data(1, 5, 40);
    auto longer = frame(1);  // a sixth packet the leader's image has no room for
    longer.back() = data(1, 6);
    longer.push_back(trailer(1, 7));
    auto lying = frame(1);
    lying[0] = leader(1, false, 0xFFFFFFFF);
    auto tooWide = frame(1);
    tooWide[0] = leader(1, false, 200);  // 2000 bytes, the buffer holds 1000
    auto otherBytesFirst = frame(1);     // another frame's packet ahead of the leader, then the real one
    otherBytesFirst.insert(otherBytesFirst.begin(), data(1, 3, 100, false, 0x55));
    auto otherBytesLater = frame(1);  // the real packet, then a copy with other bytes
    // Placed before the trailer: the trailer completes the frame, and a copy after it would only
    // count as late.
    otherBytesLater.insert(otherBytesLater.end() - 1, data(1, 3, 100, false, 0x55));
    auto bareLeader = [](uint16_t type) {  // an image leader of four bytes: no geometry at all
        auto f = frame(1);
        std::vector<uint8_t> d(kGvspStdHeader + 4, 0);
        writeGvspHeader(d.data(), 0, false, 1, 0, PacketFormat::Leader);
        // The payload type sits 2 bytes into the leader; the other bytes are zero and the packet
        // ends before any geometry.
        wr16(d.data() + kGvspStdHeader + 2, type);
        f[0] = d;
        return f;
    };
    auto chunkLeader = frame(1);  // extended chunk mode, the image's geometry, no image
    {
        std::vector<uint8_t> d(kGvspStdHeader + kImageLeaderSize);
        writeGvspHeader(d.data(), 0, false, 1, 0, PacketFormat::Leader);
        ImageLeader l;
        l.payloadType = kPayloadImage | kPayloadExtendedChunk;
        l.pixelFormat = 0x01080001;
        writeLeader(d.data() + kGvspStdHeader, l);
        chunkLeader[0] = d;
    }
    const Case cases[] = {
        {"empty frame", {leader(1), trailer(1, 1)}},
        {"short middle packet", shortMiddle},
        {"short last packet", shortLast},
        {"early trailer", {leader(1), data(1, 1), data(1, 2), trailer(1, 3)}},
        {"more bytes than the image", longer},
        {"leader width 0xFFFFFFFF", lying},
        {"geometry beyond the buffer", tooWide},
        {"another frame's bytes ahead of the leader", otherBytesFirst},
        {"a later copy with other bytes", otherBytesLater},
        {"image leader of four bytes", bareLeader(kPayloadImage)},
        {"extended chunk image leader of four bytes", bareLeader(kPayloadImage | kPayloadExtendedChunk)},
        {"extended chunk leader of a 0 x 0 image", chunkLeader},
    };
    for (const bool resend : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(resend ? "with resend" : "without resend");
            // A fresh Rig for each case, so the counters checked below belong to this case alone.
            Rig r(1000, 4, resend);
            for (auto& p : c.packets) r.feed(p);
            for (auto& p : frame(2)) r.feed(p);
            r.as->onIdle(1'000'000);  // with resend a frame waits for the older ones
            ASSERT_EQ(r.delivered.size(), 2u) << c.name;
            // Only "not complete" is required, because the exact status depends on the case, for
            // example on whether the image fits the buffer at all.
            EXPECT_NE(r.delivered[0].status, FrameStatus::Complete) << c.name;
            EXPECT_GE(r.delivered[0].packetsMissing, 1u) << c.name;
            EXPECT_EQ(r.delivered[1].status, FrameStatus::Complete) << c.name;
            EXPECT_TRUE(contentOk(r.contents[1])) << c.name;
            EXPECT_EQ(r.as->statistics().framesIncomplete, 1u) << c.name;
            EXPECT_EQ(r.as->statistics().framesComplete, 1u) << c.name;
        }
}

TEST(Assembler, MalformedPacketsAreCountedAndNeverWritten) {
    Rig r(500);  // exactly five packets fit
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto badFormat = data(1, 2);
    // Byte 4 of a standard header holds the packet format, and bytes 5 to 7 the 24-bit packet id,
    // which is why writing byte 7 further down gives the leader id 3.
    badFormat[4] = 0x0E;
    auto badStatus = data(1, 2, 100, false, 0x55);
    wr16(badStatus.data(), status::Error);
    auto zeroBlock = data(0, 1, 100, false, 0x55);
    auto leaderWithId = leader(1);
    leaderWithId[7] = 3;
    auto formatZero = data(1, 2);
    formatZero[4] = 0x00;
    auto allIn = data(1, 2);
    allIn[4] = uint8_t(PacketFormat::AllIn);
    const Case cases[] = {
        {"short", {0, 0, 0, 1, 3}},
        {"payload id 0", data(1, 0, 100, false, 0x55)},
        {"id beyond buffer", data(1, 7, 100, false, 0x55)},
        {"id at 24-bit max", data(1, 0xFFFFFF, 100, false, 0x55)},
        {"longer than packet size", data(1, 2, 101, false, 0x55)},
        {"unknown format", badFormat},
        {"error status", badStatus},
        {"block id 0", zeroBlock},
        {"leader with packet id", leaderWithId},
        {"trailer with packet id 0", trailer(1, 0)},
        {"format 0", formatZero},
        {"all-in format", allIn},
        {"extended payload id 0", data(1, 0, 100, true, 0x55)},
    };
    // Most of these packets use block 1, the id of the good frame fed next. Had one of their 0x55
    // bytes been written, that frame would no longer be complete or its contents would differ.
    for (const auto& c : cases) r.feed(c.bytes);
    for (auto& p : frame(1)) r.feed(p);
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].status, FrameStatus::Complete);
    EXPECT_TRUE(contentOk(r.contents[0]));
    const auto& s = r.as->statistics();
    // Each case raises exactly one of the two counters once, the error status included; the sum
    // leaves open which one.
    EXPECT_EQ(s.malformed + s.statusErrors, std::size(cases));
}

TEST(Assembler, PayloadPastTheBufferEndMarksOverflow) {
    // The fifth packet covers bytes 400 to 499, and the buffer ends at 450.
    Rig r(450);  // the fifth packet only half fits
    for (auto& p : frame(1)) r.feed(p);
    r.as->onIdle(1'000'000);
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].status, FrameStatus::Overflow);
}

TEST(Assembler, DuplicatesAndLatePacketsAreIgnored) {
    Rig r;
    auto f = frame(1);
    for (auto& p : f) {
        r.feed(p);
        // The trailer is not repeated: it completes the frame, so its copy would count as late and
        // spoil the count of 1 below. That leaves six duplicates, the leader and five payload
        // packets.
        if (&p != &f.back()) r.feed(p);
    }
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].status, FrameStatus::Complete);
    r.feed(data(1, 2, 100, false, 0x55));  // after the frame left
    EXPECT_EQ(r.delivered.size(), 1u);
    EXPECT_GE(r.as->statistics().duplicates, 6u);
    EXPECT_EQ(r.as->statistics().late, 1u);
}

TEST(Assembler, SixteenBitBlockIdsWrapWithoutLosingOrder) {
    Rig r;
    // 0 is not a valid block id, so 65535 is followed by 1. The missing 0 must not be counted as a
    // lost frame.
    for (uint64_t b : {65534u, 65535u, 1u, 2u})
        for (auto& p : frame(b)) r.feed(p);
    ASSERT_EQ(r.delivered.size(), 4u);
    const uint64_t want[] = {65534, 65535, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.delivered[i].blockId, want[i]);
        EXPECT_EQ(r.delivered[i].status, FrameStatus::Complete);
    }
    EXPECT_EQ(r.as->statistics().framesLost, 0u);
}

// A camera that restarted counts its block ids from 1 again; one whose ids jump back
// starts a new run below the last. Each frame of the new run is delivered, in order after
// the old run's, whatever the number of frames a receiver keeps open; a frame the restart
// cut short is the only one lost. A repeated or late leader of a recent frame starts nothing.
TEST(Assembler, BlockIdsThatStartAgainLoseAtMostTheFrameInFlight) {
    struct Run {
        uint64_t first, last;
        bool cut = false;  // the run's last frame stops after two payload packets
    };
    struct Case {
        const char* name;
        std::vector<Run> runs;
        uint64_t restarts;
    };
    // Ids of the new run may repeat recent ones: after 1 to 30 the third case sends 21 to 40, so
    // 21 to 30 are expected twice, 50 frames in all. Both ends of a run are included.
    const Case cases[] = {
        {"restart to 1 after 12", {{1, 12}, {1, 20}}, 1},
        {"restart to 1 at 12 and at 60", {{1, 11}, {1, 48}, {1, 8}}, 2},
        {"jump back of 10", {{1, 30}, {21, 40}}, 1},
        {"restart cutting a frame short", {{1, 12, true}, {1, 10}}, 1},
        {"jump back of 3", {{1, 9}, {6, 12}}, 1},
    };
    for (bool ext : {false, true})
        for (bool resend : {false, true})
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (ext ? ", extended ids" : ", 16-bit ids") +
                             (resend ? ", resend" : ""));
                Assembler::Config cfg;
                cfg.packetSize = kPacketSize;
                cfg.resend = resend;
                cfg.maxOpenFrames = 16;  // as many as a camera stream keeps open
                cfg.idleTimeoutNs = 1000;
                // Twice as many buffers as open frames, so no frame here is lost for want of a
                // buffer.
                Rig r(1000, 32, cfg);
                std::vector<uint64_t> want;
                size_t cut = 0;
                int64_t now = 0;
                for (const Run& run : c.runs)
                    for (uint64_t b = run.first; b <= run.last; ++b) {
                        auto f = frame(b, ext);
                        if (run.cut && b == run.last) {
                            // Keeps the leader and payload packets 1 and 2.
                            f.resize(3);
                            ++cut;
                        } else {
                            want.push_back(b);
                        }
                        for (auto& p : f) r.feed(p, now += 10);
                    }
                r.as->flush();
                std::vector<uint64_t> complete;
                for (size_t i = 0; i < r.delivered.size(); ++i)
                    if (r.delivered[i].status == FrameStatus::Complete) {
                        complete.push_back(r.delivered[i].blockId);
                        EXPECT_TRUE(contentOk(r.contents[i], ext ? 88 : 100)) << "block " << r.delivered[i].blockId;
                    }
                // Compares the whole sequence, so a lost, doubled or reordered frame all show.
                EXPECT_EQ(complete, want);
                // The frame cut short is still reported, as an incomplete one, and not silently
                // forgotten.
                EXPECT_EQ(r.delivered.size(), want.size() + cut);
                EXPECT_EQ(r.as->statistics().restarts, c.restarts);
                EXPECT_EQ(r.freeTokens.size(), 32u);
            }
    // Leaders seen again (repeated, late) of the last two frames are not a new run.
    Rig r(1000, 32, true);
    for (uint64_t b = 1; b <= 5; ++b)
        for (auto& p : frame(b)) r.feed(p);
    r.feed(leader(5));
    r.feed(leader(3));
    for (uint64_t b = 6; b <= 7; ++b)
        for (auto& p : frame(b)) r.feed(p);
    ASSERT_EQ(r.delivered.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(r.delivered[i].status, FrameStatus::Complete) << i;
    EXPECT_EQ(r.as->statistics().restarts, 0u);
    // Both repeated leaders are counted as late and open no frame, which is why seven frames and
    // not nine were delivered.
    EXPECT_EQ(r.as->statistics().late, 2u);
}

TEST(Assembler, NoFreeBufferDropsTheFrameAndRecovers) {
    Rig r(1000, 1);
    r.freeTokens.clear();  // the only buffer is held by the application
    for (auto& p : frame(1)) r.feed(p);
    r.as->onIdle(1'000'000);
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].status, FrameStatus::NoBuffer);
    r.freeTokens.push_back(0);
    // Later than the onIdle call above, so the clock does not run backwards.
    for (auto& p : frame(2)) r.feed(p, 2'000'000);
    ASSERT_EQ(r.delivered.size(), 2u);
    EXPECT_EQ(r.delivered[1].status, FrameStatus::Complete);
}

TEST(Assembler, ResendAsksForGapsAndCompletesWithResentPackets) {
    Rig r(1000, 4, true);
    auto f = frame(7);
    for (size_t i : {0, 1, 4, 5, 6}) r.feed(f[i]);  // 2 and 3 missing
    ASSERT_FALSE(r.resends.empty());
    // Neighbouring missing packets are asked for in one request, here 2 to 3, and not one by one.
    EXPECT_EQ(r.resends[0], std::make_tuple(uint64_t(7), 2u, 3u));
    // With resend on, the trailer does not close a frame with gaps; it stays open for the packets
    // asked for.
    EXPECT_TRUE(r.delivered.empty());
    auto resent2 = f[2], resent3 = f[3];
    // Resent packets carry a status of their own instead of success; it must be accepted like
    // success, not counted as an error.
    wr16(resent2.data(), status::PacketResend);
    wr16(resent3.data(), status::PacketResend);
    r.feed(resent3);
    r.feed(resent2);
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].status, FrameStatus::Complete);
    EXPECT_TRUE(contentOk(r.contents[0]));
}

// Requests stay within their bounds: none for a frame whose leader never came (it
// cannot complete), none beyond the per-second budget until the next second.
TEST(Assembler, ResendAsksNothingWithoutALeaderNorBeyondTheSecondsBudget) {
    Rig r(1000, 8, true, kPacketSize, 2);
    auto headless = frame(1);
    for (size_t i : {1, 4, 5, 6}) r.feed(headless[i]);  // no leader, 2 and 3 missing
    EXPECT_TRUE(r.resends.empty());

    for (uint64_t block = 2; block <= 4; ++block) {
        auto f = frame(block);
        // Three frames each lack packet 2, but the budget is two requests: blocks 2 and 3 use it
        // up and block 4 gets none.
        for (size_t i : {0, 1, 3, 4, 5, 6}) r.feed(f[i], 10);  // 2 missing
    }
    ASSERT_EQ(r.resends.size(), 2u) << "two a second";
    EXPECT_EQ(r.resends[1], std::make_tuple(uint64_t(3), 2u, 2u));
    auto f = frame(5);
    // Exactly one second after the packets at time 10.
    for (size_t i : {0, 1, 3, 4, 5, 6}) r.feed(f[i], 1'000'000'010);
    ASSERT_EQ(r.resends.size(), 3u) << "the next second asks again";
    EXPECT_EQ(r.resends[2], std::make_tuple(uint64_t(5), 2u, 2u));
    EXPECT_EQ(r.as->statistics().resendRequests, 3u);
}

// Fixed budgets are a smaller share of a faster stream's losses: with a share set, both
// grow with the packets the frame and the stream carry. Every incomplete frame a budget
// left unasked is counted as given up.
TEST(Assembler, ResendBudgetsGrowWithThePacketsAndFramesGivenUpAreCounted) {
    struct Case {
        const char* name;
        uint32_t perFrame, perSecond;
        double share;
        std::vector<size_t> lost;  // payload packets (1..5) each frame lacks
        size_t asked;
        uint64_t givenUp;
    };
    // Each case sends four frames. Two requests a second leave two frames unasked. With one
    // request a frame and three separate gaps, four requests go out and all four frames count as
    // given up, once each and not once per packet. A share of 0.6 of even the five payload packets
    // is 3, enough for all gaps: 12 requests. A perSecond of 0 sets no limit.
    const Case cases[] = {
        {"second's budget fixed", 64, 2, 0, {2}, 2, 2},
        {"second's budget grows with the stream", 64, 2, 0.5, {2}, 4, 0},
        {"frame's budget fixed", 1, 0, 0, {1, 3, 5}, 4, 4},
        {"frame's budget grows with its packets", 1, 0, 0.6, {1, 3, 5}, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Assembler::Config cfg;
        cfg.packetSize = kPacketSize;
        cfg.resend = true;
        cfg.maxResendPerFrame = c.perFrame;
        cfg.maxResendPerSecond = c.perSecond;
        cfg.resendShare = c.share;
        cfg.idleTimeoutNs = 1000;
        Rig r(1000, 8, cfg);
        for (uint64_t block = 1; block <= 4; ++block) {
            auto f = frame(block);
            for (size_t i = 0; i < f.size(); ++i)
                if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) r.feed(f[i], int64_t(block) * 10);
        }
        EXPECT_EQ(r.resends.size(), c.asked);
        r.as->flush();
        // No resent packet is fed, so all four frames end incomplete; givenUp counts only those
        // for which some request was held back by a budget.
        EXPECT_EQ(r.as->statistics().framesIncomplete, 4u);
        EXPECT_EQ(r.as->statistics().givenUp, c.givenUp);
    }
}

// A packet that overtook others is no loss: the resend of a gap waits out the
// reorder window, so only packets still missing by then are asked for.
TEST(Assembler, ResendWaitsOutTheReorderWindow) {
    constexpr int64_t kWindow = 2'000'000;
    struct Case {
        const char* name;
        std::vector<size_t> order;  // indexes into frame(): 0 leader, 1..5 payload, 6 trailer
        std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> asked;
    };
    const Case cases[] = {
        {"two swapped pairs", {0, 2, 1, 4, 3, 5, 6}, {}},
        {"last payload after the trailer", {0, 1, 2, 3, 4, 6, 5}, {}},
        {"one lost in the middle", {0, 1, 3, 4, 5, 6}, {{1, 2, 2}}},
        {"one lost, one late", {0, 1, 3, 5, 4, 6}, {{1, 2, 2}}},
        {"the last one lost", {0, 1, 2, 3, 4, 6}, {{1, 5, 5}}},
    };
    for (const auto& c : cases) {
        Rig r(1000, 4, true, kPacketSize, 0, kWindow);
        auto f = frame(1);
        int64_t now = 0;
        // Packets come 1 microsecond apart, so the whole frame is in after at most 7, far inside
        // the window of 2 ms.
        for (size_t i : c.order) r.feed(f[i], now += 1000);
        r.as->onTick(now);
        EXPECT_TRUE(r.resends.empty()) << c.name << ": asked within the window";
        // A receiver that sleeps until nextTick must wake by the time the window of the oldest gap
        // can have ended, or the request goes out late.
        EXPECT_LE(r.as->nextTick(), now + kWindow) << c.name;
        // By now the window is over for every gap, whichever packet revealed it. Packet 4 in the
        // fourth case has arrived meanwhile, so only 2 is asked for.
        r.as->onTick(now + kWindow);
        EXPECT_EQ(r.resends, c.asked) << c.name;
        if (c.asked.empty()) {
            ASSERT_EQ(r.delivered.size(), 1u) << c.name;
            EXPECT_EQ(r.delivered[0].status, FrameStatus::Complete) << c.name;
            EXPECT_TRUE(contentOk(r.contents[0])) << c.name;
        }
    }
}

TEST(Assembler, FlushReturnsEveryBufferEvenForTheLargestExtendedId) {
    Rig r;
    // The two largest 64-bit ids: an id plus one wraps to 0 here, so a loop or comparison that
    // steps past the last block would go wrong.
    for (uint64_t block : {~uint64_t(0) - 1, ~uint64_t(0)}) {
        auto f = frame(block, true);
        f.pop_back();  // no trailer: the frames stay open until the flush
        for (auto& p : f) r.feed(p);
    }
    EXPECT_TRUE(r.delivered.empty());
    r.as->flush();
    ASSERT_EQ(r.delivered.size(), 2u);
    EXPECT_EQ(r.delivered[1].blockId, ~uint64_t(0));
    // All four buffers are back, the two of the open frames included.
    EXPECT_EQ(r.freeTokens.size(), 4u);
}

TEST(Adapters, PciLocationFromSysfs) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / ("gev_sysfs_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // A PCI network function, a USB one and a virtual interface without device.
    const fs::path pciDev = root / "devices/pci0000:00/0000:00:1c.0/0000:03:00.1";
    // The USB device hangs below a PCI controller, so its path contains a PCI address that is not
    // its own. Only the subsystem link tells the two apart, and the expected answer is empty.
    const fs::path usbDev = root / "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0";
    fs::create_directories(pciDev);
    fs::create_directories(usbDev);
    fs::create_directories(root / "bus/pci");
    fs::create_directories(root / "bus/usb");
    // The links are relative, so each target is worked out from the directory that holds the link.
    fs::create_symlink(fs::relative(root / "bus/pci", pciDev), pciDev / "subsystem");
    fs::create_symlink(fs::relative(root / "bus/usb", usbDev), usbDev / "subsystem");
    for (auto [name, dev] : {std::pair{"enp3s0f1", pciDev}, std::pair{"usb0", usbDev}}) {
        fs::create_directories(root / "class/net" / name);
        fs::create_symlink(fs::relative(dev, root / "class/net" / name), root / "class/net" / name / "device");
    }
    fs::create_directories(root / "class/net/veth0");
    // The answer is the last part of the device's path, not the bridge 0000:00:1c.0 above it.
    EXPECT_EQ(pciLocationOf("enp3s0f1", root.string()), "0000:03:00.1");
    EXPECT_EQ(pciLocationOf("usb0", root.string()), "");
    EXPECT_EQ(pciLocationOf("veth0", root.string()), "");
    // An interface that does not exist gives an empty string like the others and does not throw.
    EXPECT_EQ(pciLocationOf("missing", root.string()), "");
    fs::remove_all(root);
}

TEST(Assembler, PlannedTargetsFollowTheFrameAndStopAtItsTrailer) {
    Rig r;
    std::vector<Assembler::Target> t(16);
    size_t suggested = 0;
    // Before any leader there is no frame, and so no buffer to point a target into.
    EXPECT_EQ(r.as->plan(16, t.data(), suggested).count, 0u);
    EXPECT_EQ(suggested, 1u) << "a leader is expected first";

    for (uint64_t block : {1, 2}) {
        auto f = frame(block);
        r.feed(f[0]);
        const auto pl = r.as->plan(16, t.data(), suggested);
        // The first frame's length is unknown; later ones stop at the trailer.
        ASSERT_EQ(pl.count, block == 1 ? 16u : 6u);
        EXPECT_EQ(pl.blockId, block);
        for (uint32_t id = 1; id <= 5; ++id) {
            // Targets start with packet 1, directly after the leader, so target index and packet
            // id differ by one.
            const auto& target = t[id - 1];
            ASSERT_EQ(target.id, id);
            ASSERT_EQ(target.len, 100u);
            std::memcpy(target.dest, f[id].data() + kGvspStdHeader, 100);  // what the kernel does
            // The bytes are already in the buffer; placed only tells the Assembler which packet
            // they belong to and how many came, so it has to follow the copy.
            EXPECT_TRUE(r.as->placed(pl, target, 100, 0));
        }
        if (block == 1) {
            // Target 9 is packet 10, bytes 900 to 999, the last that fits into 1000. Packet 11
            // would start at 1000 and gets no destination.
            EXPECT_NE(t[9].dest, nullptr);
            EXPECT_EQ(t[10].dest, nullptr) << "no room left in the buffer";
        }
        // Only the leader and the trailer go through feed; the trailer completes a frame whose
        // payload was placed entirely by target.
        r.feed(f[6]);
        ASSERT_EQ(r.delivered.size(), size_t(block));
        EXPECT_EQ(r.delivered.back().status, FrameStatus::Complete);
        EXPECT_TRUE(contentOk(r.contents.back()));
        // The frame has left: a late write into its old target is refused.
        EXPECT_FALSE(r.as->placed(pl, t[0], 100, 0));
    }
    // Two frames of five packets; the two refused late writes are not counted.
    EXPECT_EQ(r.as->statistics().inPlace, 10u);
}
