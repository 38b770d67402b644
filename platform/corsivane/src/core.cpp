// Driver, handle table, error texts, system information, shared memory,
// kernel modules, events, callbacks, pipes and threads.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <vector>

#include "internal.h"

namespace corsivane {

namespace {

// One row of the handle table. The kind sits beside the object so that a lookup can refuse a
// handle of another kind before anyone treats the object as the wrong class.
struct Entry {
    Kind kind;
    std::shared_ptr<Object> obj;
};

// The mutex guards both the handles and the driver count, which lets the last KS_closeDriver drop
// the count to zero and take all entries in one step. Code holding this mutex must not call an
// object's shutdown, which may wait for a thread that itself needs the table.
struct Table {
    std::mutex mutex;
    std::map<KSHandle, Entry> entries;
    KSHandle next = 1;
    uint32_t driverCount = 0;
};

// A plain copy of the pointer made in table(), so that freeTable can look at the table without
// creating one in a process that never used it.
Table* g_table = nullptr;

// Made on first use, never destroyed by a static destructor: handles may still be
// freed from atexit paths.
Table& table() {
    static Table* t = g_table = new Table;
    return *t;
}

// Runs when the library is unloaded, or at the very end of the process after every
// atexit path. A table still holding objects is left: their threads may yet run.
__attribute__((destructor)) void freeTable() {
    if (g_table && g_table->entries.empty()) {
        delete g_table;
        g_table = nullptr;
    }
}

// Processor figures set through KSX_setSystemInformation. A g_cpus of zero means that none are set
// and the operating system is asked instead.
std::atomic<uint32_t> g_cpus{0}, g_firstCpu{0};

}  // namespace

// True from the first KS_openDriver until the close that brings the count back to zero.
bool driverOpen() {
    std::lock_guard lk(table().mutex);
    return table().driverCount > 0;
}

// Hands out numbers in rising order, so a freed handle is not given out again until the counter
// has wrapped. After a wrap the counter restarts at 1 and numbers still in use are skipped.
// Callers test the result for truth, which relies on KS_INVALID_HANDLE being zero.
KSHandle addHandle(Kind kind, std::shared_ptr<Object> obj) {
    auto& t = table();
    std::lock_guard lk(t.mutex);
    for (uint32_t tries = 0; tries < 0xFFFFFFFEu; ++tries) {
        KSHandle h = t.next++;
        if (t.next == 0) t.next = 1;
        if (h == KS_INVALID_HANDLE || t.entries.count(h)) continue;
        t.entries.emplace(h, Entry{kind, std::move(obj)});
        return h;
    }
    return KS_INVALID_HANDLE;
}

// Gives null both for an unknown handle and for one of another kind. The caller receives its own
// reference, so the object stays in memory even if another thread removes the handle right
// afterwards, though it may by then have been shut down.
std::shared_ptr<Object> lookup(KSHandle h, Kind kind) {
    auto& t = table();
    std::lock_guard lk(t.mutex);
    auto it = t.entries.find(h);
    if (it == t.entries.end() || it->second.kind != kind) return nullptr;
    return it->second.obj;
}

// The entry leaves the table first, so new lookups fail before the shutdown begins. Of two threads
// removing the same handle, just one finds it and the other gets null.
std::shared_ptr<Object> removeHandle(KSHandle h, Kind kind) {
    std::shared_ptr<Object> obj;
    {
        auto& t = table();
        std::lock_guard lk(t.mutex);
        auto it = t.entries.find(h);
        if (it == t.entries.end() || it->second.kind != kind) return nullptr;
        obj = std::move(it->second.obj);
        t.entries.erase(it);
    }
    // Called after the table lock is released: CallBack::shutdown waits for a running routine, and
    // that routine may need the table to finish.
    obj->shutdown();
    return obj;
}

// ---- callbacks and events ----

KSError CallBack::invoke(void* context) {
    {
        std::lock_guard lk(mutex);
        if (removed) return KSERROR_INVALID_HANDLE;
        ++running;
        runner = std::this_thread::get_id();
    }
    const KSError r = routine(args, context);
    {
        std::lock_guard lk(mutex);
        if (--running == 0) runner = {};
    }
    // Sent after each run, not just the last, because shutdown may be waiting for the count to
    // reach one as well as zero.
    cv.notify_all();
    return r;
}

// Setting removed first turns away new calls to invoke, so the running count can only fall while
// this waits. Waiting matters because the caller may free the args once the removal returns.
void CallBack::shutdown() {
    std::unique_lock lk(mutex);
    removed = true;
    // A routine that removes its own callback must not wait for itself.
    cv.wait(lk, [&] { return running == 0 || (running == 1 && runner == std::this_thread::get_id()); });
}

// Having no callback is normal here, and a handle already removed is passed over silently. The
// routine's result is dropped; KS_execCallBack is the way to receive it.
void fireCallBack(KSHandle hCallBack, void* context) {
    if (hCallBack == KS_INVALID_HANDLE) return;
    if (auto cb = get<CallBack>(hCallBack, Kind::CallBack)) cb->invoke(context);
}

// Wakes a single waiter, since the first one through KS_waitForEvent clears the flag again. With
// no waiter the flag stays set and the next wait returns at once.
void Event::signal() {
    {
        std::lock_guard lk(mutex);
        set = true;
    }
    cv.notify_one();
}

// Wakes every waiter, unlike signal, because closed is never cleared and each of them has to leave
// with KSERROR_ABORTED.
void Event::shutdown() {
    {
        std::lock_guard lk(mutex);
        closed = true;
    }
    cv.notify_all();
}

namespace {

struct SharedMem : Object {
    std::string name;
    std::shared_ptr<std::vector<uint64_t>> block;  // 8-byte aligned storage
    uint32_t size = 0;
};

// Finds the memory behind a name. The references are weak, so the map does not keep a block alive:
// it goes when the last object using it goes. Byte sizes are kept apart because a block only knows
// its 8-byte words; 9 and 12 bytes both take two.
struct NamedBlocks {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<std::vector<uint64_t>>> byName;
    std::map<std::string, uint32_t> sizes;
};
NamedBlocks& namedBlocks() {
    static NamedBlocks* n = new NamedBlocks;
    return *n;
}

// The library is closed in shutdown and not in a destructor, so code that drops a module before it
// has a handle must call dlclose itself, as KS_loadKernel does.
struct KernelModule : Object {
    void* lib = nullptr;
    void shutdown() override {
        if (lib) dlclose(lib);
        lib = nullptr;
    }
};

// A bounded queue of copied items, each itemSize bytes long. The capacity counts items, not bytes,
// and a notify of zero means that no event is signalled.
struct Pipe : Object {
    std::mutex mutex;
    uint32_t itemSize = 0, capacity = 0;
    std::deque<std::vector<uint8_t>> items;
    KSHandle notify = 0;
};

// Shared by the handle table and the running thread. The mutex guards ended, which is set once the
// routine has returned and which KS_closeThread waits for.
struct Thread : Object {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    std::thread thread;
    // Must leave the std::thread joined or detached, because destroying a joinable one terminates
    // the process. A thread closing its own handle is detached, as it cannot join itself. If ended
    // is set, the routine has already returned and the join is short.
    void shutdown() override {
        // Freed by the last driver close while still running: let it finish alone.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else {
                std::unique_lock lk(mutex);
                if (ended) {
                    lk.unlock();
                    thread.join();
                } else {
                    thread.detach();
                }
            }
        }
    }
};

thread_local uint32_t t_priority = 0;
// Kept per thread, with -1 meaning that this thread has not chosen a processor.
thread_local int32_t t_targetCpu = -1;

std::string programFolder() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return p.parent_path().string();
}

// Cuts text that does not fit but still ends it with a zero byte. "KS_OK" with size 4 gives "KS_"
// and KSERROR_BUFFER_TOO_SMALL, while size 6 holds it whole. With size 0 nothing is written, which
// also keeps size - 1 from wrapping.
KSError copyText(const std::string& s, char* out, uint32_t size) {
    if (!out) return KSERROR_MISSING_PARAMETER;
    if (size == 0) return KSERROR_BUFFER_TOO_SMALL;
    const size_t n = std::min<size_t>(s.size(), size - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
    return n < s.size() ? KSERROR_BUFFER_TOO_SMALL : KS_OK;
}

struct CodeText {
    KSError code;
    const char* name;
    const char* meaning;
};

// Add a row here for each new code; one without a row is reported as KSERROR_UNKNOWN by
// KS_getErrorText.
constexpr CodeText kCodes[] = {
    {KS_OK, "KS_OK", "the call succeeded"},
    {KSERROR_FILE_NOT_FOUND, "KSERROR_FILE_NOT_FOUND", "the module file does not exist or cannot be loaded"},
    {KSERROR_INVALID_HANDLE, "KSERROR_INVALID_HANDLE", "the handle is unknown, closed or of another kind"},
    {KSERROR_INVALID_PARAMETER, "KSERROR_INVALID_PARAMETER", "a parameter has an invalid value"},
    {KSERROR_MISSING_PARAMETER, "KSERROR_MISSING_PARAMETER", "a required parameter is missing (null)"},
    {KSERROR_DRIVER_NOT_OPEN, "KSERROR_DRIVER_NOT_OPEN", "the driver is not open; call KS_openDriver first"},
    {KSERROR_OUT_OF_MEMORY, "KSERROR_OUT_OF_MEMORY", "not enough memory or handles"},
    {KSERROR_NOT_OPEN, "KSERROR_NOT_OPEN", "the adapter or camera is not open"},
    {KSERROR_NOT_FOUND, "KSERROR_NOT_FOUND", "the named feature, device or camera was not found"},
    {KSERROR_WRONG_TYPE, "KSERROR_WRONG_TYPE", "the feature has another type or the data size does not fit it"},
    {KSERROR_IO, "KSERROR_IO", "the camera answered with an error or did not answer"},
    {KSERROR_ACCESS_DENIED, "KSERROR_ACCESS_DENIED", "the feature cannot be read or written now"},
    {KSERROR_RESOURCE_IN_USE, "KSERROR_RESOURCE_IN_USE", "the resource is in use"},
    {KSERROR_NO_IMAGE, "KSERROR_NO_IMAGE", "no received image is waiting"},
    {KSERROR_END_OF_LIST, "KSERROR_END_OF_LIST", "there is no item at this index"},
    {KSERROR_ABORTED, "KSERROR_ABORTED", "the wait ended because the object was closed"},
    {KSERROR_TIMEOUT, "KSERROR_TIMEOUT", "the time-out passed"},
    {KSERROR_OUT_OF_RANGE, "KSERROR_OUT_OF_RANGE", "the value is out of the allowed range"},
    {KSERROR_INCOMPLETE_IMAGE, "KSERROR_INCOMPLETE_IMAGE", "an image arrived with packets missing"},
    {KSERROR_DEVICE_BUSY, "KSERROR_DEVICE_BUSY", "the camera is controlled by another host"},
    {KSERROR_CAMERA_LOST, "KSERROR_CAMERA_LOST", "the connection to the camera was lost"},
    {KSERROR_NOT_SUPPORTED, "KSERROR_NOT_SUPPORTED", "the command or event type is not supported"},
    {KSERROR_BUFFER_TOO_SMALL, "KSERROR_BUFFER_TOO_SMALL", "the buffer is too small; the result was cut"},
    {KSERROR_FUNCTION_NOT_FOUND, "KSERROR_FUNCTION_NOT_FOUND", "the module has no export of that name"},
    {KSERROR_NO_FREE_BUFFER, "KSERROR_NO_FREE_BUFFER", "an image arrived while no image buffer was free"},
    {KSERROR_ENTRY_NOT_AVAILABLE, "KSERROR_ENTRY_NOT_AVAILABLE", "the enumeration entry is not available now"},
    {KSERROR_ENTRY_NOT_IMPLEMENTED, "KSERROR_ENTRY_NOT_IMPLEMENTED", "the enumeration entry is not implemented"},
};

const CodeText* findCode(KSError code) {
    for (const auto& c : kCodes)
        if (c.code == code) return &c;
    return nullptr;
}

// Time-outs count in units of 100 nanoseconds, so 10,000,000 is one second.
std::chrono::nanoseconds fromKitTime(int64_t t) { return std::chrono::nanoseconds(t * 100); }

}  // namespace

int32_t targetProcessor() { return t_targetCpu; }

}  // namespace corsivane

using namespace corsivane;

extern "C" {

// Opens are counted: after two of them the first KS_closeDriver only lowers the count, and the
// second one shuts the objects down.
KS_API KSError KS_openDriver(const char*) {
    std::lock_guard lk(table().mutex);
    ++table().driverCount;
    return KS_OK;
}

KS_API KSError KS_closeDriver(void) {
    // Holds the objects while they are shut down, and releases these references when the function
    // returns.
    std::map<KSHandle, Entry> left;
    {
        auto& t = table();
        std::lock_guard lk(t.mutex);
        if (t.driverCount == 0) return KSERROR_DRIVER_NOT_OPEN;
        if (--t.driverCount > 0) return KS_OK;
        // Emptying the table under the lock means that calls arriving from now on find no handles,
        // while the shutdowns below run unlocked and may block.
        left.swap(t.entries);
    }
    // Streams before cameras before adapters, then the rest.
    for (Kind k : {Kind::Stream, Kind::Camera, Kind::Adapter, Kind::Thread, Kind::CallBack, Kind::Event, Kind::Pipe,
                   Kind::Kernel, Kind::SharedMem})
        for (auto& [h, e] : left)
            if (e.kind == k) e.obj->shutdown();
    return KS_OK;
}

KS_API KSError KS_getErrorText(KSError code, char* text, uint32_t size) {
    const CodeText* c = findCode(code);
    return copyText(c ? c->name : "KSERROR_UNKNOWN", text, size);
}

// Builds "call: meaning", or just the meaning when callText is null or empty. An unknown code is
// shown in hex, so 0x1F would read "unknown error code 0x0000001F". Like KS_getErrorText, it works
// without an open driver.
KS_API KSError KS_getErrorDescription(KSError code, const char* callText, char* text, uint32_t size) {
    const CodeText* c = findCode(code);
    char num[16];
    std::snprintf(num, sizeof num, "%08X", code);
    std::string s = callText && *callText ? std::string(callText) + ": " : std::string();
    s += c ? c->meaning : "unknown error code 0x" + std::string(num);
    return copyText(s, text, size);
}

KS_API KSError KS_getSystemInformation(KSSystemInformation* info, uint32_t) {
    KS_GUARD_DRIVER();
    if (!info) return KSERROR_MISSING_PARAMETER;
    // The caller must fill in structSize beforehand; a structure of another size is refused before
    // anything is written to it.
    if (info->structSize != sizeof(KSSystemInformation)) return KSERROR_INVALID_PARAMETER;
    // Clears everything behind the first four bytes, which leaves the caller's structSize in
    // place.
    std::memset(reinterpret_cast<uint8_t*>(info) + 4, 0, sizeof(KSSystemInformation) - 4);
    uint32_t cpus = g_cpus;
    uint32_t first = g_firstCpu;
    if (cpus == 0) {
        const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        cpus = n > 0 ? uint32_t(n) : 1;
        // Leaves processor 0 out of the adapters' range when there is more than one; a single
        // processor has to serve for all.
        first = cpus > 1 ? 1 : 0;
    }
    info->numberOfCPUs = cpus;
    info->firstAdapterCPU = first;
    return KS_OK;
}

KS_API KSError KS_setTargetProcessor(int32_t processor, uint32_t) {
    KS_GUARD_DRIVER();
    // Asks KS_getSystemInformation so that a processor count set by KSX_setSystemInformation
    // applies here too. With four processors, 0 to 3 are accepted.
    KSSystemInformation si{};
    si.structSize = sizeof si;
    KS_getSystemInformation(&si, 0);
    if (processor < 0 || uint32_t(processor) >= si.numberOfCPUs) return KSERROR_OUT_OF_RANGE;
    // Applies to the calling thread alone; targetProcessor reads it back on that same thread.
    t_targetCpu = processor;
    return KS_OK;
}

KS_API KSError KS_memSet(void* p, int32_t value, uint32_t size, uint32_t) {
    if (!p && size) return KSERROR_MISSING_PARAMETER;
    if (size) std::memset(p, value, size);
    return KS_OK;
}

// ---- shared memory ----

KS_API KSError KS_createSharedMemEx(KSHandle* phShm, const char* name, uint32_t size, uint32_t) {
    KS_GUARD_DRIVER();
    if (!phShm) return KSERROR_MISSING_PARAMETER;
    *phShm = KS_INVALID_HANDLE;
    if (size == 0) return KSERROR_INVALID_PARAMETER;
    auto obj = std::make_shared<SharedMem>();
    obj->size = size;
    // Rounds up to whole 8-byte words: 9 bytes give (9 + 7) / 8 = 2 words. Widening to size_t
    // first keeps the addition from overflowing near the top of uint32_t.
    const size_t words = (size_t(size) + 7) / 8;
    if (name && *name) {
        auto& nb = namedBlocks();
        // Held from the search to the insertion, so two threads creating the same name at once end
        // up with one block.
        std::lock_guard lk(nb.mutex);
        obj->name = name;
        // Null if the name is new or if its last user has gone. Either way a fresh zeroed block is
        // made below, and it may have a different size than before.
        auto existing = nb.byName[name].lock();
        if (existing) {
            // A name in use can only be joined with exactly the size it was created with.
            if (nb.sizes[name] != size) return KSERROR_INVALID_PARAMETER;
            obj->block = existing;
        } else {
            obj->block = std::make_shared<std::vector<uint64_t>>(words, 0);
            nb.byName[name] = obj->block;
            nb.sizes[name] = size;
        }
    } else {
        obj->block = std::make_shared<std::vector<uint64_t>>(words, 0);
    }
    *phShm = addHandle(Kind::SharedMem, obj);
    return *phShm ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

// The address carries no reference of its own. It holds good only while some handle to the block
// exists, so it must not be used after the last one is freed.
KS_API KSError KS_getSharedMemEx(KSHandle hShm, void** ppAddr, uint32_t) {
    KS_GUARD_DRIVER();
    if (!ppAddr) return KSERROR_MISSING_PARAMETER;
    *ppAddr = nullptr;
    auto m = get<SharedMem>(hShm, Kind::SharedMem);
    if (!m) return KSERROR_INVALID_HANDLE;
    *ppAddr = m->block->data();
    return KS_OK;
}

KS_API KSError KS_freeSharedMemEx(KSHandle hShm, uint32_t) {
    KS_GUARD_DRIVER();
    return removeHandle(hShm, Kind::SharedMem) ? KS_OK : KSERROR_INVALID_HANDLE;
}

// ---- kernel modules ----

KS_API KSError KS_loadKernel(KSHandle* phKernel, const char* dllName, const char* initProcName, void* pArgs, uint32_t) {
    KS_GUARD_DRIVER();
    if (!phKernel || !dllName) return KSERROR_MISSING_PARAMETER;
    *phKernel = KS_INVALID_HANDLE;
    std::filesystem::path p(dllName);
    if (p.empty()) return KSERROR_INVALID_PARAMETER;
    // A bare name is looked up beside the running program. A relative path with folders is
    // refused, as its meaning would change with the working directory.
    if (!p.is_absolute()) {
        if (p.has_parent_path()) return KSERROR_INVALID_PARAMETER;  // only absolute paths or bare names
        p = std::filesystem::path(programFolder()) / p;
    }
    std::error_code ec;
    // Lets callers keep a Windows-style name: if "motion.dll" is not there, "motion.so" is tried
    // in the same folder. A .dll file that does exist is used as it is.
    if (!std::filesystem::is_regular_file(p, ec) && p.extension() == ".dll") p.replace_extension(".so");
    if (!std::filesystem::is_regular_file(p, ec)) return KSERROR_FILE_NOT_FOUND;
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a later call.
    // RTLD_LOCAL keeps the module's symbols away from libraries loaded afterwards.
    void* lib = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return KSERROR_FILE_NOT_FOUND;
    auto mod = std::make_shared<KernelModule>();
    mod->lib = lib;
    if (initProcName && *initProcName) {
        auto fn = reinterpret_cast<KSKernelFunction>(dlsym(lib, initProcName));
        if (!fn) {
            dlclose(lib);
            return KSERROR_FUNCTION_NOT_FOUND;
        }
        // The init function runs before the module has a handle. If it returns an error, the
        // library is unloaded and that error goes to the caller unchanged.
        const KSError r = fn(pArgs, nullptr);
        if (r != KS_OK) {
            dlclose(lib);
            return r;
        }
    }
    *phKernel = addHandle(Kind::Kernel, mod);
    if (!*phKernel) {
        dlclose(lib);
        return KSERROR_OUT_OF_MEMORY;
    }
    return KS_OK;
}

// Calls an export by name and returns its result. Arguments travel as shared memory handles and
// reach the function as plain addresses; KS_INVALID_HANDLE becomes a null pointer.
KS_API KSError KS_execKernelFunctionEx(KSHandle hKernel, const char* name, KSHandle hArgs, KSHandle hContext,
                                       uint32_t) {
    KS_GUARD_DRIVER();
    if (!name) return KSERROR_MISSING_PARAMETER;
    auto mod = get<KernelModule>(hKernel, Kind::Kernel);
    if (!mod) return KSERROR_INVALID_HANDLE;
    auto fn = reinterpret_cast<KSKernelFunction>(dlsym(mod->lib, name));
    if (!fn) return KSERROR_FUNCTION_NOT_FOUND;
    void* args = nullptr;
    void* ctx = nullptr;
    if (hArgs != KS_INVALID_HANDLE && KS_getSharedMemEx(hArgs, &args, 0) != KS_OK) return KSERROR_INVALID_HANDLE;
    if (hContext != KS_INVALID_HANDLE && KS_getSharedMemEx(hContext, &ctx, 0) != KS_OK) return KSERROR_INVALID_HANDLE;
    return fn(args, ctx);
}

KS_API KSError KS_freeKernel(KSHandle hKernel) {
    KS_GUARD_DRIVER();
    return removeHandle(hKernel, Kind::Kernel) ? KS_OK : KSERROR_INVALID_HANDLE;
}

// ---- events ----

KS_API KSError KS_createEvent(KSHandle* phEvent, const char*, uint32_t) {
    KS_GUARD_DRIVER();
    if (!phEvent) return KSERROR_MISSING_PARAMETER;
    *phEvent = addHandle(Kind::Event, std::make_shared<Event>());
    return *phEvent ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

// Threads still waiting on the event wake with KSERROR_ABORTED. They hold their own references, so
// the event outlives its handle until they have left.
KS_API KSError KS_closeEvent(KSHandle hEvent) {
    KS_GUARD_DRIVER();
    return removeHandle(hEvent, Kind::Event) ? KS_OK : KSERROR_INVALID_HANDLE;
}

// The event is a flag, not a counter: setting it twice before anyone waits releases one wait.
KS_API KSError KS_setEvent(KSHandle hEvent) {
    KS_GUARD_DRIVER();
    auto e = get<Event>(hEvent, Kind::Event);
    if (!e) return KSERROR_INVALID_HANDLE;
    e->signal();
    return KS_OK;
}

KS_API KSError KS_resetEvent(KSHandle hEvent) {
    KS_GUARD_DRIVER();
    auto e = get<Event>(hEvent, Kind::Event);
    if (!e) return KSERROR_INVALID_HANDLE;
    std::lock_guard lk(e->mutex);
    e->set = false;
    return KS_OK;
}

KS_API KSError KS_waitForEvent(KSHandle hEvent, uint32_t, int64_t timeout) {
    KS_GUARD_DRIVER();
    if (timeout < 0) return KSERROR_INVALID_PARAMETER;
    auto e = get<Event>(hEvent, Kind::Event);
    if (!e) return KSERROR_INVALID_HANDLE;
    std::unique_lock lk(e->mutex);
    auto ready = [&] { return e->set || e->closed; };
    // A time-out of zero means waiting without limit, not polling.
    if (timeout == 0) {
        e->cv.wait(lk, ready);
    } else if (!e->cv.wait_for(lk, fromKitTime(timeout), ready)) {
        return KSERROR_TIMEOUT;
    }
    // Checked before the flag is consumed, so closing wins if the event was both set and closed.
    if (e->closed) return KSERROR_ABORTED;
    e->set = false;
    return KS_OK;
}

// ---- callbacks ----

KS_API KSError KS_createCallBack(KSHandle* phCallBack, KSCallBackRoutine routine, void* pArgs, uint32_t, int32_t) {
    KS_GUARD_DRIVER();
    if (!phCallBack || !routine) return KSERROR_MISSING_PARAMETER;
    auto cb = std::make_shared<CallBack>();
    cb->routine = routine;
    cb->args = pArgs;
    *phCallBack = addHandle(Kind::CallBack, cb);
    return *phCallBack ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KS_removeCallBack(KSHandle hCallBack) {
    KS_GUARD_DRIVER();
    return removeHandle(hCallBack, Kind::CallBack) ? KS_OK : KSERROR_INVALID_HANDLE;
}

KS_API KSError KS_execCallBack(KSHandle hCallBack, void* pContext, uint32_t) {
    KS_GUARD_DRIVER();
    auto cb = get<CallBack>(hCallBack, Kind::CallBack);
    if (!cb) return KSERROR_INVALID_HANDLE;
    return cb->invoke(pContext);
}

// ---- pipes ----

KS_API KSError KS_createPipe(KSHandle* phPipe, const char*, uint32_t itemSize, uint32_t itemCount, KSHandle hNotify,
                             uint32_t) {
    KS_GUARD_DRIVER();
    if (!phPipe) return KSERROR_MISSING_PARAMETER;
    *phPipe = KS_INVALID_HANDLE;
    if (itemSize == 0 || itemCount == 0) return KSERROR_INVALID_PARAMETER;
    // The event is checked just at creation. If it is closed later, KS_putPipe ignores the failed
    // signal and the pipe works on.
    if (hNotify != KS_INVALID_HANDLE && !lookup(hNotify, Kind::Event)) return KSERROR_INVALID_HANDLE;
    auto p = std::make_shared<Pipe>();
    p->itemSize = itemSize;
    p->capacity = itemCount;
    p->notify = hNotify;
    *phPipe = addHandle(Kind::Pipe, p);
    return *phPipe ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KS_removePipe(KSHandle hPipe) {
    KS_GUARD_DRIVER();
    return removeHandle(hPipe, Kind::Pipe) ? KS_OK : KSERROR_INVALID_HANDLE;
}

// Takes as many items as fit and never waits for room. With capacity 4 and 3 items queued, a count
// of 2 stores one, sets *pWritten to 1 and still returns KS_OK, so callers must compare the
// counts.
KS_API KSError KS_putPipe(KSHandle hPipe, const void* pBuffer, uint32_t count, uint32_t* pWritten, uint32_t) {
    KS_GUARD_DRIVER();
    if (pWritten) *pWritten = 0;
    auto p = get<Pipe>(hPipe, Kind::Pipe);
    if (!p) return KSERROR_INVALID_HANDLE;
    if (!pBuffer && count) return KSERROR_MISSING_PARAMETER;
    uint32_t n = 0;
    {
        std::lock_guard lk(p->mutex);
        const auto* src = static_cast<const uint8_t*>(pBuffer);
        while (n < count && p->items.size() < p->capacity) {
            p->items.emplace_back(src + size_t(n) * p->itemSize, src + size_t(n + 1) * p->itemSize);
            ++n;
        }
    }
    if (pWritten) *pWritten = n;
    // Signalled after the pipe's lock is released, so a woken reader need not wait for it. Several
    // puts can merge into one signal; a reader should therefore empty the pipe each time.
    if (n && p->notify) KS_setEvent(p->notify);
    return KS_OK;
}

KS_API KSError KS_getPipe(KSHandle hPipe, void* pBuffer, uint32_t count, uint32_t* pCount, uint32_t) {
    KS_GUARD_DRIVER();
    if (!pCount) return KSERROR_MISSING_PARAMETER;
    *pCount = 0;
    auto p = get<Pipe>(hPipe, Kind::Pipe);
    if (!p) return KSERROR_INVALID_HANDLE;
    std::lock_guard lk(p->mutex);
    // A count of zero asks how many items are waiting and removes none, so no buffer is needed.
    if (count == 0) {
        *pCount = uint32_t(p->items.size());
        return KS_OK;
    }
    if (!pBuffer) return KSERROR_MISSING_PARAMETER;
    auto* dst = static_cast<uint8_t*>(pBuffer);
    uint32_t n = 0;
    // Oldest items first, without waiting for more: asking for 5 when 2 are queued returns 2 and
    // KS_OK. The buffer must have room for count times itemSize bytes.
    while (n < count && !p->items.empty()) {
        std::memcpy(dst + size_t(n) * p->itemSize, p->items.front().data(), p->itemSize);
        p->items.pop_front();
        ++n;
    }
    *pCount = n;
    return KS_OK;
}

// ---- threads ----

KS_API KSError KS_createThread(KSThreadRoutine routine, void* pArgs, KSHandle* phThread) {
    KS_GUARD_DRIVER();
    if (!routine) return KSERROR_MISSING_PARAMETER;
    if (phThread) *phThread = KS_INVALID_HANDLE;
    // Without a place for a handle the thread runs detached, and nobody can wait for it through
    // this interface.
    if (!phThread) {
        std::thread([routine, pArgs] { routine(pArgs); }).detach();
        return KS_OK;
    }
    auto t = std::make_shared<Thread>();
    std::weak_ptr<Thread> weak = t;
    Thread* raw = t.get();
    // Started under the thread's own mutex so `thread` is set before it can end.
    std::lock_guard lk(raw->mutex);
    // Registered before the start, so if no handle is free the routine has not run at all.
    const KSHandle h = addHandle(Kind::Thread, t);
    if (!h) return KSERROR_OUT_OF_MEMORY;
    auto keep = t;  // the thread owns a reference until it ends
    raw->thread = std::thread([keep, routine, pArgs] {
        routine(pArgs);
        {
            std::lock_guard lk2(keep->mutex);
            keep->ended = true;
        }
        keep->cv.notify_all();
    });
    *phThread = h;
    return KS_OK;
}

// Waits for the routine to return; zero waits without limit. After KSERROR_TIMEOUT the handle
// remains valid and the call can be repeated.
KS_API KSError KS_closeThread(KSHandle hThread, int64_t timeout) {
    KS_GUARD_DRIVER();
    if (timeout < 0) return KSERROR_INVALID_PARAMETER;
    auto t = get<Thread>(hThread, Kind::Thread);
    if (!t) return KSERROR_INVALID_HANDLE;
    // A thread closing itself skips the wait, since ended cannot become true before its own
    // routine returns.
    if (t->thread.get_id() != std::this_thread::get_id()) {
        std::unique_lock lk(t->mutex);
        if (timeout == 0)
            t->cv.wait(lk, [&] { return t->ended; });
        else if (!t->cv.wait_for(lk, fromKitTime(timeout), [&] { return t->ended; }))
            return KSERROR_TIMEOUT;
    }
    removeHandle(hThread, Kind::Thread);
    return KS_OK;
}

KS_API KSError KS_setThreadPrio(uint32_t priority) {
    KS_GUARD_DRIVER();
    if (priority > 255) return KSERROR_OUT_OF_RANGE;
    t_priority = priority;
    return KS_OK;
}

// ---- helpers ----

KS_API void KSX_setSystemInformation(uint32_t numberOfCPUs, uint32_t firstAdapterCPU) {
    g_cpus = numberOfCPUs;
    g_firstCpu = firstAdapterCPU;
}

KS_API uint32_t KSX_driverOpenCount(void) {
    std::lock_guard lk(table().mutex);
    return table().driverCount;
}

// Counts handles of all kinds and, like KSX_driverOpenCount, also answers while the driver is
// closed.
KS_API uint32_t KSX_openHandleCount(void) {
    std::lock_guard lk(table().mutex);
    return uint32_t(table().entries.size());
}

}  // extern "C"
