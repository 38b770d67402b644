// The client against the emulated camera: discovery, registers, memory,
// privilege, heartbeat, XML and streaming under scripted faults.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <genapi/GenApi.h>

#include "emulator.h"
#include "gev/gev.h"
#include "link_frames.h"
#include "netns.h"

using namespace gev;
using namespace std::chrono_literals;
using gevtest::waitFor;

namespace {

constexpr uint32_t kCamIp = 0x7F000002;

// Limits discovery to the loopback adapter and sends to the given targets directly. Tests pass
// their own list to aim at other responders.
DiscoveryOptions loopbackDiscovery(std::vector<uint32_t> targets = {kCamIp}) {
    DiscoveryOptions o;
    o.adapters = {"lo"};
    o.unicastTargets = std::move(targets);
    o.timeoutMs = 300;
    return o;
}

DeviceInfo findCamera() {
    // Five tries of 300 ms give a loaded machine about 1.5 s to answer. After that the exception
    // fails the test at once, where an empty DeviceInfo would cause confusing errors later.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto found = discover(loopbackDiscovery());
        if (!found.empty()) return found[0];
    }
    throw std::runtime_error("emulator not found");
}

// Answers every GVCP datagram on ip:3956 with a reply made by `make`.
class FakeResponder {
public:
    FakeResponder(uint32_t ip, std::function<std::vector<uint8_t>(const GvcpCommand&)> make) : make_(std::move(make)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(ip);
        a.sin_port = htons(kGvcpPort);
        // Bound before the thread starts, so a command sent right after construction waits in the
        // socket's queue even if run() has not reached poll yet.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind responder");
        thread_ = std::thread([this] { run(); });
    }
    ~FakeResponder() {
        // The thread must be joined before its socket is closed, or run() could poll a descriptor
        // that is gone or already reused.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

private:
    void run() {
        uint8_t buf[1500];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit is what lets the loop look at stop_ when nothing arrives, so it
            // bounds how long the destructor waits.
            if (::poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            // A failed receive turns into an empty span, which cannot hold a command and is
            // dropped like other unparsable datagrams.
            auto c = parseCommand({buf, size_t(n > 0 ? n : 0)});
            if (!c) continue;
            const auto reply = make_(*c);
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    // Started in the constructor's body, when make_ below is already set. Starting it in the
    // initializer list would let run() use make_ before it is constructed.
    std::thread thread_;
    std::function<std::vector<uint8_t>(const GvcpCommand&)> make_;
};

class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { GEV_REQUIRE_PRIVATE_NETWORK(); }
    void startCamera(gevemu::Config cfg = {}) {
        cfg.ip = kCamIp;
        // The new emulator is built before the assignment drops an old one, so tests that start
        // several in turn reset emu_ between them and have one at a time on the address.
        emu_ = std::make_unique<gevemu::Emulator>(cfg);
        emu_->start();
        info_ = findCamera();
    }
    // A fixture member outlives the locals of the test body, so devices opened there are closed
    // while the camera still exists.
    std::unique_ptr<gevemu::Emulator> emu_;
    DeviceInfo info_;
};

}  // namespace

TEST_F(EmulatorTest, UnicastDiscoveryKeepsOnlyValidAcknowledges) {
    startCamera();
    // Declared before the responders, whose threads read it by reference until their destructors
    // join them. Its serial differs from the emulator's, so an accepted bad reply would stand out.
    DiscoveryData d;
    d.serial = "ROGUE";
    d.ip = 0x7F000003;
    // .3 answers with a short payload, .4 with another request's id, .5 with the wrong answer code.
    FakeResponder shortAck(0x7F000003, [&](const GvcpCommand& c) {
        auto p = encodeDiscoveryData(d);
        // The answer code and request id are right, so the length is all that can disqualify this
        // reply.
        p.resize(100);
        return buildAck(0, cmd::DiscoveryAck, c.reqId, p);
    });
    FakeResponder wrongId(0x7F000004, [&](const GvcpCommand& c) {
        // The cast wraps the id at 16 bits: after 65535 comes 0, which still differs from the
        // request's id.
        return buildAck(0, cmd::DiscoveryAck, uint16_t(c.reqId + 1), encodeDiscoveryData(d));
    });
    FakeResponder wrongAnswer(0x7F000005, [&](const GvcpCommand& c) {
        return buildAck(0, cmd::ReadRegAck, c.reqId, encodeDiscoveryData(d));
    });
    const auto found = discover(loopbackDiscovery({kCamIp, 0x7F000003, 0x7F000004, 0x7F000005, 0x0A000001}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ip, kCamIp);
    EXPECT_EQ(found[0].data.serial, "EMU0001");
    EXPECT_EQ(found[0].data.model, "LineEmu 4k");
    EXPECT_EQ(found[0].adapterName, "lo");
    // A target outside every allowed adapter's subnet is not sent to at all.
    EXPECT_TRUE(discover(loopbackDiscovery({0x0A000001})).empty());
}

TEST_F(EmulatorTest, RegistersMemoryAndControlPrivilege) {
    startCamera();
    auto dev = Device::open(info_, Access::Control);
    EXPECT_EQ(dev->readRegister(reg::HeartbeatTimeout), 3000u);
    EXPECT_TRUE(emu_->controlled());

    dev->writeRegister(gevemu::freg::Width, 2048);
    EXPECT_EQ(dev->readRegister(gevemu::freg::Width), 2048u);
    // The payload size follows the width at once: 2048 * 64 = 131072.
    EXPECT_EQ(dev->readRegister(gevemu::freg::PayloadSize), 2048u * 64);

    // Refusals come back as device status errors.
    struct Case {
        uint32_t address, value;
        uint16_t status;
    };
    // Three different reasons to refuse, each with its own status. 0x7FFFC is a multiple of 4, so
    // it passes the client's alignment check and the refusal comes from the camera.
    const Case refused[] = {{gevemu::freg::PayloadSize, 1, status::WriteProtect},
                            {gevemu::freg::Width, 7, status::InvalidParameter},
                            {0x7FFFC, 1, status::InvalidAddress}};
    for (const auto& c : refused) {
        // Caught by hand because EXPECT_THROW would prove the type of the error but not its kind
        // and status.
        try {
            dev->writeRegister(c.address, c.value);
            ADD_FAILURE() << "write to " << std::hex << c.address << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Status);
            EXPECT_EQ(e.status(), c.status) << std::hex << c.address;
        }
    }
    // 0x10002 leaves a remainder of 2 when divided by 4.
    EXPECT_THROW(dev->readRegister(0x10002), Error);  // unaligned: refused before sending

    // Memory: a range over several 536-byte commands with unaligned ends.
    const std::string& xml = emu_->xml();
    // 1203 bytes exceed two full commands (2 * 536 = 1072), so at least three are needed and a
    // mistake at a seam between them shows.
    std::vector<uint8_t> got(1203);
    dev->readMemory(gevemu::freg::XmlAddress + 3, got);
    EXPECT_EQ(std::string(got.begin(), got.end()), xml.substr(3, 1203));

    // Unaligned write keeps the neighbouring bytes (read-modify-write).
    const std::vector<uint8_t> before = {'w', 'x', 'y', 'z', 'q', 'r', 's', 't'};
    dev->writeMemory(reg::UserName, before);
    const std::vector<uint8_t> patch = {'A', 'B', 'C'};
    // The three bytes cover offsets 3 to 5, so they touch two words and fill neither: z, q and r
    // are replaced, while wxy and st must survive.
    dev->writeMemory(reg::UserName + 3, patch);
    std::vector<uint8_t> after(8);
    dev->readMemory(reg::UserName, after);
    EXPECT_EQ(std::string(after.begin(), after.end()), "wxyABCst");

    // A long unaligned write is split into 536-byte commands and keeps the bytes around it.
    std::vector<uint8_t> fill(gevemu::freg::ScratchSize, 0x11);
    dev->writeMemory(gevemu::freg::Scratch, fill);
    std::vector<uint8_t> block(1101);
    // The pattern repeats after 256 bytes only, because 7 is odd. A piece displaced by one command
    // of 536 bytes is 536 mod 256 = 24 steps out of phase and does not match.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
    dev->writeMemory(gevemu::freg::Scratch + 5, block);
    // 5 bytes before the block, 1101 of the block and 5 behind it make 1111, so offsets 0 to 4 and
    // 1106 to 1110 must still hold the background.
    std::vector<uint8_t> back(1111);
    dev->readMemory(gevemu::freg::Scratch, back);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), back.begin() + 5));
    for (size_t i : {0, 1, 2, 3, 4, 1106, 1107, 1108, 1109, 1110}) EXPECT_EQ(back[i], 0x11) << i;

    // A second controller is refused; a monitor may still read.
    try {
        Device::open(info_, Access::Control);
        ADD_FAILURE() << "second opener accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), status::AccessDenied);
    }
    auto monitor = Device::open(info_, Access::Monitor);
    EXPECT_EQ(monitor->readRegister(gevemu::freg::Width), 2048u);
    EXPECT_THROW(monitor->writeRegister(gevemu::freg::Width, 1024), Error);

    dev->close();
    // Polled, so the test does not depend on the camera having dealt with the release by the time
    // close returns.
    EXPECT_TRUE(waitFor([&] { return !emu_->controlled(); }, 1s));
    auto next = Device::open(info_, Access::Exclusive);               // free again after close
    // This monitor was opened before the exclusive controller came, so the camera has to check the
    // privilege on each read and not just at opening.
    EXPECT_THROW(monitor->readRegister(gevemu::freg::Width), Error);  // exclusive shuts readers out
}

TEST_F(EmulatorTest, IndirectRegisterPairsReachEveryRegister) {
    startCamera();
    auto dev = Device::open(info_, Access::Control);
    namespace f = gevemu::freg;
    // Write through the write pair, read back directly and through the read pair.
    struct Case {
        const char* what;
        uint32_t target, value;
        uint32_t expected;  // what a direct read gives afterwards
    };
    const Case cases[] = {
        {"scratch word", f::Scratch + 8, 0xCAFEF00D, 0xCAFEF00D},
        {"last scratch word", f::Scratch + f::ScratchSize - 4, 0x01020304, 0x01020304},
        {"width (checked like a direct write)", f::Width, 1024, 1024},
        {"heartbeat time-out", reg::HeartbeatTimeout, 5000, 5000},
    };
    for (const auto& c : cases) {
        // The address goes first, because the data register acts on the target that was last
        // written to its pair.
        dev->writeRegister(f::IndirectWriteAddress, c.target);
        dev->writeRegister(f::IndirectWriteData, c.value);
        // The direct read shows that the value reached the target itself; the read pair is then
        // tested against a value already known to be right.
        EXPECT_EQ(dev->readRegister(c.target), c.expected) << c.what;
        dev->writeRegister(f::IndirectReadAddress, c.target);
        EXPECT_EQ(dev->readRegister(f::IndirectReadData), c.expected) << c.what;
    }
    // The bootstrap version through the read pair, as a register tool reads it: by register
    // and by memory read (what a GenTL port read sends).
    dev->writeRegister(f::IndirectReadAddress, 0);
    // Target 0 is the version register. The number 0x00020000 here and the bytes 00 02 00 00 below
    // are the same value, so both kinds of read must resolve the pair.
    EXPECT_EQ(dev->readRegister(f::IndirectReadData), 0x00020000u);
    std::vector<uint8_t> bytes(4);
    dev->readMemory(f::IndirectReadData, bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x00}));

    // Refusals of the target come back as the data register's status.
    struct Refusal {
        const char* what;
        uint32_t pairAddress, target, dataRegister;
        uint16_t status;
    };
    // Each row names a pair, a target it must not reach and the status expected. Aiming a pair at
    // its own data register has to be refused, not followed.
    const Refusal refused[] = {
        {"write to a read-only target", f::IndirectWriteAddress, f::PayloadSize, f::IndirectWriteData,
         status::WriteProtect},
        {"write outside the memory", f::IndirectWriteAddress, 0x7FFFC, f::IndirectWriteData, status::InvalidAddress},
        {"write into the pair itself", f::IndirectWriteAddress, f::IndirectWriteData, f::IndirectWriteData,
         status::InvalidAddress},
        {"read outside the memory", f::IndirectReadAddress, 0x7FFFC, f::IndirectReadData, status::InvalidAddress},
        {"read of the pair itself", f::IndirectReadAddress, f::IndirectReadData, f::IndirectReadData,
         status::InvalidAddress},
    };
    for (const auto& r : refused) {
        // Outside the try on purpose: storing a bad target must succeed, and the refusal is due
        // when the data register is used. An error here would escape and fail the test.
        dev->writeRegister(r.pairAddress, r.target);
        try {
            if (r.pairAddress == f::IndirectWriteAddress)
                dev->writeRegister(r.dataRegister, 1);
            else
                (void)dev->readRegister(r.dataRegister);
            ADD_FAILURE() << r.what << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Status) << r.what;
            EXPECT_EQ(e.status(), r.status) << r.what;
        }
    }
    // 1024 is the width written through the pair in the third case above, so the payload size is
    // 65536.
    EXPECT_EQ(dev->readRegister(f::PayloadSize), 1024u * 64);  // the refused write changed nothing
}

TEST_F(EmulatorTest, PendingAckExtendsTheWait) {
    gevemu::Config cfg;
    cfg.slowReadMs = 400;
    startCamera(cfg);
    Settings s;
    // The answer takes 400 ms against a time-out of 100 ms without retries, so the read can
    // succeed only if the client honours the pending acknowledge.
    s.ackTimeoutMs = 100;
    s.retries = 0;
    auto dev = Device::open(info_, Access::Control, s);
    EXPECT_NO_THROW(dev->readRegister(gevemu::freg::SlowRegister));
    // An ordinary read straight afterwards shows that the long exchange left commands and answers
    // in step.
    EXPECT_EQ(dev->readRegister(gevemu::freg::Width), 4096u);
}

// A camera that answers every command with PENDING_ACK, each asking for 65 s
// more: every transaction, and taking the privilege, still ends within the
// transaction time the caller set (before: 80 s for one open).
TEST_F(EmulatorTest, EndlessPendingAcksEndWithinTheTransactionTime) {
    FakeResponder pending(0x7F000006, [](const GvcpCommand& c) {
        // The last two bytes are the extra time in milliseconds, most significant first: 0xFFFF is
        // 65535 ms.
        uint8_t more[4] = {0, 0, 0xFF, 0xFF};
        return buildAck(0, cmd::PendingAck, c.reqId, more);
    });
    // Filled in by hand, because this responder answers discovery with a pending acknowledge as
    // well and so cannot be discovered.
    DeviceInfo info;
    info.ip = 0x7F000006;
    info.localIp = 0x7F000001;
    Settings s;
    s.transactionTimeoutMs = 600;
    for (Access access : {Access::Control, Access::Monitor}) {
        const auto t0 = std::chrono::steady_clock::now();
        try {
            // Open and read share the try block: the time-out may strike while the privilege is
            // taken or not until the first read, and both are right.
            auto dev = Device::open(info, access, s);
            dev->readRegister(gevemu::freg::Width);
            ADD_FAILURE() << "a camera that never answers gave a value";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Timeout) << e.what();
        }
        // A wide margin over the 600 ms for slow machines, yet far below the 65 s that a single
        // pending acknowledge asks for.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "returned long after the transaction time";
    }
}

TEST_F(EmulatorTest, TimeoutsAndRetriesAreSettings) {
    startCamera();
    Settings s;
    // Two attempts of 30 ms each, so the read from the dead camera fails after roughly 60 ms.
    s.ackTimeoutMs = 30;
    s.retries = 1;
    auto dev = Device::open(info_, Access::Monitor, s);
    emu_->kill();
    try {
        dev->readRegister(reg::Ccp);
        ADD_FAILURE() << "read from a dead camera succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Timeout);
    }
    emu_->kill(false);
    // Back alive: a loaded machine may answer later than the 30 ms that made the dead camera quick to detect.
    s.ackTimeoutMs = 2000;
    s.retries = 3;
    // Applied to the open device: the new time-out and retry count must govern the next command
    // without opening again.
    dev->setSettings(s);
    EXPECT_NO_THROW(dev->readRegister(reg::Ccp));
    // Unlike 0, which another test uses to mean a single attempt, a negative count has no meaning
    // and must be refused.
    s.retries = -1;
    EXPECT_THROW(dev->setSettings(s), Error);
}

TEST_F(EmulatorTest, XmlFromLocalUrlPlainAndZipped) {
    for (bool zip : {false, true}) {
        gevemu::Config cfg;
        cfg.zipXml = zip;
        startCamera(cfg);
        auto dev = Device::open(info_, Access::Control);
        // rfind with position 0 tests for a prefix. The rest of the URL, the size of the document,
        // is left out of the comparison.
        EXPECT_EQ(dev->xmlUrl().rfind(zip ? "Local:LineEmu.zip;40000;" : "Local:LineEmu.xml;40000;", 0), 0u);
        const auto doc = dev->fetchXml();
        // Both forms must give the same text, so with the zipped one fetchXml has to unpack what
        // it read.
        EXPECT_EQ(doc.text, emu_->xml()) << "zip " << zip;
        EXPECT_NE(doc.text.find("<Integer Name=\"Width\""), std::string::npos);
        // The device goes first, so that it can still release its control at a living camera; the
        // emulator then frees the address for the next round.
        dev.reset();
        emu_.reset();
    }
}

TEST_F(EmulatorTest, XmlFromFileUrlAndFallbackToTheSecondUrl) {
    const std::string path = ::testing::TempDir() + "gev_emulator_camera.xml";
    {
        // Not started: this instance supplies the XML text and does not act as a camera.
        gevemu::Emulator probe(gevemu::Config{});
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The leading comment is the one difference between the host's file and the camera's own
        // document, so it tells which URL was used.
        const std::string text = "<!-- from the host -->" + probe.xml();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    struct Case {
        std::string firstUrl;
        bool fromFile;
    };
    // The first two rows name the same file in two notations, one with a query that must not
    // become part of the file name. The other three must lead to the second URL.
    const Case cases[] = {
        {"File://" + path + "?SchemaVersion=1.1.0", true},
        {"file:" + path, true},
        {"Web:http://127.0.0.1/camera.xml", false},  // unsupported scheme: the second URL is used
        {"File:///nonexistent/camera.xml", false},   // missing file: the second URL is used
        {"Local:broken.xml;40000", false},           // malformed: the second URL is used
    };
    for (const auto& c : cases) {
        gevemu::Config cfg;
        cfg.firstUrl = c.firstUrl;
        startCamera(cfg);
        auto dev = Device::open(info_, Access::Monitor);
        const auto doc = dev->fetchXml();
        // True on the left when the marker opens the text, which must match the case's expectation
        // in both directions.
        EXPECT_EQ(doc.text.rfind("<!-- from the host -->", 0) == 0, c.fromFile) << c.firstUrl;
        EXPECT_NE(doc.text.find("<Integer Name=\"Width\""), std::string::npos) << c.firstUrl;
        dev.reset();
        emu_.reset();
    }
    std::remove(path.c_str());
}

TEST_F(EmulatorTest, AdapterListHonoursTheAllowList) {
    const auto lo = listAdapters({"lo"});
    // Has to be an ASSERT, since the lines below index the list.
    ASSERT_EQ(lo.size(), 1u);
    EXPECT_EQ(lo[0].name, "lo");
    EXPECT_TRUE(lo[0].up);
    EXPECT_TRUE(lo[0].loopback);
    EXPECT_EQ(lo[0].ip, 0x7F000001u);
    EXPECT_EQ(lo[0].mask, 0xFF000000u);
    EXPECT_GT(lo[0].mtu, 0u);
    EXPECT_TRUE(lo[0].pciLocation.empty());
    // An unknown name gives an empty list and no exception.
    EXPECT_TRUE(listAdapters({"no-such-adapter"}).empty());
}

namespace {
class GevPort : public GenApi::IPort {
public:
    // Keeps a reference, so the device must stay open for as long as the node map uses this port.
    explicit GevPort(Device& d) : dev_(d) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* b, int64_t a, int64_t n) override {
        // An Error thrown by the device is not caught here and passes on into the node map that
        // asked for the bytes.
        dev_.readMemory(uint64_t(a), {static_cast<uint8_t*>(b), size_t(n)});
    }
    void Write(const void* b, int64_t a, int64_t n) override {
        dev_.writeMemory(uint64_t(a), {static_cast<const uint8_t*>(b), size_t(n)});
    }

private:
    Device& dev_;
};
}  // namespace

// The emulator's description works as a node map over this client.
TEST_F(EmulatorTest, LineScanFeaturesThroughTheNodeMap) {
    startCamera();
    auto dev = Device::open(info_, Access::Control);
    GenApi::CNodeMapFactory factory(dev->fetchXml().text);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap());
    GevPort port(*dev);
    ASSERT_TRUE(map->Connect(&port, "Device"));

    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("DeviceSerialNumber"))->GetValue(), "EMU0001");
    GenApi::CIntegerPtr width = map->GetNode("Width");
    GenApi::CIntegerPtr height = map->GetNode("Height");
    width->SetValue(2048);
    height->SetValue(100);
    GenApi::CEnumerationPtr(map->GetNode("PixelFormat"))->FromString("Mono16");
    // Mono16 takes two bytes per pixel, so 2048 * 100 pixels need 409600 bytes.
    EXPECT_EQ(GenApi::CIntegerPtr(map->GetNode("PayloadSize"))->GetValue(), 2048 * 100 * 2);
    GenApi::CFloatPtr lineTime = map->GetNode("AcquisitionLineTime");
    lineTime->SetValue(50.0);
    EXPECT_DOUBLE_EQ(lineTime->GetValue(), 50.0);
    // 100 lines of 50 microseconds take 5000 microseconds, which gives 200 frames per second.
    EXPECT_DOUBLE_EQ(GenApi::CFloatPtr(map->GetNode("AcquisitionFrameRate"))->GetValue(), 1e6 / (50.0 * 100));
    EXPECT_DOUBLE_EQ(GenApi::CFloatPtr(map->GetNode("AcquisitionLineTimeMin"))->GetValue(), 1.0);
    GenApi::CFloatPtr exposure = map->GetNode("ExposureTime");
    exposure->SetValue(42.5);
    // Drops cached values, so the next GetValue has to fetch the exposure time from the camera.
    map->InvalidateNodes();
    EXPECT_DOUBLE_EQ(exposure->GetValue(), 42.5);
    GenApi::CEnumerationPtr(map->GetNode("TestPattern"))->FromString("GreyHorizontalRamp");
    EXPECT_EQ(dev->readRegister(gevemu::freg::TestPattern), 1u);
    GenApi::CIntegerPtr(map->GetNode("GevSCPSPacketSize"))->SetValue(8192);
    // The packet size sits in the low 16 bits of the register, so the upper bits are masked off
    // before comparing.
    EXPECT_EQ(dev->readRegister(reg::Scps0) & 0xFFFF, 8192u);
    GenApi::CIntegerPtr(map->GetNode("GevHeartbeatTimeout"))->SetValue(5000);
    EXPECT_EQ(dev->readRegister(reg::HeartbeatTimeout), 5000u);

    GenApi::CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(1);
    // While the lock is set the node map itself rejects the write, so the exception is GenApi's
    // and not the client's Error, and the width keeps its value.
    EXPECT_THROW(width->SetValue(1024), GenICam::GenericException);
    EXPECT_EQ(width->GetValue(), 2048);
    GenApi::CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(0);
    GenApi::CCommandPtr(map->GetNode("AcquisitionStart"))->Execute();
    EXPECT_TRUE(emu_->acquiring());
    GenApi::CCommandPtr(map->GetNode("AcquisitionStop"))->Execute();
    EXPECT_FALSE(emu_->acquiring());
}

TEST_F(EmulatorTest, HeartbeatExpiryAndKeepAlive) {
    startCamera();
    // A bare control channel takes the privilege and then stays silent.
    {
        ControlChannel silent(info_.localIp, info_.ip, info_.port, Settings{});
        // The time-out is shortened before control is taken, so that the privilege runs on 300 ms
        // from its start.
        silent.writeRegister(reg::HeartbeatTimeout, 300);
        silent.writeRegister(reg::Ccp, reg::CcpControl);
        EXPECT_TRUE(emu_->controlled());
        // Watches the emulator's own state: asking through the channel would break the silence
        // that is being tested.
        EXPECT_TRUE(waitFor([&] { return !emu_->controlled(); }, 2s)) << "camera kept a silent controller";
    }
    // A device's keep-alive holds the privilege well past the heartbeat timeout.
    auto dev = Device::open(info_, Access::Control);
    dev->setHeartbeatTimeout(300);
    // More than three time-outs of 300 ms without a command from the test, so whatever kept the
    // privilege was sent by the device itself.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(emu_->controlled());
    EXPECT_FALSE(dev->lost());
}

TEST_F(EmulatorTest, LossOfTheCameraRaisesTheEventWithinThreeHeartbeats) {
    startCamera();
    Settings s;
    // Three attempts of 50 ms settle a failed keep-alive in about 150 ms, which leaves room within
    // the 1200 ms allowed for the event.
    s.ackTimeoutMs = 50;
    s.retries = 2;
    auto dev = Device::open(info_, Access::Control, s);
    dev->setHeartbeatTimeout(400);
    std::mutex m;
    std::vector<LossEvent> events;
    dev->setLossHandler([&](const LossEvent& e) {
        std::lock_guard lk(m);
        events.push_back(e);
    });
    // Taken before the kill, so the measured time includes all of it.
    const auto killed = std::chrono::steady_clock::now();
    emu_->kill();
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lk(m);
            return !events.empty();
        },
        3 * 400ms));
    EXPECT_LE(std::chrono::steady_clock::now() - killed, 3 * 400ms);
    // Time for a wrongly repeated event to arrive before the count is checked.
    std::this_thread::sleep_for(200ms);
    std::lock_guard lk(m);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ip, kCamIp);
    EXPECT_TRUE(dev->lost());
    // Later commands are not sent to wait out their time-outs: they say the camera is lost.
    for (const auto& command : std::vector<std::function<void()>>{[&] { dev->readRegister(reg::Ccp); },
                                                                  [&] { dev->writeRegister(reg::Scp0, 0); },
                                                                  [&] {
                                                                      std::vector<uint8_t> bytes(8);
                                                                      dev->readMemory(reg::FirstUrl, bytes);
                                                                  }}) {
        try {
            command();
            ADD_FAILURE() << "a command reached the lost camera";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Lost) << e.what();
        }
    }
}

// ---- streaming ----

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
    std::mutex m;
    std::vector<const uint8_t*> used;
    stream.setFrameHandler([&](Frame&& f) {
        std::lock_guard lk(m);
        // Just the address is kept, for comparison; the bytes behind it may be overwritten as soon
        // as the handler returns.
        used.push_back(f.data());  // released when f goes out of scope
    });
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
    // Slides a window of 8 over the first 16 frames, from frames 0 to 7 up to frames 8 to 15. With
    // 8 buffers each window must show 8 different addresses; a pool that reused the latest release
    // would repeat one at once.
    for (size_t i = 0; i + 8 <= 16; ++i) {
        std::set<const uint8_t*> window(used.begin() + i, used.begin() + i + 8);
        EXPECT_EQ(window.size(), 8u) << "a buffer came back within 8 frames at " << i;
    }
}

namespace {

struct Received {
    // Guards the lists against the handlers, which fill them while the test polls total(). Since
    // total() locks it too, do not call that with the lock held.
    std::mutex m;
    std::vector<FrameInfo> complete, incomplete;
    std::vector<std::string> corrupt;
    // Must be set before the stream starts; against the initial 0 a good frame would count as
    // corrupt.
    size_t expectedSize = 0;

    size_t total() {
        std::lock_guard lk(m);
        return complete.size() + incomplete.size();
    }
};

void attach(Stream& s, Received& r) {
    s.setFrameHandler([&r](Frame&& f) {
        std::lock_guard lk(r.m);
        const auto& fi = f.info();
        // The size comes first, as the loop below trusts it for the number of bytes to compare.
        if (fi.size != r.expectedSize) {
            r.corrupt.push_back("block " + std::to_string(fi.blockId) + " size " + std::to_string(fi.size));
        } else {
            // The expected byte is computed from block id and offset, so data left from an earlier
            // frame or placed at a wrong offset differs. The loop ends at the first difference,
            // giving one report per frame.
            for (size_t n = 0; n < fi.size; ++n)
                if (f.data()[n] != gevemu::Emulator::pixel(fi.blockId, n)) {
                    r.corrupt.push_back("block " + std::to_string(fi.blockId) + " byte " + std::to_string(n));
                    break;
                }
        }
        // Also reached by corrupt frames, so this list holds what the stream delivered as
        // complete, right or wrong.
        r.complete.push_back(fi);
    });
    s.setIncompleteHandler([&r](Frame&& f) {
        std::lock_guard lk(r.m);
        r.incomplete.push_back(f.info());
    });
}

struct StreamCase {
    const char* name;
    gevemu::Faults faults;
    bool extended = false;
    bool resend = false;
};

// googletest finds this by argument lookup and uses it to print the parameter; without it the
// failure message would show raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

// Each case on both receive paths: the socket, and the packet ring where the process may open one.
class EmulatorStreamTest : public EmulatorTest, public ::testing::WithParamInterface<std::tuple<StreamCase, bool>> {};

TEST_P(EmulatorStreamTest, CompleteFramesAreExactAndFaultsAreContained) {
    const auto& [c, ring] = GetParam();
    // A case that expects every frame whole asks for resends: a busy machine drops
    // loopback packets too, and a recovered packet leaves its frame's check intact.
    const bool lossy = c.faults.lossPerMille > 0;
    // "clean" asks for resends although its own flag is off, and "loss 5%" does not. The loss of 1
    // per mille in "copies that differ, without resend" is there to make the case lossy and so
    // turn resends off.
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
    // The receive path is settled in start, so this cannot be asked sooner. Without the skip a
    // ring case would run on the socket and test the same path twice.
    if (ring && !stream.packetRing()) GTEST_SKIP() << "no packet ring here (needs CAP_NET_RAW)";
    EXPECT_EQ(stream.packetRing(), ring);
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    const size_t want = 120;
    // Counts both kinds of frame, so the wait also ends in cases where many frames stay
    // incomplete.
    EXPECT_TRUE(waitFor([&] { return r.total() >= want; }, 10s)) << r.total() << " frames";
    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    stream.stop();
    // Read after the stop, when the counters no longer move, so they can be compared with the
    // lists.
    const auto st = stream.statistics();

    std::lock_guard lk(r.m);
    EXPECT_TRUE(r.corrupt.empty()) << c.name << ": " << r.corrupt.size() << " corrupt, first " << r.corrupt[0];
    ASSERT_FALSE(r.complete.empty()) << c.name;
    for (size_t i = 1; i < r.complete.size(); ++i) {
        // Greater, not greater by one: incomplete frames are missing from this list and leave
        // gaps.
        EXPECT_GT(r.complete[i].blockId, r.complete[i - 1].blockId) << c.name;
        EXPECT_EQ(r.complete[i].extendedId, c.extended) << c.name;
    }
    EXPECT_EQ(r.complete[0].width, 1024u);
    EXPECT_EQ(r.complete[0].pixelFormat, gevemu::kMono8);
    for (const auto& fi : r.incomplete) EXPECT_NE(fi.status, FrameStatus::Complete);

    // With a swap in every 4th block, 120 frames should give about 30 conflicts. The 2 added below
    // allow for frames at the start and the stop.
    if (c.faults.swapBlocksEvery) {
        // Every such frame holds two different copies of one packet: never complete.
        EXPECT_GE(st.conflicts + 2, (r.complete.size() + r.incomplete.size()) / c.faults.swapBlocksEvery) << c.name;
        // The affected blocks are those whose id is a multiple of the interval, so none of them
        // may be in the complete list.
        for (const auto& fi : r.complete) EXPECT_NE(fi.blockId % c.faults.swapBlocksEvery, 0u) << c.name;
    } else if (lossy && !resend) {
        // A 32768-byte frame needs about 23 packets of this size. With 5 % loss per packet only
        // some 0.95^23, or 31 %, of the frames arrive whole, so among 120 both kinds are certain
        // in practice.
        EXPECT_GT(r.incomplete.size(), 0u) << c.name;
        EXPECT_GT(st.packetsMissing, 0u) << c.name;
    } else {
        // Everything is recoverable: at most the frames cut by the stop are incomplete.
        EXPECT_LE(r.incomplete.size(), 2u)
            << c.name << ": first " << frameStatusName(r.incomplete[0].status) << " missing "
            << r.incomplete[0].packetsMissing << ", resend requests " << st.resendRequests << ", late " << st.late
            << ", duplicates " << st.duplicates;
    }
    // Seen from both ends: the client asked, and the camera did send packets again.
    if (c.resend) {
        EXPECT_GT(st.resendRequests, 0u);
        EXPECT_GT(emu_->stats().resent, 0u);
    }
    // Left are the cases in which each packet arrives once and in order, apart from what a busy
    // machine loses.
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
        // Which counter moves depends on how a packet is damaged, so the two are added.
        EXPECT_GT(st.malformed + st.statusErrors, 0u);
    }
    if (c.faults.foreignSender) {
        EXPECT_GT(st.foreignPackets, 0u);
    }
}

// Combine runs each case twice, with false for the socket and true for the ring.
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
    // The stream's calls and the test's checks meet here, so every access to the counters takes
    // this lock.
    std::mutex m;
    std::vector<std::vector<uint8_t>> memory;
    std::vector<bool> out;
    size_t taken = 0, given = 0, refused = 0, maxOut = 0;
    std::vector<std::string> faults;

    // count buffers exist, but no more than cap may be out at once. A cap of 0 makes a source that
    // refuses each request although its memory is free.
    CountingSource(size_t count, size_t bytes, size_t cap) : memory(count, std::vector<uint8_t>(bytes)), out(count) {
        maxOut = cap;
    }
    bool take(uint8_t*& data, size_t& size, uint32_t& token) override {
        std::lock_guard lk(m);
        const size_t busy = size_t(std::count(out.begin(), out.end(), true));
        // The token is the index of the buffer, which is how give finds it again. At the cap the
        // loop body is not entered and the request falls through to the refusal.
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
        // Catches a token that is out of range as well as one whose buffer is not out at the
        // moment.
        if (token >= out.size() || !out[token])
            faults.push_back("token " + std::to_string(token) + " given back twice");
        else
            out[token] = false;
        // Counted even for a faulty return, so equal totals alone prove little: taken == given
        // together with an empty fault list means that each buffer came back once.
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
    // The cap of 4 is the normal run, with as many buffers as the stream may use. The cap of 0
    // starves it from the first frame.
    for (const size_t cap : {size_t(4), size_t(0)}) {
        SCOPED_TRACE("at most " + std::to_string(cap) + " out");
        auto source = std::make_shared<CountingSource>(4, 1024 * 16, cap);
        StreamOptions so;
        so.bufferSize = 1024 * 16;
        so.bufferCount = 4;
        so.buffers = source;
        Stream stream(*dev, so);
        Received r;
        r.expectedSize = 1024 * 16;
        attach(stream, r);
        std::atomic<size_t> foreign{0};
        // Replaces the handler for complete frames set by attach and keeps the one for incomplete
        // frames, which the starved run needs.
        stream.setFrameHandler([&](Frame&& f) {
            bool ours = false;
            // The frame must begin exactly at the start of one of the caller's buffers. Reading
            // memory without the lock is fine, since the vector does not change after
            // construction.
            for (auto& b : source->memory) ours = ours || f.data() == b.data();
            if (!ours) ++foreign;
            std::lock_guard lk(r.m);
            r.complete.push_back(f.info());
            for (size_t n = 0; n < f.info().size; ++n)
                if (f.data()[n] != gevemu::Emulator::pixel(f.info().blockId, n)) {
                    r.corrupt.push_back("block " + std::to_string(f.info().blockId));
                    break;
                }
        });
        stream.start();
        dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
        EXPECT_TRUE(waitFor([&] { return r.total() >= 30; }, 20s)) << r.total() << " frames";
        dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
        stream.stop();
        std::lock_guard lk(source->m);
        std::lock_guard lk2(r.m);
        EXPECT_EQ(source->faults, std::vector<std::string>{});
        // Checked while the stream object still exists: the buffers must be back after stop, not
        // just after destruction.
        EXPECT_EQ(source->taken, source->given) << "a buffer was kept after the stop";
        EXPECT_EQ(foreign, 0u);
        EXPECT_TRUE(r.corrupt.empty()) << r.corrupt.size() << " corrupt";
        if (cap == 0) {
            EXPECT_EQ(source->taken, 0u);
            EXPECT_TRUE(r.complete.empty());
            // Without a buffer a frame must still be reported, with the reason, and not vanish
            // silently.
            for (const auto& fi : r.incomplete) EXPECT_EQ(fi.status, FrameStatus::NoBuffer);
        } else {
            EXPECT_GT(r.complete.size(), 10u);
        }
    }
}

// ---- packet ring ----

namespace {

// Sends Ethernet frames into loopback as if they had arrived on it.
class LinkInjector {
public:
    LinkInjector() {
        // A raw packet socket takes frames with their Ethernet header, as LinkFrameBytes builds
        // them. Protocol 0 means that it receives nothing and serves for sending alone.
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        // Yields 0 if there is no such interface, which ok() treats as failure.
        index_ = int(::if_nametoindex("lo"));
    }
    ~LinkInjector() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0 && index_ > 0; }
    void send(const std::vector<uint8_t>& frame) {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = index_;
        to.sll_halen = 6;  // to loopback's own (all-zero) address: taken in as this host's
        ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int fd_ = -1;
    int index_ = 0;
};

// Capabilities of the calling thread without CAP_NET_RAW while it lives.
class WithoutNetRaw {
public:
    WithoutNetRaw() {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        // This version of the interface splits the capabilities over two 32-bit words. Both are
        // passed back, and one bit in the first is changed.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Only the effective bit is cleared. The permitted one stays, and that is what allows the
        // destructor to raise it again.
        reduced[0].effective &= ~(1u << CAP_NET_RAW);
        ok_ = ok_ && ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutNetRaw() {
        // Restores nothing unless the reduction succeeded, so a failed capget cannot write the
        // zeroed set over the thread's real one.
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

// Like findCamera, but for any loopback address, and the exception names the one that stayed
// silent.
DeviceInfo findCameraAt(uint32_t ip) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto found = discover(loopbackDiscovery({ip}));
        if (!found.empty()) return found[0];
    }
    throw std::runtime_error("emulator not found at " + ipToString(ip));
}

}  // namespace

// Two cameras on one interface, each streaming into a ring of its own, while frames that
// lie in their headers, come from another sender or are for another port or protocol
// arrive on the same interface: each stream takes exactly its own camera's frames.
TEST_F(EmulatorTest, RingTakesOnlyItsOwnStreamsFrames) {
    LinkInjector inject;
    if (!inject.ok()) GTEST_SKIP() << "no packet socket here (needs CAP_NET_RAW)";
    constexpr uint32_t kSecondIp = 0x7F000003;
    // Must come before the second emulator starts, which listens on this address.
    ASSERT_TRUE(gevtest::addLoopbackAddress(kSecondIp));
    struct Camera {
        uint32_t ip, width;
        std::unique_ptr<gevemu::Emulator> emu;
        std::unique_ptr<Device> dev;
        std::unique_ptr<Stream> stream;
        Received r;
    };
    Camera cams[2] = {{kCamIp, 1024, {}, {}, {}, {}}, {kSecondIp, 512, {}, {}, {}, {}}};
    for (Camera& c : cams) {
        gevemu::Config cfg;
        cfg.ip = c.ip;
        cfg.width = c.width;  // frames of another size: a packet taken by the wrong stream shows
        cfg.height = 32;
        cfg.lineTimeUs = 150;
        c.emu = std::make_unique<gevemu::Emulator>(cfg);
        c.emu->start();
        c.dev = Device::open(findCameraAt(c.ip), Access::Control);
        StreamOptions so;
        // 32768 bytes for the first camera and 16384 for the second, each exactly one frame.
        so.bufferSize = c.width * 32;
        so.packetSize = 1500;
        so.bufferCount = 16;
        so.resend = true;  // a busy machine drops loopback packets too
        so.idleTimeoutMs = 200;
        c.stream = std::make_unique<Stream>(*c.dev, so);
        c.r.expectedSize = so.bufferSize;
        attach(*c.stream, c.r);
        c.stream->start();
        if (!c.stream->packetRing()) GTEST_SKIP() << "no packet ring here";
    }
    // The made-up frames aim at the first stream's own address and port, so that they get as far
    // as its checks.
    const uint32_t local = cams[0].dev->control().localIp();
    const uint16_t port = cams[0].stream->localPort();
    // A payload packet of the first camera's frame 1, as its sender would send it.
    std::vector<uint8_t> gvsp(8 + 64, 0x5A);
    writeGvspHeader(gvsp.data(), 0, false, 1, 1, PacketFormat::Payload);
    using gevtest::LinkFrameBytes;
    // A believable frame from the first camera. Each variant below changes one field, so that
    // field alone can be the reason to refuse it.
    const LinkFrameBytes base{.src = kCamIp, .dst = local, .port = port};
    auto with = [&](auto change) {
        LinkFrameBytes f = base;
        change(f);
        return f.build(gvsp);
    };
    // The datagram's true UDP length is 8 + 72 = 80 and its IP length 100. The second entry claims
    // 88 for UDP and the third 164 for IP.
    const std::vector<std::vector<uint8_t>> hostile = {
        with([](LinkFrameBytes& f) { f.src = 0x7F000009; }),            // another sender
        with([](LinkFrameBytes& f) { f.udpDelta = 8; }),                // UDP length beyond the datagram
        with([](LinkFrameBytes& f) { f.totalDelta = 64; }),             // IP length beyond the frame
        with([](LinkFrameBytes& f) { f.flags = 0x2000; }),              // first of several fragments
        with([&](LinkFrameBytes& f) { f.port = uint16_t(port + 1); }),  // another port
        with([](LinkFrameBytes& f) { f.protocol = 6; }),                // not UDP
        with([](LinkFrameBytes& f) { f.etherType = 0x0806; }),          // not IPv4
    };
    std::atomic<bool> injecting{true};
    std::thread injector([&] {
        while (injecting) {
            // The whole set goes out about once a millisecond, mixed in with real frames of both
            // cameras for the full run.
            for (const auto& frame : hostile) inject.send(frame);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (Camera& c : cams) c.dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    // An EXPECT and not an ASSERT, because returning before injector.join() would destroy a
    // running thread object and end the process.
    for (Camera& c : cams) EXPECT_TRUE(waitFor([&] { return c.r.total() >= 60; }, 20s)) << c.r.total() << " frames";
    injecting = false;
    injector.join();
    for (Camera& c : cams) {
        SCOPED_TRACE("camera " + ipToString(c.ip));
        c.dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
        c.stream->stop();
        const auto st = c.stream->statistics();
        std::lock_guard lk(c.r.m);
        EXPECT_TRUE(c.r.corrupt.empty()) << c.r.corrupt.size() << " corrupt, first " << c.r.corrupt[0];
        EXPECT_GE(c.r.complete.size(), 50u);
        EXPECT_EQ(st.truncatedPackets, 0u);
        if (c.ip == kCamIp) {
            EXPECT_GT(st.foreignPackets, 0u);
            EXPECT_GT(st.malformedFrames, 0u);
        } else {
            // The other stream's frames and every injected one are for another port.
            EXPECT_EQ(st.foreignPackets, 0u);
            EXPECT_EQ(st.malformedFrames, 0u);
            EXPECT_EQ(st.malformed, 0u);
        }
    }
}

// A camera whose address this host holds too (here both ends of a veth pair in the test's
// namespace): its packets come over loopback, not across the pair, and so does the ring.
TEST_F(EmulatorTest, RingOfACameraAtAnAddressOfThisHostListensOnLoopback) {
    LinkInjector probe;
    if (!probe.ok()) GTEST_SKIP() << "no packet socket here (needs CAP_NET_RAW)";
    // Run in the test's own network namespace, so names and addresses cannot clash with the
    // machine's. Nothing is removed afterwards, as the pair disappears with the namespace.
    const char* commands[] = {"ip link add gvring0 type veth peer name gvring1", "ip addr add 10.78.0.1/24 dev gvring0",
                              "ip addr add 10.78.0.2/24 dev gvring1", "ip link set gvring0 up",
                              "ip link set gvring1 up"};
    for (const char* c : commands)
        if (std::system((std::string(c) + " >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "cannot run " << c;
    gevemu::Config cfg;
    cfg.ip = 0x0A4E0002;
    cfg.width = 1024;
    cfg.height = 16;
    cfg.lineTimeUs = 150;
    emu_ = std::make_unique<gevemu::Emulator>(cfg);
    emu_->start();
    DiscoveryOptions d;
    d.adapters = {"gvring0"};
    d.unicastTargets = {cfg.ip};
    d.timeoutMs = 300;
    std::vector<DeviceInfo> found;
    for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) found = discover(d);
    ASSERT_FALSE(found.empty());
    ASSERT_EQ(found[0].localIp, 0x0A4E0001u);
    auto dev = Device::open(found[0], Access::Control);
    StreamOptions so;
    so.bufferSize = 1024 * 16;
    so.resend = true;
    so.idleTimeoutMs = 200;
    Stream stream(*dev, so);
    Received r;
    r.expectedSize = so.bufferSize;
    attach(stream, r);
    stream.start();
    // Has to be the ring, because the socket would receive these frames whatever interface was
    // chosen. A ring listening on gvring0 would miss them, and the wait below would fail.
    ASSERT_TRUE(stream.packetRing());
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    EXPECT_TRUE(waitFor([&] { return r.total() >= 30; }, 20s)) << r.total() << " frames";
    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    stream.stop();
    std::lock_guard lk(r.m);
    EXPECT_TRUE(r.corrupt.empty()) << r.corrupt.size() << " corrupt";
    EXPECT_GE(r.complete.size(), 25u);
}

TEST_F(EmulatorTest, StreamRefusesOptionsOutOfRange) {
    startCamera();
    auto dev = Device::open(info_, Access::Control);
    struct Case {
        const char* name;
        std::function<void(StreamOptions&)> set;
    };
    const Case cases[] = {
        {"no buffer size", [](StreamOptions& o) { o.bufferSize = 0; }},
        {"no buffers", [](StreamOptions& o) { o.bufferCount = 0; }},
        {"empty batch", [](StreamOptions& o) { o.batch = 0; }},
        {"packet size below 576", [](StreamOptions& o) { o.packetSize = 500; }},
        {"no idle time-out", [](StreamOptions& o) { o.idleTimeoutMs = 0; }},
        {"no ring block time-out", [](StreamOptions& o) { o.ringBlockTimeoutMs = 0; }},
        {"ring block time-out past a second", [](StreamOptions& o) { o.ringBlockTimeoutMs = 1001; }},
    };
    for (const auto& c : cases) {
        StreamOptions so;
        // The one option without which a stream is refused, as the first case shows. Each case
        // then spoils a single value, so no other can cause the refusal.
        so.bufferSize = 4096;
        c.set(so);
        try {
            // The refusal must come from the constructor; start is not called here.
            Stream stream(*dev, so);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument) << c.name;
        }
    }
}

// A process that may not open a packet socket receives on the stream's socket, as before.
TEST_F(EmulatorTest, WithoutCapNetRawTheStreamUsesItsSocket) {
    gevemu::Config cfg;
    cfg.width = 1024;
    cfg.height = 16;
    cfg.lineTimeUs = 150;
    startCamera(cfg);
    auto dev = Device::open(info_, Access::Control);
    StreamOptions so;
    so.bufferSize = 1024 * 16;
    so.resend = true;
    so.idleTimeoutMs = 200;
    Stream stream(*dev, so);
    Received r;
    r.expectedSize = so.bufferSize;
    attach(stream, r);
    {
        // Lives for the call to start alone, where the ring would be opened. The capability is
        // back before the rest of the test runs.
        WithoutNetRaw dropped;
        ASSERT_TRUE(dropped.ok());
        stream.start();  // the ring is opened, or not, here
    }
    // Falling back must be silent: start did not throw, and the stream reports which path it took.
    EXPECT_FALSE(stream.packetRing());
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    EXPECT_TRUE(waitFor([&] { return r.total() >= 30; }, 20s)) << r.total() << " frames";
    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    stream.stop();
    std::lock_guard lk(r.m);
    EXPECT_TRUE(r.corrupt.empty()) << r.corrupt.size() << " corrupt";
    EXPECT_GE(r.complete.size(), 25u);
    EXPECT_GT(stream.statistics().inPlace, 0u);  // the kernel placed payload: the socket's path
}
