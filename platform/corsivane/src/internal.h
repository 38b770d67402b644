// Handle table and object kinds shared by the parts of the substitute.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corsivane/corsivane.h"

namespace corsivane {

enum class Kind { SharedMem, Kernel, Event, CallBack, Pipe, Thread, Adapter, Camera, Stream };

struct Object {
    virtual ~Object() = default;
    // Called once when the handle is freed (explicitly or by the last driver close).
    virtual void shutdown() {}
};

// Adds an object; 0 when the table is full.
KSHandle addHandle(Kind kind, std::shared_ptr<Object> obj);
std::shared_ptr<Object> lookup(KSHandle h, Kind kind);
template <class T>
std::shared_ptr<T> get(KSHandle h, Kind kind) {
    return std::static_pointer_cast<T>(lookup(h, kind));
}
// Removes the handle and returns its object (null when unknown or of another kind).
std::shared_ptr<Object> removeHandle(KSHandle h, Kind kind);
bool driverOpen();

// A callback object; invoke() runs the routine unless it was removed.
struct CallBack : Object {
    KSCallBackRoutine routine = nullptr;
    void* args = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    bool removed = false;
    std::thread::id runner;
    KSError invoke(void* context);
    void shutdown() override;
};

struct Event : Object {
    std::mutex mutex;
    std::condition_variable cv;
    bool set = false, closed = false;
    void signal();
    void shutdown() override;
};

// Runs the callback named by the handle, if it still exists.
void fireCallBack(KSHandle hCallBack, void* context);
// The processor KS_setTargetProcessor chose for the calling thread; -1 when none.
int32_t targetProcessor();

}  // namespace corsivane

#define KS_GUARD_DRIVER()                                               \
    do {                                                                \
        if (!::corsivane::driverOpen()) return KSERROR_DRIVER_NOT_OPEN; \
    } while (0)
