/*
 * Drives one camera through the kit: opening, acquisition control, memory and register access, and
 * error reports. It all hangs on a shared memory block that open() creates, fills from the back
 * end's block and hands to a kernel function, which leaves the camera handle in it; the later
 * calls use that handle. close() and the destructor give the heartbeat back, run the kernel exit
 * function and then free the block. During acquisition a handler thread turns kit camera events
 * into VYX_EVT_ERROR for the listeners. Data streams work on the same block, so they have to be
 * created after open().
 */
#include "backend/AcquisitionDeviceKithara.h"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

#include "backend/DataStreamKithara.h"
#include "backend/FeatureManagerKithara.h"
#include "backend/KitharaErrors.h"

namespace VYX {
namespace {

// Stops at the first NUL or after 80 characters, so a field of 80 characters without a terminator
// is still read within its bounds. A shorter field must hold a terminator.
std::string text(const char* field) { return std::string(field, strnlen(field, 80)); }

std::string displayNameOf(const KSCameraInfo& i) {
    return text(i.model) + " " + text(i.vendor) + " [" + text(i.hardwareId) + "][" + text(i.serialNumber) + "]";
}

// Cuts to size - 1 characters and terminates in any case: with size 16, a 20-character text leaves
// 15 characters and a NUL at dst[15]. size must be at least 1, since size - 1 would wrap at 0.
void copyText(char* dst, std::size_t size, const std::string& src) {
    const std::size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// These texts are only printed or thrown with a failing call, never run; when a call changes, its
// text has to be changed by hand.
const char* const kCreateBlock =
    "KS_createSharedMemEx(&m_ksSharedMemHandle, nullptr, sizeof(SharedData), KSF_NO_FLAGS)";
const char* const kMapCamera = "KS_getSharedMemEx(m_ksSharedMemHandle, (void**)&sd, 0)";
const char* const kMapBackend = "KS_getSharedMemEx(m_intrfceShrdMemHandle, (void**)&sd, 0)";
const char* const kInitCamera =
    "KS_execKernelFunctionEx(sd->hKernel, \"_initFunctionCamera\", m_ksSharedMemHandle, KS_INVALID_HANDLE, "
    "KSF_NO_CONTEXT | KSF_KERNEL_EXEC)";
const char* const kExitCamera =
    "KS_execKernelFunctionEx(sd->hKernel, \"_exitFunctionCamera\", m_ksSharedMemHandle, KS_INVALID_HANDLE, "
    "KSF_NO_CONTEXT | KSF_KERNEL_EXEC)";
const char* const kStart = "KS_startCameraAcquisition(nativeKitharaHandle(), KS_CAMERA_CONTINUOUS, KSF_NO_FLAGS)";
const char* const kStop = "KS_stopCameraAcquisition(nativeKitharaHandle(), KSF_NO_FLAGS)";
const char* const kAbort = "KS_stopCameraAcquisition(nativeKitharaHandle(), KSF_ABORT)";

constexpr std::uint32_t kGvcpFlags = 512;
// The kit configuration counts times in ticks of 100 ns, while the public methods use
// milliseconds.
constexpr std::uint32_t kTicksPerMs = 10000;
constexpr std::uint32_t kHeartbeatTimeoutRegister = 0x0938;

// Reports a failure on the console and returns null instead of throwing, so each caller decides
// whether a missing block is fatal, as in open(), or just ends the step, as in exitCamera().
SharedData* map(KSHandle h, const char* callText) {
    SharedData* sd = nullptr;
    const KSError r = KS_getSharedMemEx(h, reinterpret_cast<void**>(&sd), 0);
    if (r != KS_OK) {
        printKitharaError(r, callText, runningCommandMessage("", callText));
        return nullptr;
    }
    return sd;
}

}  // namespace

// The comma expression installs the feature manager factory before the base class, and with it the
// module, is built; a later call would leave this module with the default manager. The back end's
// block is borrowed: its handle is kept but never freed here.
AcquisitionDeviceKithara::AcquisitionDeviceKithara(const KSCameraInfo& info, KSHandle backendBlock, bool openCameraFlag)
    : CameraBase((installKitharaFeatureManager(), text(info.hardwareId)), displayNameOf(info)),
      m_intrfceShrdMemHandle(backendBlock),
      m_info(info),
      m_openCameraFlag(openCameraFlag) {
    copyText(m_baseDeviceInfo.deviceID, sizeof m_baseDeviceInfo.deviceID, text(info.hardwareId));
    copyText(m_baseDeviceInfo.vendor, sizeof m_baseDeviceInfo.vendor, text(info.vendor));
    copyText(m_baseDeviceInfo.serialNumber, sizeof m_baseDeviceInfo.serialNumber, text(info.serialNumber));
}

AcquisitionDeviceKithara::~AcquisitionDeviceKithara() {
    if (m_camera != 0) {
        restoreHeartbeat();
        exitCamera();
    }
    // Also the block of an open that failed half-way.
    if (m_ksSharedMemHandle != 0) KS_freeSharedMemEx(m_ksSharedMemHandle, 0);
    m_ksSharedMemHandle = 0;
    m_camera = 0;
    m_errorHandler.reset();
}

std::string AcquisitionDeviceKithara::getName() { return text(m_baseDeviceInfo.deviceID); }

void AcquisitionDeviceKithara::reset() { throw std::logic_error("The method or operation is not implemented."); }

// Needs the block still mapped, because the kernel handle is read from it. Failures are printed
// and not thrown, so the callers go on to free the block; clearing m_camera is left to them.
void AcquisitionDeviceKithara::exitCamera() {
    if (SharedData* sd = map(m_ksSharedMemHandle, kMapCamera)) {
        const KSError r = KS_execKernelFunctionEx(sd->hKernel, "_exitFunctionCamera", m_ksSharedMemHandle,
                                                  KS_INVALID_HANDLE, KSF_NO_CONTEXT | KSF_KERNEL_EXEC);
        printKitharaError(r, kExitCamera, runningCommandMessage("", kExitCamera));
    }
}

void AcquisitionDeviceKithara::restoreHeartbeat() {
    // Taken and cleared first, so the value is given back at most once per open; 0 means open()
    // did not lengthen anything.
    const std::uint32_t own = m_ownHeartbeat;
    m_ownHeartbeat = 0;
    if (own == 0) return;
    // A value the user gave the camera meanwhile stays; a lost camera refuses at once and
    // keeps the longer one.
    std::uint32_t wire = 0;
    // The register holds milliseconds in network byte order, hence ntohl before comparing with the
    // millisecond value noted in open().
    if (KS_execCameraCommand(m_camera, KS_CAMERA_READREG, kHeartbeatTimeoutRegister, &wire, 0, 0) != KS_OK ||
        ntohl(wire) != m_lengthenedHeartbeatMs)
        return;
    // The whole configuration is read first so that writing it back changes the heartbeat alone.
    GvcpConfig gvcp{};
    gvcp.structSize = sizeof gvcp;
    if (KS_execCameraCommand(m_camera, KS_CAMERA_GET_GVCP_CONFIG, 0, &gvcp, sizeof gvcp, kGvcpFlags) != KS_OK) return;
    gvcp.heartbeatTimeout = own;
    KS_execCameraCommand(m_camera, KS_CAMERA_SET_GVCP_CONFIG, 0, &gvcp, sizeof gvcp, kGvcpFlags);
}

// Both arguments are ignored, and opening an open camera does nothing. When a step throws before
// m_camera is set, the block stays and the next call uses it again.
void AcquisitionDeviceKithara::open(std::uint32_t, std::uint64_t) {
    if (m_camera != 0) return;
    if (m_ksSharedMemHandle == 0) {
        checkKithara(KS_createSharedMemEx(&m_ksSharedMemHandle, nullptr, sizeof(SharedData), KSF_NO_FLAGS),
                     kCreateBlock,
                     std::string("Unable to create shared memory!: Error running command ") + kCreateBlock);
    }
    SharedData* cam = map(m_ksSharedMemHandle, kMapCamera);
    SharedData* backend = map(m_intrfceShrdMemHandle, kMapBackend);
    if (!cam || !backend) throw InvalidStateException("Shared memory was nullptr!");
    // The kernel function is given the handle of the camera's block alone, so the kernel and
    // adapter handles have to be copied into it before the call.
    cam->hKernel = backend->hKernel;
    std::memcpy(cam->hMemberAdapters, backend->hMemberAdapters, sizeof cam->hMemberAdapters);
    cam->hAdapter = backend->hAdapter;
    cam->openCameraFlag = backend->openCameraFlag;
    sharedCountersWrite(cam, SharedCounters{});
    copyText(cam->hardwareId, sizeof cam->hardwareId, text(m_info.hardwareId));
    copyText(backend->hardwareId, sizeof backend->hardwareId, text(m_info.hardwareId));
    checkKithara(KS_execKernelFunctionEx(cam->hKernel, "_initFunctionCamera", m_ksSharedMemHandle, KS_INVALID_HANDLE,
                                         KSF_NO_CONTEXT | KSF_KERNEL_EXEC),
                 kInitCamera,
                 std::string("Unable to initialize the kernel DLL!: Error running command ") + kInitCamera);
    // Not written by this method before: the kernel function has put the handle there, so it can
    // be read only after the call succeeded.
    m_camera = cam->hCamera;
    backend->hCamera = m_camera;
    GvcpConfig gvcp{};
    gvcp.structSize = sizeof gvcp;
    // A camera that refuses the configuration still opens, just with its own heartbeat.
    if (KS_execCameraCommand(m_camera, KS_CAMERA_GET_GVCP_CONFIG, 0, &gvcp, sizeof gvcp, kGvcpFlags) == KS_OK) {
        // The camera keeps what is written until it is told otherwise: closing gives its own
        // value back, so the next open lengthens that one again and not the last result.
        const std::uint32_t own = gvcp.heartbeatTimeout;
        // A camera at 3000 ms reports 30000000 ticks; five times that is 150000000, noted below as
        // 15000 ms. Both notes are taken only after the write succeeded, so restoreHeartbeat()
        // never undoes a change that was not made.
        gvcp.heartbeatTimeout *= 5;
        if (KS_execCameraCommand(m_camera, KS_CAMERA_SET_GVCP_CONFIG, 0, &gvcp, sizeof gvcp, kGvcpFlags) == KS_OK) {
            m_ownHeartbeat = own;
            m_lengthenedHeartbeatMs = gvcp.heartbeatTimeout / kTicksPerMs;
        }
    }
    m_module.setHandle(m_camera);
}

void AcquisitionDeviceKithara::close() {
    if (m_camera == 0) throw InvalidStateException("Device not open!");
    // The order matters: the heartbeat needs the open camera, and the exit function needs the
    // block that is freed after it.
    restoreHeartbeat();
    exitCamera();
    KS_freeSharedMemEx(m_ksSharedMemHandle, 0);
    m_ksSharedMemHandle = 0;
    m_camera = 0;
}

// The mode argument is ignored; acquisition is continuous. The handler is set up before the start,
// so a thread is there for an event raised right after it. When the block cannot be mapped,
// acquisition starts without error reports.
void AcquisitionDeviceKithara::startAcquisition(vyxAcquisitionMode) {
    if (SharedData* sd = map(m_ksSharedMemHandle, kMapCamera)) {
        // Ends the old thread before a new one waits on the same event.
        m_errorHandler.reset();
        m_errorHandler = std::make_unique<KitharaEventHandler>(
            sd->hCameraEventEvent, 0, m_ksSharedMemHandle, [this] { onCameraError(); },
            [this] {
                // Runs on the handler thread after onCameraError() let an exception out, for
                // instance from a listener. close() throws when the camera is already closed, and
                // that must not leave the thread routine.
                try {
                    close();
                } catch (const std::exception&) {}
            });
    }
    checkKithara(KS_startCameraAcquisition(m_camera, KS_CAMERA_CONTINUOUS, 0), kStart,
                 runningCommandMessage("Unable to start acquisition", kStart));
}

void AcquisitionDeviceKithara::stopAcquisition() {
    checkKithara(KS_stopCameraAcquisition(m_camera, KSF_NO_FLAGS), kStop,
                 runningCommandMessage("Unable to stop acquisition", kStop));
    // Reached only when the kit accepted the stop; otherwise the handler keeps reporting. The
    // reset waits for a running callback, so do not call this while holding a lock that a listener
    // needs.
    m_errorHandler.reset();
}

void AcquisitionDeviceKithara::abortAcquisition() {
    checkKithara(KS_stopCameraAcquisition(m_camera, KSF_ABORT), kAbort,
                 runningCommandMessage("Unable to abort acquisition", kAbort));
    m_errorHandler.reset();
}

// The one stream is called DS0; the stream class fills in the same identity itself, so change both
// together.
std::vector<vyxDataStreamInfo> AcquisitionDeviceKithara::getDataStreamInfo() {
    vyxDataStreamInfo info{};
    std::strcpy(info.streamId, "DS0");
    std::strcpy(info.streamName, "DS0");
    info.streamIndex = 0;
    return {info};
}

// Five buffers and a stream parameter of 1024, whatever the index. The result is an empty pointer
// when the stream could not be built.
std::shared_ptr<DataStreamInterface> AcquisitionDeviceKithara::createDataStream(std::uint32_t streamIndex) {
    return std::shared_ptr<DataStreamInterface>(createKitharaDataStream(streamIndex, 5, 1024));
}

// The caller owns the returned object. It takes the block handle as it is now: created before
// open() it keeps 0, and after close() it refers to a freed block.
DataStreamKithara* AcquisitionDeviceKithara::createKitharaDataStream(std::uint32_t, std::uint32_t bufferCount,
                                                                     std::uint64_t bufferSizeArgument) {
    try {
        return new DataStreamKithara(m_ksSharedMemHandle, bufferCount, bufferSizeArgument);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void AcquisitionDeviceKithara::readMemory(std::uint64_t address, void* buffer, std::uint64_t& size) {
    if (!buffer) throw InvalidParameterException("Parameter: buffer: null!");
    // The kit call takes 32 bits; without this check a size of 0x100000010 would be cut to 0x10
    // and pass as a short read. size itself is left as given.
    if (size > 0xFFFFFFFFu) throw InvalidParameterException("Parameter: size: too large!");
    const std::uint64_t a = address;
    checkKithara(KS_readCameraMem(m_camera, &a, buffer, static_cast<std::uint32_t>(size), 0), "KS_readCameraMem",
                 runningCommandMessage("", "KS_readCameraMem"));
}

void AcquisitionDeviceKithara::writeMemory(std::uint64_t address, const void* buffer, std::uint64_t size) {
    if (!buffer) throw InvalidParameterException("Parameter: buffer: null!");
    if (size > 0xFFFFFFFFu) throw InvalidParameterException("Parameter: size: too large!");
    const std::uint64_t a = address;
    checkKithara(KS_writeCameraMem(m_camera, &a, buffer, static_cast<std::uint32_t>(size), 0), "KS_writeCameraMem",
                 runningCommandMessage("", "KS_writeCameraMem"));
}

// The word is passed on exactly as the kit delivers it, without the ntohl that restoreHeartbeat()
// applies to such a read. The size argument is not used, and the address is cut to 32 bits.
void AcquisitionDeviceKithara::readRegister(std::uint64_t address, std::uint32_t* value, std::uint64_t&) {
    if (!value) throw InvalidParameterException("Parameter: value: null!");
    checkKithara(KS_execCameraCommand(m_camera, KS_CAMERA_READREG, static_cast<std::uint32_t>(address), value, 0, 0),
                 "KS_execCameraCommand", runningCommandMessage("", "KS_execCameraCommand"));
}

void AcquisitionDeviceKithara::writeRegister(std::uint64_t address, std::uint32_t value) {
    checkKithara(KS_execCameraCommand(m_camera, KS_CAMERA_WRITEREG, static_cast<std::uint32_t>(address), &value, 0, 0),
                 "KS_execCameraCommand", runningCommandMessage("", "KS_execCameraCommand"));
}

// The three outputs are written only on success. Division rounds down: 15000 ticks come out as 1
// ms.
vyxErr AcquisitionDeviceKithara::getGvcpConfig(std::uint32_t& ackTimeoutMs, std::uint32_t& retryCount,
                                               std::uint32_t& heartbeatMs) {
    GvcpConfig g{};
    g.structSize = sizeof g;
    const KSError r = KS_execCameraCommand(m_camera, KS_CAMERA_GET_GVCP_CONFIG, 0, &g, sizeof g, kGvcpFlags);
    if (r == KS_OK) {
        ackTimeoutMs = g.ackTimeout / kTicksPerMs;
        retryCount = g.retryCount;
        heartbeatMs = g.heartbeatTimeout / kTicksPerMs;
    }
    return kitharaErrorToVyxError(r);
}

// A zero argument keeps the present value, which is why the configuration is read first. The tick
// product is 32 bits wide, so times may go up to 429496 ms. A heartbeat set here differs from the
// one noted in open(), so closing leaves it alone.
vyxErr AcquisitionDeviceKithara::setGvcpConfig(std::uint32_t ackTimeoutMs, std::uint32_t retryCount,
                                               std::uint32_t heartbeatMs) {
    GvcpConfig g{};
    g.structSize = sizeof g;
    KSError r = KS_execCameraCommand(m_camera, KS_CAMERA_GET_GVCP_CONFIG, 0, &g, sizeof g, kGvcpFlags);
    if (r != KS_OK) return kitharaErrorToVyxError(r);
    if (ackTimeoutMs) g.ackTimeout = ackTimeoutMs * kTicksPerMs;
    if (retryCount) g.retryCount = retryCount;
    if (heartbeatMs) g.heartbeatTimeout = heartbeatMs * kTicksPerMs;
    r = KS_execCameraCommand(m_camera, KS_CAMERA_SET_GVCP_CONFIG, 0, &g, sizeof g, kGvcpFlags);
    return kitharaErrorToVyxError(r);
}

void AcquisitionDeviceKithara::storeEventData(vyxEventType type, const std::uint8_t (&record)[kCameraErrorSize]) {
    m_module.storeEventData(type, kCameraErrorTag, record, kCameraErrorSize);
}

// Runs on the handler thread. An exception from here, a listener's included, ends that thread and
// closes the camera.
void AcquisitionDeviceKithara::onCameraError() {
    SharedData* sd = map(m_ksSharedMemHandle, kMapCamera);
    if (!sd) return;
    // The two records and the index after them, as one callback left them.
    std::uint8_t events[sizeof sd->cameraEvents + 1];
    sharedRead(sd, SHARED_OFFSET(cameraEvents), events, sizeof events);
    // Any byte other than 1 selects record 0, so the offset below stays within the two records.
    const std::uint8_t index = events[sizeof sd->cameraEvents] == 1 ? 1 : 0;
    KSError code = 0;
    std::memcpy(&code, events + index * sizeof(SharedCameraEvent) + offsetof(SharedCameraEvent, error), sizeof code);
    printKitharaError(code, "AcquisitionDeviceKithara::KitharaEventHandler::callback", "Received camera error event!");
    // A 1024-byte text (the kit's short name of the code) and the code.
    std::uint8_t record[kCameraErrorSize] = {};
    KS_getErrorText(code, reinterpret_cast<char*>(record), 1024);
    // Terminates the text even when it fills the whole 1024 bytes; the code follows directly at
    // offset 1024.
    record[1023] = 0;
    std::memcpy(record + 1024, &code, sizeof code);
    storeEventData(VYX_EVT_ERROR, record);
    // The record has to be stored before the event fires, since listeners fetch it while handling
    // the event.
    m_module.fireEvent(VYX_EVT_ERROR, this);
}

}  // namespace VYX
