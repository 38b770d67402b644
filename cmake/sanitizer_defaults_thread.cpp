// ThreadSanitizer's suppressions, built into every program of a build with
// -DBRINDLE_SANITIZE=thread, so that no run needs TSAN_OPTIONS. They cover only
// libraries that are not instrumented and whose own locks the tool cannot see:
// Qt's (wait conditions, signal-slot reference counts, posted events, Qt Gui's pooled
// image conversion) and Mesa's llvmpipe workers; and GDAL's own pair of global locks,
// which it takes in either order on one thread (no second thread is involved).
// Two places are named by their frames, so that a race elsewhere in those libraries (GLib
// under the GenICam layer, Qt Test's helpers) is still reported: Qt Test deleting its
// watchdog in QTest::qRun after a join inside Qt Core, and the wake-up descriptor of
// GLib's event loop under Qt's D-Bus thread (created in g_wakeup_new, written by
// g_wakeup_signal, read by g_wakeup_acknowledge).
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
__attribute__((constructor)) void mallocForLoadedGLibSlices() { setenv("G_SLICE", "always-malloc", 0); }
}  // namespace
__attribute__((section(".preinit_array"), used)) void (*const brindleGLibSlices)(int, char**, char**) =
    mallocForLinkedGLibSlices;

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    return "race:QWaitCondition\n"
           "race:QtPrivate::QSlotObject\n"
           "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:^QTest::qRun()$\n"
           "race:^g_wakeup_new$\n"
           "race:^g_wakeup_signal$\n"
           "race:^g_wakeup_acknowledge$\n"
           "race:swrast_dri.so\n"
           "deadlock:libgdal.so\n";
}
