// Events: registering on a module, waiting for and reading new-buffer, error
// and module events, and their ends (flush, kill, unregister, close).
#include "internal.h"

#include <chrono>
#include <cstring>

namespace mock {
namespace {

// Turns a caller's raw handle into a Module, or null. The pointer is compared with g_live before
// o->kind is read, since a stale or made-up handle must not be dereferenced. Live objects of other
// kinds, such as buffers and events, are refused because the cast to Module would be wrong for
// them.
Module* eventSource(void* h) {
    auto* o = static_cast<Obj*>(h);
    if (!o || !g_live.count(o)) return nullptr;
    switch (o->kind) {
        case Kind::System:
        case Kind::Interface:
        case Kind::Device:
        case Kind::Stream: return static_cast<Module*>(o);
        default: return nullptr;
    }
}

}  // namespace

// Ends a module's registrations when it closes; the caller holds g_mx. The Event objects are not
// deleted here, because a thread inside EventGetData may still hold a pointer to one. Once the
// lock is free, that thread sees registered as false and returns GC_ERR_ABORT.
void unregisterAll(Module& m) {
    for (auto& [type, ev] : m.events) {
        ev->registered = false;
        g_live.erase(ev);
        ev->cv.notify_all();
    }
    // Without this, a module opened again would refuse the same event types as already registered.
    m.events.clear();
}

}  // namespace mock

using namespace mock;

namespace GenTL {

GC_API GCRegisterEvent(EVENTSRC_HANDLE hSrc, EVENT_TYPE type, EVENT_HANDLE* phEvent) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    Module* m = eventSource(hSrc);
    if (!m) return fail(GC_ERR_INVALID_HANDLE, "not a module handle");
    if (!phEvent) return fail(GC_ERR_INVALID_PARAMETER, "event handle pointer is null");
    // Error and module events are accepted on each kind of module, new-buffer events just on a
    // stream. EventGetData, EventGetInfo and EventFlush rely on this when they cast the source of
    // a new-buffer event to Stream.
    bool ok = type == EVENT_ERROR || type == EVENT_MODULE || (type == EVENT_NEW_BUFFER && m->kind == Kind::Stream);
    if (!ok)
        return fail(GC_ERR_NOT_IMPLEMENTED, "event type " + std::to_string(type) + " is not offered by this module");
    if (m->events.count(type))
        return fail(GC_ERR_RESOURCE_IN_USE, "event type " + std::to_string(type) + " is already registered");
    // Registering again after an unregister makes a new Event instead of reviving the old one, so
    // a thread still leaving a wait on the old one is not confused by it.
    auto* ev = adopt(std::make_unique<Event>());
    ev->source = m;
    ev->type = type;
    // produceFrame looks in this map to find whom to wake for a new buffer.
    m->events[type] = ev;
    g_live.insert(ev);
    *phEvent = ev;
    return GC_ERR_SUCCESS;
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hSrc, EVENT_TYPE type) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    Module* m = eventSource(hSrc);
    if (!m) return fail(GC_ERR_INVALID_HANDLE, "not a module handle");
    auto it = m->events.find(type);
    if (it == m->events.end())
        return fail(GC_ERR_NOT_AVAILABLE, "event type " + std::to_string(type) + " is not registered");
    // The flag changes under g_mx before the notification, so a woken waiter finds it already
    // false. The map entry is erased last because the lines before it still reach the event
    // through the iterator.
    it->second->registered = false;
    it->second->cv.notify_all();
    g_live.erase(it->second);
    m->events.erase(it);
    return GC_ERR_SUCCESS;
}

#ifndef MOCK_OMIT_EVENTGETDATA
// Waits for one item and copies it out. It needs a unique_lock because the wait releases g_mx;
// otherwise the worker could not deliver a frame, nor another thread kill or unregister the event.
GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    std::unique_lock<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* ev = lookup<Event>(hEvent, Kind::Event);
    if (!ev) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
    if (!pBuffer || !piSize) return fail(GC_ERR_INVALID_PARAMETER, "buffer or size pointer is null");
    size_t need = ev->type == EVENT_NEW_BUFFER ? sizeof(EVENT_NEW_BUFFER_DATA) : sizeof(MockEventData);
    // The size is checked before waiting, so a buffer that is too small costs no event: the caller
    // learns the needed size and can call again.
    if (*piSize < need) {
        *piSize = need;
        return fail(GC_ERR_BUFFER_TOO_SMALL, "event data needs " + std::to_string(need) + " bytes");
    }
    // New-buffer data lives in the stream's output queue, not in ev->data. A null ds marks the
    // other event types from here on.
    auto* ds = ev->type == EVENT_NEW_BUFFER ? static_cast<Stream*>(ev->source) : nullptr;
    // The condition is tested before sleeping as well, so data queued earlier returns at once and
    // a timeout of 0 works as a poll.
    auto ready = [&] { return ev->kills > 0 || !ev->registered || (ds ? !ds->output.empty() : !ev->data.empty()); };
    if (iTimeout == GENTL_INFINITE) {
        ev->cv.wait(lk, ready);
    } else if (!ev->cv.wait_for(lk, std::chrono::milliseconds(iTimeout), ready)) {
        return fail(GC_ERR_TIMEOUT, "no event within " + std::to_string(iTimeout) + " ms");
    }
    // A kill comes ahead of waiting data and ends one call, leaving the data queued. With two
    // kills and one buffer pending, two calls return GC_ERR_ABORT and the third returns the
    // buffer.
    if (ev->kills > 0) {
        --ev->kills;
        return fail(GC_ERR_ABORT, "the wait was ended by EventKill");
    }
    if (!ev->registered) return fail(GC_ERR_ABORT, "the event was unregistered");
    if (ds) {
        // The oldest buffer leaves the output queue here. The caller receives its handle and the
        // user pointer stored with it, not the image bytes.
        Buffer* buf = ds->output.front();
        ds->output.pop_front();
        EVENT_NEW_BUFFER_DATA data{buf, buf->user};
        std::memcpy(pBuffer, &data, sizeof data);
        *piSize = sizeof data;
    } else {
        std::memcpy(pBuffer, &ev->data.front(), sizeof(MockEventData));
        ev->data.pop_front();
        *piSize = sizeof(MockEventData);
    }
    return GC_ERR_SUCCESS;
}
#endif

// Interprets bytes the caller got from EventGetData. It takes nothing from a queue, so the same
// data can be asked about repeatedly.
GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pIn, size_t iInSize, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* t,
                        void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* ev = lookup<Event>(hEvent, Kind::Event);
    if (!ev) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
    if (!pIn) return fail(GC_ERR_INVALID_PARAMETER, "event data pointer is null");
    if (ev->type == EVENT_NEW_BUFFER) {
        if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA)) return fail(GC_ERR_INVALID_PARAMETER, "event data too short");
        EVENT_NEW_BUFFER_DATA d;
        // Copied into a local because the caller's bytes need not be aligned for the struct.
        std::memcpy(&d, pIn, sizeof d);
        switch (cmd) {
            case EVENT_DATA_ID: return answerValue(t, b, s, INFO_DATATYPE_PTR, d.BufferHandle);
            case EVENT_DATA_VALUE: return answerValue(t, b, s, INFO_DATATYPE_PTR, d.pUserPointer);
            case EVENT_DATA_NUMID: {
                // The frame number is read from the buffer itself, so the handle has to be looked
                // up: the bytes come from the caller and may name a buffer that no longer exists.
                // The two cases above just return what the bytes say.
                auto* buf = lookup<Buffer>(d.BufferHandle, Kind::Buffer);
                if (!buf) return fail(GC_ERR_INVALID_HANDLE, "the event names an unknown buffer");
                return answerValue(t, b, s, INFO_DATATYPE_UINT64, buf->frameId);
            }
            default: return unknownCommand(cmd);
        }
    }
    if (iInSize < sizeof(MockEventData)) return fail(GC_ERR_INVALID_PARAMETER, "event data too short");
    MockEventData d;
    std::memcpy(&d, pIn, sizeof d);
    // The text also comes from the caller, so the last byte is forced to zero before it is read as
    // a C string.
    d.text[sizeof d.text - 1] = '\0';
    switch (cmd) {
        // The same number is offered as text here and as a 64-bit integer under EVENT_DATA_NUMID.
        case EVENT_DATA_ID: return answerText(t, b, s, std::to_string(d.numericId));
        case EVENT_DATA_VALUE: return answerText(t, b, s, d.text);
        case EVENT_DATA_NUMID: return answerValue(t, b, s, INFO_DATATYPE_UINT64, d.numericId);
        default: return unknownCommand(cmd);
    }
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* s) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* ev = lookup<Event>(hEvent, Kind::Event);
    if (!ev) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
    bool nb = ev->type == EVENT_NEW_BUFFER;
    switch (cmd) {
        case EVENT_EVENT_TYPE: return answerValue(t, b, s, INFO_DATATYPE_INT32, int32_t{ev->type});
        case EVENT_NUM_IN_QUEUE: {
            uint64_t n = nb ? static_cast<Stream*>(ev->source)->output.size() : ev->data.size();
            return answerValue(t, b, s, INFO_DATATYPE_UINT64, n);
        }
        // For new-buffer events produceFrame raises this per delivered frame while the event is
        // registered, so it can differ from the stream's own delivered count.
        case EVENT_NUM_FIRED: return answerValue(t, b, s, INFO_DATATYPE_UINT64, ev->fired);
        case EVENT_SIZE_MAX:
            // Matches the size EventGetData demands, so a caller can allocate by this answer.
            return answerValue(t, b, s, INFO_DATATYPE_SIZET,
                               size_t{nb ? sizeof(EVENT_NEW_BUFFER_DATA) : sizeof(MockEventData)});
        case EVENT_INFO_DATA_SIZE_MAX:
            return answerValue(t, b, s, INFO_DATATYPE_SIZET, size_t{nb ? sizeof(void*) : sizeof(MockEventData::text)});
        default: return unknownCommand(cmd);
    }
}

// Discards what is queued without waking or ending a wait. For a new-buffer event the buffers
// leave the output queue but are not put back into input, so they receive no further frames until
// queued again.
GC_API EventFlush(EVENT_HANDLE hEvent) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* ev = lookup<Event>(hEvent, Kind::Event);
    if (!ev) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
    if (ev->type == EVENT_NEW_BUFFER)
        static_cast<Stream*>(ev->source)->output.clear();
    else
        ev->data.clear();
    return GC_ERR_SUCCESS;
}

GC_API EventKill(EVENT_HANDLE hEvent) {
    std::lock_guard<std::mutex> lk(g_mx);
    CHECK_INIT();
    auto* ev = lookup<Event>(hEvent, Kind::Event);
    if (!ev) return fail(GC_ERR_INVALID_HANDLE, "not an event handle");
    // Kills are counted rather than flagged, so one issued while no thread waits is kept and ends
    // the next EventGetData call.
    ++ev->kills;
    if (ev->source->kind == Kind::Stream) ++static_cast<Stream*>(ev->source)->dev->counters.eventKills;
    // Wakes the waiting threads, but the first to regain g_mx uses up the kill; the others find
    // their condition false and go on waiting.
    ev->cv.notify_all();
    return GC_ERR_SUCCESS;
}

}  // namespace GenTL
