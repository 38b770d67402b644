// ThreadSanitizer's suppressions, built into every program of a build with
// -DBRINDLE_SANITIZE=thread, so that no run needs TSAN_OPTIONS. They cover only
// libraries that are not instrumented and whose own locks the tool cannot see: Qt's
// (wait conditions, signal-slot reference counts, posted events, Qt's own threads), Mesa's
// llvmpipe workers and TBB's (OpenCV's) workers; and GDAL's own pair of global locks,
// which it takes in either order on one thread (no second thread is involved).
// GLib is not hidden: a race through GLib under the GenICam layer is reported; Qt's own
// event loop stands in for GLib's (below). Of Qt Test only the watchdog's end is hidden.
#include <dlfcn.h>

#include <cstdlib>

// GLib 2.74's slice allocator (GSList cells of Aravis's node lists, hash tables) hands
// blocks from one thread's slabs to another under GLib's own futex locks, which the tool
// cannot see: a cell another thread's slab once held reads as raced with that slab's
// allocation. With plain malloc every hand-over is seen, so no GLib frame needs hiding.
// libgobject's constructor takes the first slice, so a program linked with GLib is set
// before any library's constructor runs (G_SLICE set then would be lost: the C library
// sets up the environment later); a GLib loaded later reads G_SLICE.
namespace {
void mallocForLinkedGLibSlices(int, char**, char**) {
    using SetConfig = void (*)(int, long long);
    constexpr int kAlwaysMalloc = 1;  // G_SLICE_CONFIG_ALWAYS_MALLOC
    if (auto set = reinterpret_cast<SetConfig>(dlsym(RTLD_DEFAULT, "g_slice_set_config"))) set(kAlwaysMalloc, 1);
}
__attribute__((constructor)) void mallocForLoadedGLibSlices() {
    setenv("G_SLICE", "always-malloc", 0);
    // Qt runs its own event loop, not GLib's: GLib's loop wakes through an eventfd that one
    // thread makes and another writes, ordered by GLib's locks the tool cannot see.
    setenv("QT_NO_GLIB", "1", 0);
}
}  // namespace
__attribute__((section(".preinit_array"), used)) void (*const brindleGLibSlices)(int, char**,
                                                                                 char**) = mallocForLinkedGLibSlices;

// A program that starts another through posix_spawn (the plug-in check, the emulator) lives on:
// glibc starts the child with clone(CLONE_VM | CLONE_VFORK) and an exec, which the tool may take
// for a fork of the whole process and then end the program at its next new thread. No program
// here forks without an exec once it has threads.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "die_after_fork=0";
}

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    // A stack holds only instrumented functions and the direct callers of them and of the
    // tool's interceptors: a library's name matches where that library touched the memory
    // itself or called our code directly. Qt Core calls every test function, slot and
    // QThread::run, so its rule hides most reports that involve Qt. Qt's threads are detached:
    // the C library hands the thread-local blocks of one that ended to the next, unseen.
    // With BRINDLE_TSAN_QT_CALLERS_ONLY, Qt Core, Qt Gui, QML and Qt Quick are hidden only as
    // callers of the allocation and copy interceptors (called_from_lib: such a library must
    // never unload); our code's accesses stay checked, also where only Qt's own locks order
    // them (functor slots released on another thread, a QThread's end, posted deletions), which
    // such a build then reports. Qt's xcb plug-in with libxcb (their event reader thread) and
    // Qt D-Bus (its connection thread) run no code of ours and are hidden by name.
    // Qt Test's watchdog thread is joined inside Qt Test before qRun deletes it; the join
    // is not seen. The update dialog's MemoryMapThread is deleted after wait(): its thread's
    // last reads of the object are Qt's own, after run(), ordered by QThread's lock, which the
    // tool does not see; their stack is often lost, so the Qt Core rule cannot match them.
#ifdef BRINDLE_TSAN_QT_CALLERS_ONLY
#define BRINDLE_TSAN_QT                 \
    "called_from_lib:libQt6Core.so.6\n" \
    "called_from_lib:libQt6Gui.so.6\n"  \
    "called_from_lib:libQt6Qml.so.6\n"  \
    "called_from_lib:libQt6Quick.so.6\n"
#else
#define BRINDLE_TSAN_QT      \
    "race:libQt6Core.so.6\n" \
    "race:libQt6Gui.so.6\n"  \
    "race:MemoryMapThread::~MemoryMapThread\n"
#endif
    return "race:QTest::qRun\n"
           "race:QWaitCondition\n"
           "race:QtPrivate::QSlotObject\n" BRINDLE_TSAN_QT
           "race:libQt6XcbQpa.so.6\n"
           "race:libxcb.so.1\n"
           "race:libQt6DBus.so.6\n"
           "race:swrast_dri.so\n"
           "race:libtbb.so.12\n"
           "race:_dl_deallocate_tls\n"
           "deadlock:libgdal.so\n";
}
