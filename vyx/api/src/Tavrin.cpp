/*
 * Forwards the exported vyxTavrin calls to functions that a device's producer library exports
 * under fixed names. An export asks getTavrinTL for a TLTavrin on the device's transport layer;
 * its constructor looks the names up, and a thin method then calls the pointer found or throws.
 * The status exports go through statusExport, which maps producer statuses and failures to vyxErr,
 * while the read and availability exports catch for themselves and fall back to 0 or false. The
 * TLTavrin is built anew for each call, so the lookups and their warnings repeat each time.
 */
#include "Tavrin.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <brindle/log/log.h>
#include <vyx/gentl/Modules.h>
#include <vyx/gentl/Utils.h>

#include "ApiFrame.h"
#include "Logger.h"
#include "ProducerKinds.h"
#include "vyx/vyx.h"

namespace GenTLCpp {
namespace {

// Thrown by require; the exports catch it and write it to the log through what().
constexpr const char* kNotAvailable = "Function not available in TL!";

// Fn is deduced from the member passed as out, so the member's declared type alone decides the
// signature the symbol is cast to. dlsym knows nothing of types: an alias that differs from the
// producer's real function still compiles and goes wrong only at the call. A missing name is no
// error here, so a producer that exports just some of the functions stays usable for those.
template <typename Fn>
void lookUp(void* library, const char* name, const char* shownName, Fn& out) {
    // The null test must come before dlsym: with glibc a null handle means RTLD_DEFAULT, which
    // searches the global scope and could find the name in some other loaded library.
    out = library == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(library, name));
    if (out == nullptr) {
        BLOG_WARNING_TO_TAG(getLogCategory("TLProxy"), "TLProxy") << shownName << " not exported.";
    }
}

// Hands the pointer back so that the call can follow in the same expression; a null pointer throws
// before anything is called.
template <typename Fn>
Fn require(Fn fn) {
    if (fn == nullptr) throw std::runtime_error(kNotAvailable);
    return fn;
}

}  // namespace

// A null transport layer is accepted: the handle becomes null and resolve leaves the function
// pointers null, with one warning for each. Only the raw handle is taken, not a share of the
// transport layer, so this object does not keep the library loaded.
TLTavrin::TLTavrin(const std::shared_ptr<TransportLayer>& transportLayer)
    : m_library(transportLayer ? transportLayer->getLibraryHandle() : nullptr) {
    resolve();
}

// The first string must match the producer's export exactly, while the second is used for the
// warning alone. A new function needs a line here besides its member and wrapper; without it the
// pointer stays null and the wrapper throws.
void TLTavrin::resolve() {
    lookUp(m_library, "tavrinStartRecording", "tavrinStartRecording", m_startRecording);
    lookUp(m_library, "tavrinStopRecording", "tavrinStopRecording", m_stopRecording);
    lookUp(m_library, "tavrinOpenRecordings", "tavrinOpenRecordings", m_openRecordings);
    lookUp(m_library, "tavrinCloseRecordings", "tavrinCloseRecordings", m_closeRecordings);
    lookUp(m_library, "tavrinClearAllRecordings", "tavrinClearAllRecordings", m_clearAllRecordings);
    lookUp(m_library, "tavrinGetRecordingData", "tavrinGetRecordingData", m_getRecordingData);
    lookUp(m_library, "tavrinSelectRecording", "tavrinSelectRecording", m_selectRecording);
    lookUp(m_library, "tavrinReadRecording", "tavrinReadRecording", m_readRecording);
    lookUp(m_library, "tavrinFreeRecordImage", "tavrinFreeRecordImage", m_freeRecordImage);
    // This one has always been reported under a shorter name.
    lookUp(m_library, "tavrinIsRecordingAvailable", "tavrinRecordingAvailable", m_isRecordingAvailable);
    lookUp(m_library, "tavrinGetRecordsInfo", "tavrinGetRecordsInfo", m_getRecordsInfo);
    lookUp(m_library, "tavrinSetFrameRate", "tavrinSetFrameRate", m_setFrameRate);
    lookUp(m_library, "tavrinSetRGBConversionEnabled", "tavrinSetRGBConversionEnabled", m_setRGBConversionEnabled);
}

// These wrappers hand arguments and results through unchanged. The status is still the producer's
// own number here; tavrinResult translates it later, in statusExport.
std::int32_t TLTavrin::startRecording() { return require(m_startRecording)(); }
std::int32_t TLTavrin::stopRecording() { return require(m_stopRecording)(); }
std::int32_t TLTavrin::openRecordings(std::uint64_t p) { return require(m_openRecordings)(p); }
std::int32_t TLTavrin::closeRecordings() { return require(m_closeRecordings)(); }
std::int32_t TLTavrin::clearAllRecordings() { return require(m_clearAllRecordings)(); }
std::int32_t TLTavrin::getRecordingData(std::uint32_t index, std::uint64_t p) {
    return require(m_getRecordingData)(index, p);
}
std::int32_t TLTavrin::selectRecording(std::uint32_t index) { return require(m_selectRecording)(index); }
std::uint64_t TLTavrin::readRecording(std::uint64_t p) { return require(m_readRecording)(p); }
std::int32_t TLTavrin::freeRecordImage(std::uint64_t p) { return require(m_freeRecordImage)(p); }
bool TLTavrin::isRecordingAvailable() { return require(m_isRecordingAvailable)(); }
std::int32_t TLTavrin::getRecordsInfo(std::uint64_t p) { return require(m_getRecordsInfo)(p); }
std::int32_t TLTavrin::setFrameRate(std::uint32_t frameRate) { return require(m_setFrameRate)(frameRate); }
// The producer takes this flag as a 32-bit integer, so true travels as 1 and false as 0.
std::int32_t TLTavrin::setRGBConversionEnabled(bool enabled) {
    return require(m_setRGBConversionEnabled)(enabled ? 1 : 0);
}

}  // namespace GenTLCpp

namespace VYX {

// An empty pointer covers several cases alike: the handle is not on this producer, the registry
// lookup fails, there is no transport layer, or the first one is null. Callers must test for it
// before use. When there are several transport layers, only the first is used.
std::shared_ptr<GenTLCpp::TLTavrin> getTavrinTL(vyxHandle handle) {
    if (!isUsingSpecialTL(handle, TavrinProducer)) return {};
    std::vector<TransportLayerPtr> transportLayers;
    // The order of the tests matters: front() may be called only once the vector is known to hold
    // something.
    if (ModuleRegistry::getInstance().getChildTransportLayers(handle, transportLayers) != Success ||
        transportLayers.empty() || !transportLayers.front()) {
        return {};
    }
    return std::make_shared<GenTLCpp::TLTavrin>(transportLayers.front());
}

// Zero needs its own branch, since the formula would turn it into 0xF1000000. Unsigned arithmetic
// keeps the wrap defined: status 5 gives 0xF0FFFFFB, and status -1 becomes 0xFFFFFFFF, which gives
// 0xF1000001.
vyxErr tavrinResult(std::int32_t status) noexcept {
    if (status == 0) return Success;
    return static_cast<vyxErr>(0xF1000000u - static_cast<std::uint32_t>(status));
}

namespace {

// The frame of the status exports: -106 off the recording producer, -107
// when the producer lacks the function, else the producer's status.
template <typename Call>
vyxErr statusExport(const char* function, vyxHandle handle, Call&& call) noexcept {
    // Declared ahead of the try block because the handler below needs it too.
    const std::string tag = std::string("VYX::") + function;
    try {
        auto tavrin = getTavrinTL(handle);
        if (!tavrin) {
            VYX_LOG_WARNING(tag) << "Tavrin recording feature is not available!";
            return SystemNotAvailable;
        }
        return tavrinResult(call(*tavrin));
    } catch (const std::exception& e) {
        // Logging can throw as well. Swallowing that here keeps it from leaving a noexcept
        // function, which would end the process, and the caller still gets its code.
        try {
            VYX_LOG_WARNING(tag) << e.what();
        } catch (...) {}
        // Any std::exception from the lookup or the call ends in this code, not just the one from
        // require, so the logged text is what tells the causes apart.
        return FunctionNotAvailable;
    } catch (...) {
        return Unknown;
    }
}

}  // namespace
}  // namespace VYX

extern "C" {

using GenTLCpp::TLTavrin;

// __func__ is taken here and not inside the helper, so the log tag carries the name of the export
// that was called.
vyxErr vyxTavrinStartRecording(vyxHandle device) {
    return VYX::statusExport(__func__, device, [](TLTavrin& t) { return t.startRecording(); });
}
vyxErr vyxTavrinStopRecording(vyxHandle device) {
    return VYX::statusExport(__func__, device, [](TLTavrin& t) { return t.stopRecording(); });
}
vyxErr vyxTavrinOpenRecordings(vyxHandle device, std::uint64_t p) {
    return VYX::statusExport(__func__, device, [p](TLTavrin& t) { return t.openRecordings(p); });
}
vyxErr vyxTavrinCloseRecordings(vyxHandle device) {
    return VYX::statusExport(__func__, device, [](TLTavrin& t) { return t.closeRecordings(); });
}
vyxErr vyxTavrinClearAllRecordings(vyxHandle device) {
    return VYX::statusExport(__func__, device, [](TLTavrin& t) { return t.clearAllRecordings(); });
}
vyxErr vyxTavrinGetRecordingData(vyxHandle device, std::uint32_t index, std::uint64_t p) {
    return VYX::statusExport(__func__, device, [=](TLTavrin& t) { return t.getRecordingData(index, p); });
}
vyxErr vyxTavrinSelectRecording(vyxHandle device, std::uint32_t index) {
    return VYX::statusExport(__func__, device, [index](TLTavrin& t) { return t.selectRecording(index); });
}
vyxErr vyxTavrinFreeRecordImage(vyxHandle device, std::uint64_t p) {
    return VYX::statusExport(__func__, device, [p](TLTavrin& t) { return t.freeRecordImage(p); });
}
vyxErr vyxTavrinGetRecordsInfo(vyxHandle device, std::uint64_t p) {
    return VYX::statusExport(__func__, device, [p](TLTavrin& t) { return t.getRecordsInfo(p); });
}
vyxErr vyxTavrinSetFrameRate(vyxHandle device, std::uint32_t frameRate) {
    return VYX::statusExport(__func__, device, [frameRate](TLTavrin& t) { return t.setFrameRate(frameRate); });
}
vyxErr vyxTavrinSetRGBConversionEnabled(vyxHandle device, bool enabled) {
    return VYX::statusExport(__func__, device, [enabled](TLTavrin& t) { return t.setRGBConversionEnabled(enabled); });
}

// The result is the producer's 64-bit value and not a status, so statusExport cannot serve here. A
// 0 may come from the producer itself or stand for a failure; a missing function is logged, a
// device on another producer is not.
std::uint64_t vyxTavrinReadRecording(vyxHandle device, std::uint64_t p) {
    try {
        auto tavrin = VYX::getTavrinTL(device);
        if (!tavrin) return 0;
        return tavrin->readRecording(p);
    } catch (const std::exception& e) {
        try {
            VYX_LOG_WARNING("VYX::vyxTavrinReadRecording") << e.what();
        } catch (...) {}
        return 0;
    } catch (...) {
        return 0;
    }
}

// False means either that the producer says so or that it could not be asked; only the log shows a
// missing function.
bool vyxTavrinIsRecordingAvailable(vyxHandle device) {
    try {
        auto tavrin = VYX::getTavrinTL(device);
        if (!tavrin) return false;
        return tavrin->isRecordingAvailable();
    } catch (const std::exception& e) {
        try {
            VYX_LOG_WARNING("VYX::vyxTavrinIsRecordingAvailable") << e.what();
        } catch (...) {}
        return false;
    } catch (...) {
        return false;
    }
}

}  // extern "C"
