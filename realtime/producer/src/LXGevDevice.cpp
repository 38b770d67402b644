/*
 * Opens and closes one camera and answers the consumer's questions about it. Open builds the
 * remote device first, then the camera error listener, the message channel and the data stream,
 * since the later parts refer to the remote device; Close takes them down so that the remote
 * device goes last. Information comes either from the stored device entry or from registers read
 * through the remote device. The pointers shared between threads are swapped or copied under the
 * module lock and then used outside it. Camera errors arrive through a separately locked target,
 * which is cut off before the device goes away.
 */
#include "LXGevDevice.h"

#include <arpa/inet.h>

#include <backend/AcquisitionDeviceKithara.h>
#include <model/CameraInterface.h>
#include <model/EventListenerWrapper.h>
#include <model/Exceptions.h>

#include <cstring>
#include <mutex>

#include "LXGenTLChildModules.h"
#include "LXGenTLController.h"
#include "LXGevMessageChannel.h"
#include "LXGevRemoteDevice.h"
#include "LXInfo.h"
#include "LXLogger.h"

using namespace GenTL;

namespace {

void LogError(const char* function, const char* what) { LXLOG(LX_LOG_ERROR, function, "%s %s", function, what); }

}  // namespace

// What the camera error listener calls: the device while it listens, nothing after Close,
// so that an event dispatched just before unregistering never reaches a closed device.
struct LXGevDevice::ListenerTarget {
    // Held for the whole callback, so whoever clears the device pointer under it also waits for a
    // callback still running.
    std::mutex lock;
    LXGevDevice* device = nullptr;
};

// The cast leaves m_kitCamera null for a camera of another back end, or for no camera at all; the
// GVCP settings are then refused while everything else still works.
LXGevDevice::LXGevDevice(std::shared_ptr<VYX::CameraInterface> camera, const DeviceEntry& entry,
                         LXGenTLModuleBase* iface, LXGevStreamFactory streams)
    : LXGenTLModuleBase(entry.id, iface),
      m_entry(entry),
      m_camera(std::move(camera)),
      m_kitCamera(std::dynamic_pointer_cast<VYX::AcquisitionDeviceKithara>(m_camera)),
      m_streams(streams) {
    SetUpProducerModule(LXGevModuleKind::Device);
}

// A device that was never opened, or is already closed, is skipped, because Close reports an error
// for it.
LXGevDevice::~LXGevDevice() {
    if (IsOpen()) Close();
}

bool LXGevDevice::IsOpen() const { return LXIsOpen(Lock(), m_open); }

// Hands out a counted reference, so a caller can finish its register access even if Close drops
// m_remote meanwhile. Null before Open and after Close.
std::shared_ptr<LXGevRemoteDevice> LXGevDevice::remote() const {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return m_remote;
}

// The pointer carries no ownership: the temporary reference ends with this statement, and the
// object lives only as long as m_remote or another holder keeps it.
LXGevRemoteDevice* LXGevDevice::RemoteDevice() const { return remote().get(); }

// Everything is built in local variables and moved into the members only once nothing can be
// refused any more, so a failed open leaves the device as it was and Open can be tried again.
GC_ERROR LXGevDevice::Open(DEVICE_ACCESS_FLAGS flags) {
    const char* const name = "LXGevDevice::Open";
    if (IsOpen()) {
        LogError(name, "GC_ERR_RESOURCE_IN_USE");
        return GC_ERR_RESOURCE_IN_USE;
    }
    auto remote = std::make_shared<LXGevRemoteDevice>(m_camera, m_entry, this);
    const GC_ERROR opened = remote->Open(flags);
    if (opened != GC_ERR_SUCCESS) {
        LXLOG(LX_LOG_ERROR, name, "%s failed! LXGevRemoteDevice::Open %d", name, opened);
        return opened;
    }

    // The callback captures this shared target instead of the device, so the target outlives the
    // device if the listener is still held somewhere.
    auto target = std::make_shared<ListenerTarget>();
    target->device = this;
    std::shared_ptr<VYX::EventListenerWrapper> listener;
    if (m_camera) {
        listener = std::make_shared<VYX::EventListenerWrapper>(
            m_camera.get(), VYX::VYX_EVT_ERROR,
            [target](VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* userData) {
                std::lock_guard<std::mutex> lock(target->lock);
                if (target->device != nullptr) target->device->onEvent(type, module, userData);
            });
        try {
            // Failing to register is not fatal: the device opens without camera error events. That
            // is why both places that unregister ask isRegistered first.
            listener->registerListener();
        } catch (const std::exception& e) {
            LXLOG(LX_LOG_ERROR, name, "%s camera error events not available: %s", name, e.what());
        }
    }

    // Keeps a reference to the remote device, so it has to be destroyed before the last hold on
    // that device is given up.
    auto channel = std::make_unique<LXGevMessageChannel>(0, this, *remote);

    std::unique_ptr<LXGenTLModuleBase> stream;
    try {
        // The remote device serves as the stream's source of back-end streams and acquisition
        // control. LXGevDataStream's constructor raises when it gets no back-end stream, whereas a
        // null result only means that there is no stream module.
        stream = m_streams.create(*remote, 0, this);
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_ERROR, name, "%s failed! data stream: %s", name, e.what());
        // Undo in reverse order: the channel refers to the remote device, and the target is
        // cleared before unregistering so that a late event finds no device.
        channel.reset();
        {
            std::lock_guard<std::mutex> lock(target->lock);
            target->device = nullptr;
        }
        if (listener && listener->isRegistered()) {
            try {
                listener->unregisterListener();
            } catch (const std::exception&) {}
        }
        remote.reset();
        return GC_ERR_ERROR;
    }
    if (!stream)
        LXLOG(LX_LOG_WARNING, name, "%s no data stream module available; the device opens without a stream", name);

    LXGenTLController& registry = LXGevController::Instance();
    if (stream) {
        // Registered before the next line, because release() empties the pointer; from there on
        // m_children owns the stream.
        registry.AddModule(stream.get());
        m_children.Add(stream.release());
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_remote = remote;
        m_channels.push_back(std::move(channel));
        m_listener = listener;
        m_listenerTarget = target;
    }
    registry.AddModule(remote.get());
    registry.AddModule(this);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Set last, so IsOpen turns true only after the members are filled and the modules are
    // registered.
    m_open = true;
    return GC_ERR_SUCCESS;
}

// Channels and streams go first, while the remote device they refer to still exists; then the
// registry entries, the camera listener and finally the remote device itself.
GC_ERROR LXGevDevice::Close() {
    std::vector<std::unique_ptr<LXGevMessageChannel>> channels;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (!m_open) {
            LogError("LXGevDevice::Close", "GC_ERR_ERROR");
            return GC_ERR_ERROR;
        }
        // Cleared under the same lock as the check above: of two threads closing at once, one does
        // the work and the other gets GC_ERR_ERROR.
        m_open = false;
        // Swapped out so that the channels are destroyed after the module lock is released.
        channels.swap(m_channels);
    }
    channels.clear();

    // A stream still acquiring stops the camera through the remote device when it closes, so this
    // has to come before that device is released.
    LXCloseChildren(m_children);
    LXGenTLController& registry = LXGevController::Instance();
    // This local reference keeps the remote device alive past the reset of m_remote below, until
    // its own Close has run.
    std::shared_ptr<LXGevRemoteDevice> remote = this->remote();
    if (remote) registry.RemoveModule(remote.get());
    registry.RemoveModule(this);

    releaseCameraListener();
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_remote.reset();
    }
    // The heartbeat reports to this device: it ends here, even if a call still running on
    // another thread keeps the remote device a little longer.
    if (remote) remote->Close();
    remote.reset();
    return GC_ERR_SUCCESS;
}

// Both pointers are taken out under the module lock and used after it is released, so the wait for
// a running callback never happens with that lock held. A second call finds them null and does
// nothing.
void LXGevDevice::releaseCameraListener() {
    std::shared_ptr<VYX::EventListenerWrapper> listener;
    std::shared_ptr<ListenerTarget> target;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        listener.swap(m_listener);
        target.swap(m_listenerTarget);
    }
    if (target) {
        std::lock_guard<std::mutex> lock(target->lock);
        // From here on the callback returns without touching the device, even if unregistering
        // fails below.
        target->device = nullptr;
    }
    if (listener && listener->isRegistered()) {
        try {
            listener->unregisterListener();
        } catch (const std::exception& e) {
            LXLOG(LX_LOG_ERROR, "LXGevDevice::Close", "%s unregistering the camera listener: %s", "LXGevDevice::Close",
                  e.what());
        }
    }
}

// Runs inside the listener's callback with the target's lock held. The payload is read as text in
// its first 1024 bytes followed by a 32-bit code, and becomes one log line and one record in the
// error event.
void LXGevDevice::onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData*) {
    // Camera errors go to the log and to the device's error event.
    const char* const name = "LXGevDevice::onEvent";
    if (module == nullptr || type != VYX::VYX_EVT_ERROR) return;
    try {
        VYX::EventRecord* record = nullptr;
        module->getEventData(type, &record);
        if (record == nullptr) return;
        // The record's own mutex keeps the payload unchanged until text and code have been copied
        // out.
        std::lock_guard<std::mutex> lock(record->mutex);
        const auto* bytes = static_cast<const uint8_t*>(record->payload);
        // 1028 is 1024 bytes of text plus the 4 bytes of the code; a shorter payload is ignored
        // instead of being read past its end.
        if (bytes == nullptr || record->payloadSize < 1028) return;
        int32_t code = 0;
        // Copied bytewise, as the payload pointer promises no alignment for an int32_t.
        std::memcpy(&code, bytes + 1024, sizeof code);
        // At most 1023 characters are taken, so text without a terminator cannot run into the code
        // behind it.
        const LXString text(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), 1023));
        LXLOG(LX_LOG_ERROR, name, "%s camera error %d: %s", name, vyxErrorToGenTLError(code), text.c_str());
        // The code arrives signed; the cast makes the comparison with the kit's constant one of
        // unsigned values.
        const bool lost = static_cast<uint32_t>(code) == KSERROR_CAMERA_LOST;
        const LXString said = lost ? "The camera is gone: its connection was lost (" + text + ")" : text;
        // Without such an event the error only reaches the log. A lost camera is reported as
        // GC_ERR_NOT_AVAILABLE, so the consumer can tell it from other camera errors.
        if (LXGenTLEventRef event = FindEventByType(EVENT_ERROR))
            event->PushBytes(LXGenTLEventError::MakeRecord(lost ? GC_ERR_NOT_AVAILABLE : GC_ERR_ERROR, said.c_str()));
    } catch (const std::exception& e) {
        // Ends the exception here, so it does not travel on into the code that called the
        // listener.
        LXLOG(LX_LOG_ERROR, name, "%s Error in onEvent callback for new event:%s", name, e.what());
    }
}

// ---- information ----------------------------------------------------------------------

DeviceEntry LXGevDevice::Entry() {
    // While open, the remote device's entry takes precedence; otherwise the one given at
    // construction answers.
    if (std::shared_ptr<LXGevRemoteDevice> r = remote()) return r->Entry();
    return m_entry;
}

// Reads one 32-bit register and turns it from network into host byte order: the bytes C0 A8 01 0A
// give 0xC0A8010A. On failure the value stays untouched, and a null `what` leaves the logging of a
// failed read out.
GC_ERROR LXGevDevice::readCameraWord(uint32_t address, const char* function, const char* what, uint32_t* value) {
    std::shared_ptr<LXGevRemoteDevice> r = remote();
    if (!r) return GC_ERR_NOT_INITIALIZED;
    uint32_t word = 0;
    size_t size = sizeof word;
    const GC_ERROR result = r->ReadPort(address, &word, &size);
    if (result != GC_ERR_SUCCESS) {
        if (what != nullptr) LXLOG(LX_LOG_ERROR, function, "%s ReadPort(%s):%d", function, what, result);
        return result;
    }
    *value = ntohl(word);
    return GC_ERR_SUCCESS;
}

// The buffer has one zeroed byte more than is read, and the length stops at the first zero byte or
// at kUserNameSize. The name is assigned only on success.
GC_ERROR LXGevDevice::userDefinedName(LXString* name) {
    const char* const function = "LXGevDevice::_getUserDefinedName";
    std::shared_ptr<LXGevRemoteDevice> r = remote();
    if (!r) return GC_ERR_NOT_INITIALIZED;
    // The register holds 16 bytes; the text need not end inside it.
    char text[kUserNameSize + 1] = {};
    size_t size = kUserNameSize;
    const GC_ERROR result = r->ReadPort(kUserNameReg, text, &size);
    if (result != GC_ERR_SUCCESS) {
        LXLOG(LX_LOG_ERROR, function, "%s ReadPort(GVCP_USERDEFINED_NAME):%d", function, result);
        return result;
    }
    *name = LXString(text, strnlen(text, kUserNameSize));
    return GC_ERR_SUCCESS;
}

// Joins two separately read registers: high 2 and low 0x540BE400 give 10,000,000,000. If either
// read fails, the frequency is left unwritten.
GC_ERROR LXGevDevice::timestampFrequency(uint64_t* frequency) {
    const char* const function = "LXGevDevice::_getTimestampFreq";
    uint32_t low = 0;
    uint32_t high = 0;
    GC_ERROR result = readCameraWord(kTimestampFrequencyLoReg, function, "GVCP_TIMESTAMP_TICK_FREQUENCY_LO", &low);
    if (result != GC_ERR_SUCCESS) return result;
    result = readCameraWord(kTimestampFrequencyHiReg, function, "GVCP_TIMESTAMP_TICK_FREQUENCY_HI", &high);
    if (result != GC_ERR_SUCCESS) return result;
    *frequency = (uint64_t{high} << 32) | low;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevDevice::GetInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
    const char* const name = "LXGevDevice::GetInfo";
    if (!LXInfo::Begin(name, type, buffer, size)) return GC_ERR_INVALID_PARAMETER;
    const DeviceEntry e = Entry();
    // Switched on as a plain number, because the 0xB000 codes below are no enumerators of
    // DEVICE_INFO_CMD.
    switch (static_cast<uint32_t>(cmd)) {
        case DEVICE_INFO_ID: return LXInfo::Text(e.id, type, buffer, size);
        case DEVICE_INFO_VENDOR: return LXInfo::Text(e.vendor, type, buffer, size);
        case DEVICE_INFO_MODEL: return LXInfo::Text(e.model, type, buffer, size);
        case DEVICE_INFO_TLTYPE: return LXInfo::Text(e.tlType, type, buffer, size);
        case DEVICE_INFO_DISPLAYNAME: return LXInfo::Text(e.displayName, type, buffer, size);
        case DEVICE_INFO_ACCESS_STATUS: {
            // Held in a local reference so the status query survives a Close on another thread; a
            // device that is not open reports an unknown status.
            std::shared_ptr<LXGevRemoteDevice> r = remote();
            return LXInfo::Int32(r ? r->GetAccessStatus() : DEVICE_ACCESS_STATUS_UNKNOWN, type, buffer, size);
        }
        case DEVICE_INFO_USER_DEFINED_NAME: {
            LXString text;
            // Read from the camera at each query rather than from the entry, so it fails with
            // GC_ERR_NOT_INITIALIZED while the device is closed.
            const GC_ERROR result = userDefinedName(&text);
            if (result != GC_ERR_SUCCESS) return result;
            return LXInfo::Text(text, type, buffer, size);
        }
        case DEVICE_INFO_SERIAL_NUMBER: return LXInfo::Text(e.serialNumber, type, buffer, size);
        case DEVICE_INFO_VERSION: return LXInfo::Text(e.version, type, buffer, size);
        case DEVICE_INFO_TIMESTAMP_FREQUENCY: {
            uint64_t frequency = 0;
            const GC_ERROR result = timestampFrequency(&frequency);
            if (result != GC_ERR_SUCCESS) return result;
            return LXInfo::UInt64(frequency, type, buffer, size);
        }
        // This code and the next five are answered from the entry copied above, without a register
        // read.
        case 0xB000: return LXInfo::UInt64(e.MacAddress(), type, buffer, size);
        case 0xB001: return LXInfo::UInt32(e.gevWords[DeviceEntry::kCurrentIp], type, buffer, size);
        case 0xB002: return LXInfo::UInt32(e.gevWords[DeviceEntry::kCurrentSubnet], type, buffer, size);
        case 0xB003: return LXInfo::UInt32(e.gevWords[DeviceEntry::kDefaultGateway], type, buffer, size);
        case 0xB004: return LXInfo::UInt32(e.gevWords[DeviceEntry::kInfoB004], type, buffer, size);
        case 0xB005: return LXInfo::UInt32(e.gevWords[DeviceEntry::kInfoB005], type, buffer, size);
        case 0xB006:
        case 0xB007:
        case 0xB008: {
            static const uint32_t kRegs[] = {kPersistentIpReg, kPersistentSubnetReg, kPersistentGatewayReg};
            static const char* const kNames[] = {"LXGevDevice::_getPersistentIP", "LXGevDevice::_getPersistentSubnet",
                                                 "LXGevDevice::_getPersistentGateway"};
            // Index into both tables, which must keep the same order: 0xB007 gives 1, the
            // persistent subnet register and its log name.
            const uint32_t i = static_cast<uint32_t>(cmd) - 0xB006;
            uint32_t value = 0;
            const GC_ERROR result = readCameraWord(kRegs[i], kNames[i], nullptr, &value);
            if (result != GC_ERR_SUCCESS) return result;
            return LXInfo::UInt32(value, type, buffer, size);
        }
        default:
            LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_NOT_IMPLEMENTED :%d", name, static_cast<int>(cmd));
            return GC_ERR_NOT_IMPLEMENTED;
    }
}

// ---- streams and port -----------------------------------------------------------------

uint32_t LXGevDevice::StreamCount() { return static_cast<uint32_t>(m_children.Count()); }

// The predicate counts the children it is shown and matches when the count equals the index: for
// index 1 the first child is passed over and the second one taken. The name is copied inside the
// predicate, and the output stays untouched when the index is out of range.
bool LXGevDevice::StreamName(uint32_t index, LXString* name) {
    LXString found;
    if (m_children.FirstWhere([&, i = uint32_t{0}](LXGenTLModuleBase* m) mutable {
            if (i++ != index) return false;
            found = m->GetName();
            return true;
        }) == nullptr)
        return false;
    *name = found;
    return true;
}

GC_ERROR LXGevDevice::GetNumDataStreams(uint32_t* count) {
    return LXAnswerCount("LXGevDevice::GetNumDataStreams", count, [this] { return StreamCount(); });
}

GC_ERROR LXGevDevice::GetDataStreamID(uint32_t index, char* buffer, size_t* size) {
    return LXAnswerId("LXGevDevice::GetDataStreamID", index, buffer, size, LX_LOG_ERROR,
                      [this](uint32_t i, LXString* id) { return StreamName(i, id); });
}

// The handle is the module pointer itself and stays owned by m_children, so it ends with the
// device's Close. It is written only after the stream has opened; a refusal by the stream, such as
// GC_ERR_RESOURCE_IN_USE for one already open, is passed on unchanged.
GC_ERROR LXGevDevice::OpenDataStream(const char* id, DS_HANDLE* handle) {
    const char* const name = "LXGevDevice::OpenDataStream";
    if (id == nullptr || handle == nullptr) {
        LogError(name, "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    LXGenTLModuleBase* stream = m_children.FindByName(id, false);
    if (stream == nullptr) {
        LogError(name, "GC_ERR_INVALID_ID");
        return GC_ERR_INVALID_ID;
    }
    const GC_ERROR result = m_streams.open(*stream);
    if (result != GC_ERR_SUCCESS) return result;
    *handle = stream;
    return GC_ERR_SUCCESS;
}

// The handle names the remote device, whose port reaches the camera's registers; this module's own
// register map is served by ReadPort and WritePort below.
GC_ERROR LXGevDevice::GetPort(PORT_HANDLE* handle) {
    if (handle == nullptr) {
        LogError("LXGevDevice::GetPort", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    *handle = RemoteDevice();
    return GC_ERR_SUCCESS;
}

// ---- register map ---------------------------------------------------------------------

GC_ERROR LXGevDevice::ReadPort(uint64_t address, void* buffer, size_t* size) {
    return m_map.Read(address, buffer, size);
}

GC_ERROR LXGevDevice::WritePort(uint64_t address, const void* buffer, size_t* size) {
    return m_map.Write(address, buffer, size);
}

// Does nothing while the device is closed, as the path is kept by the remote device and not here.
void LXGevDevice::SetRemoteXmlFile(const LXString& path) {
    if (std::shared_ptr<LXGevRemoteDevice> r = remote()) r->SetRemoteXmlFile(path);
}

// Depends on the kind of camera given at construction, not on whether the device is open.
bool LXGevDevice::HasGvcpSettings() { return m_kitCamera != nullptr; }

// All three pointers must be valid, as they are dereferenced without a check. Exceptions become
// GC_ERR_ERROR, while a code returned by the kit camera is translated.
GC_ERROR LXGevDevice::GetGvcpConfig(uint32_t* ackTimeout, uint32_t* retryCount, uint32_t* heartbeatTimeout) {
    if (!m_kitCamera) return GC_ERR_NOT_IMPLEMENTED;
    try {
        return vyxErrorToGenTLError(m_kitCamera->getGvcpConfig(*ackTimeout, *retryCount, *heartbeatTimeout));
    } catch (const std::exception&) {
        return GC_ERR_ERROR;
    }
}

// Answers failures the same way as GetGvcpConfig; the three values are passed on without a range
// check here.
GC_ERROR LXGevDevice::SetGvcpConfig(uint32_t ackTimeout, uint32_t retryCount, uint32_t heartbeatTimeout) {
    if (!m_kitCamera) return GC_ERR_NOT_IMPLEMENTED;
    try {
        return vyxErrorToGenTLError(m_kitCamera->setGvcpConfig(ackTimeout, retryCount, heartbeatTimeout));
    } catch (const std::exception&) {
        return GC_ERR_ERROR;
    }
}
