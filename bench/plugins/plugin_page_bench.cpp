// Camera port traffic of each page plug-in on the page camera: reads and writes for
// building the page (initialize and unload), showing it (show and hide) and one idle
// refresh tick, from the test producer's counters. Plug-ins: the arguments after the
// benchmark options, else every file in <bin>/plugins and the probe of plugins-test.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QPluginLoader>
#include <QTabWidget>

#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingHost.h"

namespace {

using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingHost;

// Selects what the timed loop in measure repeats. Show and Tick need a page built before the loop,
// while Construction builds and removes one in each iteration.
enum class Phase { Construction, Show, Tick };

// Points at a local of main from before the benchmarks run until they end; measure dereferences it
// without a check.
PageCameras* g_cameras = nullptr;

// The page the extension added for host: the last tab of the last group.
QWidget* pageOf(RecordingHost& host) {
    QTabWidget* tabs = host.pageTabs();
    if (!tabs || tabs->count() == 0) return nullptr;
    auto* group = qobject_cast<QTabWidget*>(tabs->widget(tabs->count() - 1));
    return group && group->count() > 0 ? group->widget(group->count() - 1) : nullptr;
}

// Loads the plug-in, does the phase's setup, then reports the camera counters' growth over the
// loop.
void measure(benchmark::State& state, const QString& file, Phase phase) {
    QPluginLoader loader(file);
    // A failed load gives a null instance, which qobject_cast passes on as null, so it ends in the
    // same skip as a plug-in lacking this interface.
    auto* extension = qobject_cast<ViewerExtensionInterface*>(loader.instance());
    if (!extension) {
        state.SkipWithError(("not a page plug-in: " + loader.errorString()).toStdString().c_str());
        return;
    }
    RecordingHost host;
    g_cameras->serve(host, 0);
    QWidget* page = nullptr;
    if (phase != Phase::Construction) {
        if (!extension->initialize(&host) || !(page = pageOf(host))) {
            state.SkipWithError("the plug-in added no page for the page camera");
            return;
        }
        // Only Tick shows the tabs up front. In the Show phase they must start hidden, or the
        // first show() would change nothing.
        if (phase == Phase::Tick) host.pageTabs()->show();
    }
    // Taken after the setup, so traffic from initialize and the first show stays out of the Show
    // and Tick figures.
    const MockCounters before = g_cameras->counters(0);
    for (auto _ : state) {
        switch (phase) {
            case Phase::Construction:
                extension->initialize(&host);
                extension->unload(&host);
                break;
            case Phase::Show:
                host.pageTabs()->show();
                host.pageTabs()->hide();
                break;
            // The slot is called by name because page is only known as a QWidget.
            case Phase::Tick: QMetaObject::invokeMethod(page, "updateTimer"); break;
        }
    }
    const MockCounters after = g_cameras->counters(0);
    const auto iterations = static_cast<double>(state.iterations());
    // Average per iteration: 60 reads over 20 iterations are reported as 3.
    state.counters["portReads"] = static_cast<double>(after.portReads - before.portReads) / iterations;
    state.counters["portWrites"] = static_cast<double>(after.portWrites - before.portWrites) / iterations;
    extension->unload(&host);
}

QStringList defaultPlugins(const QString& binFolder) {
    QStringList files;
    for (const QFileInfo& info :
         QDir(binFolder + "/plugins").entryInfoList({"*.so"}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        files << info.absoluteFilePath();
    }
    files << binFolder + "/plugins-test/9_1_probe.so";
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, whose constructor picks the platform plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Strips the options it recognises from argv and lowers argc, so what remains is taken as
    // plug-in paths.
    benchmark::Initialize(&argc, argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
    if (files.isEmpty()) files = defaultPlugins(QCoreApplication::applicationDirPath());

    PageCameras cameras(1);
    cameras.modelManager(0).setString("DeviceSerialNumber", "40001");
    g_cameras = &cameras;
    const std::pair<const char*, Phase> phases[] = {
        {"construction", Phase::Construction}, {"show", Phase::Show}, {"tick", Phase::Tick}};
    for (const QString& file : files) {
        for (const auto& [name, phase] : phases) {
            const std::string label = QFileInfo(file).baseName().toStdString() + "/" + name;
            // The lambda runs later, inside RunSpecifiedBenchmarks, so it holds copies of the file
            // and phase.
            benchmark::RegisterBenchmark(label.c_str(), [file, phase = phase](benchmark::State& state) {
                measure(state, file, phase);
            })->Iterations(20);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_cameras = nullptr;
    return 0;
}
