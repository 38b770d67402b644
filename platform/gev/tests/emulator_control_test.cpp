// The client against the emulated camera on the control channel: discovery, registers, memory,
// privilege, pending acknowledges, timeouts, adapters and the heartbeat.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "emulator.h"
#include "emulator_fixture.h"
#include "gev/gev.h"
#include "loss_recorder.h"
#include "netns.h"
#include "threads/ThreadState.h"

using namespace gev;
using namespace std::chrono_literals;
using gevtest::EmulatorTest;
using gevtest::kCamIp;
using gevtest::loopbackDiscovery;
using gevtest::waitFor;

namespace {

// Answers every GVCP datagram on ip:3956 with a reply made by `make`.
class FakeResponder {
public:
    FakeResponder(uint32_t ip, std::function<std::vector<uint8_t>(const GvcpCommand&)> make) : make_(std::move(make)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(ip);
        a.sin_port = htons(kGvcpPort);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind responder");
        thread_ = std::thread([this] { run(); });
    }
    ~FakeResponder() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

private:
    void run() {
        uint8_t buf[1500];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            auto c = parseCommand({buf, size_t(n > 0 ? n : 0)});
            if (!c) continue;
            const auto reply = make_(*c);
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::function<std::vector<uint8_t>(const GvcpCommand&)> make_;
};

}  // namespace

TEST_F(EmulatorTest, UnicastDiscoveryKeepsOnlyValidAcknowledges) {
    startCamera();
    DiscoveryData d;
    d.serial = "ROGUE";
    d.ip = 0x7F000003;
    // .3 answers with a short payload, .4 with another request's id, .5 with the wrong answer code.
    FakeResponder shortAck(0x7F000003, [&](const GvcpCommand& c) {
        auto p = encodeDiscoveryData(d);
        p.resize(100);
        return buildAck(0, cmd::DiscoveryAck, c.reqId, p);
    });
    FakeResponder wrongId(0x7F000004, [&](const GvcpCommand& c) {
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
    EXPECT_EQ(dev->readRegister(gevemu::freg::PayloadSize), 2048u * 64);

    // Refusals come back as device status errors.
    struct Case {
        uint32_t address, value;
        uint16_t status;
    };
    const Case refused[] = {{gevemu::freg::PayloadSize, 1, status::WriteProtect},
                            {gevemu::freg::Width, 7, status::InvalidParameter},
                            {0x7FFFC, 1, status::InvalidAddress}};
    for (const auto& c : refused) {
        try {
            dev->writeRegister(c.address, c.value);
            ADD_FAILURE() << "write to " << std::hex << c.address << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Status);
            EXPECT_EQ(e.status(), c.status) << std::hex << c.address;
        }
    }
    EXPECT_THROW(dev->readRegister(0x10002), Error);  // unaligned: refused before sending

    // Memory: a range over several 536-byte commands with unaligned ends.
    const std::string& xml = emu_->xml();
    std::vector<uint8_t> got(1203);
    dev->readMemory(gevemu::freg::XmlAddress + 3, got);
    EXPECT_EQ(std::string(got.begin(), got.end()), xml.substr(3, 1203));

    // Unaligned write keeps the neighbouring bytes (read-modify-write).
    const std::vector<uint8_t> before = {'w', 'x', 'y', 'z', 'q', 'r', 's', 't'};
    dev->writeMemory(reg::UserName, before);
    const std::vector<uint8_t> patch = {'A', 'B', 'C'};
    dev->writeMemory(reg::UserName + 3, patch);
    std::vector<uint8_t> after(8);
    dev->readMemory(reg::UserName, after);
    EXPECT_EQ(std::string(after.begin(), after.end()), "wxyABCst");

    // A long unaligned write is split into 536-byte commands and keeps the bytes around it.
    std::vector<uint8_t> fill(gevemu::freg::ScratchSize, 0x11);
    dev->writeMemory(gevemu::freg::Scratch, fill);
    std::vector<uint8_t> block(1101);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
    dev->writeMemory(gevemu::freg::Scratch + 5, block);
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
    EXPECT_TRUE(waitFor([&] { return !emu_->controlled(); }, 1s));
    auto next = Device::open(info_, Access::Exclusive);               // free again after close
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
        dev->writeRegister(f::IndirectWriteAddress, c.target);
        dev->writeRegister(f::IndirectWriteData, c.value);
        EXPECT_EQ(dev->readRegister(c.target), c.expected) << c.what;
        dev->writeRegister(f::IndirectReadAddress, c.target);
        EXPECT_EQ(dev->readRegister(f::IndirectReadData), c.expected) << c.what;
    }
    // The bootstrap version through the read pair, as a register tool reads it: by register
    // and by memory read (what a GenTL port read sends).
    dev->writeRegister(f::IndirectReadAddress, 0);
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
    EXPECT_EQ(dev->readRegister(f::PayloadSize), 1024u * 64);  // the refused write changed nothing
}

TEST_F(EmulatorTest, PendingAckExtendsTheWait) {
    gevemu::Config cfg;
    cfg.slowReadMs = 400;
    startCamera(cfg);
    Settings s;
    s.ackTimeoutMs = 100;
    s.retries = 0;
    auto dev = Device::open(info_, Access::Control, s);
    EXPECT_NO_THROW(dev->readRegister(gevemu::freg::SlowRegister));
    EXPECT_EQ(dev->readRegister(gevemu::freg::Width), 4096u);
}

// A camera that answers every command with PENDING_ACK, each asking for 65 s
// more: every transaction, and taking the privilege, still ends within the
// transaction time the caller set (before: 80 s for one open).
TEST_F(EmulatorTest, EndlessPendingAcksEndWithinTheTransactionTime) {
    FakeResponder pending(0x7F000006, [](const GvcpCommand& c) {
        uint8_t more[4] = {0, 0, 0xFF, 0xFF};
        return buildAck(0, cmd::PendingAck, c.reqId, more);
    });
    DeviceInfo info;
    info.ip = 0x7F000006;
    info.localIp = 0x7F000001;
    Settings s;
    s.transactionTimeoutMs = 600;
    for (Access access : {Access::Control, Access::Monitor}) {
        const auto t0 = std::chrono::steady_clock::now();
        try {
            auto dev = Device::open(info, access, s);
            dev->readRegister(gevemu::freg::Width);
            ADD_FAILURE() << "a camera that never answers gave a value";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Timeout) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "returned long after the transaction time";
    }
}

TEST_F(EmulatorTest, TimeoutsAndRetriesAreSettings) {
    startCamera();
    Settings s;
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
    dev->setSettings(s);
    EXPECT_NO_THROW(dev->readRegister(reg::Ccp));
    s.retries = -1;
    EXPECT_THROW(dev->setSettings(s), Error);
}

TEST_F(EmulatorTest, AdapterListHonoursTheAllowList) {
    const auto lo = listAdapters({"lo"});
    ASSERT_EQ(lo.size(), 1u);
    EXPECT_EQ(lo[0].name, "lo");
    EXPECT_TRUE(lo[0].up);
    EXPECT_TRUE(lo[0].loopback);
    EXPECT_EQ(lo[0].ip, 0x7F000001u);
    EXPECT_EQ(lo[0].mask, 0xFF000000u);
    EXPECT_GT(lo[0].mtu, 0u);
    EXPECT_TRUE(lo[0].pciLocation.empty());
    EXPECT_TRUE(listAdapters({"no-such-adapter"}).empty());
}

TEST_F(EmulatorTest, HeartbeatExpiryAndKeepAlive) {
    startCamera();
    // A bare control channel takes the privilege and then stays silent.
    {
        ControlChannel silent(info_.localIp, info_.ip, info_.port, Settings{});
        silent.writeRegister(reg::HeartbeatTimeout, 300);
        silent.writeRegister(reg::Ccp, reg::CcpControl);
        EXPECT_TRUE(emu_->controlled());
        EXPECT_TRUE(waitFor([&] { return !emu_->controlled(); }, 2s)) << "camera kept a silent controller";
    }
    // A device's keep-alive holds the privilege well past the heartbeat timeout: beats over
    // three time-outs at the new pace, the camera still controlled after each.
    auto dev = Device::open(info_, Access::Control);
    dev->setHeartbeatTimeout(300);
    const uint64_t from = dev->keepAliveBeats();
    const uint64_t beats = 3 * 300 / uint64_t(dev->keepAlivePeriodMs()) + 1;
    bool heldThroughout = true;
    EXPECT_TRUE(waitFor(
        [&] {
            heldThroughout = heldThroughout && emu_->controlled();
            return dev->keepAliveBeats() >= from + beats;
        },
        20s))
        << dev->keepAliveBeats() - from << " of " << beats << " beats";
    EXPECT_TRUE(heldThroughout);
    EXPECT_TRUE(emu_->controlled());
    EXPECT_FALSE(dev->lost());
}

TEST_F(EmulatorTest, LossOfTheCameraRaisesTheEventWithinThreeHeartbeats) {
    startCamera();
    Settings s;
    s.ackTimeoutMs = 50;
    s.retries = 2;
    auto dev = Device::open(info_, Access::Control, s);
    dev->setHeartbeatTimeout(400);
    // The loss is told on the keep-alive's thread, which is seen to end then.
    struct ThreadOfTheLoss : gevtest::LossRecorder {
        brindle::testthreads::ThreadId thread;
        void onCameraLost(const LossEvent& e) override {
            thread.take();
            LossRecorder::onCameraLost(e);
        }
    };
    auto losses = std::make_shared<ThreadOfTheLoss>();
    dev->setLossListener(losses);
    auto& m = losses->m;
    auto& events = losses->events;
    const auto& keepAlive = losses->thread;
    const auto killed = std::chrono::steady_clock::now();
    emu_->kill();
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lk(m);
            return !events.empty();
        },
        3 * 400ms));
    EXPECT_LE(std::chrono::steady_clock::now() - killed, 3 * 400ms);
    // The keep-alive that raised it ends there: no second event can follow.
    EXPECT_TRUE(brindle::testthreads::waitUntilEnded(keepAlive)) << "the keep-alive goes on after the loss";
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

// However the camera's heartbeat time-out is written, the keep-alive beats at the new pace
// before the camera applies it: a camera taken from a long time-out to its shortest keeps
// its controller, and back again.
TEST_F(EmulatorTest, EveryWriteOfTheHeartbeatTimeoutRetunesTheKeepAliveFirst) {
    struct Case {
        const char* name;
        std::function<void(Device&, uint32_t)> write;
    };
    const Case cases[] = {
        {"set through the device", [](Device& d, uint32_t ms) { d.setHeartbeatTimeout(ms); }},
        {"register write", [](Device& d, uint32_t ms) { d.writeRegister(reg::HeartbeatTimeout, ms); }},
        {"memory write of the register",
         [](Device& d, uint32_t ms) {
             const uint32_t wire = htonl(ms);
             d.writeMemory(reg::HeartbeatTimeout, {reinterpret_cast<const uint8_t*>(&wire), 4});
         }},
        {"memory write of its low half",
         [](Device& d, uint32_t ms) {
             const uint8_t low[2] = {uint8_t(ms >> 8), uint8_t(ms)};
             d.writeMemory(reg::HeartbeatTimeout + 2, low);
         }},
    };
    constexpr uint32_t kLong = 15000, kShortest = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu_.reset();
        gevemu::Config cfg;
        cfg.heartbeatMs = kLong;
        cfg.heartbeatMinMs = kShortest;
        startCamera(cfg);
        auto dev = Device::open(info_, Access::Control);
        EXPECT_EQ(dev->keepAlivePeriodMs(), Settings{}.maxKeepAliveMs);
        c.write(*dev, kShortest);
        EXPECT_EQ(emu_->registerValue(reg::HeartbeatTimeout), kShortest);
        EXPECT_EQ(dev->keepAlivePeriodMs(), int(kShortest) / Settings{}.keepAliveDivisor);
        EXPECT_FALSE(waitFor([&] { return dev->lost() || !emu_->controlled(); }, 2s))
            << "the camera dropped its controller";
        // Below the camera's minimum: refused, and the pace stays.
        EXPECT_THROW(c.write(*dev, kShortest - 100), Error);
        EXPECT_EQ(dev->keepAlivePeriodMs(), int(kShortest) / Settings{}.keepAliveDivisor);
        c.write(*dev, kLong);
        EXPECT_EQ(dev->keepAlivePeriodMs(), Settings{}.maxKeepAliveMs);
        EXPECT_TRUE(emu_->controlled());
        EXPECT_FALSE(dev->lost());
    }
}

// A camera that stops answering is found lost within the keep-alive's longest period and
// one command's retries, however long its own time-out; a command of another caller that
// times out has the keep-alive look at once, whatever its period.
TEST_F(EmulatorTest, ALostCameraIsFoundSoonWhateverItsHeartbeatTimeout) {
    struct Case {
        const char* name;
        uint32_t heartbeatMs;
        int maxKeepAliveMs;
        bool commandAfterKill;
    };
    const Case cases[] = {
        {"3 s camera", 3000, Settings{}.maxKeepAliveMs, false},
        {"15 s camera", 15000, Settings{}.maxKeepAliveMs, false},
        {"60 s camera", 60000, Settings{}.maxKeepAliveMs, false},
        {"a command times out", 60000, 60000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu_.reset();
        gevemu::Config cfg;
        cfg.heartbeatMs = c.heartbeatMs;
        startCamera(cfg);
        Settings s;
        s.maxKeepAliveMs = c.maxKeepAliveMs;
        auto dev = Device::open(info_, Access::Control, s);
        auto losses = std::make_shared<gevtest::LossRecorder>();
        dev->setLossListener(losses);
        const auto killed = std::chrono::steady_clock::now();
        emu_->kill();
        if (c.commandAfterKill) {
            EXPECT_THROW(dev->readRegister(reg::Ccp), Error);
        }
        // The longest period, then every attempt of the look, then a scheduling margin.
        const auto bound = std::chrono::milliseconds(std::min(c.maxKeepAliveMs, Settings{}.maxKeepAliveMs) +
                                                     (s.retries + 1) * s.ackTimeoutMs * (c.commandAfterKill ? 2 : 1)) +
                           1s;
        ASSERT_TRUE(waitFor([&] { return losses->count() > 0; }, bound + 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - killed, bound);
    }
}
