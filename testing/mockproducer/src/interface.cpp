// Interfaces: their device lists (mockctl_set_listed_devices changes what is
// listed), opening cameras, and closing an interface with its cameras.
#include "internal.h"

namespace mock {
namespace {

// Finds a camera by ID among the first itf.visible entries. A null ID, or a list not yet updated
// through IFUpdateDeviceList, gives null, which callers report as an unknown ID.
Device* findDevice(Interface& itf, const char* id) {
    if (!id || !itf.listed) return nullptr;
    for (size_t k = 0; k < itf.visible; ++k)
        if (itf.devices[k]->id == id) return itf.devices[k];
    return nullptr;
}

}  // namespace

void closeInterface(std::unique_lock<std::mutex>& lk, Interface& i) {
    // Goes through the whole device list, not just the visible part, so a camera opened earlier
    // and since dropped from the listing is closed too. closeDevice ignores those that are not
    // open.
    for (Device* d : i.devices) closeDevice(lk, *d);
    if (!i.open) return;
    // Wakes threads waiting on the interface's own events before its handle leaves g_live. The
    // Interface object is not freed here.
    unregisterAll(i);
    i.open = false;
    g_live.erase(&i);
}

}  // namespace mock

using namespace mock;

namespace GenTL {

GC_API IFClose(IF_HANDLE hIface) {
    std::unique_lock<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* i = lookup<Interface>(hIface, Kind::Interface);
    if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    // A refusal is used up before anything is touched, so the interface and its cameras stay open
    // and a later call can succeed.
    if (g_refuseIfClose > 0) {
        --g_refuseIfClose;
        return fail(g_refuseCloseStatus, "interface close refused (mockctl_refuse_close)");
    }
    closeInterface(lk, *i);
    return GC_ERR_SUCCESS;
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* i = lookup<Interface>(hIface, Kind::Interface);
    if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    switch (cmd) {
        case INTERFACE_INFO_ID: return answerText(t, b, s, i->id);
        case INTERFACE_INFO_DISPLAYNAME: return answerText(t, b, s, "Mock interface " + std::to_string(i->index));
        case INTERFACE_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
        default: return unknownCommand(cmd);
    }
}

// The unnamed last parameter is ignored: the list is already in memory, so the call does not wait
// for cameras to answer.
GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* i = lookup<Interface>(hIface, Kind::Interface);
    if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    // Reads as (!listed || changed) ? 1 : 0, so the first update reports a change even if no
    // camera is listed. It has to come before the two flags are reset below. A null pbChanged is
    // accepted, but the change is then used up unreported.
    if (pbChanged) *pbChanged = !i->listed || i->changed ? 1 : 0;
    i->listed = true;
    i->changed = false;
    return GC_ERR_SUCCESS;
}

// Before the first update the count is 0 rather than an error, so a caller that forgets
// IFUpdateDeviceList sees an interface without cameras.
GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNum) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* i = lookup<Interface>(hIface, Kind::Interface);
    if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    if (!piNum) return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
    *piNum = i->listed ? static_cast<uint32_t>(i->visible) : 0;
    return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t idx, char* sID, size_t* piSize) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* i = lookup<Interface>(hIface, Kind::Interface);
    if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    // The same limits as in findDevice, so an ID handed out here can be opened as long as the
    // listing does not shrink in between.
    if (!i->listed || idx >= i->visible) return fail(GC_ERR_INVALID_INDEX, "no device at index " + std::to_string(idx));
    return copyId(i->devices[idx]->id, sID, piSize);
}

// Answers from the same deviceInfo as DevGetInfo, but finds the camera by ID, so it need not be
// open. Asking changes nothing on the camera.
GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD cmd, INFO_DATATYPE* t, void* b,
                       size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* i = lookup<Interface>(hIface, Kind::Interface);
    if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    Device* d = findDevice(*i, sDeviceID);
    if (!d) return fail(GC_ERR_INVALID_ID, std::string("unknown device ID '") + (sDeviceID ? sDeviceID : "") + "'");
    return deviceInfo(*d, cmd, t, b, s);
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* phDevice) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* i = lookup<Interface>(hIface, Kind::Interface);
    if (!i) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    if (!phDevice) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    Device* d = findDevice(*i, sDeviceID);
    if (!d) return fail(GC_ERR_INVALID_ID, std::string("unknown device ID '") + (sDeviceID ? sDeviceID : "") + "'");
    // Recorded before the flags are checked, so a refused value can be seen in the counters as
    // well. Going through uint32_t keeps a negative value to 32 bits: -1 is stored as 0xFFFFFFFF,
    // not sign-extended to 64.
    d->counters.lastOpenFlags = static_cast<uint64_t>(static_cast<uint32_t>(flags));
    if (flags != DEVICE_ACCESS_READONLY && flags != DEVICE_ACCESS_CONTROL && flags != DEVICE_ACCESS_EXCLUSIVE)
        return fail(GC_ERR_INVALID_PARAMETER, "access flags " + std::to_string(flags) + " not supported");
    // With g_cfg.reopen set, a second open returns the same handle. It keeps the access mode of
    // the first, is not counted in deviceOpens, and adds no reference, so a single DevClose ends
    // it for both callers.
    if (d->open) {
        if (!g_cfg.reopen) return fail(GC_ERR_RESOURCE_IN_USE, d->id + " is already open");
        *phDevice = d;
        return GC_ERR_SUCCESS;
    }
    d->open = true;
    d->readOnly = flags == DEVICE_ACCESS_READONLY;
    // The device and its remote port become live together, and closeDevice removes them together.
    // The port has to be in place before DevGetPort hands it out.
    g_live.insert(d);
    g_live.insert(&d->remote);
    ++d->counters.deviceOpens;
    *phDevice = d;
    return GC_ERR_SUCCESS;
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    // The interface is looked up just to validate the handle, since the parent is the one global
    // g_system.
    if (!lookup<Interface>(hIface, Kind::Interface)) return fail(GC_ERR_INVALID_HANDLE, "not an open interface handle");
    if (!phSystem) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    *phSystem = g_system;
    return GC_ERR_SUCCESS;
}

}  // namespace GenTL
