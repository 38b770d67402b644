// Device heartbeat: one task per device re-reads DeviceSerialNumber at an
// interval and reports whether the camera answered.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "ApiFrame.h"
#include "Logger.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

struct HeartbeatTable {
    std::mutex lock;
    std::map<vyxHandle, std::future<void>> tasks;
    ~HeartbeatTable() {
        // Unloading while tasks run would otherwise wait for a stop that never comes.
        stopFlag().store(true);
    }
    static std::atomic<bool>& stopFlag() {
        static std::atomic<bool> flag{false};
        return flag;
    }
};

HeartbeatTable& heartbeatTable() {
    static HeartbeatTable table;
    return table;
}

// Sleeps for the interval, waking early when the stop flag is set so that a
// stop takes effect within one poll step rather than one whole interval.
void sleepInterval(std::int64_t intervalMs, const std::atomic<bool>& stop) {
    if (intervalMs <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
    constexpr auto kStep = std::chrono::milliseconds(10);
    while (!stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, until - now));
    }
}

void heartbeatTask(vyxHandle device, std::int64_t intervalMs,
                   std::function<void(vyxDeviceStatus*)> callback) {
    auto& stop = HeartbeatTable::stopFlag();
    stop.exchange(false);
    if (stop.load()) return;
    for (;;) {
        char serial[512] = {};
        std::uint64_t size = sizeof(serial);
        const vyxErr read =
            vyxGetFeatureString(device, "DeviceSerialNumber", serial, &size, VYX_DEVICE_MODULE);
        vyxDeviceStatus status{device, read == Success};
        callback(&status);  // an empty callback throws and ends the task
        sleepInterval(intervalMs, stop);
        if (stop.load()) return;
    }
}

}  // namespace

vyxErr vyxLaunchDeviceHeartbeat(std::uint64_t deviceHandle, std::int64_t intervalMs,
                                const std::function<void(vyxDeviceStatus*)>& callback) {
    return guardExport(std::string_view("VYX::vyxLaunchDeviceHeartbeat"),
                       "Failed to launch the heartbeat! Error: ", [&]() -> vyxErr {
        auto& table = heartbeatTable();
        std::lock_guard<std::mutex> guard(table.lock);
        auto& slot = table.tasks[deviceHandle];
        // After a stop the old task ends within one poll step: let it.
        if (slot.valid() && HeartbeatTable::stopFlag().load()) slot.wait();
        // A second task for a device would beat twice; replacing the first
        // would block until the next stop. A running task is kept.
        if (slot.valid() && slot.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            VYX_LOG_WARNING("VYX::vyxLaunchDeviceHeartbeat")
                << "A heartbeat already runs for device handle " << deviceHandle;
            return ResourceInUse;
        }
        slot = std::async(std::launch::async, heartbeatTask, deviceHandle, intervalMs, callback);
        return Success;
    });
}

vyxErr vyxStopHeartbeat() {
    HeartbeatTable::stopFlag().store(true);
    return Success;
}

}  // namespace VYX
