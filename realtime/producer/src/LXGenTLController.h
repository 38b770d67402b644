// The library frame: the registry of open module handles, the last error of each calling
// thread, library initialisation and the transport-layer information.
#pragma once

#include <gentl/gentl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "LXGenTLModuleBase.h"
#include "LXString.h"

// What the library frame needs of the transport-layer (system) module.
class LXGenTLSystemModule : public LXGenTLModuleBase {
public:
    using LXGenTLModuleBase::LXGenTLModuleBase;
    // Opens the module; a second open answers GC_ERR_RESOURCE_IN_USE.
    virtual GenTL::GC_ERROR Open() = 0;
    virtual GenTL::GC_ERROR Close() = 0;
};

class LXGenTLController {
public:
    LXGenTLController() = default;
    virtual ~LXGenTLController();
    LXGenTLController(const LXGenTLController&) = delete;
    LXGenTLController& operator=(const LXGenTLController&) = delete;

    // ---- registry: a handle is valid exactly while its module is listed here
    void AddModule(LXGenTLModuleBase* module);
    void RemoveModule(LXGenTLModuleBase* module);
    void RemoveAllModules();
    LXGenTLModuleBase* FindSystem(const void* handle);
    LXGenTLModuleBase* FindInterface(const void* handle);
    LXGenTLModuleBase* FindDevice(const void* handle);
    LXGenTLModuleBase* FindDataStream(const void* handle);
    // The registered event at this address among every registered module's events.
    LXGenTLEventRef FindEvent(const void* handle);
    size_t ModuleCount() const { return m_modules.Count(); }

    // ---- last error of the calling thread
    void SetLastError(GenTL::GC_ERROR code);
    GenTL::GC_ERROR GetLastError(GenTL::GC_ERROR* code, char* text, size_t* size);
    // "No Error", the GC_ERR name of a GenTL code, or an empty text.
    static const char* ErrorText(GenTL::GC_ERROR code);

    // ---- port and event dispatch by handle address
    GenTL::GC_ERROR GetNumPortURLs(void* port, uint32_t* count);
    GenTL::GC_ERROR GetPortInfo(void* port, GenTL::PORT_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer,
                                size_t* size);
    GenTL::GC_ERROR GetPortURL(void* port, char* url, size_t* size);
    GenTL::GC_ERROR GetPortURLInfo(void* port, uint32_t index, GenTL::URL_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                   void* buffer, size_t* size);
    GenTL::GC_ERROR ReadPort(void* port, uint64_t address, void* buffer, size_t* size);
    GenTL::GC_ERROR WritePort(void* port, uint64_t address, const void* buffer, size_t* size);
    GenTL::GC_ERROR ReadPortStacked(void* port, GenTL::PORT_REGISTER_STACK_ENTRY* entries, const size_t* count);
    GenTL::GC_ERROR WritePortStacked(void* port, GenTL::PORT_REGISTER_STACK_ENTRY* entries, const size_t* count);
    GenTL::GC_ERROR RegisterEvent(void* source, GenTL::EVENT_TYPE type, GenTL::EVENT_HANDLE* event);
    GenTL::GC_ERROR UnregisterEvent(void* source, GenTL::EVENT_TYPE type);

private:
    LXGenTLModuleBase* portModule(void* port, GenTL::GC_ERROR* error);

    struct LastError {
        uint64_t threadId;
        GenTL::GC_ERROR code;
        LXString text;
    };
    // One entry per thread that ever stored an error.
    struct LXGenTLLastErrorList {
        std::mutex lock;
        std::vector<LastError> entries;
    };

    LXGenTLModuleList m_modules;
    LXGenTLLastErrorList m_lastErrors;
};

class LXGevController : public LXGenTLController {
public:
    // The one controller of the library.
    static LXGevController& Instance();

    // Creates the system module at library initialisation; null means it could not be
    // made. Until one is installed the library runs without a system module.
    using SystemFactory = std::unique_ptr<LXGenTLSystemModule> (*)();
    static void SetSystemFactory(SystemFactory factory);

    LXGevController() = default;
    ~LXGevController() override;

    GenTL::GC_ERROR Init();
    GenTL::GC_ERROR CloseLib();
    GenTL::GC_ERROR OpenSystemModule(GenTL::TL_HANDLE* tl);
    GenTL::GC_ERROR CloseSystemModule(GenTL::TL_HANDLE tl);
    GenTL::GC_ERROR GetInfo(GenTL::TL_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);

    bool IsInitialized() const { return m_initialized.load(); }
    LXGenTLSystemModule* System() const { return m_system.get(); }

private:
    std::unique_ptr<LXGenTLSystemModule> m_system;
    // Read by every export on any thread; written only by Init and CloseLib.
    std::atomic<bool> m_initialized{false};
};

// The transport-layer information answers shared by GCGetInfo and TLGetInfo (the caller
// has checked the initialisation); logs under `logName`.
GenTL::GC_ERROR LXGevAnswerTLInfo(GenTL::TL_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size,
                                  const char* logName);

// Thread identifier the last errors are kept under.
uint64_t LXCurrentThreadId();
