// The device module (the producer's local device) of one camera: it owns the remote
// device, the data stream module and the message channel while open, answers the device
// information and serves the DEV register map.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <model/EventListenerWrapper.h>
#include <model/Module.h>

#include "LXGenTLModuleBase.h"
#include "LXGevEntries.h"
#include "LXGevRegisterMaps.h"
#include "LXGevStreamSource.h"

namespace VYX {
class AcquisitionDeviceKithara;
class CameraInterface;
}  // namespace VYX

class LXGevMessageChannel;
class LXGevRemoteDevice;

// Opens a data stream module made by LXGevCreateDataStream; defined by the data stream
// module beside LXGevCreateDataStream.
GenTL::GC_ERROR LXGevOpenDataStream(LXGenTLModuleBase& stream);

// How the device makes and opens its data stream module; tests put doubles in.
struct LXGevStreamFactory {
    std::unique_ptr<LXGenTLModuleBase> (*create)(LXGevStreamSource&, uint32_t,
                                                 LXGenTLModuleBase*) = &LXGevCreateDataStream;
    GenTL::GC_ERROR (*open)(LXGenTLModuleBase&) = &LXGevOpenDataStream;
};

class LXGevDevice : public LXGenTLModuleBase, private LXGevDEVRegisterSource {
public:
    // Device-connection event type.
    static constexpr GenTL::EVENT_TYPE kConnectionEvent = 4000;
    // Camera registers read for the device information.
    static constexpr uint32_t kUserNameReg = 0x00E8;
    static constexpr size_t kUserNameSize = 16;
    static constexpr uint32_t kPersistentIpReg = 0x064C;
    static constexpr uint32_t kPersistentSubnetReg = 0x065C;
    static constexpr uint32_t kPersistentGatewayReg = 0x066C;
    static constexpr uint32_t kTimestampFrequencyHiReg = 0x093C;
    static constexpr uint32_t kTimestampFrequencyLoReg = 0x0940;

    LXGevDevice(std::shared_ptr<VYX::CameraInterface> camera, const DeviceEntry& entry, LXGenTLModuleBase* iface,
                LXGevStreamFactory streams = {});
    ~LXGevDevice() override;

    GenTL::GC_ERROR Open(GenTL::DEVICE_ACCESS_FLAGS flags);
    GenTL::GC_ERROR Close();
    bool IsOpen() const;

    GenTL::GC_ERROR GetInfo(GenTL::DEVICE_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer,
                            size_t* size) override;
    GenTL::GC_ERROR GetNumDataStreams(uint32_t* count);
    GenTL::GC_ERROR GetDataStreamID(uint32_t index, char* buffer, size_t* size);
    GenTL::GC_ERROR OpenDataStream(const char* id, GenTL::DS_HANDLE* handle);
    GenTL::GC_ERROR GetPort(GenTL::PORT_HANDLE* handle);

    GenTL::GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WritePort(uint64_t address, const void* buffer, size_t* size) override;
    bool IsEventSupported(GenTL::EVENT_TYPE type) const override {
        return type == GenTL::EVENT_ERROR || type == GenTL::EVENT_REMOTE_DEVICE || type == GenTL::EVENT_MODULE ||
               type == kConnectionEvent;
    }

    // The camera error listener's callback.
    void onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* userData);

    // The remote device while open (null while closed).
    LXGevRemoteDevice* RemoteDevice() const;

private:
    struct ListenerTarget;

    // LXGevDEVRegisterSource
    DeviceEntry Entry() override;
    uint32_t StreamCount() override;
    bool StreamName(uint32_t index, LXString* name) override;
    void SetRemoteXmlFile(const LXString& path) override;
    bool HasGvcpSettings() override;
    GenTL::GC_ERROR GetGvcpConfig(uint32_t* ackTimeout, uint32_t* retryCount, uint32_t* heartbeatTimeout) override;
    GenTL::GC_ERROR SetGvcpConfig(uint32_t ackTimeout, uint32_t retryCount, uint32_t heartbeatTimeout) override;

    std::shared_ptr<LXGevRemoteDevice> remote() const;
    GenTL::GC_ERROR readCameraWord(uint32_t address, const char* function, const char* what, uint32_t* value);
    GenTL::GC_ERROR userDefinedName(LXString* name);
    GenTL::GC_ERROR timestampFrequency(uint64_t* frequency);
    void releaseCameraListener();

    bool m_open = false;
    const DeviceEntry m_entry;
    const std::shared_ptr<VYX::CameraInterface> m_camera;
    const std::shared_ptr<VYX::AcquisitionDeviceKithara> m_kitCamera;
    const LXGevStreamFactory m_streams;
    LXGenTLModuleList m_children;
    std::shared_ptr<LXGevRemoteDevice> m_remote;
    std::vector<std::unique_ptr<LXGevMessageChannel>> m_channels;
    std::shared_ptr<VYX::EventListenerWrapper> m_listener;
    std::shared_ptr<ListenerTarget> m_listenerTarget;
    LXGevDEVRegisterMap m_map{*this, *this};
};
