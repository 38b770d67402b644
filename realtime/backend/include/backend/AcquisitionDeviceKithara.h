// One GigE Vision camera reached through the real-time kit.
#pragma once

#include <memory>

#include <corsivane/corsivane.h>
#include <realtime/shared_data.h>

#include "model/CameraBase.h"

namespace VYX {

class DataStreamKithara;
class KitharaEventHandler;

class AcquisitionDeviceKithara : public CameraBase {
public:
    static constexpr std::uint64_t kCameraErrorTag = 0xC265E874;
    static constexpr std::size_t kCameraErrorSize = 1028;

    AcquisitionDeviceKithara(const KSCameraInfo& info, KSHandle backendBlock, bool openCameraFlag);
    ~AcquisitionDeviceKithara() override;

    std::string getName() override;
    vyxHandle nativeHandle() override { return m_camera; }
    void open(std::uint32_t accessMode, std::uint64_t timeoutMs) override;
    void close() override;
    void reset() override;
    bool isOpen() override { return m_camera != 0; }
    vyxDeviceInfo getDeviceInfo() override { return m_baseDeviceInfo; }
    const char* getDisplayName() override { return m_baseDeviceInfo.displayName; }
    void startAcquisition(vyxAcquisitionMode mode) override;
    void stopAcquisition() override;
    void abortAcquisition() override;
    std::uint32_t getNumberOfDataStreams() override { return 1; }
    std::vector<vyxDataStreamInfo> getDataStreamInfo() override;
    std::shared_ptr<DataStreamInterface> createDataStream(std::uint32_t streamIndex) override;
    void readMemory(std::uint64_t address, void* buffer, std::uint64_t& size) override;
    void writeMemory(std::uint64_t address, const void* buffer, std::uint64_t size) override;
    // The value is as on the wire (big-endian), as the kit gives it.
    void readRegister(std::uint64_t address, std::uint32_t* value, std::uint64_t& size) override;
    void writeRegister(std::uint64_t address, std::uint32_t value) override;

    // A new stream on the camera block, owned by the caller; null when it cannot be made.
    DataStreamKithara* createKitharaDataStream(std::uint32_t streamIndex, std::uint32_t bufferCount,
                                               std::uint64_t bufferSizeArgument);
    // Milliseconds; VYX codes of the kit calls (0 on success).
    vyxErr getGvcpConfig(std::uint32_t& ackTimeoutMs, std::uint32_t& retryCount, std::uint32_t& heartbeatMs);
    vyxErr setGvcpConfig(std::uint32_t ackTimeoutMs, std::uint32_t retryCount, std::uint32_t heartbeatMs);
    void storeEventData(vyxEventType type, const std::uint8_t (&record)[kCameraErrorSize]);

    KSHandle nativeKitharaHandle() const { return m_camera; }
    KSHandle sharedMemHandle() const { return m_ksSharedMemHandle; }
    const KSCameraInfo& cameraInfo() const { return m_info; }

private:
    void onCameraError();
    void exitCamera();
    // Gives the camera back the heartbeat time-out it had before open lengthened it.
    void restoreHeartbeat();

    KSHandle m_ksSharedMemHandle = 0;
    KSHandle m_intrfceShrdMemHandle;
    KSCameraInfo m_info;
    KSHandle m_camera = 0;
    bool m_openCameraFlag;
    // The camera's own heartbeat time-out (100 ns units) while open lengthens it, else 0,
    // and the value open gave the camera instead.
    std::uint32_t m_ownHeartbeat = 0;
    std::uint32_t m_lengthenedHeartbeatMs = 0;
    std::unique_ptr<KitharaEventHandler> m_errorHandler;
};

}  // namespace VYX
