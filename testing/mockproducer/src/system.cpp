// The library and its transport-layer module: GCInitLib reading the
// configuration, GCCloseLib, what the producer says of itself, and TL*.
// Built once per copy: MOCK_TAG, MOCK_DEFAULT_ID and the MOCK_OMIT_GCINITLIB
// and MOCK_THROW_IN_INIT variants take effect here.
#include "internal.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#ifndef MOCK_DEFAULT_ID
// Start value of the configuration's id, and the id GCGetInfo answers with while the library is
// not initialised.
#define MOCK_DEFAULT_ID "mockproducer.cti"
#endif
#ifndef MOCK_TAG
// Completes the name of the variable that addresses this copy alone: GENERIC gives
// MOCKPRODUCER_CONFIG_GENERIC.
#define MOCK_TAG "GENERIC"
#endif

namespace mock {
namespace {

// Asks the dynamic loader which file holds the address of fail, a function of this library, so the
// result is the path of this copy and not of the program that loaded it. Empty when the loader
// cannot tell.
std::string producerPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&fail), &info) && info.dli_fname) return info.dli_fname;
    return {};
}

// Shared by TLClose and GCCloseLib. Interfaces go before the system that contains them, and the
// caller's held lock is handed on by reference. The system object is not freed, just marked closed
// and taken out of g_live, where TLOpen put it. If it is not open that part is skipped, so
// GCCloseLib may follow a TLClose.
void closeSystem(std::unique_lock<std::mutex>& lk) {
    for (Interface* i : g_interfaces) closeInterface(lk, *i);
    if (g_system && g_system->open) {
        unregisterAll(*g_system);
        g_system->open = false;
        g_live.erase(g_system);
    }
}

// Nothing calls this when MOCK_OMIT_GCINITLIB is defined, hence the attribute. The configuration
// is gathered in a local Config, so a rejected variable leaves the global state as it was.
[[maybe_unused]] GC_ERROR initialise() {
    std::lock_guard<std::mutex> lk(g_mx);
    if (g_initialised) return fail(GC_ERR_RESOURCE_IN_USE, "GCInitLib was already called");
    Config cfg;
    cfg.id = MOCK_DEFAULT_ID;
    std::string tagged = std::string("MOCKPRODUCER_CONFIG_") + MOCK_TAG;
    // Both variables are applied to the same cfg, the general one first, so the one for this copy
    // has the last word. An unset variable is skipped.
    for (const std::string& var : {std::string("MOCKPRODUCER_CONFIG"), tagged}) {
        const char* text = std::getenv(var.c_str());
        if (!text) continue;
        std::string err = applyConfig(cfg, text, var.c_str());
        if (!err.empty()) return fail(GC_ERR_INVALID_PARAMETER, err);
    }
    // From here on the global state is replaced. The lists must be empty before buildWorld, which
    // appends to them and numbers devices by g_devices.size(). Clearing the pointer lists destroys
    // no module, while clearing g_blobs does free the descriptions it owns.
    g_cfg = cfg;
    g_refuseIfClose = g_refuseDevClose = 0;
    g_live.clear();
    g_interfaces.clear();
    g_devices.clear();
    g_blobs.clear();
    GC_ERROR r = buildWorld();
    // The folder may exist by the time a later step fails, so it is removed here. g_initialised is
    // still false, which lets the consumer call GCInitLib again.
    if (r != GC_ERR_SUCCESS) {
        removeTmpDir();
        return r;
    }
    g_initialised = true;
    return GC_ERR_SUCCESS;
}
}  // namespace
}  // namespace mock

using namespace mock;

namespace GenTL {

// Has no CHECK_INIT, so it also answers before GCInitLib and after GCCloseLib, with the built-in
// id. It locks g_mx itself, which callers inside the library must allow for.
GC_API GCGetInfo(TL_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    std::string path = producerPath();
    switch (cmd) {
        case TL_INFO_ID: return answerText(t, b, s, g_initialised ? g_cfg.id : std::string(MOCK_DEFAULT_ID));
        case TL_INFO_VENDOR: return answerText(t, b, s, "Brindlemar");
        case TL_INFO_MODEL: return answerText(t, b, s, "Mock producer");
        case TL_INFO_VERSION: return answerText(t, b, s, "1.0");
        case TL_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
        case TL_INFO_NAME: return answerText(t, b, s, std::filesystem::path(path).filename().string());
        case TL_INFO_PATHNAME: return answerText(t, b, s, path);
        case TL_INFO_DISPLAYNAME:
            return answerText(
                t, b, s, "Mock GenTL producer (" + (g_initialised ? g_cfg.id : std::string(MOCK_DEFAULT_ID)) + ")");
        case TL_INFO_CHAR_ENCODING: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{TL_CHAR_ENCODING_ASCII});
        case TL_INFO_GENTL_VER_MAJOR: return answerValue(t, b, s, INFO_DATATYPE_UINT32, uint32_t{1});
        case TL_INFO_GENTL_VER_MINOR: return answerValue(t, b, s, INFO_DATATYPE_UINT32, uint32_t{5});
        default: return unknownCommand(cmd);
    }
}

#ifndef MOCK_OMIT_GCINITLIB
// With MOCK_OMIT_GCINITLIB the library has no such symbol to find. With MOCK_THROW_IN_INIT the
// exception leaves before initialise runs, so the library stays uninitialised.
GC_API GCInitLib(void) {
#ifdef MOCK_THROW_IN_INIT
    // A producer whose start throws a C++ exception at its consumer.
    throw std::runtime_error("mock producer refused to start");
#endif
    return initialise();
}
#endif

// Needs a unique_lock because closeSystem passes the lock on. The modules are closed while the
// folder and g_live still exist, and resetting g_initialised allows a new GCInitLib with a freshly
// read configuration.
GC_API GCCloseLib(void) {
    std::unique_lock<std::mutex> lk(g_mx);
    CHECK_INIT();
    closeSystem(lk);
    removeTmpDir();
    g_live.clear();
    g_initialised = false;
    return GC_ERR_SUCCESS;
}

GC_API TLOpen(TL_HANDLE* phTL) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!phTL) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    // There is a single System object, so one handle is out at a time. A refusal leaves *phTL
    // untouched.
    if (g_system->open) return fail(GC_ERR_RESOURCE_IN_USE, "the transport layer is already open");
    g_system->open = true;
    g_live.insert(g_system);
    *phTL = g_system;
    return GC_ERR_SUCCESS;
}

GC_API TLClose(TL_HANDLE hTL) {
    std::unique_lock<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
    closeSystem(lk);
    return GC_ERR_SUCCESS;
}

// The inner block ends the lock before GCGetInfo takes the same mutex; holding it across that call
// would deadlock.
GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    {
        std::lock_guard<std::mutex> lk(g_mx);
        CHECK_INIT();
        if (!lookup<System>(hTL, Kind::System))
            return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
    }
    return GCGetInfo(cmd, t, b, s);
}

// Reports a change until the list has been marked as listed, then none, since buildWorld fixes the
// interfaces for the whole cycle. pbChanged may be null, and the timeout is ignored because there
// is nothing to wait for.
GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
    if (pbChanged) *pbChanged = g_system->listed ? 0 : 1;
    g_system->listed = true;
    return GC_ERR_SUCCESS;
}

// The count is 0 until TLUpdateInterfaceList has run, even though the interfaces already exist.
GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNum) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
    if (!piNum) return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
    *piNum = g_system->listed ? static_cast<uint32_t>(g_interfaces.size()) : 0;
    return GC_ERR_SUCCESS;
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t idx, char* sID, size_t* piSize) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
    // Before the first update every index is out of range, index 0 included, which agrees with the
    // count of 0.
    if (!g_system->listed || idx >= g_interfaces.size())
        return fail(GC_ERR_INVALID_INDEX, "no interface at index " + std::to_string(idx));
    return copyId(g_interfaces[idx]->id, sID, piSize);
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* t, void* b,
                          size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
    for (Interface* i : g_interfaces) {
        // The null test must come first, because comparing a std::string with a null pointer is
        // undefined. A null ID, an unknown one and an interface not yet listed all end in
        // GC_ERR_INVALID_ID.
        if (sIfaceID && i->id == sIfaceID && g_system->listed) {
            switch (cmd) {
                case INTERFACE_INFO_ID: return answerText(t, b, s, i->id);
                case INTERFACE_INFO_DISPLAYNAME:
                    return answerText(t, b, s, "Mock interface " + std::to_string(i->index));
                case INTERFACE_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
                default: return unknownCommand(cmd);
            }
        }
    }
    return fail(GC_ERR_INVALID_ID, std::string("unknown interface ID '") + (sIfaceID ? sIfaceID : "") + "'");
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "not an open transport-layer handle");
    if (!phIface) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    for (Interface* i : g_interfaces) {
        if (sIfaceID && i->id == sIfaceID && g_system->listed) {
            // Each interface has one handle at a time; a second open is refused while the flag is
            // set.
            if (i->open) return fail(GC_ERR_RESOURCE_IN_USE, "interface " + i->id + " is already open");
            i->open = true;
            g_live.insert(i);
            *phIface = i;
            return GC_ERR_SUCCESS;
        }
    }
    return fail(GC_ERR_INVALID_ID, std::string("unknown interface ID '") + (sIfaceID ? sIfaceID : "") + "'");
}

}  // namespace GenTL
