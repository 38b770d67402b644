// File transfer to and from the camera: the vyxFile* exports, what a transfer
// changes for its time (caching, time-outs), and its progress reports. The
// camera's side is in FileAccess.cpp, the PC's in LocalFiles.cpp, file types in
// FileTypes.cpp.
#include "FileTransfer.h"

#include <algorithm>
#include <cstring>

#include "ApiFrame.h"
#include "Errors.h"
#include "FileTransferDetail.h"
#include "GlobalState.h"
#include "Logger.h"
#include "ProducerKinds.h"

namespace VYX {

// Runs a whole file transfer, in either direction, for four C exports that all end in one shared
// routine. That routine checks the request, sets features of the local device for the producer in
// use, and hands the work to FileAccessUtils, which reports through a TransferProgress object to
// the caller's callback. Whatever is changed for the transfer is held by scoped objects, so early
// returns and exceptions undo it too. They unwind in reverse order: first the features are written
// back, then the caching setting returns.
std::string message(vyxErr code) { return buildErrorMessage(code); }

// The result is never null, so callers must judge by `code`. The struct is zeroed before the call
// so that it holds no random bytes.
std::unique_ptr<vyxFeatureParameter> describe(vyxHandle handle, const char* name, vyxModuleLevel level, vyxErr& code) {
    auto p = std::make_unique<vyxFeatureParameter>();
    std::memset(p.get(), 0, sizeof(vyxFeatureParameter));
    code = vyxGetFeatureParameter(handle, name, p.get(), level);
    return p;
}

namespace {

// Caching off for the time of a transfer, then the caller's setting again.
class ScopedCachingOff {
public:
    // The setting is global, so the old value is kept rather than assumed. A nested transfer saves
    // and restores "disabled" and leaves the outer one uncached.
    ScopedCachingOff() : m_old(GlobalState::getInstance().isFeatureCachingDisabled()) {
        GlobalState::getInstance().setFeatureCachingDisabled(true);
    }
    ~ScopedCachingOff() { GlobalState::getInstance().setFeatureCachingDisabled(m_old); }

private:
    bool m_old;
};

}  // namespace

// --- TransferProgress ---------------------------------------------------------

TransferProgress::TransferProgress(vyxHandle handle, vyxTransferCallback callback, void* userData)
    : m_callback(callback), m_userData(userData) {
    m_info.handle = handle;
}

// Without a callback the answer is true, so a transfer nobody watches keeps going.
bool TransferProgress::call() { return m_callback == nullptr || m_callback(&m_info, m_userData); }

void TransferProgress::report(std::uint64_t transferred, std::uint32_t state, const char* text, vyxErr code,
                              bool& goOn) {
    m_info.transferredBytes = transferred;
    reportState(state, text, code, goOn);
}

// Leaves transferredBytes at its last value, for a change of state without new data. `text` is
// kept as a bare pointer and must stay valid for the callback.
void TransferProgress::reportState(std::uint32_t state, const char* text, vyxErr code, bool& goOn) {
    m_info.state = state;
    m_info.message = text;
    m_info.result = code;
    goOn = call();
}

// Success reports the full total whatever was counted last; failure resets the count to 0. A given
// `text` replaces the standard message but not the state. The callback's answer is ignored, as
// there is nothing left to stop.
void TransferProgress::finish(vyxErr code, const char* text) {
    if (code == Success) {
        m_info.transferredBytes = m_info.totalBytes;
        m_info.state = 3;
        m_info.message = "Transfer finished successful";
    } else {
        m_info.transferredBytes = 0;
        m_info.state = 4;
        m_info.message = "Transfer finished with error";
    }
    if (text != nullptr) m_info.message = text;
    m_info.result = code;
    (void)call();
}

// --- ScopedFeatureValue -------------------------------------------------------

namespace {
vyxErr readValue(vyxHandle h, const char* n, std::int64_t& v, vyxModuleLevel l) {
    return vyxGetFeatureInt(h, n, &v, l);
}
vyxErr readValue(vyxHandle h, const char* n, double& v, vyxModuleLevel l) { return vyxGetFeatureFloat(h, n, &v, l); }
vyxErr writeValue(vyxHandle h, const char* n, std::int64_t v, vyxModuleLevel l) { return vyxSetFeatureInt(h, n, v, l); }
vyxErr writeValue(vyxHandle h, const char* n, double v, vyxModuleLevel l) { return vyxSetFeatureFloat(h, n, v, l); }
// std::clamp is undefined when the minimum exceeds the maximum, so such a range leaves the value
// as it is. With a range of 500 to 3000, 5000 becomes 3000.
std::int64_t clampTo(const vyxFeatureParameter& p, std::int64_t v) {
    return p.intMin <= p.intMax ? std::clamp(v, p.intMin, p.intMax) : v;
}
double clampTo(const vyxFeatureParameter& p, double v) {
    return p.floatMin <= p.floatMax ? std::clamp(v, p.floatMin, p.floatMax) : v;
}
}  // namespace

template <typename T>
ScopedFeatureValue<T>::ScopedFeatureValue(vyxHandle handle, std::string name, vyxModuleLevel level)
    : m_handle(handle), m_name(std::move(name)), m_level(level) {}

// The order matters: the old value is read before the write, and m_changed is set only once the
// write succeeded, so a failure at any step leaves the destructor nothing to restore. Call it once
// per object, since a second success would save the first changed value as the old one.
template <typename T>
bool ScopedFeatureValue<T>::change(T value) {
    vyxErr code = Success;
    auto d = describe(m_handle, m_name.c_str(), m_level, code);
    if (code != Success) return false;
    T old{};
    if (readValue(m_handle, m_name.c_str(), old, m_level) != Success) return false;
    if (writeValue(m_handle, m_name.c_str(), clampTo(*d, value), m_level) != Success) return false;
    m_old = old;
    m_changed = true;
    return true;
}

// The first matching kind decides: if its change fails, false is returned and later kinds are not
// tried. With no match the feature stays untouched.
template <typename T>
bool ScopedFeatureValue<T>::changeByProducer(const std::map<std::int32_t, T>& byKind) {
    for (const auto& [kind, value] : byKind)
        if (isUsingSpecialTL(m_handle, kind)) return change(value);
    return false;
}

template <typename T>
ScopedFeatureValue<T>::~ScopedFeatureValue() {
    // A destructor can't report an error, so a failed write-back is dropped.
    if (m_changed) (void)writeValue(m_handle, m_name.c_str(), m_old, m_level);
}

// The template bodies are visible only here, so each T used elsewhere needs its instantiation,
// along with readValue, writeValue and clampTo overloads.
template class ScopedFeatureValue<std::int64_t>;
template class ScopedFeatureValue<double>;

// --- Exports ------------------------------------------------------------------

namespace {

vyxErr runTransfer(bool download, vyxHandle device, vyxHandle localDevice, const vyxFileTransferInfo* info,
                   std::uint64_t heartbeatTimeoutMs, vyxTransferCallback callback, void* userData) {
    const char* function = download ? "vyxFileDownloadToDeviceEx" : "vyxFileUploadFromDeviceEx";
    if (!isInitialized()) return NotInitialized;
    ScopedCachingOff caching;
    const std::string tag = std::string("VYX::") + function;
    return guardExport(
        tag,
        download ? "Error result after file update process finished: "
                 : "Error result after file upload process finished: ",
        [&]() -> vyxErr {
            // Must come before the selector is used, because a std::string can't be built from a
            // null pointer. Rejections up to here and in the next check never reach the callback.
            if (info == nullptr || info->filePath == nullptr || info->fileSelector == nullptr) return InvalidParameter;
            if (!isSupportedFileType(device, info->fileSelector)) {
                VYX_LOG_ERROR(tag) << "The camera has no file " << info->fileSelector;
                return InvalidParameter;
            }
            VYX_LOG_DEBUG(tag) << (download ? "Start of vyxFileDownloadToDevice()"
                                            : "Start of vyxFileUploadFromDevice()");
            VYX_LOG_DEBUG(tag) << "File: " << info->filePath << ", type: " << info->fileSelector;

            // The results of both changes are ignored: a producer not listed, or a feature that
            // can't be changed, doesn't stop the transfer.
            ScopedFeatureValue<std::int64_t> ack(localDevice, "GVCPAckTimeout", kLocal);
            ack.changeByProducer({{S2iProducer, 2000}, {KitharaProducer, 5000}});
            ScopedFeatureValue<std::int64_t> heartbeat(localDevice, "HeartbeatTimeout", kLocal);
            // The caller's time-out is clamped to the feature's range, so 0 becomes the minimum if
            // that is above 0.
            heartbeat.changeByProducer({{S2iProducer, static_cast<std::int64_t>(heartbeatTimeoutMs)}});

            // FileAccessUtils reads a time-out of 0 as no limit, hence the replacement value
            // below.
            TransferProgress progress(device, callback, userData);
            // The caller's time-out bounds each file operation; none given, ten seconds do.
            FileAccessUtils utils(device, localDevice, &progress, heartbeatTimeoutMs ? heartbeatTimeoutMs : 10000);
            bool goOn = true;
            progress.report(0, 0,
                            download ? "File download to device is starting" : "File upload from device is starting",
                            Success, goOn);
            // A callback can refuse at the first report, before any file operation has begun. It
            // is then called once more, with the error state and Aborted.
            if (!goOn) {
                progress.finish(Aborted);
                return Aborted;
            }
            const vyxErr code = download ? utils.StandardUpdateProcedure(info->filePath, info->fileSelector, "Success")
                                         : utils.LoadFileFromCamera(*info);
            // The final report comes while the changed time-outs and disabled caching still apply;
            // they are restored only after the return.
            progress.finish(code);
            if (code != Success)
                VYX_LOG_ERROR(tag) << (download ? "Error result after file update process finished: "
                                                : "Error result after file upload process finished: ")
                                   << message(code);
            return code;
        });
}

}  // namespace
}  // namespace VYX

using namespace VYX;

extern "C" {

vyxErr vyxFileDownloadToDeviceEx(vyxHandle device, vyxHandle localDevice, const vyxFileTransferInfo* info,
                                 std::uint64_t heartbeatTimeoutMs, vyxTransferCallback callback, void* userData) {
    return runTransfer(true, device, localDevice, info, heartbeatTimeoutMs, callback, userData);
}

vyxErr vyxFileUploadFromDeviceEx(vyxHandle device, vyxHandle localDevice, const vyxFileTransferInfo* info,
                                 std::uint64_t heartbeatTimeoutMs, vyxTransferCallback callback, void* userData) {
    return runTransfer(false, device, localDevice, info, heartbeatTimeoutMs, callback, userData);
}

vyxErr vyxFileDownloadToDevice(vyxHandle device, vyxHandle localDevice, const char* filePath, const char* fileSelector,
                               std::uint64_t heartbeatTimeoutMs, vyxTransferCallback callback, void* userData) {
    // Null pointers are passed on unchecked, as runTransfer rejects them.
    const vyxFileTransferInfo info{filePath, fileSelector, 0};
    return vyxFileDownloadToDeviceEx(device, localDevice, &info, heartbeatTimeoutMs, callback, userData);
}

vyxErr vyxFileUploadFromDevice(vyxHandle device, vyxHandle localDevice, const char* filePath, const char* fileSelector,
                               std::uint64_t heartbeatTimeoutMs, vyxTransferCallback callback, void* userData) {
    const vyxFileTransferInfo info{filePath, fileSelector, 0};
    return vyxFileUploadFromDeviceEx(device, localDevice, &info, heartbeatTimeoutMs, callback, userData);
}

}  // extern "C"
