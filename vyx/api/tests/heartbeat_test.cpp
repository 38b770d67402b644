// The device heartbeat against the test producer's unplug switch.
#include <condition_variable>
#include <memory>

#include "acq_support.h"

namespace {

using namespace vyx_test;

// Every beat a callback received, in order. The callback shares the record, so a
// task that beats once more after its stop never writes into a freed one.
class Beats {
public:
    std::function<void(VYX::vyxDeviceStatus*)> callback() {
        return [state = m_state](VYX::vyxDeviceStatus* status) {
            std::lock_guard<std::mutex> guard(state->lock);
            state->beats.push_back(*status);
            state->changed.notify_all();
        };
    }
    // Waits (bounded) until `n` beats arrived; false when they did not.
    bool waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_state->lock);
        return m_state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_state->beats.size() >= n; });
    }
    std::vector<VYX::vyxDeviceStatus> all() {
        std::lock_guard<std::mutex> guard(m_state->lock);
        return m_state->beats;
    }
    std::size_t size() { return all().size(); }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<VYX::vyxDeviceStatus> beats;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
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

// A launch after a stop starts its own task only: the tasks the stop ended,
// of other devices, stay ended (at most the beat that was under way when the
// stop came still arrives).
TEST_F(Heartbeat, ALaunchAfterAStopLeavesTheStoppedTasksEnded) {
    openCamera("devices=2");
    Beats first;
    Beats second;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device, 10, first.callback()), 0);
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device + 1000, 10, second.callback()), 0);
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));

    EXPECT_EQ(VYX::vyxStopHeartbeat(), 0);
    const std::size_t firstAtStop = first.size();
    const std::size_t secondAtStop = second.size();
    Beats next;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device + 2000, 10, next.callback()), 0);
    ASSERT_TRUE(next.waitFor(8));
    EXPECT_LE(first.size(), firstAtStop + 1);
    EXPECT_LE(second.size(), secondAtStop + 1);
}

// A device's own stop ends its task only; the other devices keep beating, and the
// stopped device can be watched again.
TEST_F(Heartbeat, DeviceStopEndsThatDeviceOnly) {
    openCamera("devices=2");
    Beats first;
    Beats second;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device, 10, first.callback()), 0);
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device + 1000, 10, second.callback()), 0);
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));

    EXPECT_EQ(VYX::vyxStopDeviceHeartbeat(m_device + 1000), 0);
    const std::size_t secondAtStop = second.size();
    const std::size_t firstAtStop = first.size();
    ASSERT_TRUE(first.waitFor(firstAtStop + 8)) << "the other device's heartbeat stopped too";
    EXPECT_LE(second.size(), secondAtStop + 1);  // at most the beat under way
    for (const auto& beat : first.all()) EXPECT_TRUE(beat.alive);

    EXPECT_EQ(VYX::vyxStopDeviceHeartbeat(m_device + 2000), VYX::NotFound);
    Beats again;
    ASSERT_EQ(VYX::vyxLaunchDeviceHeartbeat(m_device + 1000, 10, again.callback()), 0);
    ASSERT_TRUE(again.waitFor(1));
}

}  // namespace
