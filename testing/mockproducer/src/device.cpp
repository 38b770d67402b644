// Devices: what a camera's local module answers, opening its data streams,
// and closing it with them.
#include "internal.h"

namespace mock {

// Serves both DevGetInfo and IFGetDeviceInfo, so it also runs for cameras that are not open and
// must not rely on an open device. The caller holds g_mx. Most of the answers come from g_cfg, so
// cameras differ by their ID, serial, index and open state.
GC_ERROR deviceInfo(Device& d, DEVICE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    switch (cmd) {
        case DEVICE_INFO_ID: return answerText(t, b, s, d.id);
        case DEVICE_INFO_VENDOR: return answerText(t, b, s, g_cfg.vendor);
        case DEVICE_INFO_MODEL: return answerText(t, b, s, g_cfg.model);
        case DEVICE_INFO_TLTYPE: return answerText(t, b, s, TLTypeGEVName);
        case DEVICE_INFO_DISPLAYNAME: return answerText(t, b, s, g_cfg.model + " (" + d.serial + ")");
        case DEVICE_INFO_ACCESS_STATUS: {
            // A configured status of zero or more overrides the real one, which lets a test
            // present a camera in a state it is not in. A negative setting means the status
            // follows d.open and d.readOnly: a closed camera reports READWRITE, one opened
            // read-only reports OPEN_READONLY.
            int32_t st =
                g_cfg.accessStatus >= 0
                    ? g_cfg.accessStatus
                    : (d.open ? (d.readOnly ? DEVICE_ACCESS_STATUS_OPEN_READONLY : DEVICE_ACCESS_STATUS_OPEN_READWRITE)
                              : DEVICE_ACCESS_STATUS_READWRITE);
            return answerValue(t, b, s, INFO_DATATYPE_INT32, st);
        }
        case DEVICE_INFO_USER_DEFINED_NAME: return answerText(t, b, s, "cam" + std::to_string(d.index));
        case DEVICE_INFO_SERIAL_NUMBER: return answerText(t, b, s, d.serial);
        case DEVICE_INFO_VERSION: return answerText(t, b, s, "1.0.0");
        case DEVICE_INFO_TIMESTAMP_FREQUENCY:
            return answerValue(t, b, s, INFO_DATATYPE_UINT64, static_cast<uint64_t>(g_cfg.tsFreq));
        default: return unknownCommand(cmd);
    }
}

// Called with g_mx held through lk, which is passed on to closeStream. closeInterface calls this
// for its cameras whether or not they are open, so a closed one has to pass through without
// effect.
void closeDevice(std::unique_lock<std::mutex>& lk, Device& d) {
    // Visits slots 0 to 3 whatever g_cfg.streams says, and skips those holding no stream. Streams
    // go before the device because each one points back to it through dev.
    for (uint32_t i = 0; i < 4; ++i)
        if (Stream* ds = streamSlot(d, i)) closeStream(lk, *ds);
    if (!d.open) return;
    // Ends the device's events first, which wakes threads waiting on them with GC_ERR_ABORT.
    unregisterAll(d);
    d.open = false;
    d.readOnly = false;
    d.running = false;
    // The device and its remote port entered g_live together in IFOpenDevice and leave together
    // here. The Device object itself is not freed: its interface still lists it, and IFOpenDevice
    // can open it again.
    g_live.erase(&d);
    g_live.erase(&d.remote);
}

}  // namespace mock

using namespace mock;

namespace GenTL {

// Takes a unique_lock rather than a lock_guard because closeDevice needs a lock it can hand on to
// closeStream.
GC_API DevClose(DEV_HANDLE hDevice) {
    std::unique_lock<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* d = lookup<Device>(hDevice, Kind::Device);
    if (!d) return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
    // Each refused call uses up one refusal and leaves the device open with its handle unchanged.
    // With the counter at 2, two calls fail with g_refuseCloseStatus and the third closes the
    // device.
    if (g_refuseDevClose > 0) {
        --g_refuseDevClose;
        return fail(g_refuseCloseStatus, "device close refused (mockctl_refuse_close)");
    }
    closeDevice(lk, *d);
    return GC_ERR_SUCCESS;
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* d = lookup<Device>(hDevice, Kind::Device);
    if (!d) return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
    return deviceInfo(*d, cmd, t, b, s);
}

// The handle is the address of a member of the Device, so repeated calls give the same one and the
// caller owns nothing. closeDevice takes it out of g_live with the device.
GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* d = lookup<Device>(hDevice, Kind::Device);
    if (!d) return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
    if (!phRemoteDevice) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    *phRemoteDevice = &d->remote;
    return GC_ERR_SUCCESS;
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNum) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    // The device is looked up just to validate the handle; the count comes from g_cfg and is the
    // same for each camera.
    if (!lookup<Device>(hDevice, Kind::Device)) return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
    if (!piNum) return fail(GC_ERR_INVALID_PARAMETER, "count pointer is null");
    *piNum = g_cfg.streams;
    return GC_ERR_SUCCESS;
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t idx, char* sID, size_t* piSize) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    if (!lookup<Device>(hDevice, Kind::Device)) return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
    if (idx >= g_cfg.streams) return fail(GC_ERR_INVALID_INDEX, "no data stream at index " + std::to_string(idx));
    // DevOpenDataStream builds its names the same way to match an ID, so the two must change
    // together.
    return copyId("Stream" + std::to_string(idx), sID, piSize);
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sID, DS_HANDLE* phDataStream) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* d = lookup<Device>(hDevice, Kind::Device);
    if (!d) return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
    if (!phDataStream) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    uint32_t index = 0;
    // A null sID matches no name, so the loop runs to the end and the call fails with
    // GC_ERR_INVALID_ID, as for an unknown name. With two streams, "Stream1" stops at index 1,
    // while "Stream2" leaves index at 2.
    for (; index < g_cfg.streams; ++index)
        if (sID && ("Stream" + std::to_string(index)) == sID) break;
    if (index == g_cfg.streams)
        return fail(GC_ERR_INVALID_ID, std::string("unknown data stream ID '") + (sID ? sID : "") + "'");
    // A slot holds one stream at a time, so a second open is refused rather than sharing the first
    // handle.
    if (streamSlot(*d, index)) return fail(GC_ERR_RESOURCE_IN_USE, "the data stream is already open");
    const std::string id = "Stream" + std::to_string(index);
    // adopt takes over the unique_ptr and gives back a plain pointer, which the slot, g_live and
    // the caller's handle then share.
    auto* ds = adopt(std::make_unique<Stream>());
    ds->dev = d;
    ds->open = true;
    ds->index = index;
    initPort(ds->port, g_blobs["mock_stream"].get(), "StreamPort", "TLDataStream", id, kLocalRegisters);
    putText(ds->port, 0x00, 64, id);
    // updateStreamStats later writes its counters at 0x108 and 0x10C of this same port, so those
    // offsets must stay clear of the values set here.
    put32(ds->port, 0x100, g_cfg.bufferSize);
    put32(ds->port, 0x110, 0);
    // Filling the slot is what makes a second open fail and lets closeDevice find the stream.
    streamSlot(*d, index) = ds;
    g_live.insert(ds);
    *phDataStream = ds;
    return GC_ERR_SUCCESS;
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* d = lookup<Device>(hDevice, Kind::Device);
    if (!d) return fail(GC_ERR_INVALID_HANDLE, "not an open device handle");
    if (!phIface) return fail(GC_ERR_INVALID_PARAMETER, "handle pointer is null");
    *phIface = d->parent;
    return GC_ERR_SUCCESS;
}

}  // namespace GenTL
