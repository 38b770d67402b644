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
