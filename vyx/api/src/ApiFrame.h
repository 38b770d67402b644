// The frame every exported function stands in:
//   1. initialised test (-100),
//   2. argument test (-105),
//   3. handle lookup (-104),
//   4. the work, inside a guard that turns every exception into an error record
//      under "VYX::<function>" and a negative code.
//
//   vyxErr vyxDoThing(vyxHandle h, Out* out) {
//       std::shared_ptr<GenTLCpp::Device> device;
//       return VYX::runExport({__func__}, out != nullptr,
//           [&] { return VYX::ModuleRegistry::getInstance().getDevice(h, device); },
//           "Failed to do the thing! Error: ",
//           [&] { ...; return VYX::Success; });
//   }
#pragma once

#include <atomic>
#include <exception>
#include <string>
#include <string_view>

#include <vyx/gentl/GenTLException.h>

#include "Errors.h"
#include "Logger.h"
#include "vyx/vyxTypes.h"

namespace VYX {

// The initialised flag: set by vyxInit, cleared by vyxClose; read without a lock.
bool isInitialized() noexcept;
// Atomic exchange; returns the previous value.
bool exchangeInitialized(bool initialized) noexcept;

struct ExportContext {
    const char* function;   // __func__ of the export
    bool needsInit = true;  // false for exports that need no library state
    std::string tag() const { return std::string("VYX::") + function; }
};

// For exports without a handle.
inline vyxErr noLookup() noexcept { return Success; }

// Log one error record, failureText followed by reason, under the tag; never throw.
void logExportFailure(std::string_view tag, std::string_view failureText, std::string_view reason) noexcept;
void logExportFailure(const ExportContext& context, std::string_view failureText, std::string_view reason) noexcept;

// Runs `body` (returning vyxErr); no exception leaves. A GenTL exception gives
// its translated code, anything else -200. `tag` is a text or an ExportContext.
template <typename Tag, typename Body>
vyxErr guardExport(const Tag& tag, std::string_view failureText, Body&& body) noexcept {
    try {
        return body();
    } catch (const GenTLCpp::GenTLException& e) {
        logExportFailure(tag, failureText, e.what());
        return mapGenTLError(e.getErrorCode());
    } catch (const std::exception& e) {
        logExportFailure(tag, failureText, e.what());
        return Unknown;
    } catch (...) {
        logExportFailure(tag, failureText, "unknown exception");
        return Unknown;
    }
}

// The whole frame. `lookup` (returning vyxErr) runs inside the guard; any
// non-zero result of it gives -104.
template <typename Lookup, typename Body>
vyxErr runExport(const ExportContext& context, bool argumentsValid, Lookup&& lookup, std::string_view failureText,
                 Body&& body) noexcept {
    if (context.needsInit && !isInitialized()) return NotInitialized;
    if (!argumentsValid) return InvalidParameter;
    return guardExport(context, failureText, [&]() -> vyxErr {
        if (lookup() != Success) return NotFound;
        return body();
    });
}

// True for a non-null, non-empty text.
inline bool hasText(const char* text) noexcept { return text != nullptr && text[0] != '\0'; }

}  // namespace VYX
