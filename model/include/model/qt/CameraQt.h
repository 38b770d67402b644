// The application's camera: opens the library camera with its interface, system and local device
// wrappers, makes its data streams on its own thread, snaps single images and carries the transport
// layer's error events to a stop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QList>
#include <QString>

#include "model/EventListenerWrapper.h"
#include "model/Module.h"
#include "model/qt/IDevice.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class DataStreamQt;
class InterfaceQt;
class LocalDeviceQt;

class CameraQt : public Marlo::IDevice {
    Q_OBJECT

public:
    CameraQt(const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings, QObject* parent = nullptr);
    ~CameraQt() override;

    // ModuleQt
    QString typeName() const override { return QStringLiteral("Device"); }
    ModuleQt* parentModule() override;
    VYX::ModuleInterface* module() override { return static_cast<VYX::Camera*>(this); }

    // VYX::Camera
    void open(std::uint32_t accessMode, std::uint64_t timeoutMs) override;
    void close() override;
    std::shared_ptr<VYX::DataStreamInterface> createDataStream(std::uint32_t streamIndex) override;
    void prepareAcquisition() override;
    void onAcquisitionStopping() override;
    void onAcquisitionStopped() override;
    void onAcquisitionStarted() override;
    virtual DataStreamQt* createDataStreamQt(std::uint32_t streamIndex);

    // Marlo::IDevice
    std::int64_t getStreamBufferSize(std::uint32_t streamIndex) override;
    void setFilterDriverEnabled(bool enabled) override;
    bool isFilterDriverEnabled() override;
    std::string getFilterDriverVersion() override;
    LocalDeviceQt* localDevice() override { return m_localDevice; }
    DataStreamQt* getDataStream(std::uint32_t streamIndex) override;
    QList<DataStreamQt*> getDataStreams() override;
    void snapImage() override;

    void createDataStreams();
    InterfaceQt* interfaceModule() { return m_interface.get(); }

    // The error callback of the recording transport layer, for its wait thread.
    bool onTransportLayerError(VYX::vyxErr result, void* data);

private:
    void registerModuleEvents();
    void removeSnapListeners();
    void onSnapImage(VYX::ModuleInterface* module);
    DataStreamQt* firstStream();

    bool m_snapIdle = true;
    std::unique_ptr<InterfaceQt> m_interface;
    LocalDeviceQt* m_localDevice;
    std::vector<std::shared_ptr<VYX::EventListenerWrapper>> m_snapListeners;
    std::mutex m_snapMutex;
};
