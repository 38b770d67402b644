/*
 * Drives one device through the call table that vyx() returns, from opening it to acquisition and
 * closing. The device handle in m_module decides whether the camera is open, while m_running and
 * m_snap record the state of the acquisition. A start picks the acquisition mode, checks the
 * buffers, issues the native start and only then sets m_running. Stop and abort clear both flags
 * first, then run the hooks around the native call and throw its error last. Device error texts
 * gathered on a failure wait in two members until takeDeviceError collects them.
 */
#include "model/Camera.h"

#include <cstdio>
#include <cstring>

#include <brindle/log/log.h>

#include "model/FeatureManagerInterface.h"
#include "model/VyxCalls.h"

namespace VYX {
namespace {

// strnlen bounds the read, so a field filled to its last byte without a terminator is not read
// past its end.
std::string textOf(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

Camera::Camera(const vyxDeviceInfo& info)
    : CameraBase(textOf(info.deviceID, sizeof(info.deviceID)), textOf(info.displayName, sizeof(info.displayName))),
      m_deviceInfo(info) {
    // These copies are later used as plain C strings, by openDevice and by getDisplayName, so each
    // must end in a zero. A field that used its full length loses its last character here.
    m_deviceInfo.deviceID[sizeof(m_deviceInfo.deviceID) - 1] = '\0';
    m_deviceInfo.interfaceID[sizeof(m_deviceInfo.interfaceID) - 1] = '\0';
    m_deviceInfo.displayName[sizeof(m_deviceInfo.displayName) - 1] = '\0';
}

// The handle is stored only after the native open succeeded; on an error the exception leaves
// m_module as it was. Storing it also makes the feature manager read the features of the device.
void Camera::open(std::uint32_t accessMode, std::uint64_t timeoutMs) {
    vyxHandle handle = 0;
    throwOnError(vyx().openDevice(m_deviceInfo.deviceID, m_deviceInfo.interfaceID, &handle, timeoutMs,
                                  static_cast<std::int32_t>(accessMode)));
    m_module.setHandle(handle);
}

// The order matters: stopping and releasing the feature callbacks need the handle while it is
// still valid. The handle is zeroed before the close result is checked, so isOpen() is false
// afterwards even if this throws.
void Camera::close() {
    stopAcquisition();
    if (const auto manager = getFeatureManager()) manager->releaseInvalidateCallbacks();
    const vyxErr result = vyx().closeDevice(nativeHandle());
    m_module.setHandle(0);
    throwOnError(result);
}

void Camera::reset() {
    stopAcquisition();
    throwOnError(vyx().executeCommand(nativeHandle(), "DeviceReset", VYX_DEVICE_MODULE));
}

bool Camera::isOpen() { return nativeHandle() != 0; }

vyxDeviceInfo Camera::getDeviceInfo() { return m_deviceInfo; }

const char* Camera::getDisplayName() { return m_deviceInfo.displayName; }

// The mode argument is ignored and a continuous acquisition is requested. A std::exception ends in
// the log, so a normal return does not prove that the acquisition runs.
void Camera::startAcquisition(vyxAcquisitionMode /*mode*/) {
    try {
        internalStartAcquisition(false);
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("VYX::Camera::startAcquisition") << "VYX::Camera::startAcquisition"
                                                        << "Failed to start the acquisition! Error: " << e.what();
    }
}

void Camera::internalStartAcquisition(bool snap) {
    if (m_running.load()) {
        BLOG_WARNING_TAG("VYX::Camera::internalStartAcquisition") << "VYX::Camera::internalStartAcquisition"
                                                                  << "The acquisition is not ready to start!";
        return;
    }
    auto entry = std::make_unique<vyxFeatureParameter>();
    // A nonzero result means the device offers no SingleFrame entry. The AcquisitionMode feature
    // is then left alone, the wish for a snap is only remembered in m_snap, and m_frameCount keeps
    // its present value.
    if (vyx().getFeatureEnumEntryByName(nativeHandle(), "AcquisitionMode", "SingleFrame", entry.get(),
                                        VYX_DEVICE_MODULE) != 0) {
        m_snap.store(snap);
    } else {
        setAcquisitionMode(snap);
    }
    prepareAcquisition();
    const vyxErr result = vyx().startAcquisition(nativeHandle(), static_cast<std::uint32_t>(m_frameCount));
    // The device error is read before anything else touches the device. The failed start then
    // takes the normal stop sequence, which clears m_snap and gives the stop hooks their call.
    if (result != 0) {
        readDeviceError();
        internalStopAcquisition();
    }
    throwOnError(result);
    // Set before the hook runs, because stopAcquisition returns at once while this flag is false.
    m_running.store(true);
    onAcquisitionStarted();
}

// Writes the feature only when its value differs, then looks up the frame count that
// internalStartAcquisition passes to the native start. The lookup with at() throws if the table
// lacks the mode name.
void Camera::setAcquisitionMode(bool single) {
    auto features = getFeatureManager();
    std::string current;
    features->getString("AcquisitionMode", current);
    const std::string wanted = single ? "SingleFrame" : "Continuous";
    if (current != wanted) features->setString("AcquisitionMode", wanted);
    m_frameCount = m_acquisitionModes.at(wanted);
}

// internalStartAcquisition arrives here with m_running false and goes straight to the buffer
// check; the stop loop serves calls made while an acquisition runs.
void Camera::prepareAcquisition() {
    if (m_running.load()) {
        // A camera that never reports the start command as finished must not hang
        // the caller: stop asking after a fixed number of attempts.
        bool stopped = false;
        for (int attempt = 0; attempt < kMaxStopAttempts; ++attempt) {
            vyx().executeCommand(nativeHandle(), "AcquisitionStop", VYX_DEVICE_MODULE);
            bool active = false;
            // A failed query counts as stopped, just like an inactive command. Only a successful
            // query that still reports activity leads to another attempt.
            if (vyx().isCommandActive(nativeHandle(), "AcquisitionStart", &active, VYX_DEVICE_MODULE) != 0 || !active) {
                stopped = true;
                break;
            }
        }
        if (!stopped) {
            throw BusyException("The camera did not stop its acquisition after " + std::to_string(kMaxStopAttempts) +
                                " AcquisitionStop commands.");
        }
    }
    vyx().checkAndReallocBuffers(nativeHandle());
}

// These hooks do nothing here. beforeStop runs ahead of the native stop or abort; the next two run
// after it, even when it failed, and before its error is thrown.
void Camera::beforeStop(bool /*wasSnap*/) {}
void Camera::onAcquisitionStopping() {}
void Camera::onAcquisitionStopped() {}
void Camera::onAcquisitionStarted() {}

// Does nothing unless an acquisition runs. A GenericException is logged and goes no further, which
// lets close and reset carry on after a failed stop.
void Camera::stopAcquisition() {
    if (!m_running.load()) return;
    try {
        internalStopAcquisition();
    } catch (const GenericException& e) {
        BLOG_ERROR_TAG("VYX::Camera::stopAcquisition") << "VYX::Camera::stopAcquisition"
                                                       << "The acquisition could not be stopped! Error: " << e.what();
    }
}

// Does not test m_running, since a failed start calls it before that flag was ever set. The native
// result is kept until both later hooks have run, so an error cannot skip them.
void Camera::internalStopAcquisition() {
    m_running.exchange(false);
    const bool wasSnap = m_snap.exchange(false);
    beforeStop(wasSnap);
    const vyxErr result = vyx().stopAcquisition(nativeHandle());
    if (result != 0) readDeviceError();
    onAcquisitionStopping();
    onAcquisitionStopped();
    throwOnError(result);
}

// Same sequence as internalStopAcquisition with the native abort in place of the stop. Unlike
// stopAcquisition, it lets the error reach the caller.
void Camera::abortAcquisition() {
    if (!m_running.load()) return;
    m_running.exchange(false);
    const bool wasSnap = m_snap.exchange(false);
    beforeStop(wasSnap);
    const vyxErr result = vyx().abortAcquisition(nativeHandle());
    if (result != 0) readDeviceError();
    onAcquisitionStopping();
    onAcquisitionStopped();
    throwOnError(result);
}

// Leaves the stored texts untouched when the code is 0 or either query fails, so an earlier error
// stays available.
void Camera::readDeviceError() {
    std::int64_t code = 0;
    if (vyx().getFeatureInt(nativeHandle(), "DeviceErrorCode", &code, VYX_DEVICE_MODULE) != 0 || code == 0) {
        return;
    }
    auto entry = std::make_unique<vyxFeatureParameter>();
    if (vyx().getFeatureEnum(nativeHandle(), "DeviceErrorMessage", entry.get(), VYX_DEVICE_MODULE) != 0) {
        return;
    }
    char hex[32];
    // Pads to at least eight digits: a code of 31 gives 0X0000001F. A negative code prints all
    // sixteen digits, which still fits the buffer.
    std::snprintf(hex, sizeof(hex), "0X%08llX", static_cast<unsigned long long>(code));
    m_deviceErrorCode = std::string("DeviceErrorCode: ") + hex;
    m_deviceErrorMessage =
        textOf(entry->displayName, sizeof(entry->displayName)) + "\n" + textOf(entry->toolTip, sizeof(entry->toolTip));
}

// Hands the texts over once; a second call yields empty strings. The explicit clear is needed
// because a moved-from string has no guaranteed content.
void Camera::takeDeviceError(std::string& codeText, std::string& message) {
    codeText = std::move(m_deviceErrorCode);
    message = std::move(m_deviceErrorMessage);
    m_deviceErrorCode.clear();
    m_deviceErrorMessage.clear();
}

std::uint32_t Camera::getNumberOfDataStreams() {
    std::uint32_t count = 0;
    const vyxErr result = vyx().getNumberOfDataStreams(nativeHandle(), &count);
    // A device layer without this call is treated as having no streams, as count starts at 0;
    // other errors are thrown.
    if (result != NotImplemented) throwOnError(result);
    return count;
}

// Streams whose info cannot be read are left out, so a position in the result is not a stream
// index. With three streams and a failure at index 1, position 1 holds stream 2; use the
// streamIndex field instead.
std::vector<vyxDataStreamInfo> Camera::getDataStreamInfo() {
    const std::uint32_t count = getNumberOfDataStreams();
    std::vector<vyxDataStreamInfo> streams;
    streams.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        vyxDataStreamInfo info{};
        if (vyx().getDeviceDataStreamInfo(nativeHandle(), index, &info) == 0) streams.push_back(info);
    }
    return streams;
}

void Camera::readMemory(std::uint64_t, void*, std::uint64_t&) {}
void Camera::writeMemory(std::uint64_t, const void*, std::uint64_t) {}
void Camera::readRegister(std::uint64_t, std::uint32_t*, std::uint64_t&) {}
void Camera::writeRegister(std::uint64_t, std::uint32_t) {}

bool Camera::isUsingTavrinTL() {
    bool result = false;
    // A failed query is answered with false, so callers cannot tell it from a real no.
    if (vyx().isUsingTavrinTL(nativeHandle(), &result) != 0) return false;
    return result;
}

}  // namespace VYX
