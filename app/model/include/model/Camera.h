// Camera, interface and system modules.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/Module.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class DataStreamInterface;

using vyxAcquisitionMode = std::int32_t;

// The device side of a camera on top of what each module offers. Everything is pure virtual, so a
// class stays abstract until each of these functions has an implementation.
class CameraInterface : public ModuleInterface {
public:
    virtual void open(std::uint32_t accessMode, std::uint64_t timeoutMs) = 0;
    virtual void close() = 0;
    virtual void reset() = 0;
    virtual bool isOpen() = 0;
    virtual vyxDeviceInfo getDeviceInfo() = 0;
    virtual const char* getDisplayName() = 0;
    virtual void startAcquisition(vyxAcquisitionMode mode) = 0;
    virtual void stopAcquisition() = 0;
    virtual void abortAcquisition() = 0;
    virtual std::uint32_t getNumberOfDataStreams() = 0;
    virtual std::vector<vyxDataStreamInfo> getDataStreamInfo() = 0;
    virtual std::shared_ptr<DataStreamInterface> createDataStream(std::uint32_t streamIndex) = 0;
    // size is a reference, so the call can change the caller's variable; writeMemory takes its
    // size by value. Pass a variable that may be overwritten.
    virtual void readMemory(std::uint64_t address, void* buffer, std::uint64_t& size) = 0;
    virtual void writeMemory(std::uint64_t address, const void* buffer, std::uint64_t size) = 0;
    virtual void readRegister(std::uint64_t address, std::uint32_t* value, std::uint64_t& size) = 0;
    virtual void writeRegister(std::uint64_t address, std::uint32_t value) = 0;
};

// This type and the next add no functions. They exist as separate types, so an interface module
// cannot be passed where a system is expected.
class InterfaceModuleInterface : public ModuleInterface {};
class SystemInterface : public ModuleInterface {};

// Implements the module side once for all cameras and keeps the Module they share. Apart from
// reset, the device functions stay pure virtual and are left to derived classes.
class CameraBase : public CameraInterface {
public:
    CameraBase(const std::string& deviceId, const std::string& displayName);

    // The listener is passed as a shared pointer, while userData is a raw pointer that says
    // nothing about ownership.
    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;
    // Not supported unless a camera class says otherwise.
    void reset() override;

protected:
    Module& module() { return m_module; }

    // Separate from Camera::m_deviceInfo: a Camera object holds both records, and changing one
    // does not change the other.
    vyxDeviceInfo m_baseDeviceInfo;
    // Declared after m_baseDeviceInfo and therefore constructed after it, whatever order an
    // initializer list uses.
    Module m_module;
};

// Fills in the device functions except createDataStream, which is still pure, so only a subclass
// that provides it can be created.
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
    // This hook and its neighbours have bodies in Camera, so a subclass overrides just those it
    // needs.
    virtual void beforeStop(bool wasSnap);
    virtual void onAcquisitionStopping();
    virtual void onAcquisitionStopped();
    virtual void onAcquisitionStarted();

    void internalStartAcquisition(bool snap);
    // Reads the atomic without m_mutex. The answer may be out of date as soon as it returns, so do
    // not base a locked decision on it alone.
    bool isAcquisitionRunning() const { return m_running.load(); }
    void takeDeviceError(std::string& codeText, std::string& message);
    bool isUsingTavrinTL();

protected:
    void setAcquisitionMode(bool single);
    void internalStopAcquisition();
    void readDeviceError();
    bool isSnapRunning() const { return m_snap.load(); }
    // A plain integer, unlike the two atomic flags, so it must not be read while another thread
    // may write it.
    std::int32_t frameCount() const { return m_frameCount; }

    vyxDeviceInfo m_deviceInfo;
    // The mutex also makes a camera impossible to copy; share it by pointer.
    std::mutex m_mutex;
    std::atomic<bool> m_snap{false};
    // Looking up a missing name with operator[] adds it as false; use find to test without
    // inserting.
    std::map<std::string, bool> m_streamFlags;
    std::atomic<bool> m_running{false};
    std::string m_deviceErrorMessage;
    std::string m_deviceErrorCode;
    // Starts at -1, the same number that m_acquisitionModes gives for "Continuous".
    std::int32_t m_frameCount = -1;
    // Maps a mode name to its frame count: "SingleFrame" to 1 and "Continuous" to -1. The map is
    // const, so read it with find or at; operator[] does not compile here.
    const std::map<std::string, std::int32_t> m_acquisitionModes{{"SingleFrame", 1},
                                                                 {"Continuous", -1}};
};

// Repeats the module functions of CameraBase for interface modules. The two share no implementing
// base class, so a changed signature in ModuleInterface has to be followed in both, and in
// SystemBase.
class InterfaceBase : public InterfaceModuleInterface {
public:
    explicit InterfaceBase(std::string name);

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;

protected:
    // Held by value, so the module lives and dies with this object.
    Module m_module;
};

// Same construction as InterfaceBase, but under SystemInterface, so the two cannot be mixed up.
class SystemBase : public SystemInterface {
public:
    explicit SystemBase(std::string name);

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;

protected:
    Module m_module;
};

}  // namespace VYX
