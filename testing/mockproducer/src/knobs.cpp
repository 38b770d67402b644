// The test knobs (mockctl_*, include/mockproducer/control.h) that reach behind
// GenTL into the cameras, their files, streams, events and lists; the
// recording knobs are in recording.cpp.
#include "internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace mock;

namespace {

// Must run with g_mx held, since it reads g_devices. On null, err holds the code the knob returns:
// initialisation is tested before the index, so a call before GCInitLib reports that rather than a
// bad index.
Device* knobDevice(uint32_t dev, GC_ERROR& err) {
    if (!g_initialised) {
        err = GC_ERR_NOT_INITIALIZED;
        return nullptr;
    }
    if (dev >= g_devices.size()) {
        err = GC_ERR_INVALID_INDEX;
        return nullptr;
    }
    err = GC_ERR_SUCCESS;
    return g_devices[dev];
}

// Each device has one slot per direction, so a new call replaces whatever an earlier one left,
// including its remaining count. The slot's own count drives how often it applies.
int32_t setInjection(Injection& inj, uint64_t address, uint32_t count, int32_t status) {
    inj.address = address;
    inj.count = count;
    // Status 0 would inject a success, so it selects GC_ERR_IO instead.
    inj.status = status != 0 ? status : GC_ERR_IO;
    return GC_ERR_SUCCESS;
}

}  // namespace

// Declares lk, err and d in the knob's own scope, which is why it isn't wrapped in a block: the
// lock must last until the knob returns. It may stand only once in a function, and as a statement
// of its own.
#define KNOB_DEVICE(dev)                  \
    std::lock_guard<std::mutex> lk(g_mx); \
    GC_ERROR err;                         \
    Device* d = knobDevice(dev, err);     \
    if (!d) return err

// Answers 0 before GCInitLib instead of an error code, so the result can be used directly as a
// loop bound.
MOCK_EXPORT int32_t mockctl_device_count(void) {
    std::lock_guard<std::mutex> lk(g_mx);
    return g_initialised ? static_cast<int32_t>(g_devices.size()) : 0;
}

MOCK_EXPORT int32_t mockctl_counters(uint32_t dev, MockCounters* out) {
    KNOB_DEVICE(dev);
    if (!out) return GC_ERR_INVALID_PARAMETER;
    *out = d->counters;
    return GC_ERR_SUCCESS;
}

// Port calls compare unplugged with GC_ERR_SUCCESS and hand any other value back as their result,
// so status 0 plugs the camera in again.
MOCK_EXPORT int32_t mockctl_unplug(uint32_t dev, int32_t status) {
    KNOB_DEVICE(dev);
    d->unplugged = status;
    // Comes after the new status is stored, so that whatever it wakes finds the change in place.
    notifyStream(*d);
    return GC_ERR_SUCCESS;
}

// Sets the number of closes still to refuse for one module kind; count 0 ends the refusals.
MOCK_EXPORT int32_t mockctl_refuse_close(int32_t module, uint32_t count, int32_t status) {
    std::lock_guard<std::mutex> lk(g_mx);
    if (module == MOCKCTL_MODULE_INTERFACE)
        g_refuseIfClose = count;
    else if (module == MOCKCTL_MODULE_DEVICE)
        g_refuseDevClose = count;
    else
        return GC_ERR_INVALID_PARAMETER;
    // Both kinds share this one status, so the latest call decides it for interface closes as well
    // as device closes.
    g_refuseCloseStatus = status != 0 ? status : GC_ERR_BUSY;
    return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_fail_writes(uint32_t dev, uint64_t address, uint32_t count, int32_t status) {
    KNOB_DEVICE(dev);
    return setInjection(d->failWrites, address, count, status);
}

MOCK_EXPORT int32_t mockctl_fail_reads(uint32_t dev, uint64_t address, uint32_t count, int32_t status) {
    KNOB_DEVICE(dev);
    return setInjection(d->failReads, address, count, status);
}

// Reads the register memory directly rather than through camRead, so armed read failures and an
// unplugged camera don't affect it.
MOCK_EXPORT int32_t mockctl_reg_get(uint32_t dev, uint64_t address, uint32_t* value) {
    KNOB_DEVICE(dev);
    // get32 checks no bounds. A word takes four bytes, so the last address allowed is the register
    // size minus 4.
    if (!value || address > kCameraRegisters - 4) return GC_ERR_INVALID_PARAMETER;
    *value = get32(d->cam, address);
    return GC_ERR_SUCCESS;
}

// Goes around camWrite, so the value is stored in the camera's byte order without the handling a
// GenTL write to the remote port gets.
MOCK_EXPORT int32_t mockctl_reg_set(uint32_t dev, uint64_t address, uint32_t value) {
    KNOB_DEVICE(dev);
    if (address > kCameraRegisters - 4) return GC_ERR_INVALID_PARAMETER;
    put32(d->cam, address, value);
    return GC_ERR_SUCCESS;
}

// Creates the file or replaces its whole content. Null data is accepted with size 0 and leaves an
// empty file.
MOCK_EXPORT int32_t mockctl_file_put(uint32_t dev, const char* name, const void* data, size_t size) {
    KNOB_DEVICE(dev);
    if (!name || (!data && size > 0)) return GC_ERR_INVALID_PARAMETER;
    auto* p = static_cast<const uint8_t*>(data);
    d->files[name].assign(p, p + size);
    return GC_ERR_SUCCESS;
}

MOCK_EXPORT int64_t mockctl_file_get(uint32_t dev, const char* name, void* buf, size_t cap) {
    KNOB_DEVICE(dev);
    if (!name || (!buf && cap > 0)) return GC_ERR_INVALID_PARAMETER;
    auto it = d->files.find(name);
    // A missing file gives -1, which keeps it apart from an empty one, whose result is 0.
    if (it == d->files.end()) return -1;
    std::memcpy(buf, it->second.data(), std::min(cap, it->second.size()));
    // The result is the full size even when cap cut the copy short: a 100-byte file read with cap
    // 10 copies 10 bytes and returns 100.
    return static_cast<int64_t>(it->second.size());
}

MOCK_EXPORT int32_t mockctl_file_inject(uint32_t dev, uint32_t skip, int64_t result, int32_t status) {
    KNOB_DEVICE(dev);
    if (status < MOCKCTL_FILE_SUCCESS || status > MOCKCTL_FILE_FATAL) return GC_ERR_INVALID_PARAMETER;
    // There is one pending injection per camera, so arming again overwrites the previous skip,
    // result and status.
    d->fileInjection.pending = true;
    d->fileInjection.skip = skip;
    d->fileInjection.result = result;
    d->fileInjection.status = static_cast<uint32_t>(status);
    return GC_ERR_SUCCESS;
}

// Uses no device state, so it takes no lock and works before GCInitLib. Null data gives 0.
MOCK_EXPORT uint32_t mockctl_checksum(const void* data, size_t size) {
    return data ? wordChecksum(static_cast<const uint8_t*>(data), size) : 0;
}

MOCK_EXPORT int32_t mockctl_trigger(uint32_t dev, uint32_t frames) {
    KNOB_DEVICE(dev);
    bool any = false;
    forEachStream(*d, [&](Stream& ds) {
        if (!ds.started) return;
        any = true;
        // Triggers add up: two calls with 3 frames before the worker takes any leave 6 waiting.
        // Streams that aren't started are passed over and gain none.
        ds.triggers += frames;
        ds.cv.notify_all();
    });
    return any ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
}

MOCK_EXPORT int32_t mockctl_post_event(uint32_t dev, int32_t module, int32_t eventType, uint64_t numericId,
                                       const char* text) {
    // A valid camera index is needed even for a system event, because the macro resolves the
    // device first.
    KNOB_DEVICE(dev);
    Module* m = nullptr;
    switch (module) {
        case MOCKCTL_MODULE_SYSTEM: m = g_system; break;
        case MOCKCTL_MODULE_INTERFACE: m = d->parent; break;
        case MOCKCTL_MODULE_DEVICE: m = d; break;
        // Only Stream0 can be reached here, not the further streams.
        case MOCKCTL_MODULE_STREAM: m = d->stream; break;
        default: return GC_ERR_INVALID_PARAMETER;
    }
    if (eventType != EVENT_ERROR && eventType != EVENT_MODULE) return GC_ERR_INVALID_PARAMETER;
    if (!m || !m->open) return GC_ERR_NOT_AVAILABLE;
    auto it = m->events.find(eventType);
    // An event is delivered only to a registration of that type on the module; without one nothing
    // is stored for later.
    if (it == m->events.end()) return GC_ERR_NOT_AVAILABLE;
    // Zeroing the record leaves the text empty when the caller passes null; longer text is cut to
    // fit the field.
    MockEventData e{};
    e.numericId = numericId;
    if (text) std::snprintf(e.text, sizeof e.text, "%s", text);
    it->second->data.push_back(e);
    ++it->second->fired;
    // The record is queued before the wake-up, so a waiter finds it once it gets the lock.
    it->second->cv.notify_all();
    return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_set_listed_devices(uint32_t interfaceIndex, uint32_t count) {
    std::lock_guard<std::mutex> lk(g_mx);
    if (!g_initialised) return GC_ERR_NOT_INITIALIZED;
    if (interfaceIndex >= g_interfaces.size()) return GC_ERR_INVALID_INDEX;
    Interface& itf = *g_interfaces[interfaceIndex];
    if (count > itf.devices.size()) return GC_ERR_INVALID_PARAMETER;
    // The flag is only ever set here, never cleared: going from 3 cameras to 2 and back to 3 still
    // counts as a change.
    if (count != itf.visible) itf.changed = true;
    // Cameras are listed from the front, so count 2 of 3 hides the last one. The Device objects
    // stay in the list.
    itf.visible = count;
    return GC_ERR_SUCCESS;
}

MOCK_EXPORT int32_t mockctl_set_stream_counters(uint32_t dev, uint64_t delivered, uint64_t underruns) {
    KNOB_DEVICE(dev);
    // Only Stream0's counters can be set.
    if (!d->stream) return GC_ERR_NOT_AVAILABLE;
    d->stream->delivered = delivered;
    d->stream->underruns = underruns;
    return GC_ERR_SUCCESS;
}
