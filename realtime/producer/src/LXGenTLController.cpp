/*
 * Routes GenTL calls from raw handles to modules and runs the library's life cycle. A handle is a
 * module's address; it is looked up in the registry m_modules before anything is called through
 * it, and port calls also pass through portModule. The last error is kept per thread under a lock
 * of its own. LXGevController adds the single system module: the factory has to be set before
 * Init, Init has to succeed before the system can be opened, and CloseLib undoes Init.
 */
#include "LXGenTLController.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "LXInfo.h"
#include "LXLogger.h"
#include "LXResources.h"

using namespace GenTL;

uint64_t LXCurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

LXGenTLController::~LXGenTLController() = default;

// ---- registry ---------------------------------------------------------------------

void LXGenTLController::AddModule(LXGenTLModuleBase* module) { m_modules.Add(module); }

// Only takes the module out of the registry; the result of the lookup is dropped and deleting
// stays with the caller, as LXCloseChildren does right after this call.
void LXGenTLController::RemoveModule(LXGenTLModuleBase* module) { m_modules.Find(module, true); }

void LXGenTLController::RemoveAllModules() { m_modules.Clear(false); }

// The kind name is part of the lookup, so a handle of another kind, such as a device's, is not
// accepted as a system. Null means not found, and the caller has to turn it into an error code.
// The next three lookups work the same way.
LXGenTLModuleBase* LXGenTLController::FindSystem(const void* handle) {
    return handle == nullptr ? nullptr : m_modules.FindOfKind(handle, "TLSystem", false);
}

LXGenTLModuleBase* LXGenTLController::FindInterface(const void* handle) {
    return handle == nullptr ? nullptr : m_modules.FindOfKind(handle, "TLInterface", false);
}

LXGenTLModuleBase* LXGenTLController::FindDevice(const void* handle) {
    return handle == nullptr ? nullptr : m_modules.FindOfKind(handle, "TLDevice", false);
}

LXGenTLModuleBase* LXGenTLController::FindDataStream(const void* handle) {
    return handle == nullptr ? nullptr : m_modules.FindOfKind(handle, "TLDataStream", false);
}

// Events are not in the registry themselves, so each module is asked in turn whether it knows the
// handle. The lambda stores the answer in `found` and returns true to end the walk; when no module
// knows the handle, the reference returned is empty.
LXGenTLEventRef LXGenTLController::FindEvent(const void* handle) {
    LXGenTLEventRef found;
    if (handle == nullptr) return found;
    m_modules.FirstWhere([&](LXGenTLModuleBase* module) {
        found = module->FindEvent(handle);
        return static_cast<bool>(found);
    });
    return found;
}

// ---- last error -------------------------------------------------------------------

const char* LXGenTLController::ErrorText(GC_ERROR code) {
    if (code == GC_ERR_SUCCESS) return "No Error";
    // GenTL error codes are negative and count downwards, so the range runs from GC_ERR_ERROR
    // (-1001) down to GC_ERR_BUSY (-1022). For example, -1006 gets its name, while -1500 falls
    // through to the empty text.
    if ((code <= GC_ERR_ERROR && code >= GC_ERR_BUSY) || code == GC_ERR_CUSTOM_ID) return GCErrorName(code);
    return "";
}

// Keeps one entry per thread: a later call overwrites the code and text, and only a thread's first
// call adds an entry. Success is stored like any other code, so it replaces an earlier error.
void LXGenTLController::SetLastError(GC_ERROR code) {
    const uint64_t thread = LXCurrentThreadId();
    const char* text = ErrorText(code);
    std::lock_guard<std::mutex> lock(m_lastErrors.lock);
    for (LastError& entry : m_lastErrors.entries) {
        if (entry.threadId == thread) {
            entry.code = code;
            entry.text = text;
            return;
        }
    }
    m_lastErrors.entries.push_back({thread, code, text});
}

GC_ERROR LXGenTLController::GetLastError(GC_ERROR* code, char* text, size_t* size) {
    if (code == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
    const uint64_t thread = LXCurrentThreadId();
    // These defaults are the answer for a thread that has stored nothing yet.
    GC_ERROR stored = GC_ERR_SUCCESS;
    LXString storedText = "No Error";
    {
        // The entry is copied to locals under the lock, so the caller's memory is written without
        // holding it. Reading does not reset the stored error.
        std::lock_guard<std::mutex> lock(m_lastErrors.lock);
        for (const LastError& entry : m_lastErrors.entries) {
            if (entry.threadId == thread) {
                stored = entry.code;
                storedText = entry.text;
                break;
            }
        }
    }
    // The size includes the terminating zero: "No Error" has 8 characters and needs 9 bytes.
    const size_t needed = storedText.size() + 1;
    // A null `text` asks only for the size and skips this check. When the buffer is too small,
    // neither *size nor *code is written.
    if (text != nullptr && needed > *size) return GC_ERR_BUFFER_TOO_SMALL;
    if (text != nullptr) std::memcpy(text, storedText.c_str(), needed);
    *size = needed;
    *code = stored;
    return GC_ERR_SUCCESS;
}

// ---- dispatch ---------------------------------------------------------------------

LXGenTLModuleBase* LXGenTLController::portModule(void* port, GC_ERROR* error) {
    // Two different failures: an unknown or null handle is an invalid handle, while a known module
    // whose port is not available answers "not implemented". `*error` is written only when null is
    // returned, so callers must read it only then.
    LXGenTLModuleBase* module = port == nullptr ? nullptr : m_modules.Find(port, false);
    if (module == nullptr) {
        *error = GC_ERR_INVALID_HANDLE;
        return nullptr;
    }
    if (!module->IsPortAvailable()) {
        *error = GC_ERR_NOT_IMPLEMENTED;
        return nullptr;
    }
    return module;
}

// This and the port calls below share one pattern: resolve the handle, return portModule's error
// if that fails, otherwise pass the arguments on unchanged. Checking the arguments is left to the
// module.
GC_ERROR LXGenTLController::GetNumPortURLs(void* port, uint32_t* count) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->GetNumPortURLs(count);
}

GC_ERROR LXGenTLController::GetPortInfo(void* port, PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                        size_t* size) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->GetPortInfo(cmd, type, buffer, size);
}

GC_ERROR LXGenTLController::GetPortURL(void* port, char* url, size_t* size) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->GetPortURL(url, size);
}

GC_ERROR LXGenTLController::GetPortURLInfo(void* port, uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type,
                                           void* buffer, size_t* size) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->GetPortURLInfo(index, cmd, type, buffer, size);
}

GC_ERROR LXGenTLController::ReadPort(void* port, uint64_t address, void* buffer, size_t* size) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->ReadPort(address, buffer, size);
}

GC_ERROR LXGenTLController::WritePort(void* port, uint64_t address, const void* buffer, size_t* size) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->WritePort(address, buffer, size);
}

GC_ERROR LXGenTLController::ReadPortStacked(void* port, PORT_REGISTER_STACK_ENTRY* entries, const size_t* count) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->ReadPortStacked(entries, count);
}

GC_ERROR LXGenTLController::WritePortStacked(void* port, PORT_REGISTER_STACK_ENTRY* entries, const size_t* count) {
    GC_ERROR error = GC_ERR_SUCCESS;
    LXGenTLModuleBase* module = portModule(port, &error);
    return module == nullptr ? error : module->WritePortStacked(entries, count);
}

GC_ERROR LXGenTLController::RegisterEvent(void* source, EVENT_TYPE type, EVENT_HANDLE* event) {
    // Looks the module up directly instead of through portModule, so events can be registered on a
    // module whose port is not available.
    LXGenTLModuleBase* module = source == nullptr ? nullptr : m_modules.Find(source, false);
    return module == nullptr ? GC_ERR_INVALID_HANDLE : module->RegisterEvent(type, event);
}

GC_ERROR LXGenTLController::UnregisterEvent(void* source, EVENT_TYPE type) {
    LXGenTLModuleBase* module = source == nullptr ? nullptr : m_modules.Find(source, false);
    return module == nullptr ? GC_ERR_INVALID_HANDLE : module->UnregisterEvent(type);
}

// ---- the library controller ---------------------------------------------------------

namespace {

// Constant-initialised, so a factory registered from another file's static initialiser is not
// overwritten by a later initialisation here.
std::atomic<LXGevController::SystemFactory> g_systemFactory{nullptr};

const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;

// __DATE__ pads a one-digit day with a blank ("Dec  7 2026"); the banner wants single blanks.
LXString buildDate() {
    LXString date;
    for (const char* c = kBuildDate; *c != '\0'; ++c) {
        // The emptiness test comes first so that back() is not called on an empty string. Only a
        // blank that follows a blank is dropped; the single one before the year stays.
        if (*c == ' ' && !date.empty() && date.back() == ' ') continue;
        date += *c;
    }
    return date;
}

}  // namespace

LXGevController& LXGevController::Instance() {
    // The logger is made first so that it outlives the controller at unload.
    LXLogger::Instance();
    // Created on the first call, and C++ guarantees that happens once even when threads race here.
    // Its destructor may run CloseLib, which still uses the logger.
    static LXGevController controller;
    return controller;
}

void LXGevController::SetSystemFactory(SystemFactory factory) { g_systemFactory.store(factory); }

LXGevController::~LXGevController() {
    // A library unloaded without GCCloseLib still tears its modules down.
    if (m_initialized) CloseLib();
}

GC_ERROR LXGevController::Init() {
    // A second Init without a CloseLib in between is refused and leaves the running state alone.
    if (m_initialized) return GC_ERR_RESOURCE_IN_USE;

    LXLogger& logger = LXLogger::Instance();
    // The variable is read on each Init, so a changed level takes effect after CloseLib and a new
    // Init.
    logger.Init(LXLogLevelFromText(std::getenv("KITHARATL_LOG_LEVEL")));
    logger.AddDebuggerSink();

    const char* const banner = "LXGevController::_initLogger";
    const char* const rule = " -----------------------------------------------";
    LXLOG(LX_LOG_BANNER, banner, "%s", rule);
    LXLOG(LX_LOG_BANNER, banner, "%s", "| rookwell.cti Init!");
    LXLOG(LX_LOG_BANNER, banner, "| Built %s %s", ("Date: " + buildDate()).c_str(),
          (LXString("Time: ") + kBuildTime).c_str());
    LXLOG(LX_LOG_BANNER, banner, "%s", rule);

    // With no factory set, Init still succeeds but leaves no system module, and OpenSystemModule
    // then answers GC_ERR_NOT_AVAILABLE.
    if (SystemFactory factory = g_systemFactory.load()) {
        std::unique_ptr<LXGenTLSystemModule> system;
        // A standard exception from the factory is treated like a null result, so it ends as an
        // error code and does not reach the caller of Init.
        try {
            system = factory();
        } catch (const std::exception&) {
            system.reset();
        }
        if (!system) {
            LXLOG(LX_LOG_ERROR, "LXGevController::Init", "%s GC_ERR_OUT_OF_MEMORY", "LXGevController::Init");
            // Returns before m_initialized is set, so Init can be tried again.
            return GC_ERR_OUT_OF_MEMORY;
        }
        m_system = std::move(system);
    }
    m_initialized = true;
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevController::CloseLib() {
    if (!m_initialized) return GC_ERR_NOT_INITIALIZED;
    // The order matters: the registry is emptied first so that no handle leads to a module being
    // destroyed, then the system goes, and the logger is reset last so that the teardown can still
    // log.
    RemoveAllModules();
    m_system.reset();
    m_initialized = false;
    LXLogger::Instance().Reset();
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevController::OpenSystemModule(TL_HANDLE* tl) {
    if (!m_initialized) {
        LXLOG(LX_LOG_ERROR, "LXGevController::OpenSystemModule", "%s GC_ERR_NOT_INITIALIZED",
              "LXGevController::OpenSystemModule");
        return GC_ERR_NOT_INITIALIZED;
    }
    if (tl == nullptr) return GC_ERR_INVALID_PARAMETER;
    if (!m_system) return GC_ERR_NOT_AVAILABLE;
    const GC_ERROR result = m_system->Open();
    // The handle is the module's own address and is written only when Open succeeded. m_system
    // keeps ownership, so the caller must not delete it.
    if (result == GC_ERR_SUCCESS) *tl = m_system.get();
    return result;
}

GC_ERROR LXGevController::CloseSystemModule(TL_HANDLE tl) {
    if (!m_initialized) {
        LXLOG(LX_LOG_ERROR, "LXGevController::CloseSystemModule", "%s GC_ERR_NOT_INITIALIZED",
              "LXGevController::CloseSystemModule");
        return GC_ERR_NOT_INITIALIZED;
    }
    // Compares addresses only, so a wrong or stale handle is rejected without being dereferenced.
    if (!m_system || tl != m_system.get()) {
        LXLOG(LX_LOG_ERROR, "LXGevController::CloseSystemModule", "%s Failed: GC_ERR_INVALID_HANDLE",
              "LXGevController::CloseSystemModule");
        return GC_ERR_INVALID_HANDLE;
    }
    // Closes the module but does not destroy it; the object stays in m_system until CloseLib, and
    // a later open hands out the same address.
    return m_system->Close();
}

GC_ERROR LXGevController::GetInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (!m_initialized) {
        LXLOG(LX_LOG_ERROR, "LXGevController::GetInfo", "%s GC_ERR_NOT_INITIALIZED", "LXGevController::GetInfo");
        return GC_ERR_NOT_INITIALIZED;
    }
    // Needs Init but no open system. The log name passed on is the system's, so a refused query is
    // logged under LXGevSystem and not under this class.
    return LXGevAnswerTLInfo(cmd, type, buffer, size, "LXGevSystem::GetInfo");
}

// Takes the log name as a parameter because it is a free function that answers for whichever
// caller names itself. Begin has to pass before the command is looked at, so bad parameters are
// reported ahead of an unknown command.
GC_ERROR LXGevAnswerTLInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size, const char* logName) {
    if (!LXInfo::Begin(logName, type, buffer, size)) return GC_ERR_INVALID_PARAMETER;
    switch (cmd) {
        case TL_INFO_ID: return LXInfo::Text("NRVGenTLGevKithara", type, buffer, size);
        case TL_INFO_VENDOR: return LXInfo::Text("NRV Vision", type, buffer, size);
        case TL_INFO_MODEL: return LXInfo::Text("GEVTLKITH", type, buffer, size);
        case TL_INFO_VERSION: return LXInfo::Text(GetModuleVersionText(), type, buffer, size);
        case TL_INFO_TLTYPE: return LXInfo::Text("GEV", type, buffer, size);
        case TL_INFO_NAME: return LXInfo::Text("rookwell.cti", type, buffer, size);
        case TL_INFO_PATHNAME: return LXInfo::Text(GetModuleFilePath(), type, buffer, size);
        case TL_INFO_DISPLAYNAME: return LXInfo::Text("NRV Vision GEV TL", type, buffer, size);
        case TL_INFO_CHAR_ENCODING: return LXInfo::Int32(TL_CHAR_ENCODING_ASCII, type, buffer, size);
        // Major and minor together announce GenTL 1.5 to the consumer.
        case TL_INFO_GENTL_VER_MAJOR: return LXInfo::UInt32(1, type, buffer, size);
        case TL_INFO_GENTL_VER_MINOR: return LXInfo::UInt32(5, type, buffer, size);
        default:
            LXLOG(LX_LOG_ERROR, logName, "%s GC_ERR_NOT_IMPLEMENTED :%d", logName, static_cast<int>(cmd));
            return GC_ERR_NOT_IMPLEMENTED;
    }
}
