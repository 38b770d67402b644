// The device heartbeat against the test producer's unplug switch.
#include <condition_variable>

#include "acq_support.h"

namespace {

using namespace vyx_test;

// Every beat a callback received, in order.
class Beats {
public:
    std::function<void(VYX::vyxDeviceStatus*)> callback() {
        return [this](VYX::vyxDeviceStatus* status) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_beats.push_back(*status);
            m_changed.notify_all();
        };
    }
    // Waits (bounded) until `n` beats arrived; false when they did not.
    bool waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_beats.size() >= n; });
    }
    std::vector<VYX::vyxDeviceStatus> all() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_beats;
    }
    std::size_t size() { return all().size(); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<VYX::vyxDeviceStatus> m_beats;
};

class Heartbeat : public CameraFixture {
protected:
    void TearDown() override {
        VYX::vyxStopHeartbeat();
        CameraFixture::TearDown();
    }
};

TEST_F(Heartbeat, UnpluggedCameraIsReportedWithinOneBeat) {
    openCamera("");
    Beats beats;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device, 20, beats.callback()), 0);
    ASSERT_TRUE(beats.waitFor(2));
    for (const auto& beat : beats.all()) {
        EXPECT_EQ(beat.deviceHandle, m_device);
        EXPECT_TRUE(beat.alive);
    }

    ASSERT_EQ(mock().unplug(0, -1010), 0);
    // A beat already reading when the switch flipped may still say alive; the
    // next one must not.
    const std::size_t unplugged = beats.size();
    ASSERT_TRUE(beats.waitFor(unplugged + 2));
    auto seen = beats.all();
    EXPECT_FALSE(seen[unplugged + 1].alive);

    ASSERT_EQ(mock().unplug(0, 0), 0);
    const std::size_t plugged = beats.size();
    ASSERT_TRUE(beats.waitFor(plugged + 2));
    EXPECT_TRUE(beats.all()[plugged + 1].alive);

    // A second task for the same device is refused while the first runs.
    Beats other;
    EXPECT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device, 20, other.callback()), -115);

    EXPECT_EQ(VYX::vyxStopHeartbeat(), 0);
    // After a stop the device can be watched again at once.
    Beats again;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device, 20, again.callback()), 0);
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_TRUE(again.all()[0].alive);
}

TEST_F(Heartbeat, StopEndsEveryTask) {
    openCamera("devices=2");
    Beats first;
    Beats unknown;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device, 10, first.callback()), 0);
    // Not a device handle: beats report it as not alive.
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device + 1000, 10, unknown.callback()), 0);
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(unknown.waitFor(1));
    EXPECT_FALSE(unknown.all()[0].alive);
    EXPECT_EQ(unknown.all()[0].deviceHandle, m_device + 1000);

    EXPECT_EQ(VYX::vyxStopHeartbeat(), 0);
    // Relaunching waits for the stopped task of that device to end.
    Beats next;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device, 10, next.callback()), 0);
    const std::size_t after = first.size();
    ASSERT_TRUE(next.waitFor(3));
    EXPECT_EQ(first.size(), after);  // the first task beats no more
}

}  // namespace
