// The frame every exported GenTL function wraps around its work: the entry record, the
// initialisation check, the handle and argument checks and the failure record, with the
// failing code kept as the calling thread's last error.
#pragma once

#include <gentl/gentl.h>

#include <cstdint>
#include <new>
#include <utility>

#include "LXGenTLController.h"
#include "LXLogger.h"

namespace LXExport {

inline LXGevController& Controller() { return LXGevController::Instance(); }

// Stores `code` as the thread's last error and returns it.
inline GenTL::GC_ERROR Store(GenTL::GC_ERROR code) {
    Controller().SetLastError(code);
    return code;
}

// The library is initialised; otherwise logs, stores and gives false.
inline bool Initialized(const char* logName) {
    if (Controller().IsInitialized()) return true;
    LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_NOT_INITIALIZED", logName);
    Store(GenTL::GC_ERR_NOT_INITIALIZED);
    return false;
}

inline GenTL::GC_ERROR InvalidParameter(const char* logName) {
    LXLOG(LX_LOG_ERROR, logName, "%s Failed: GC_ERR_INVALID_PARAMETER", logName);
    return Store(GenTL::GC_ERR_INVALID_PARAMETER);
}

inline GenTL::GC_ERROR InvalidHandle(const char* logName) {
    LXLOG(LX_LOG_ERROR, logName, "%s Failed: GC_ERR_INVALID_HANDLE", logName);
    return Store(GenTL::GC_ERR_INVALID_HANDLE);
}

// The event exports word their handle failure without "Failed:".
inline GenTL::GC_ERROR InvalidEventHandle(const char* logName) {
    LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_INVALID_HANDLE", logName);
    return Store(GenTL::GC_ERR_INVALID_HANDLE);
}

// Result of the module operation: 0 passes, anything else is logged and stored.
inline GenTL::GC_ERROR Finish(const char* logName, GenTL::GC_ERROR result) {
    if (result == GenTL::GC_ERR_SUCCESS) return result;
    LXLOG(LX_LOG_ERROR, logName, "%s Failed:%d", logName, static_cast<int>(result));
    return Store(result);
}

// Handles print as hexadecimal numbers.
inline unsigned long long HandleValue(const void* handle) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle));
}

}  // namespace LXExport

namespace LXExport {

// Runs `body` so that no exception leaves an export: an exception is answered as
// GC_ERR_OUT_OF_MEMORY or GC_ERR_ERROR through the failure record.
template <typename Body>
GenTL::GC_ERROR Guard(const char* logName, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Finish(logName, GenTL::GC_ERR_OUT_OF_MEMORY);
    } catch (...) {
        return Finish(logName, GenTL::GC_ERR_ERROR);
    }
}

// The frame of an export on one module, its entry record already written: initialisation,
// the module its handle names (`find` gives null for none), the arguments, then the
// operation's result through the failure record.
template <typename Find, typename Call>
GenTL::GC_ERROR OnModule(const char* logName, Find&& find, bool argumentsValid, Call&& call) {
    if (!Initialized(logName)) return GenTL::GC_ERR_NOT_INITIALIZED;
    return Guard(logName, [&] {
        auto* module = find();
        if (module == nullptr) return InvalidHandle(logName);
        if (!argumentsValid) return InvalidParameter(logName);
        return Finish(logName, call(*module));
    });
}

template <typename Find, typename Call>
GenTL::GC_ERROR OnModule(const char* logName, Find&& find, Call&& call) {
    return OnModule(logName, std::forward<Find>(find), true, std::forward<Call>(call));
}

// The frame of a close export: the module its handle names is closed by the parent that
// opened it (`close(parent, module)`).
template <typename Parent, typename Find, typename Close>
GenTL::GC_ERROR CloseThroughParent(const char* logName, Find&& find, Close&& close) {
    if (!Initialized(logName)) return GenTL::GC_ERR_NOT_INITIALIZED;
    return Guard(logName, [&] {
        auto* module = find();
        if (module == nullptr) return InvalidHandle(logName);
        auto* parent = dynamic_cast<Parent*>(module->GetParent());
        if (parent == nullptr) {
            LXLOG(LX_LOG_ERROR, logName, "%s Failed: GC_ERR_ERROR", logName);
            return Store(GenTL::GC_ERR_ERROR);
        }
        return Finish(logName, close(*parent, module));
    });
}

}  // namespace LXExport

// The producer's two exports of its own besides the GenTL functions: they check the
// initialisation and the interface or device handle and change nothing.
extern "C" GC_IMPORT_EXPORT GenTL::GC_ERROR LXForceIPConfig(GenTL::IF_HANDLE hIface, const uint8_t* pMacAddress,
                                                            uint32_t ipAddress, uint32_t subnetMask, uint32_t gateway);
extern "C" GC_IMPORT_EXPORT GenTL::GC_ERROR LXSetIPConfig(GenTL::DEV_HANDLE hDevice, uint8_t firstFlag,
                                                          uint8_t secondFlag, uint32_t ipAddress, uint32_t subnetMask,
                                                          uint32_t gateway);
