/*
 * Wraps one camera as the GenTL remote device: it opens and closes it, serves its port, and passes
 * stream and acquisition calls on. Camera calls that may throw are turned into error codes and
 * then into GenTL errors. A successful Open starts a heartbeat thread that polls the camera's
 * privilege register, and the port works only while that thread runs. The camera's heartbeat
 * time-out is shared through the device entry: port writes that touch its register update the
 * entry and wake the thread, which then polls at the new pace. The module lock guards the entry
 * and the open flags, while the thread's stop and retune flags have a lock of their own.
 */
#include "LXGevRemoteDevice.h"

#include <arpa/inet.h>

#include <backend/AcquisitionDeviceKithara.h>
#include <backend/DataStreamKithara.h>
#include <model/CameraInterface.h>
#include <model/DataStream.h>
#include <model/Exceptions.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "LXGenTLEvent.h"
#include "LXInfo.h"
#include "LXLogger.h"
#include "LXResources.h"

using namespace GenTL;

namespace {

// Every camera call reports failure by throwing; anything that is not of the camera
// model's family counts as a general failure.
template <typename Call>
int32_t CameraCall(Call&& call) {
    // Success gives 0, a camera exception its own code, and another standard exception -200.
    // Anything not derived from these two types passes on to the caller.
    try {
        call();
        return 0;
    } catch (const VYX::GenericException& e) {
        return e.getErrorCode();
    } catch (const std::exception&) {
        return -200;
    }
}

}  // namespace

// ---- heartbeat ------------------------------------------------------------------------

LXGevThreadHeartbeat::~LXGevThreadHeartbeat() {
    // The thread must have ended before this object's members go, since Run uses the stop lock,
    // the wake condition and the owner. Waiting in the base destructor would be too late.
    Stop();
    JoinFinished();
}

// Only the low 32 bits count. Both 0 and 0x100000000 therefore give the default, and a nonzero
// value below the minimum is raised to it.
uint32_t LXGevThreadHeartbeat::EffectiveTimeout(uint64_t cameraTimeoutMs) {
    const uint32_t value = static_cast<uint32_t>(cameraTimeoutMs & 0xFFFFFFFFu);
    if (value == 0) return kDefaultTimeoutMs;
    return std::max(value, kMinimumTimeoutMs);
}

bool LXGevThreadHeartbeat::StartWatch(uint64_t startValue) {
    if (IsRunning()) return false;
    {
        // A stop request can be left over when the earlier run ended by itself before it saw the
        // request. It is cleared before the thread starts, or the new run would end at its first
        // wait.
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_startValue = startValue;
        m_stop = false;
    }
    return Start();
}

// The flag is set under the lock that the waiting thread uses, so the wake-up can't fall between
// its test of the flag and its sleep.
void LXGevThreadHeartbeat::Stop() {
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_stop = true;
    m_stopWake.notify_all();
}

// Makes Run work out its due time again without ending it. If the thread is busy polling, the flag
// stays set and is noticed at the next wait.
void LXGevThreadHeartbeat::Retune() {
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_retuned = true;
    m_stopWake.notify_all();
}

void LXGevThreadHeartbeat::Run() {
    const char* const name = "LXGevThreadHeartbeat::Run";
    const DeviceEntry entry = m_owner.Entry();
    LXLOG(LX_LOG_DEBUG, name, "%s Heartbeat thread Running...", name);
    // Starting from 0 makes a first read/write status count as a change, so it is reported as an
    // event too.
    int32_t last = 0;
    auto polled = std::chrono::steady_clock::now();
    for (;;) {
        // The time-out may change while the thread waits: the due time follows it.
        const auto period = std::chrono::milliseconds(EffectiveTimeout(m_owner.Entry().heartbeatTimeout) / 2);
        {
            std::unique_lock<std::mutex> lock(m_stopLock);
            // The due time counts from the last poll, not from the wake-up, so repeated retuning
            // can't keep postponing the poll. If a shorter period puts the due time in the past,
            // the wait returns at once and the poll follows. Stop is tested before retune, so it
            // wins when both are set.
            if (m_stopWake.wait_until(lock, polled + period, [this] { return m_stop || m_retuned; })) {
                if (m_stop) {
                    m_stop = false;
                    break;
                }
                m_retuned = false;
                continue;
            }
        }
        polled = std::chrono::steady_clock::now();
        // The camera is read without the stop lock, so Stop and Retune don't have to wait for a
        // slow answer. The read is itself GVCP traffic, which under GigE Vision restarts the
        // heartbeat timer of a camera controlled by this application.
        const int32_t status = m_owner.GetAccessStatus();
        if (status == last) continue;
        last = status;
        // The event is pushed only if the parent device has one of this type; the loop carries on
        // the same way without it.
        if (LXGenTLModuleBase* device = m_owner.GetParent()) {
            if (LXGenTLEventRef event = device->FindEventByType(LXGenTLEventDeviceConnection::kType))
                event->PushBytes(LXGenTLEventDeviceConnection::MakeRecord(status, entry.id.c_str()));
        }
        // Ending the thread here also shuts the port: ReadPort and WritePort answer GC_ERR_IO once
        // it no longer runs.
        if (status == DEVICE_ACCESS_STATUS_UNKNOWN || status == DEVICE_ACCESS_STATUS_NOACCESS) {
            LXLOG(LX_LOG_ERROR, name, "%s Camera Disconnected!", name);
            break;
        }
    }
    LXLOG(LX_LOG_DEBUG, name, "%s Heartbeat thread Exiting...", name);
}

// ---- remote device --------------------------------------------------------------------

LXGevRemoteDevice::LXGevRemoteDevice(std::shared_ptr<VYX::CameraInterface> camera, const DeviceEntry& entry,
                                     LXGenTLModuleBase* device)
    : LXGenTLModuleBase(entry.id, device), m_camera(std::move(camera)), m_entry(entry) {
    // These values describe the producer and are the same for any camera; the camera's own ID went
    // to the base class above.
    PortInfo info;
    info.id = "NRVGenTLGevKithara";
    info.vendor = "NRV Vision";
    info.model = "GEVTLKITH";
    info.tlType = "GEV";
    info.moduleKind = "Device";
    info.version = GetModuleVersionText();
    info.portName = "Device";
    SetPortInfo(info);
}

// Close stops the heartbeat thread while the members it reads still exist. It returns at once if
// the device isn't open.
LXGevRemoteDevice::~LXGevRemoteDevice() { Close(); }

GC_ERROR LXGevRemoteDevice::Open(DEVICE_ACCESS_FLAGS flags) {
    const char* const name = "LXGevRemoteDevice::Open";
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (m_open) {
            LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_RESOURCE_IN_USE", name);
            return GC_ERR_RESOURCE_IN_USE;
        }
    }
    if (!m_camera) {
        LXLOG(LX_LOG_ERROR, name, "%s failed! no camera", name);
        return GC_ERR_INVALID_PARAMETER;
    }
    // The module lock isn't held during the camera call, which can block for a while, so Entry and
    // IsOpen stay usable.
    const int32_t opened = CameraCall([&] { m_camera->open(2, 5000); });
    if (opened != 0) {
        LXLOG(LX_LOG_ERROR, name, "%s failed! openCamera %d", name, vyxErrorToGenTLError(opened));
        return vyxErrorToGenTLError(opened);
    }
    const bool readOnly = flags == DEVICE_ACCESS_READONLY;
    DeviceEntry entry = Entry();
    // A read-only open keeps the time-out known from discovery, and so does a failed read.
    if (!readOnly) {
        uint32_t timeout = 0;
        if (_gvcpReadReg(kHeartbeatTimeoutReg, &timeout) == 0) entry.heartbeatTimeout = timeout;
    }
    // Discovery may not say how the camera orders its bytes; the camera does.
    if (entry.gevWords[DeviceEntry::kDeviceMode] == 0) {
        uint32_t mode = 0;
        // If the mode register can't be read, the top bit alone is set, which makes the camera
        // count as big-endian below.
        entry.gevWords[DeviceEntry::kDeviceMode] = _gvcpReadReg(kDeviceModeReg, &mode) == 0 ? mode : 0x80000000u;
    }

    std::vector<LXString> urls;
    for (uint32_t address : {kFirstUrlReg, kSecondUrlReg}) {
        // The buffer starts zeroed, so a URL register that can't be read normally yields an empty
        // string. Both entries are added either way, which keeps the second URL at index 1.
        // strnlen covers a text that fills the buffer without a closing zero.
        char text[kUrlSize] = {};
        readMemory(address, text, sizeof text);
        urls.emplace_back(text, strnlen(text, sizeof text));
    }
    SetPortURLs(std::move(urls));

    // Bit 31 of the device mode gives the byte order: 0x80000001 means big-endian, 0x00000001
    // little-endian. The last port flag is false after a read-only open.
    const bool bigEndian = (entry.gevWords[DeviceEntry::kDeviceMode] & 0x80000000u) != 0;
    SetPortFlags(!bigEndian, bigEndian, true, !readOnly);
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_entry = entry;
        m_readOnly = readOnly;
        m_open = true;
    }
    // The thread starts last, because it reads the entry stored just above for its ID and time-out
    // and needs an open camera for its first poll.
    m_heartbeat.StartWatch(~uint64_t{0});
    return GC_ERR_SUCCESS;
}

void LXGevRemoteDevice::Close() {
    {
        // Clearing the flag under the lock lets one caller alone do the closing. The lock must be
        // free again before the wait below: the heartbeat thread takes it in Entry and could
        // otherwise never finish.
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (!m_open) return;
        m_open = false;
    }
    // The thread is stopped before the camera is closed; a poll on a closed camera would give an
    // unknown status and be reported as a lost connection.
    if (m_heartbeat.IsRunning()) {
        m_heartbeat.Stop();
        m_heartbeat.Wait(0xFFFFFFFFu);
    }
    const int32_t closed = CameraCall([&] { m_camera->close(); });
    if (closed != 0)
        LXLOG(LX_LOG_WARNING, "LXGevRemoteDevice::Close", "%s failed! Device close %d", "LXGevRemoteDevice::Close",
              vyxErrorToGenTLError(closed));
}

bool LXGevRemoteDevice::IsOpen() const {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return m_open;
}

DeviceEntry LXGevRemoteDevice::Entry() const {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return m_entry;
}

GC_ERROR LXGevRemoteDevice::ReadPort(uint64_t address, void* buffer, size_t* size) {
    if (!m_camera || !m_camera->isOpen()) return GC_ERR_NOT_INITIALIZED;
    // The heartbeat thread has ended, for instance after a lost connection, so the camera isn't
    // asked even though its object still counts as open.
    if (!m_heartbeat.IsRunning()) return GC_ERR_IO;
    if (buffer == nullptr || size == nullptr) {
        LXLOG(LX_LOG_ERROR, "LXGevRemoteDevice::ReadPort", "%s failed! GC_ERR_INVALID_PARAMETER",
              "LXGevRemoteDevice::ReadPort");
        return GC_ERR_INVALID_PARAMETER;
    }
    return vyxErrorToGenTLError(readMemory(static_cast<uint32_t>(address), buffer, static_cast<int32_t>(*size)));
}

GC_ERROR LXGevRemoteDevice::WritePort(uint64_t address, const void* buffer, size_t* size) {
    if (!m_camera || !m_camera->isOpen()) return GC_ERR_NOT_INITIALIZED;
    if (!m_heartbeat.IsRunning()) return GC_ERR_IO;
    if (buffer == nullptr || size == nullptr) {
        LXLOG(LX_LOG_ERROR, "LXGevRemoteDevice::WritePort", "%s failed! GC_ERR_INVALID_PARAMETER",
              "LXGevRemoteDevice::WritePort");
        return GC_ERR_INVALID_PARAMETER;
    }
    {
        // A read-only open gives no right to change the camera.
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (m_readOnly) {
            LXLOG(LX_LOG_ERROR, "LXGevRemoteDevice::WritePort", "%s failed! GC_ERR_ACCESS_DENIED (read-only)",
                  "LXGevRemoteDevice::WritePort");
            return GC_ERR_ACCESS_DENIED;
        }
    }
    // Writes take the route that watches for the heartbeat register, so a client that changes the
    // time-out through the port also changes the polling pace.
    return vyxErrorToGenTLError(
        writeHeartbeatAware(static_cast<uint32_t>(address), buffer, static_cast<int32_t>(*size)));
}

// The entry is updated before the thread is woken, because the thread reads the new value from it.
// The module lock is released first, so the two locks are never nested here.
void LXGevRemoteDevice::setHeartbeatTimeout(uint32_t ms) {
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_entry.heartbeatTimeout = ms;
    }
    m_heartbeat.Retune();
}

int32_t LXGevRemoteDevice::writeHeartbeatAware(uint32_t address, const void* buffer, int64_t size) {
    // The end is computed in 64 bits, so a write at 0xFFFFFFFC of 4 bytes ends at 0x100000000 and
    // doesn't wrap to 0. A write that doesn't overlap the four register bytes goes straight to the
    // camera.
    const uint64_t end = uint64_t(address) + uint64_t(size < 0 ? 0 : size);
    if (address >= kHeartbeatTimeoutReg + 4 || end <= kHeartbeatTimeoutReg) return writeMemory(address, buffer, size);
    const uint32_t before = static_cast<uint32_t>(Entry().heartbeatTimeout);
    // Part of the register written: its new value is known only once read back.
    uint32_t meanwhile = LXGevThreadHeartbeat::kMinimumTimeoutMs;
    if (address <= kHeartbeatTimeoutReg && end >= kHeartbeatTimeoutReg + 4) {
        uint32_t wire = 0;
        // The register may lie anywhere inside a longer write, so its bytes are picked out at
        // their offset. They are in network order and are converted to host order.
        std::memcpy(&wire, static_cast<const uint8_t*>(buffer) + (kHeartbeatTimeoutReg - address), sizeof wire);
        meanwhile = ntohl(wire);
    }
    // A shorter time-out must reach the thread before it reaches the camera. Going from 60000 to
    // 3000 ms, a thread still asleep for 30000 ms would miss the camera's new limit. A longer one
    // can wait until the write is done. A previous value of 0 means the thread runs on its
    // default, so the new value is set early as well.
    if (meanwhile != 0 && (before == 0 || meanwhile < before)) setHeartbeatTimeout(meanwhile);
    const int32_t result = writeMemory(address, buffer, size);
    // Whether or not the camera took the write, its register says what holds.
    uint32_t now = 0;
    // Reading back also undoes the early shortening when the camera refused the write or rounded
    // the value. If the read gives nothing usable, the written value is kept, provided the write
    // succeeded. The caller gets the result of the write, not of this read.
    if (_gvcpReadReg(kHeartbeatTimeoutReg, &now) == 0 && now != 0)
        setHeartbeatTimeout(now);
    else if (result == 0 && meanwhile != 0)
        setHeartbeatTimeout(meanwhile);
    return result;
}

int32_t LXGevRemoteDevice::readMemory(uint32_t address, void* buffer, int64_t size) {
    // A negative size would become a huge unsigned length in the cast, so it is refused with the
    // code the camera model uses for bad parameters. The bytes are passed on in the camera's
    // order, without conversion.
    if (size < 0) return VYX::InvalidParameterException::kCode;
    return CameraCall([&] {
        uint64_t length = static_cast<uint64_t>(size);
        m_camera->readMemory(address, buffer, length);
    });
}

int32_t LXGevRemoteDevice::writeMemory(uint32_t address, const void* buffer, int64_t size) {
    if (size < 0) return VYX::InvalidParameterException::kCode;
    return CameraCall([&] { m_camera->writeMemory(address, buffer, static_cast<uint64_t>(size)); });
}

int32_t LXGevRemoteDevice::_gvcpReadReg(uint32_t address, uint32_t* value) {
    uint32_t word = 0;
    const int32_t result = CameraCall([&] {
        uint64_t size = sizeof word;
        m_camera->readRegister(address, &word, size);
    });
    // Registers arrive in network order: the bytes 00 00 0B B8 give 3000. On failure *value isn't
    // touched, so callers keep the default they set.
    if (result == 0) *value = ntohl(word);
    return result;
}

int32_t LXGevRemoteDevice::GetAccessStatus() {
    const char* const name = "LXGevRemoteDevice::GetAccessStatus";
    if (!m_camera || !m_camera->isOpen()) return DEVICE_ACCESS_STATUS_UNKNOWN;
    uint32_t privilege = 0;
    // A failed read means no access, while a privilege other than 1 or 2 gives unknown. The
    // heartbeat thread ends on a change to either of them.
    const int32_t result = _gvcpReadReg(kPrivilegeReg, &privilege);
    if (result != 0) {
        LXLOG(LX_LOG_ERROR, name, "%s failed! ReadPort: address:0x%x error:%d", name, kPrivilegeReg, result);
        return DEVICE_ACCESS_STATUS_NOACCESS;
    }
    LXLOG(LX_LOG_INFO, name, "%s currentAccessStatus:%d", name, static_cast<int>(privilege));
    return privilege == 1 || privilege == 2 ? DEVICE_ACCESS_STATUS_READWRITE : DEVICE_ACCESS_STATUS_UNKNOWN;
}

// Returns 0 when the camera is closed or the read fails, so a 0 can't be told from a register that
// holds 0.
uint32_t LXGevRemoteDevice::GetSourcePort() {
    if (!m_camera || !m_camera->isOpen()) return 0;
    uint32_t port = 0;
    const int32_t result = _gvcpReadReg(kMessageSourcePortReg, &port);
    if (result != 0) {
        LXLOG(LX_LOG_ERROR, "LXGevRemoteDevice::GetSourcePort", "%s failed! _gvcpReadReg %d",
              "LXGevRemoteDevice::GetSourcePort", result);
        return 0;
    }
    return port;
}

void LXGevRemoteDevice::SetRemoteXmlFile(const LXString& path) {
    if (path.empty()) return;
    // Replaces both URLs read from the camera with this single one. Open sets the camera's URLs
    // again, so the file has to be chosen after opening.
    SetPortURLs({"file:///" + EscapeUrlSpaces(path)});
}

bool LXGevRemoteDevice::ConfigureMessageChannel(uint32_t /*port*/) { return false; }

std::shared_ptr<VYX::DataStreamInterface> LXGevRemoteDevice::createDataStream(uint32_t bufferCount) {
    const char* const name = "LXGevRemoteDevice::createDataStream";
    try {
        // A camera of the Kithara class gets the buffer count, with 0 replaced by 4; the shared
        // pointer takes over the raw stream and deletes it with the last reference. With no camera
        // the cast gives null, and the result is an empty pointer, as after an exception.
        if (auto kit = std::dynamic_pointer_cast<VYX::AcquisitionDeviceKithara>(m_camera)) {
            VYX::DataStreamKithara* stream = kit->createKitharaDataStream(0, bufferCount == 0 ? 4 : bufferCount, 1024);
            return std::shared_ptr<VYX::DataStreamInterface>(stream);
        }
        // A camera of another class makes its stream itself.
        if (m_camera) return m_camera->createDataStream(0);
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_ERROR, name, "%s failed! %s", name, e.what());
    }
    return {};
}

GC_ERROR LXGevRemoteDevice::startAcquisition() {
    // The log keeps the camera's own error code, while the caller gets its GenTL counterpart; stop
    // and abort below do the same. The camera pointer must be set, which a successful Open
    // guarantees.
    const int32_t result = CameraCall([&] { m_camera->startAcquisition(-1); });
    if (result != 0)
        LXLOG(LX_LOG_ERROR, "LXGevRemoteDevice::startAcquisition", "%s failed to start acquisition, error code: %d",
              "LXGevRemoteDevice::startAcquisition", result);
    return vyxErrorToGenTLError(result);
}

GC_ERROR LXGevRemoteDevice::stopAcquisition(uint32_t /*flags*/) {
    const int32_t result = CameraCall([&] { m_camera->stopAcquisition(); });
    if (result != 0)
        LXLOG(LX_LOG_ERROR, "LXGevRemoteDevice::stopAcquisition", "Failed to stop acquisition, error code: %d", result);
    return vyxErrorToGenTLError(result);
}

GC_ERROR LXGevRemoteDevice::abortAcquisition(uint32_t /*flags*/) {
    const int32_t result = CameraCall([&] { m_camera->abortAcquisition(); });
    if (result != 0)
        LXLOG(LX_LOG_ERROR, "LXGevRemoteDevice::abortAcquisition", "Failed to abort acquisition, error code: %d",
              result);
    return vyxErrorToGenTLError(result);
}
