// The remote device: the GenTL port onto the camera's own registers and memory, its
// register description URLs, its access status and the heartbeat that watches it. The
// data stream module reaches the camera's stream and acquisition through it.
#pragma once

#include <gentl/gentl.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "LXGenTLModuleBase.h"
#include "LXGenTLThread.h"
#include "LXGevEntries.h"
#include "LXGevStreamSource.h"

namespace VYX {
class CameraInterface;
}

class LXGevRemoteDevice;

// Polls the camera's access status and reports each change as the device-connection
// event of the device module; ends when the camera is gone.
class LXGevThreadHeartbeat : public LXGenTLThreadBase {
public:
    // Poll period used when the camera's heartbeat time-out is unknown (read-only opens)
    // or 0, and the shortest period ever used, so that the thread never spins.
    static constexpr uint32_t kDefaultTimeoutMs = 3000;
    static constexpr uint32_t kMinimumTimeoutMs = 500;

    explicit LXGevThreadHeartbeat(LXGevRemoteDevice& owner) : m_owner(owner) {}
    ~LXGevThreadHeartbeat() override;

    // False while the thread runs; else keeps the value and starts the thread.
    bool StartWatch(uint64_t startValue);
    // Sets the stop signal; the caller then waits for the thread.
    void Stop();
    // The camera's heartbeat time-out changed: the thread takes its period again at once.
    void Retune();

    // The heartbeat time-out the thread works with for a camera value (milliseconds);
    // the status is polled every half of it.
    static uint32_t EffectiveTimeout(uint64_t cameraTimeoutMs);

protected:
    void Run() override;

private:
    LXGevRemoteDevice& m_owner;
    uint64_t m_startValue = 0;
    std::mutex m_stopLock;
    std::condition_variable m_stopWake;
    bool m_stop = false;  // auto-reset
    bool m_retuned = false;
};

class LXGevRemoteDevice : public LXGenTLModuleBase, public LXGevStreamSource {
public:
    // Camera register addresses (GigE Vision bootstrap registers).
    static constexpr uint32_t kDeviceModeReg = 0x0004;
    static constexpr uint32_t kFirstUrlReg = 0x0200;
    static constexpr uint32_t kSecondUrlReg = 0x0400;
    static constexpr uint32_t kHeartbeatTimeoutReg = 0x0938;
    static constexpr uint32_t kPrivilegeReg = 0x0A00;
    static constexpr uint32_t kMessageSourcePortReg = 0x0B1C;
    static constexpr size_t kUrlSize = 512;

    LXGevRemoteDevice(std::shared_ptr<VYX::CameraInterface> camera, const DeviceEntry& entry,
                      LXGenTLModuleBase* device);
    ~LXGevRemoteDevice() override;

    GenTL::GC_ERROR Open(GenTL::DEVICE_ACCESS_FLAGS flags);
    void Close();
    bool IsOpen() const;

    GenTL::GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WritePort(uint64_t address, const void* buffer, size_t* size) override;
    bool IsEventSupported(GenTL::EVENT_TYPE) const override { return false; }

    // 0 unknown, 1 read-write, 3 no access (GenTL device access status).
    int32_t GetAccessStatus();
    uint32_t GetSourcePort();
    // The remote port takes its description from this file from now on; an empty path
    // changes nothing.
    void SetRemoteXmlFile(const LXString& path);
    // Set-up of the camera's message channel; not done by this producer (false).
    bool ConfigureMessageChannel(uint32_t port);

    // The remote device's copy of the device entry (heartbeat time-out and device mode
    // filled at open).
    DeviceEntry Entry() const;
    bool HeartbeatRunning() const { return m_heartbeat.IsRunning(); }

    // LXGevStreamSource
    std::shared_ptr<VYX::DataStreamInterface> createDataStream(uint32_t bufferCount) override;
    GenTL::GC_ERROR startAcquisition() override;
    GenTL::GC_ERROR stopAcquisition(uint32_t flags) override;
    GenTL::GC_ERROR abortAcquisition(uint32_t flags) override;

    // Camera calls with the camera-model code as result (0 on success).
    int32_t readMemory(uint32_t address, void* buffer, int64_t size);
    int32_t writeMemory(uint32_t address, const void* buffer, int64_t size);
    // One 32-bit register in host order; the value is left as it was on failure.
    int32_t _gvcpReadReg(uint32_t address, uint32_t* value);

private:
    // A port write reaching the heartbeat time-out: the heartbeat thread takes the shorter
    // of the old and the new value before the camera sees the write, and the camera's
    // value once it holds.
    int32_t writeHeartbeatAware(uint32_t address, const void* buffer, int64_t size);
    void setHeartbeatTimeout(uint32_t ms);

    const std::shared_ptr<VYX::CameraInterface> m_camera;
    bool m_open = false;
    bool m_readOnly = false;
    DeviceEntry m_entry;
    LXGevThreadHeartbeat m_heartbeat{*this};
};
