// Device heartbeat: one task per device re-reads DeviceSerialNumber at an
// interval and reports whether the camera answered. A stop ends every task, a
// device's stop only that device's.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "ApiFrame.h"
#include "Heartbeat.h"
#include "Logger.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

// Each stop begins a new generation, and a task beats only while the generation
// it was launched in lasts: a launch after a stop never revives a task that the
// stop ended (one shared flag that every new task cleared would let old tasks
// beat on, into callbacks whose owners may be gone).
struct HeartbeatTable {
    struct Task {
        std::future<void> done;
        std::uint64_t generation = 0;
        std::shared_ptr<std::atomic<bool>> stopped;  // this device's own stop
    };
    std::mutex lock;
    std::map<vyxHandle, Task> tasks;
    ~HeartbeatTable() {
        // Unloading while tasks run would otherwise wait for a stop that never comes.
        generation().fetch_add(1);
    }
    static std::atomic<std::uint64_t>& generation() {
        static std::atomic<std::uint64_t> current{0};
        return current;
    }
};

// True on a heartbeat task's own thread: its callback cannot wait for itself.
thread_local bool t_beating = false;

HeartbeatTable& heartbeatTable() {
    static HeartbeatTable table;
    return table;
}

// Sleeps for the interval, waking early on a stop so that it takes effect
// within one poll step rather than one whole interval.
template <typename Stopped>
void sleepInterval(std::int64_t intervalMs, const Stopped& stopped) {
    if (intervalMs <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
    constexpr auto kStep = std::chrono::milliseconds(10);
    while (!stopped()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, until - now));
    }
}

void heartbeatTask(vyxHandle device, std::int64_t intervalMs, std::function<void(vyxDeviceStatus*)> callback,
                   std::uint64_t launchedIn, std::shared_ptr<std::atomic<bool>> ownStop) {
    t_beating = true;
    const auto& generation = HeartbeatTable::generation();
    const auto stopped = [&] { return generation.load() != launchedIn || ownStop->load(); };
    if (stopped()) return;
    for (;;) {
        char serial[512] = {};
        std::uint64_t size = sizeof(serial);
        const vyxErr read = vyxGetFeatureString(device, "DeviceSerialNumber", serial, &size, VYX_DEVICE_MODULE);
        vyxDeviceStatus status{device, read == Success};
        callback(&status);  // an empty callback throws and ends the task
        sleepInterval(intervalMs, stopped);
        if (stopped()) return;
    }
}

}  // namespace

void endHeartbeats(const vyxHandle* device) {
    auto& table = heartbeatTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (device == nullptr) HeartbeatTable::generation().fetch_add(1);
    for (auto& [handle, task] : table.tasks) {
        if (device != nullptr && handle != *device) continue;
        if (task.stopped) task.stopped->store(true);
        // A beat under way reads through the device: it ends before the device may go.
        if (!t_beating && task.done.valid()) task.done.wait();
    }
}

vyxErr vyxLaunchDeviceHeartbeat(std::uint64_t deviceHandle, std::int64_t intervalMs,
                                const std::function<void(vyxDeviceStatus*)>& callback) {
    return guardExport(
        std::string_view("VYX::vyxLaunchDeviceHeartbeat"), "Failed to launch the heartbeat! Error: ", [&]() -> vyxErr {
            auto& table = heartbeatTable();
            std::lock_guard<std::mutex> guard(table.lock);
            const std::uint64_t now = HeartbeatTable::generation().load();
            auto& slot = table.tasks[deviceHandle];
            // A task that was stopped ends within one poll step: let it.
            if (slot.done.valid() && (slot.generation != now || (slot.stopped && slot.stopped->load())))
                slot.done.wait();
            // A second task for a device would beat twice; replacing the first
            // would block until the next stop. A running task is kept.
            if (slot.done.valid() && slot.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                VYX_LOG_WARNING("VYX::vyxLaunchDeviceHeartbeat")
                    << "A heartbeat already runs for device handle " << deviceHandle;
                return ResourceInUse;
            }
            slot.stopped = std::make_shared<std::atomic<bool>>(false);
            slot.done =
                std::async(std::launch::async, heartbeatTask, deviceHandle, intervalMs, callback, now, slot.stopped);
            slot.generation = now;
            return Success;
        });
}

vyxErr vyxStopHeartbeat() {
    HeartbeatTable::generation().fetch_add(1);
    return Success;
}

vyxErr vyxStopDeviceHeartbeat(std::uint64_t deviceHandle) {
    return guardExport(std::string_view("VYX::vyxStopDeviceHeartbeat"),
                       "Failed to stop the heartbeat! Error: ", [&]() -> vyxErr {
                           auto& table = heartbeatTable();
                           std::lock_guard<std::mutex> guard(table.lock);
                           const auto found = table.tasks.find(deviceHandle);
                           if (found == table.tasks.end() || !found->second.stopped) return NotFound;
                           // Not waited for here: a beat under way may take a whole read time-out; the
                           // next launch for this device waits instead.
                           found->second.stopped->store(true);
                           return Success;
                       });
}

}  // namespace VYX
