// The client against a camera nobody here wrote: Aravis's fake GigE Vision
// camera, run as a separate process in this test's network namespace. Its
// XML is parsed by platform/genapi, whose port is this client.
#include <gtest/gtest.h>
#include <signal.h>

#include <genapi/GenApi.h>

#include <mutex>
#include <thread>

#include "gev/gev.h"
#include "loss_recorder.h"
#include "netns.h"

using namespace gev;
using namespace std::chrono_literals;
using gevtest::waitFor;

namespace {

constexpr uint32_t kCamIp = 0x7F000002;

// GenApi port over the control channel's memory access.
class GevPort : public GenApi::IPort {
public:
    explicit GevPort(Device& d) : dev_(d) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        dev_.readMemory(uint64_t(address), {static_cast<uint8_t*>(buffer), size_t(length)});
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        dev_.writeMemory(uint64_t(address), {static_cast<const uint8_t*>(buffer), size_t(length)});
    }

private:
    // Borrowed, so the device must outlive the port.
    Device& dev_;
};

class FakeCamera : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running. The address has to exist
    // before the camera process is told to use it.
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCamIp));
    }
    // Starts the camera and waits (bounded) until it answers discovery.
    void startCamera(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {"arv-fake-gv-camera-0.8", "-i", "127.0.0.2", "-s", "GVTEST"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        camera_ = std::make_unique<gevtest::Child>(argv);
        ASSERT_GT(camera_->pid(), 0) << "cannot start arv-fake-gv-camera-0.8";
        // Discovery is narrowed to one adapter and one target, and each try lasts 200 ms, so the 5
        // s wait below allows many tries while the process is still starting.
        DiscoveryOptions o;
        o.adapters = {"lo"};
        o.unicastTargets = {kCamIp};
        o.timeoutMs = 200;
        ASSERT_TRUE(waitFor(
            [&] {
                auto found = discover(o);
                if (found.empty()) return false;
                info_ = found[0];
                return true;
            },
            5s))
            << "fake camera did not answer discovery";
    }
    void openWithNodeMap() {
        dev_ = Device::open(info_, Access::Control);
        const XmlDocument xml = dev_->fetchXml();
        GenApi::CNodeMapFactory factory(xml.text);
        map_.reset(factory.CreateNodeMap());
        port_ = std::make_unique<GevPort>(*dev_);
        // "Device" is the name of the port node in the camera's XML. Once connected, register
        // access by the nodes goes through GevPort to the open device.
        ASSERT_TRUE(map_->Connect(port_.get(), "Device"));
    }
    void TearDown() override {
        // Released against the direction of use: the map calls the port, the port calls the
        // device, and the device talks to the camera, which therefore goes last.
        map_.reset();
        port_.reset();
        dev_.reset();
        camera_.reset();  // stopped by its pid
    }

    std::unique_ptr<gevtest::Child> camera_;
    DeviceInfo info_;
    std::unique_ptr<Device> dev_;
    std::unique_ptr<GevPort> port_;
    std::unique_ptr<GenApi::INodeMap> map_;
};

// Frames of the fake camera are a diagonal ramp in Mono8: each byte is one
// more than its left neighbour, modulo the ramp's period. A packet placed at
// the wrong offset, or stale bytes from an earlier frame, break the ramp.
std::string rampFault(const uint8_t* p, uint32_t width, uint32_t height) {
    // Checks neighbours within a row. 254 may be followed by 255 or by 0, since the ramp may
    // restart after either value, while 100 followed by 102 is reported with its position.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 1; x < width; ++x) {
            const uint8_t a = p[size_t(y) * width + x - 1], b = p[size_t(y) * width + x];
            if (b != uint8_t(a + 1) && !(b == 0 && a == 254) && !(b == 0 && a == 255))
                return "x " + std::to_string(x) + " y " + std::to_string(y) + ": " + std::to_string(a) + " then " +
                       std::to_string(b);
        }
    // Compares the first column of neighbouring rows. Data displaced by a whole number of rows
    // keeps every row's own ramp intact and shows up only here.
    for (uint32_t y = 1; y < height; ++y) {
        const uint8_t a = p[size_t(y - 1) * width], b = p[size_t(y) * width];
        if (b != uint8_t(a + 1) && !(b == 0 && a >= 254))
            return "row " + std::to_string(y) + " starts with " + std::to_string(b) + " after " + std::to_string(a);
    }
    // An empty string means that the ramp held everywhere.
    return {};
}

struct Collected : gev::FrameReceiver {
    // Guards the lists, which onFrame fills while the test polls. It is not recursive, so total()
    // must not be called with it held.
    std::mutex m;
    std::vector<FrameInfo> complete, incomplete;
    std::vector<std::string> faults;
    uint32_t width = 0, height = 0;  // of the ramp every whole frame must show
    size_t total() {
        std::lock_guard lk(m);
        return complete.size() + incomplete.size();
    }
    void onFrame(Frame&& f) override;
};

}  // namespace

TEST_F(FakeCamera, DiscoveryPrivilegeAndHeartbeatRegister) {
    startCamera();
    EXPECT_EQ(info_.ip, kCamIp);
    EXPECT_EQ(info_.data.serial, "GVTEST");
    EXPECT_EQ(info_.adapterName, "lo");
    auto dev = Device::open(info_, Access::Control);
    std::vector<uint8_t> raw(4);
    dev->readMemory(reg::HeartbeatTimeout, raw);
    // 0x00000BB8 is 3000, most significant byte first: readMemory hands over the bytes in wire
    // order, while readRegister below returns the number in host order.
    EXPECT_EQ(raw, (std::vector<uint8_t>{0x00, 0x00, 0x0B, 0xB8}));
    EXPECT_EQ(dev->readRegister(reg::HeartbeatTimeout), 3000u);
    EXPECT_EQ(dev->heartbeatTimeoutMs(), 3000u);
    EXPECT_NE(dev->readRegister(reg::Ccp) & reg::CcpControl, 0u);

    // Short time-outs keep the second open quick. The refusal must arrive as the camera's own
    // status and not as a time-out, which the error kind below tells apart.
    Settings quick;
    quick.ackTimeoutMs = 100;
    quick.retries = 1;
    try {
        Device::open(info_, Access::Control, quick);
        ADD_FAILURE() << "a second opener got control";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Status) << e.what();
        EXPECT_EQ(e.status(), status::AccessDenied) << e.what();
    }
}

TEST_F(FakeCamera, XmlParsedByGenApiAndWidthWrittenBack) {
    startCamera();
    openWithNodeMap();
    GenApi::CIntegerPtr width = map_->GetNode("Width");
    GenApi::CIntegerPtr payload = map_->GetNode("PayloadSize");
    ASSERT_TRUE(width.IsValid());
    width->SetValue(320);
    EXPECT_EQ(width->GetValue(), 320);
    // Read past the node map, straight from the device, so a value merely cached in the Width node
    // would not pass.
    EXPECT_EQ(dev_->readRegister(0x100), 320u) << "WidthRegister of the fake camera's description";
    width->SetValue(256);
    EXPECT_EQ(width->GetValue(), 256);
    // Whatever the height, a payload of whole rows must be a multiple of the new width.
    EXPECT_EQ(payload->GetValue() % 256, 0);
}

namespace {

void Collected::onFrame(Frame&& f) {
    std::lock_guard lk(m);
    const auto& fi = f.info();
    // Bytes of an incomplete frame are not held to the ramp, so it is recorded by its info alone.
    if (fi.status != FrameStatus::Complete) {
        incomplete.push_back(fi);
        return;
    }
    std::string fault;
    // The size is checked first, because rampFault reads width * height bytes and would run past a
    // shorter frame.
    if (fi.size != size_t(width) * height)
        fault = "size " + std::to_string(fi.size);
    else
        fault = rampFault(f.data(), width, height);
    if (!fault.empty()) faults.push_back("block " + std::to_string(fi.blockId) + ": " + fault);
    // A faulty frame is still listed as complete: the counts show what the client claimed, and
    // faults shows where that claim was wrong.
    complete.push_back(fi);
}

void collect(Stream& s, Collected& c, uint32_t width, uint32_t height) {
    // The dimensions are set before the receiver is attached, so onFrame does not judge a frame by
    // the initial zeros. Call this before start.
    c.width = width;
    c.height = height;
    s.setReceiver(c);
}

}  // namespace

TEST_F(FakeCamera, FiftyFramesWithIncreasingBlockIds) {
    startCamera();
    openWithNodeMap();
    GenApi::CIntegerPtr(map_->GetNode("Width"))->SetValue(256);
    GenApi::CIntegerPtr(map_->GetNode("Height"))->SetValue(128);
    GenApi::CFloatPtr(map_->GetNode("AcquisitionFrameRate"))->SetValue(100.0);
    const int64_t payload = GenApi::CIntegerPtr(map_->GetNode("PayloadSize"))->GetValue();
    // One byte per pixel gives 32768 bytes, which is also the size onFrame expects of a whole
    // frame.
    ASSERT_EQ(payload, 256 * 128);

    StreamOptions so;
    so.bufferSize = size_t(payload);
    so.packetSize = 1500;
    Stream stream(*dev_, so);
    Collected c;
    collect(stream, c, 256, 128);
    // The stream listens before the camera is told to send, so the first frame's packets find a
    // receiver.
    stream.start();
    GenApi::CCommandPtr(map_->GetNode("AcquisitionStart"))->Execute();
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lk(c.m);
            return c.complete.size() >= 50;
        },
        10s));
    GenApi::CCommandPtr(map_->GetNode("AcquisitionStop"))->Execute();
    // Stopped before the lock below is taken, so that an onFrame still under way can finish.
    stream.stop();

    std::lock_guard lk(c.m);
    ASSERT_GE(c.complete.size(), 50u);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(c.faults.empty()) << c.faults.size() << " corrupt frames, first: " << c.faults.front();
    // Stricter than rising ids: an incomplete frame among the first 50 leaves a gap in this list
    // and fails the test.
    for (size_t i = 1; i < 50; ++i) EXPECT_EQ(c.complete[i].blockId, c.complete[i - 1].blockId + 1);
    EXPECT_EQ(c.complete[0].width, 256u);
    EXPECT_EQ(c.complete[0].height, 128u);
    EXPECT_EQ(c.complete[0].pixelFormat, 0x01080001u);
}

TEST_F(FakeCamera, LostPacketsGiveIncompleteFramesNeverCorruptComplete) {
    startCamera({"-r", "50"});
    openWithNodeMap();
    GenApi::CIntegerPtr(map_->GetNode("Width"))->SetValue(256);
    GenApi::CIntegerPtr(map_->GetNode("Height"))->SetValue(128);
    GenApi::CFloatPtr(map_->GetNode("AcquisitionFrameRate"))->SetValue(100.0);
    StreamOptions so;
    so.bufferSize = 256 * 128;
    so.packetSize = 1500;
    so.bufferCount = 4;  // buffers are reused, so stale bytes would show
    so.idleTimeoutMs = 50;
    Stream stream(*dev_, so);
    Collected c;
    collect(stream, c, 256, 128);
    stream.start();
    GenApi::CCommandPtr(map_->GetNode("AcquisitionStart"))->Execute();
    // Counts whole and broken frames together, since with losses on purpose there is no telling
    // how many arrive whole.
    EXPECT_TRUE(waitFor([&] { return c.total() >= 60; }, 10s));
    GenApi::CCommandPtr(map_->GetNode("AcquisitionStop"))->Execute();
    stream.stop();

    std::lock_guard lk(c.m);
    EXPECT_GT(c.incomplete.size(), 0u);
    EXPECT_GT(c.complete.size(), 0u);
    EXPECT_TRUE(c.faults.empty()) << c.faults.size() << " corrupt frames, first: " << c.faults.front();
    // A frame may be called incomplete only with a count of the packets it lacks.
    for (const auto& fi : c.incomplete) EXPECT_GT(fi.packetsMissing, 0u);
    EXPECT_GT(stream.statistics().packetsMissing, 0u);
}

TEST_F(FakeCamera, KilledCameraRaisesTheLossEventWithinThreeHeartbeats) {
    startCamera();
    auto dev = Device::open(info_, Access::Control);
    // The bound follows the device's own time-out: with 3000 ms, three periods are 9 s.
    const auto period = std::chrono::milliseconds(dev->heartbeatTimeoutMs());
    auto losses = std::make_shared<gevtest::LossRecorder>();
    dev->setLossListener(losses);
    auto& m = losses->m;
    auto& events = losses->events;
    // Killed just after a beat the camera answered: the next look is a whole period away.
    const uint64_t beats = dev->keepAliveBeats();
    ASSERT_TRUE(waitFor([&] { return dev->keepAliveBeats() > beats; }, 3 * period)) << "no keep-alive answered";
    ASSERT_FALSE(dev->lost());
    // SIGKILL gives the camera no chance to release control or say goodbye, so the client can
    // notice only the silence. This sends the signal alone; the process is reaped when TearDown
    // drops camera_.
    camera_->kill(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lk(m);
            return !events.empty();
        },
        3 * period));
    // waitFor tests its condition once more after the deadline, so the elapsed time is checked
    // separately.
    EXPECT_LE(std::chrono::steady_clock::now() - killed, 3 * period);
    std::lock_guard lk(m);
    EXPECT_EQ(events[0].ip, kCamIp);
}
