// A camera the library opens: acquisition with its single-frame and continuous modes and the
// hooks around them, the device's last error, its data streams; what CameraQt builds on.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "model/CameraBase.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class Camera : public CameraBase {
public:
    // How often prepareAcquisition asks a running camera to stop before it gives up.
    static constexpr int kMaxStopAttempts = 50;

    explicit Camera(const vyxDeviceInfo& info);

    void open(std::uint32_t accessMode, std::uint64_t timeoutMs) override;
    void close() override;
    void reset() override;
    bool isOpen() override;
    vyxDeviceInfo getDeviceInfo() override;
    const char* getDisplayName() override;
    void startAcquisition(vyxAcquisitionMode mode) override;
    void stopAcquisition() override;
    void abortAcquisition() override;
    std::uint32_t getNumberOfDataStreams() override;
    std::vector<vyxDataStreamInfo> getDataStreamInfo() override;
    void readMemory(std::uint64_t address, void* buffer, std::uint64_t& size) override;
    void writeMemory(std::uint64_t address, const void* buffer, std::uint64_t size) override;
    void readRegister(std::uint64_t address, std::uint32_t* value, std::uint64_t& size) override;
    void writeRegister(std::uint64_t address, std::uint32_t value) override;

    // Hooks around acquisition for subclasses.
    virtual void prepareAcquisition();
    virtual void beforeStop(bool wasSnap);
    virtual void onAcquisitionStopping();
    virtual void onAcquisitionStopped();
    virtual void onAcquisitionStarted();

    void internalStartAcquisition(bool snap);
    bool isAcquisitionRunning() const { return m_running.load(); }
    void takeDeviceError(std::string& codeText, std::string& message);
    bool isUsingTavrinTL();

protected:
    void setAcquisitionMode(bool single);
    void internalStopAcquisition();
    void readDeviceError();
    bool isSnapRunning() const { return m_snap.load(); }
    std::int32_t frameCount() const { return m_frameCount; }

    vyxDeviceInfo m_deviceInfo;
    std::mutex m_mutex;
    std::atomic<bool> m_snap{false};
    std::map<std::string, bool> m_streamFlags;
    std::atomic<bool> m_running{false};
    std::string m_deviceErrorMessage;
    std::string m_deviceErrorCode;
    std::int32_t m_frameCount = -1;
    const std::map<std::string, std::int32_t> m_acquisitionModes{{"SingleFrame", 1}, {"Continuous", -1}};
};

}  // namespace VYX
