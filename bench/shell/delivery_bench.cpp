// Per-frame cost, on the delivering thread, of the main window's stream listener: the
// stream hands a frame the grab thread already gave back to its subscribers, the window's
// listener hands it to every display of the stream and keeps a copy as the stream's last
// frame. With one and two displays, and with one display while the frame burst records (a
// second subscriber, which keeps the listener's copy). The peer is one plain copy of the
// frame's bytes.
//
// Everything is real but the camera: an opened camera over scripted library calls, real
// central displays shown on an X server (bench/run starts it under xvfb-run). Between
// timed batches the calls the deliveries queued are handled, untimed; nothing is painted
// then. Painting between batches (llvmpipe's threads and the window's flush) left the
// first deliveries after it three to eight times dearer, their frame and copies pushed
// out of the caches: the row measured what the painting left, not the delivery. In the
// program the delivering thread is the grab thread, which the painting does not run on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "QtFakeProducer.h"
#include "TestFrames.h"
#include "display/ImageOptions.h"
#include "display/central/CentralDisplay.h"
#include "model/PixelFormats.h"
#include "model/RawFrame.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "shell/DisplayRegistry.h"
#include "shell/FrameburstCommand.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"

namespace {

struct Format {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t channels;
    std::uint32_t pixelFormat;
};
// The benchmark's format argument indexes this table (bench/run reads the same order).
const Format kFormats[] = {
    {4096, 64, 1, VYX::PixelFormat::Mono8},
    {4096, 1024, 3, VYX::PixelFormat::RGB8},
};
// Frames delivered between two turns of the GUI thread's events: enough that the calls
// handled there (status bars' texts) leave the delivering caches alone most of the time, as
// the GUI thread does in the program, on a core of its own.
constexpr int kBatch = 64;

vyxDeviceInfo deviceInfo() {
    vyxDeviceInfo info{};
    std::snprintf(info.deviceID, sizeof(info.deviceID), "BENCH1");
    std::snprintf(info.displayName, sizeof(info.displayName), "Bench camera");
    return info;
}

// Handles what the displays were sent (at most 50 ms of events).
void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

// The window, an opened camera over scripted library calls and the displays of its first
// stream. Built once; each case sets the number of displays it needs.
class Rig {
public:
    explicit Rig(MarloMainWindow& window)
        : m_window(window),
          m_settings(std::make_shared<ConfigData>()),
          m_camera(std::make_unique<CameraQt>(deviceInfo(), m_settings)) {
        m_camera->open(2, 1000);
        m_stream = m_camera->getDataStream(0);
        m_stream->setSupportedPixelFormats({VYX::PixelFormat::Mono8, VYX::PixelFormat::RGB8});
        m_stream->open();
        m_name = m_stream->typeName();
        m_window.createDatastreamListener(m_stream);
        m_host.resize(1200, 900);
        m_host.show();
    }
    ~Rig() {
        setDisplays(0);
        m_window.UnregisterAllListeners();
        m_camera->close();
    }

    void setDisplays(int count) {
        for (auto& display : m_displays) m_window.displayRegistry().remove(display.get());
        m_displays.clear();
        for (int i = 0; i < count; ++i) {
            auto display = std::make_unique<CentralDisplay>(m_settings, QStringList{m_name}, m_name,
                                                            brindle::display::central::kAllChannel, &m_host);
            display->setGeometry(0, i * 450, 1200, 450);
            display->show();
            m_window.displayRegistry().add(m_name, display.get());
            m_displays.push_back(std::move(display));
        }
        settle();
    }

    // One frame through the stream's real path: checked, handed to the subscribers.
    void deliver(testframes::Buffer& buffer) {
        ++buffer.record.frameId;
        m_stream->onNewRawImage(std::make_shared<VYX::RawFrame>(&buffer.record));
    }

    // While off, the displays take frames and their calls as always but paint nothing.
    void setPainting(bool on) {
        m_host.setUpdatesEnabled(on);
        settle();
    }

    bool listening() const { return m_window.streamListeners().count(m_stream->module()) != 0; }
    std::size_t lastFrames() const { return m_window.displayRegistry().lastFrameCount(); }
    CameraQt& camera() { return *m_camera; }
    brindle::shell::DisplayRegistry& registry() { return m_window.displayRegistry(); }
    DataStreamQt& stream() { return *m_stream; }
    CentralDisplay* display(std::size_t i) { return m_displays.at(i).get(); }

private:
    // The library calls of the camera and its stream are scripted from here on.
    qtfake::Producer m_producer{1};
    MarloMainWindow& m_window;
    std::shared_ptr<ConfigData> m_settings;
    std::unique_ptr<CameraQt> m_camera;
    DataStreamQt* m_stream = nullptr;
    QString m_name;
    QWidget m_host;
    std::vector<std::unique_ptr<CentralDisplay>> m_displays;
};

Rig* g_rig = nullptr;

testframes::Buffer makeFrame(const Format& format) {
    const std::size_t size = std::size_t(format.width) * format.height * format.channels;
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return testframes::Buffer(
        std::move(bytes), testframes::info(format.width, format.height, format.width * format.channels, format.channels,
                                           format.pixelFormat));
}

void setBytes(benchmark::State& state, const Format& format) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * format.width * format.height *
                            format.channels);
}

// Delivers frames in batches; what they queued is handled between batches, untimed.
void runDeliveries(benchmark::State& state, testframes::Buffer& frame) {
    int inBatch = 0;
    g_rig->setPainting(false);
    for (auto _ : state) {
        g_rig->deliver(frame);
        if (++inBatch == kBatch) {
            inBatch = 0;
            state.PauseTiming();
            settle();
            state.ResumeTiming();
        }
    }
    g_rig->setPainting(true);
}

void BM_Listener(benchmark::State& state) {
    const Format& format = kFormats[state.range(0)];
    const int displays = static_cast<int>(state.range(1));
    if (!g_rig->listening()) {
        state.SkipWithError("the window made no listener for the stream");
        return;
    }
    g_rig->setDisplays(displays);
    testframes::Buffer frame = makeFrame(format);
    runDeliveries(state, frame);
    setBytes(state, format);
    if (g_rig->lastFrames() == 0) state.SkipWithError("the listener kept no last frame");
    g_rig->setDisplays(0);
}

void BM_ListenerWithBurst(benchmark::State& state) {
    const Format& format = kFormats[state.range(0)];
    if (!g_rig->listening()) {
        state.SkipWithError("the window made no listener for the stream");
        return;
    }
    g_rig->setDisplays(1);
    {
        // As the window makes it: the burst keeps the copy its listener stored.
        brindle::shell::DisplayRegistry& registry = g_rig->registry();
        Marlo::FrameburstCommand burst(&g_rig->camera(), [&registry](const QString& stream, const VYX::Frame& frame) {
            return registry.storedCopyOf(stream, frame);
        });
        burst.addDisplay(g_rig->display(0));
        emit g_rig->display(0)->getImageOptions()->frameburstOptionChanged(true);
        burst.execute();
        if (!g_rig->stream().isFrameburstActive()) {
            state.SkipWithError("the frame burst did not switch the stream's recording on");
        } else {
            testframes::Buffer frame = makeFrame(format);
            runDeliveries(state, frame);
            setBytes(state, format);
            if (burst.storedFrameCount() == 0) state.SkipWithError("the frame burst stored nothing");
        }
        emit g_rig->display(0)->getImageOptions()->frameburstOptionChanged(false);
        burst.stop();
    }
    g_rig->setDisplays(0);
}

// The peer: one plain copy of the frame's bytes into a buffer that is already there.
void BM_PlainCopy(benchmark::State& state) {
    const Format& format = kFormats[state.range(0)];
    testframes::Buffer frame = makeFrame(format);
    std::vector<std::uint8_t> target(frame.bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), frame.bytes.data(), frame.bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, format);
}

BENCHMARK(BM_Listener)->ArgsProduct({{0, 1}, {1, 2}})->ArgNames({"format", "displays"})->UseRealTime();
BENCHMARK(BM_ListenerWithBurst)->Arg(0)->Arg(1)->ArgName("format")->UseRealTime();
BENCHMARK(BM_PlainCopy)->Arg(0)->Arg(1)->ArgName("format")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The data folder is a fresh one of this process (linked in); the settings go beside it.
    qputenv("XDG_CONFIG_HOME", qgetenv("XDG_DATA_HOME") + "/config");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    {
        Rig rig(desktop->window());
        g_rig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        g_rig = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
