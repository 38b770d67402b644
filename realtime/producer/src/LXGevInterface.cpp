/*
 * Runs one GenTL interface: it opens the network adapter, keeps the list of cameras found behind
 * it and opens devices from that list. A discovery run on its own thread fills m_discovered, and
 * UpdateDeviceList then merges that into m_published, the list that the count, ID, info and open
 * calls read. The module lock guards both lists and is held for a whole discovery run, so callers
 * must not hold it while they wait for the discovery thread. Open starts that thread, and Close
 * ends it before the devices and the adapter go.
 */
#include "LXGevInterface.h"

#include <algorithm>
#include <exception>
#include <new>

#include "LXGenTLChildModules.h"
#include "LXGenTLController.h"
#include "LXGevDevice.h"
#include "LXInfo.h"
#include "LXLogger.h"

using namespace GenTL;

namespace {

void LogError(const char* function, const char* what) { LXLOG(LX_LOG_ERROR, function, "%s %s", function, what); }

}  // namespace

// The thread is ended here and not left to the base class: once this part of the object is gone, a
// run could no longer reach Discover() or m_owner.
LXGevThreadDeviceDiscovery::~LXGevThreadDeviceDiscovery() {
    Stop();
    Join();
}

void LXGevThreadDeviceDiscovery::Discover() { m_owner._discoverDevices(); }

// The base class is built first and reads entry.id, so moving entry into m_entry afterwards is in
// order. No network call is made until Open.
LXGevInterface::LXGevInterface(InterfaceEntry entry, std::shared_ptr<LXKitNetworkAdapter> adapter,
                               LXGenTLModuleBase* system)
    : LXGenTLModuleBase(entry.id, system), m_entry(std::move(entry)), m_adapter(std::move(adapter)) {
    SetUpProducerModule(LXGevModuleKind::Interface);
}

// An interface still open gets the full Close. The steps after it also cover one that was never
// opened or is already closed, so that no discovery run can touch the members while they are
// destroyed.
LXGevInterface::~LXGevInterface() {
    if (LXIsOpen(Lock(), m_opened)) Close();
    m_discovery.Stop();
    m_discovery.Join();
    m_openDevices.Clear(true);
}

// Opening needs an initialised controller and an adapter object. If the adapter throws, its GenTL
// code is returned before the discovery thread is started or the module registered, so there is
// nothing to undo.
GC_ERROR LXGevInterface::Open() {
    if (!LXGevController::Instance().IsInitialized()) return GC_ERR_ERROR;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (!m_adapter) return GC_ERR_INVALID_PARAMETER;
        try {
            m_adapter->Open();
            m_opened = m_adapter->IsOpen();
        } catch (const LXKitError& e) {
            LXLOG(LX_LOG_ERROR, "LXGevInterface::Open", "%s %s", "LXGevInterface::Open", e.what());
            return e.Code();
        }
    }
    // Started after the lock block has ended, because a discovery run takes the same lock on its
    // own thread.
    m_discovery.Start();
    LXGevController::Instance().AddModule(this);
    return GC_ERR_SUCCESS;
}

// Teardown runs in the reverse direction of use: first the discovery thread, then the devices,
// then the adapter, and last the entry in the controller. When LXEndOpen answers false, none of
// this is done and the caller gets GC_ERR_ERROR.
GC_ERROR LXGevInterface::Close() {
    if (!LXEndOpen(Lock(), m_opened, "LXGevInterface::Close")) return GC_ERR_ERROR;
    m_discovery.Stop();
    // The module lock must not be held here: a run in progress needs it to finish, and the join
    // would wait for ever.
    m_discovery.Join();
    // The cameras close before the adapter they are reached through.
    LXCloseChildren(m_openDevices);
    // A failing adapter is logged and no more, so the module still leaves the controller and the
    // caller still gets success.
    try {
        if (m_adapter && m_adapter->IsOpen()) m_adapter->Close();
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_ERROR, "LXGevInterface::Close", "%s Interface closing error: %s", "LXGevInterface::Close",
              e.what());
    }
    LXGevController::Instance().RemoveModule(this);
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevInterface::GetInfo(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
    const char* const name = "LXGevInterface::GetInfo";
    if (!LXInfo::Begin(name, type, buffer, size)) return GC_ERR_INVALID_PARAMETER;
    // The switch works on the plain number, since the commands from 0xA000 up are not named
    // constants of the GenTL enumeration.
    switch (static_cast<uint32_t>(cmd)) {
        case INTERFACE_INFO_ID: return LXInfo::Text(m_entry.id, type, buffer, size);
        case INTERFACE_INFO_DISPLAYNAME: return LXInfo::Text(m_entry.displayName, type, buffer, size);
        case INTERFACE_INFO_TLTYPE: return LXInfo::Text(m_entry.tlType, type, buffer, size);
        case 0xA000: return LXInfo::Text(m_entry.macAddress, type, buffer, size);
        // These commands are known but have no value here, so they answer with an empty text
        // instead of GC_ERR_NOT_IMPLEMENTED.
        case 0xA001:
        case 0xA002:
        case 0xA003: return LXInfo::Text("", type, buffer, size);
        default:
            LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_NOT_IMPLEMENTED :%d", name, static_cast<int>(cmd));
            return GC_ERR_NOT_IMPLEMENTED;
    }
}

// ---- device discovery ---------------------------------------------------------------

DeviceEntry LXGevInterface::EntryFor(const LXKitCameraInfo& camera) {
    DeviceEntry e;
    e.id = camera.id;
    e.vendor = camera.vendor;
    // The back end delivers one name for both uses, so model and display name are equal.
    e.model = camera.displayName;
    e.displayName = camera.displayName;
    e.tlType = "GEV";
    // A fixed value: discovery does not ask whether another host holds the camera. That shows only
    // when the device is opened.
    e.accessStatus = DEVICE_ACCESS_STATUS_READWRITE;
    e.userDefinedName = camera.userDefinedName;
    e.serialNumber = camera.serialNumber;
    e.version = camera.version;
    // The discovery answer carries these words, so the device list serves them at once.
    e.gevWords[DeviceEntry::kDeviceMode] = camera.deviceMode;
    e.gevWords[DeviceEntry::kMacHigh] = camera.macHigh;
    e.gevWords[DeviceEntry::kMacLow] = camera.macLow;
    e.gevWords[DeviceEntry::kCurrentIp] = camera.ip;
    e.gevWords[DeviceEntry::kCurrentSubnet] = camera.subnetMask;
    e.gevWords[DeviceEntry::kDefaultGateway] = camera.gateway;
    return e;
}

// Builds the new list aside and moves it into m_discovered at the end. With no adapter, or after a
// back-end error, the result is an empty list and not the former one, so the next merge works from
// no cameras. m_published is left alone, which keeps indexes steady for consumers until they ask
// for an update.
void LXGevInterface::_discoverDevices() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    std::vector<DeviceEntry> list;
    if (m_adapter) {
        try {
            // PassTimeout hands the run its time limit, so that the back end can fit its search
            // into it.
            m_adapter->UpdateCameraList(m_discovery.PassTimeout());
            for (const LXKitCameraInfo& camera : m_adapter->Cameras()) list.push_back(EntryFor(camera));
        } catch (const LXKitError& e) {
            LXLOG(LX_LOG_ERROR, "LXGevInterface::_readDeviceList", "%s %s", "LXGevInterface::_readDeviceList",
                  e.what());
            list.clear();
        }
    }
    m_discovered = std::move(list);
}

// The result becomes the `changed` answer of UpdateDeviceList. The caller holds the module lock,
// as both lists are touched.
bool LXGevInterface::mergeDeviceList() { return LXMergeEntries(m_published, m_discovered); }

GC_ERROR LXGevInterface::UpdateDeviceList(bool8_t* changed, uint64_t timeoutMs) {
    // The wait is done without the module lock, which the run itself needs. On a timeout nothing
    // is merged and *changed is not written; the published list stays as it was.
    if (!m_discovery.Trigger(timeoutMs)) {
        LogError("LXGevInterface::UpdateDeviceList", "GC_ERR_TIMEOUT");
        return GC_ERR_TIMEOUT;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    const bool result = mergeDeviceList();
    if (changed != nullptr) *changed = result;
    return GC_ERR_SUCCESS;
}

// ---- device list --------------------------------------------------------------------

InterfaceEntry LXGevInterface::Entry() { return m_entry; }

uint32_t LXGevInterface::DeviceCount() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return static_cast<uint32_t>(m_published.size());
}

// Valid indexes run from 0 to the count less one: with two cameras published, index 2 gives false
// and leaves *entry untouched. The count may change between DeviceCount and this call, so the
// result has to be checked.
bool LXGevInterface::DeviceAt(uint32_t index, DeviceEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (index >= m_published.size()) return false;
    *entry = m_published[index];
    return true;
}

GC_ERROR LXGevInterface::GetNumDevices(uint32_t* count) {
    return LXAnswerCount("LXGevInterface::GetNumDevices", count, [this] { return DeviceCount(); });
}

GC_ERROR LXGevInterface::GetDeviceID(uint32_t index, char* buffer, size_t* size) {
    return LXAnswerEntryId<DeviceEntry>("LXGevInterface::GetDeviceID", index, buffer, size, LX_LOG_INFO,
                                        [this](uint32_t i, DeviceEntry* entry) { return DeviceAt(i, entry); });
}

// Searches the published list, so a camera that a run has found but no update has merged yet is
// still unknown here.
bool LXGevInterface::findDevice(const LXString& id, DeviceEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return LXFindEntry(m_published, id, entry);
}

// An open device answers for itself; otherwise the answer comes from a copy of the published
// entry, so the lock is not held while the buffer is filled. The ID is looked up before `type` is
// checked: an unknown ID with a null `type` gives GC_ERR_INVALID_ID.
GC_ERROR LXGevInterface::GetDeviceInfo(const char* id, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                       size_t* size) {
    if (size == nullptr || id == nullptr) {
        LogError("LXGevInterface::GetDeviceInfo", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // The cast holds because OpenDevice puts nothing but LXGevDevice objects into m_openDevices.
    if (auto* open = static_cast<LXGevDevice*>(findOpenDevice(id))) return open->GetInfo(cmd, type, buffer, size);
    const char* const name = "LXGevInterface::_getDeviceInfo";
    DeviceEntry e;
    if (!findDevice(id, &e)) {
        LogError(name, "GC_ERR_INVALID_ID");
        return GC_ERR_INVALID_ID;
    }
    if (type == nullptr) {
        LogError(name, "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    LXInfo::ClearBuffer(buffer, size);
    switch (static_cast<uint32_t>(cmd)) {
        case DEVICE_INFO_ID: return LXInfo::Text(e.id, type, buffer, size);
        case DEVICE_INFO_VENDOR: return LXInfo::Text(e.vendor, type, buffer, size);
        case DEVICE_INFO_MODEL: return LXInfo::Text(e.model, type, buffer, size);
        case DEVICE_INFO_TLTYPE: return LXInfo::Text(e.tlType, type, buffer, size);
        case DEVICE_INFO_DISPLAYNAME: return LXInfo::Text(e.displayName, type, buffer, size);
        case DEVICE_INFO_ACCESS_STATUS: return LXInfo::Int32(DEVICE_ACCESS_STATUS_READWRITE, type, buffer, size);
        case DEVICE_INFO_USER_DEFINED_NAME: return LXInfo::Text(e.userDefinedName, type, buffer, size);
        case DEVICE_INFO_SERIAL_NUMBER: return LXInfo::Text(e.serialNumber, type, buffer, size);
        case DEVICE_INFO_VERSION: return LXInfo::Text(e.version, type, buffer, size);
        case DEVICE_INFO_TIMESTAMP_FREQUENCY: return LXInfo::UInt64(e.timestampFrequency, type, buffer, size);
        // From here on the values are the words that EntryFor copied out of the discovery answer,
        // served without opening the camera.
        case 0xB000: return LXInfo::UInt64(e.MacAddress(), type, buffer, size);
        case 0xB001: return LXInfo::UInt32(e.gevWords[DeviceEntry::kCurrentIp], type, buffer, size);
        case 0xB002: return LXInfo::UInt32(e.gevWords[DeviceEntry::kCurrentSubnet], type, buffer, size);
        case 0xB003: return LXInfo::UInt32(e.gevWords[DeviceEntry::kDefaultGateway], type, buffer, size);
        case 0xB004: return LXInfo::UInt32(e.gevWords[DeviceEntry::kInfoB004], type, buffer, size);
        case 0xB005: return LXInfo::UInt32(e.gevWords[DeviceEntry::kInfoB005], type, buffer, size);
        default:
            LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_NOT_IMPLEMENTED :%d", name, static_cast<int>(cmd));
            return GC_ERR_NOT_IMPLEMENTED;
    }
}

GC_ERROR LXGevInterface::ReadPort(uint64_t address, void* buffer, size_t* size) {
    return m_map.Read(address, buffer, size);
}

GC_ERROR LXGevInterface::WritePort(uint64_t address, const void* buffer, size_t* size) {
    return m_map.Write(address, buffer, size);
}

// ---- opening devices ----------------------------------------------------------------

LXGenTLModuleBase* LXGevInterface::findOpenDevice(const LXString& id) { return m_openDevices.FindByName(id, false); }

// The checks run in a fixed order that decides the error code: null arguments, device already
// open, ID not published, unknown access flags, access not granted. An already open ID thus gives
// GC_ERR_RESOURCE_IN_USE even if the flags are wrong too.
GC_ERROR LXGevInterface::OpenDevice(const char* id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* handle) {
    const char* const name = "LXGevInterface::OpenDevice";
    if (id == nullptr || handle == nullptr) {
        LogError(name, "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    if (findOpenDevice(id) != nullptr) {
        LogError(name, "GC_ERR_RESOURCE_IN_USE");
        return GC_ERR_RESOURCE_IN_USE;
    }
    DeviceEntry entry;
    if (!findDevice(id, &entry)) {
        LogError(name, "GC_ERR_INVALID_ID");
        return GC_ERR_INVALID_ID;
    }
    if (flags != DEVICE_ACCESS_READONLY && flags != DEVICE_ACCESS_CONTROL && flags != DEVICE_ACCESS_EXCLUSIVE) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER access flags %d", name, static_cast<int>(flags));
        return GC_ERR_INVALID_PARAMETER;
    }
    // Read-only access needs any status but NOACCESS; control and exclusive access need READWRITE.
    // A camera listed with a read-only status could be opened with DEVICE_ACCESS_READONLY, while
    // DEVICE_ACCESS_CONTROL would give GC_ERR_ACCESS_DENIED.
    if (entry.accessStatus == DEVICE_ACCESS_STATUS_NOACCESS ||
        (flags != DEVICE_ACCESS_READONLY && entry.accessStatus != DEVICE_ACCESS_STATUS_READWRITE)) {
        LogError(name, "failed! Device not accessible");
        return GC_ERR_ACCESS_DENIED;
    }
    // The camera object behind the ID, exactly as the back end spells it; a discovery
    // run holds the module lock, so the list is not replaced meanwhile.
    std::shared_ptr<VYX::CameraInterface> camera;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (m_adapter) {
            try {
                for (const LXKitCameraInfo& c : m_adapter->Cameras()) {
                    // The shared pointer taken here keeps the camera object alive after the lock
                    // is released, even if a later discovery drops it from the adapter's list.
                    if (c.id == id && c.camera) camera = c.camera;
                }
            } catch (const LXKitError& e) {
                LXLOG(LX_LOG_ERROR, name, "%s %s", name, e.what());
                return e.Code();
            }
        }
    }
    // The published list can be older than the adapter's, so a listed ID may have no camera object
    // behind it any more.
    if (!camera) return GC_ERR_INVALID_ID;
    // With std::nothrow a failed allocation arrives in LXOpenChild as an empty pointer instead of
    // an exception crossing the GenTL call.
    return LXOpenChild(m_openDevices, std::unique_ptr<LXGevDevice>(new (std::nothrow) LXGevDevice(camera, entry, this)),
                       handle, name, GC_ERR_ERROR, "GC_ERR_ERROR", [&](LXGevDevice& d) { return d.Open(flags); });
}

GC_ERROR LXGevInterface::CloseDevice(DEV_HANDLE handle) {
    return LXCloseChild<LXGevDevice>(m_openDevices, handle, "LXGevInterface::CloseDevice");
}
