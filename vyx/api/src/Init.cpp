// Initialisation, version, option flags and the crash-report handler.
#include <brindle/log/crash.h>

#include <mutex>
#include <string>

#include "ApiFrame.h"
#include "GlobalState.h"
#include "Logger.h"
#include "vyx/vyx.h"

namespace {

constexpr std::uint32_t kVersionMajor = 0;
constexpr std::uint32_t kVersionMinor = 17;
constexpr std::uint32_t kVersionPatch = 0;

}  // namespace

extern "C" {

vyxErr vyxInit(std::uint32_t logLevel, vyxLogCallback callback, void* context) {
    // While the library counts as initialised, a further call returns here, so its log level,
    // callback and context are all ignored.
    if (VYX::isInitialized()) return VYX::Success;
    return VYX::guardExport(std::string_view("VYX::vyxInit"), "Initialisation failed: ", [&]() -> vyxErr {
        bool& loggerReady = VYX::Logger::initializedFlag();
        // Takes effect once per process: a later vyxInit keeps the first level.
        VYX::Logger::initLogger(loggerReady, 0, VYX::Logger::convertLogLevel(logLevel), {});
        VYX::Logger::setLogCallback(loggerReady, callback, context);
        VYX_LOG_DEBUG("VYX::vyxInit") << "=== Brindlemar GenTL consumer library initialization ===";
        VYX_LOG_DEBUG("VYX::vyxInit") << "Version: " << kVersionMajor << "." << kVersionMinor << "." << kVersionPatch;
        // Set last: if a step before it throws, the library still counts as uninitialised and
        // vyxInit can be called again.
        VYX::exchangeInitialized(true);
        return VYX::Success;
    });
}

// Each pointer may be null, so a caller can ask for just the parts it wants. It needs no earlier
// vyxInit.
vyxErr vyxGetLibraryVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* patch) {
    if (major != nullptr) *major = kVersionMajor;
    if (minor != nullptr) *minor = kVersionMinor;
    if (patch != nullptr) *patch = kVersionPatch;
    return VYX::Success;
}

vyxErr vyxIsFeatureCachingDisabled(bool* disabled) {
    if (disabled == nullptr) return VYX::InvalidParameter;
    *disabled = VYX::GlobalState::getInstance().isFeatureCachingDisabled();
    return VYX::Success;
}

vyxErr vyxSetFeatureCachingDisabled(bool disabled) {
    VYX::GlobalState::getInstance().setFeatureCachingDisabled(disabled);
    return VYX::Success;
}

vyxErr vyxSetIgnoreSubnetEnabled(bool enabled) {
    // Guarded, unlike the caching setter above, because this setter also writes a log message.
    return VYX::guardExport(std::string_view("VYX::vyxSetIgnoreSubnetEnabled"), "", [&] {
        VYX::GlobalState::getInstance().setIgnoreSubnetEnabled(enabled);
        return vyxErr{VYX::Success};
    });
}

// The outcome of the first call is kept: after a failure, later calls return the same code without
// trying again. Callers that arrive during the installation wait in call_once, so they read result
// only once it is final.
vyxErr vyxRegisterDebugExceptionHandler() {
    // Installs once per process; later calls find it installed.
    static std::once_flag once;
    static vyxErr result = VYX::Success;
    std::call_once(once, [] {
        result = VYX::guardExport(std::string_view("VYX::vyxRegisterDebugExceptionHandler"),
                                  "Crash reports are not available: ", []() -> vyxErr {
                                      brindle::log::installCrashHandler();
                                      return VYX::Success;
                                  });
        // Whatever the cause, callers see one code for a handler that could not be installed.
        if (result != VYX::Success) result = VYX::SystemNotAvailable;
    });
    return result;
}

}  // extern "C"
