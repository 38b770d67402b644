// The application's camera object and the Qt wrappers of its other modules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QList>
#include <QString>

#include "model/Camera.h"
#include "model/InterfaceBase.h"
#include "model/SystemBase.h"
#include "model/qt/ModuleQt.h"

// Gives the application one set of objects for both the Qt side and the object model. The wrappers
// pair ModuleQt with an object-model interface: module() gives the model's view of the object, and
// parentModule() leads upward, from the interface to its system and there to null. IDevice is the
// abstract camera with its signals; CameraQt implements it and owns the interface wrapper, which
// in turn holds the system.
class DataStreamQt;
class LocalDeviceQt;

namespace Marlo {

// ModuleQt must stay the first base: moc needs the QObject branch first when a class has several
// bases.
class IDevice : public ModuleQt, public VYX::Camera {
    Q_OBJECT

public:
    // The settings are shared by shared_ptr, so that ConfigData must have no QObject parent, or
    // two owners would delete it.
    IDevice(const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings, QObject* parent = nullptr);

    virtual std::int64_t getStreamBufferSize(std::uint32_t streamIndex) = 0;
    virtual void setFilterDriverEnabled(bool enabled) = 0;
    virtual bool isFilterDriverEnabled() = 0;
    virtual std::string getFilterDriverVersion() = 0;
    virtual LocalDeviceQt* localDevice() = 0;
    virtual DataStreamQt* getDataStream(std::uint32_t streamIndex) = 0;
    virtual QList<DataStreamQt*> getDataStreams() = 0;
    virtual void snapImage() = 0;

signals:
    void onCameraOpened();
    void onCameraClosed(vyxHandle handle);
    void onOpenStateChange(bool open);
    void onGrabStart();
    void onGrabStop();
    void onGrabStateChange(bool grabbing);
    void prepareForAcquisition();
    void acquisitionStarting(bool snapImage);
    void acquisitionStopping();
    void requestAcquisitionStop();
    // A stream's grab ended with an error (SystemNotAvailable: the camera is gone).
    void grabError(VYX::vyxErr error, QString text, bool stopGrabbing);
};

}  // namespace Marlo

// Has no Q_OBJECT, so its meta-object is the one of its base; signals or slots of its own would
// need the macro first.
class SystemQt : public ModuleQt, public VYX::SystemBase {
public:
    SystemQt(const std::string& name, vyxHandle handle);
    ~SystemQt() override;
    QString typeName() const override { return QStringLiteral("System"); }
    ModuleQt* parentModule() override { return nullptr; }
    VYX::ModuleInterface* module() override { return this; }
};

class InterfaceQt : public ModuleQt, public VYX::InterfaceBase {
public:
    explicit InterfaceQt(vyxHandle cameraHandle);
    ~InterfaceQt() override;
    QString typeName() const override { return QStringLiteral("Interface"); }
    ModuleQt* parentModule() override { return &m_system; }
    VYX::ModuleInterface* module() override { return this; }
    SystemQt* system() { return &m_system; }

private:
    // Held by value, so it is built before the constructor's body and destroyed after the
    // destructor's; pointers from system() and parentModule() end with this object.
    SystemQt m_system;
};

class LocalDeviceQt : public ModuleQt, public VYX::ModuleInterface {
    Q_OBJECT

public:
    explicit LocalDeviceQt(Marlo::IDevice* camera);

    QString typeName() const override { return QStringLiteral("Local Device"); }
    ModuleQt* parentModule() override;
    VYX::ModuleInterface* module() override { return this; }

    void registerEvent(VYX::vyxEventType type, std::shared_ptr<VYX::IEventListener> listener,
                       VYX::CallbackUserData* userData) override;
    void unregisterEvent(VYX::vyxEventType type, std::shared_ptr<VYX::IEventListener> listener) override;
    void getEventData(VYX::vyxEventType type, VYX::EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<VYX::FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;

    // Goes through Module::setHandle so that the feature manager follows the new handle.
    void setModuleHandle(vyxHandle handle) { m_module.setHandle(handle); }
    vyxHandle moduleHandle() { return m_module.nativeHandle(); }

private:
    // A member, not a base: an event fired through it must name the LocalDeviceQt as its source
    // for listeners to receive that object.
    VYX::Module m_module;
};

class CameraQt : public Marlo::IDevice {
    Q_OBJECT

public:
    CameraQt(const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings, QObject* parent = nullptr);
    ~CameraQt() override;

    // ModuleQt
    QString typeName() const override { return QStringLiteral("Device"); }
    ModuleQt* parentModule() override;
    // Reaches ModuleInterface by way of Camera; the address may differ from that of the ModuleQt
    // base, so never reinterpret one pointer as the other.
    VYX::ModuleInterface* module() override { return static_cast<VYX::Camera*>(this); }

    // VYX::Camera
    void open(std::uint32_t accessMode, std::uint64_t timeoutMs) override;
    void close() override;
    std::shared_ptr<VYX::DataStreamInterface> createDataStream(std::uint32_t streamIndex) override;
    void prepareAcquisition() override;
    void onAcquisitionStopping() override;
    void onAcquisitionStopped() override;
    void onAcquisitionStarted() override;
    // Virtual so that a derived camera can supply its own stream class; a call from this class's
    // constructor would not reach the override.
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
    // Null while m_interface is empty; the camera keeps ownership.
    InterfaceQt* interfaceModule() { return m_interface.get(); }

    // The error callback of the recording transport layer, for its wait thread.
    bool onTransportLayerError(VYX::vyxErr result, void* data);

private:
    void registerModuleEvents();
    // Module::unregisterEvent waits for a listener call running on another thread, so a lock that
    // such a call needs must not be held meanwhile.
    void removeSnapListeners();
    void onSnapImage(VYX::ModuleInterface* module);
    DataStreamQt* firstStream();

    bool m_snapIdle = true;
    std::unique_ptr<InterfaceQt> m_interface;
    LocalDeviceQt* m_localDevice;
    // Clearing this vector alone does not stop the calls: a module holds its own shared_ptr to a
    // listener until it is unregistered.
    std::vector<std::shared_ptr<VYX::EventListenerWrapper>> m_snapListeners;
    std::mutex m_snapMutex;
};
