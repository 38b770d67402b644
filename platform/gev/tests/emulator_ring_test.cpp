// The packet ring: each stream takes only its own camera's frames off the interface, and a process
// that may not open a packet socket receives on the stream's socket.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "emulator_fixture.h"
#include "gev/gev.h"
#include "link_frames.h"
#include "netns.h"

using namespace gev;
using namespace std::chrono_literals;
using gevtest::attach;
using gevtest::EmulatorTest;
using gevtest::kCamIp;
using gevtest::loopbackDiscovery;
using gevtest::Received;
using gevtest::waitFor;

namespace {

// Sends Ethernet frames into loopback as if they had arrived on it.
class LinkInjector {
public:
    LinkInjector() {
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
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
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_NET_RAW);
        ok_ = ok_ && ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutNetRaw() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

// Whole frames of `bytes`, losses asked for again (a busy machine drops loopback packets too).
StreamOptions resendingStream(uint32_t bytes) {
    StreamOptions so;
    so.bufferSize = bytes;
    so.resend = true;
    so.idleTimeoutMs = 200;
    return so;
}

// A camera of small frames at a pace a busy machine holds, and a ring stream for them.
gevemu::Config smallFrames() {
    gevemu::Config cfg;
    cfg.width = 1024;
    cfg.height = 32;
    cfg.lineTimeUs = 150;
    return cfg;
}

StreamOptions ringStream(const gevemu::Config& cfg) {
    StreamOptions so = resendingStream(cfg.width * cfg.height);
    so.packetSize = 1500;
    so.bufferCount = 16;
    return so;
}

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
    const uint32_t local = cams[0].dev->control().localIp();
    const uint16_t port = cams[0].stream->localPort();
    // A payload packet of the first camera's frame 1, as its sender would send it.
    std::vector<uint8_t> gvsp(8 + 64, 0x5A);
    writeGvspHeader(gvsp.data(), 0, false, 1, 1, PacketFormat::Payload);
    using gevtest::LinkFrameBytes;
    const LinkFrameBytes base{.src = kCamIp, .dst = local, .port = port};
    auto with = [&](auto change) {
        LinkFrameBytes f = base;
        change(f);
        return f.build(gvsp);
    };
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
            for (const auto& frame : hostile) inject.send(frame);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (Camera& c : cams) c.dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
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
    const StreamOptions so = resendingStream(1024 * 16);
    Stream stream(*dev, so);
    Received r;
    r.expectedSize = so.bufferSize;
    attach(stream, r);
    stream.start();
    ASSERT_TRUE(stream.packetRing());
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    EXPECT_TRUE(waitFor([&] { return r.total() >= 30; }, 20s)) << r.total() << " frames";
    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    stream.stop();
    std::lock_guard lk(r.m);
    EXPECT_TRUE(r.corrupt.empty()) << r.corrupt.size() << " corrupt";
    EXPECT_GE(r.complete.size(), 25u);
}

namespace {

// The inodes of the packet sockets of this network namespace.
std::set<std::string> packetSockets() {
    std::set<std::string> inodes;
    std::ifstream in("/proc/self/net/packet");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field) last = field;
        if (!last.empty()) inodes.insert(last);
    }
    return inodes;
}

// A UDP socket on `from` (any port), connected to to:port; -1 when it cannot be had.
int connectedUdp(uint32_t from, uint32_t to, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(from);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    a.sin_addr.s_addr = htonl(to);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int pendingError(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    return error;
}

// Remote "address:port" (hex, as the kernel lists them) of the UDP sockets on a local port.
std::vector<std::string> udpPeersOfPort(uint16_t port) {
    std::ifstream in("/proc/self/net/udp");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> peers;
    char localPort[8];
    std::snprintf(localPort, sizeof localPort, ":%04X", unsigned(port));
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote;
        f >> slot >> local >> remote;
        if (local.size() > 5 && local.substr(local.size() - 5) == localPort) peers.push_back(remote);
    }
    return peers;
}

}  // namespace

// A stream stopped and another started at once (as when the consumer's buffers deepen the
// stream at the acquisition's start) share one ring: the second makes none and closes
// none, and takes whole frames of its own from where the first left off, with the
// camera streaming until the first stopped.
TEST_F(EmulatorTest, StoppedStreamsRingServesTheNextStream) {
    LinkInjector probe;
    if (!probe.ok()) GTEST_SKIP() << "no packet socket here (needs CAP_NET_RAW)";
    const gevemu::Config cfg = smallFrames();
    startCamera(cfg);
    auto dev = Device::open(info_, Access::Control);
    std::set<std::string> kept;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("stream " + std::to_string(round + 1));
        const StreamOptions so = ringStream(cfg);
        Stream stream(*dev, so);
        Received r;
        r.expectedSize = so.bufferSize;
        attach(stream, r);
        stream.start();
        if (!stream.packetRing()) GTEST_SKIP() << "no packet ring here";
        const std::set<std::string> running = packetSockets();
        if (round > 0) {
            EXPECT_EQ(running, kept) << "the stopped stream's ring is taken, no other made";
        }
        dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
        EXPECT_TRUE(waitFor([&] { return r.total() >= 30; }, 20s)) << r.total() << " frames";
        stream.stop();  // while the camera still sends
        dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
        kept = packetSockets();
        EXPECT_EQ(kept, running) << "the ring outlives its stream";
        const auto st = stream.statistics();
        std::lock_guard lk(r.m);
        EXPECT_TRUE(r.corrupt.empty()) << r.corrupt.size() << " corrupt, first " << r.corrupt[0];
        EXPECT_GE(r.complete.size(), 25u);
        EXPECT_EQ(st.foreignPackets, 0u);
        EXPECT_EQ(st.malformed, 0u);
    }
}

// Beside its ring a stream holds its port twice: one socket connected to the camera's
// stream port, which the kernel finds before routing each packet, and one for every other
// sender, so that nobody is told the port is closed; no third socket may take the port.
TEST_F(EmulatorTest, RingStreamsPortMeetsTheCameraFirstAndAnswersNobody) {
    LinkInjector probe;
    if (!probe.ok()) GTEST_SKIP() << "no packet socket here (needs CAP_NET_RAW)";
    const gevemu::Config cfg = smallFrames();
    startCamera(cfg);
    auto dev = Device::open(info_, Access::Control);
    const StreamOptions so = ringStream(cfg);
    Stream stream(*dev, so);
    Received r;
    r.expectedSize = so.bufferSize;
    attach(stream, r);
    stream.start();
    if (!stream.packetRing()) GTEST_SKIP() << "no packet ring here";
    const uint32_t local = dev->control().localIp();
    const uint16_t port = stream.localPort();
    dev->writeRegister(gevemu::freg::AcquisitionStart, 1);
    ASSERT_TRUE(waitFor([&] { return r.total() >= 10; }, 20s)) << r.total() << " frames";

    // The camera's packets: one socket on the port is connected to the address they come from.
    char cameraHex[16];
    std::snprintf(cameraHex, sizeof cameraHex, "%08X:", unsigned(htonl(kCamIp)));
    std::vector<std::string> peers;
    EXPECT_TRUE(waitFor(
        [&] {
            peers = udpPeersOfPort(port);
            return std::count_if(peers.begin(), peers.end(),
                                 [&](const std::string& p) { return p.rfind(cameraHex, 0) == 0; }) == 1;
        },
        10s))
        << "no socket on port " << port << " connected to the camera (" << peers.size() << " sockets)";
    EXPECT_EQ(peers.size(), 2u);

    // Others sending to the port: from another port of the camera's address, and from this host's.
    struct Sender {
        const char* what;
        uint32_t ip;
    };
    const Sender senders[] = {{"the camera's address, another port", kCamIp}, {"this host's address", local}};
    // A datagram to a port nobody holds is answered at once; once its answer is back, one
    // sent before it to the stream's port would have been answered too.
    const int closedPort = [&] {
        const int fd = connectedUdp(local, local, 9);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return int(ntohs(a.sin_port));
    }();
    for (const Sender& s : senders) {
        SCOPED_TRACE(s.what);
        const int toStream = connectedUdp(s.ip, local, port);
        const int toClosed = connectedUdp(s.ip, local, uint16_t(closedPort));
        ASSERT_GE(toStream, 0);
        ASSERT_GE(toClosed, 0);
        const uint8_t junk[16] = {};
        EXPECT_EQ(::send(toStream, junk, sizeof junk, 0), ssize_t(sizeof junk));
        EXPECT_TRUE(waitFor(
            [&] {
                [[maybe_unused]] auto n = ::send(toClosed, junk, sizeof junk, 0);
                return pendingError(toClosed) == ECONNREFUSED;
            },
            10s))
            << "a closed port was never answered here";
        EXPECT_EQ(pendingError(toStream), 0) << "the stream's port was answered as closed";
        ::close(toStream);
        ::close(toClosed);
    }

    // A third socket, even one that allows sharing, gets no part of the port.
    const int third = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(third, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(local);
    me.sin_port = htons(port);
    EXPECT_NE(::bind(third, reinterpret_cast<sockaddr*>(&me), sizeof me), 0) << "a third socket shares the port";
    ::close(third);

    dev->writeRegister(gevemu::freg::AcquisitionStop, 1);
    stream.stop();
    std::lock_guard lk(r.m);
    EXPECT_TRUE(r.corrupt.empty()) << r.corrupt.size() << " corrupt, first " << r.corrupt[0];
    EXPECT_GE(r.complete.size(), 5u);
}

// The port a ring stream shares with its second socket is its own: one another socket holds,
// even one open to sharing, is refused.
TEST_F(EmulatorTest, RingStreamTakesNoPortAnotherSocketHolds) {
    LinkInjector probe;
    if (!probe.ok()) GTEST_SKIP() << "no packet socket here (needs CAP_NET_RAW)";
    startCamera(smallFrames());
    auto dev = Device::open(info_, Access::Control);
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(dev->control().localIp());
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &len);
    StreamOptions so = ringStream(smallFrames());
    so.localPort = ntohs(a.sin_port);
    Stream stream(*dev, so);
    EXPECT_THROW(stream.start(), Error) << "the stream shares port " << so.localPort;
    ::close(other);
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
        so.bufferSize = 4096;
        c.set(so);
        try {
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
        WithoutNetRaw dropped;
        ASSERT_TRUE(dropped.ok());
        stream.start();  // the ring is opened, or not, here
    }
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
