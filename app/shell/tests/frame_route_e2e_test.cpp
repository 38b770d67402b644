// One frame followed from the emulated camera to the window's view. The camera (a child process
// of this test's own network namespace, behind rookwell.cti) sends each frame as a byte ramp that
// starts at the low byte of its block ID, so every stage can tell whether it holds that frame,
// whole and unchanged. Seen at each named hand-off the test can reach:
//   the library's new-image record as the grab thread waits for it (VYX::vyx().waitForEvent),
//   the stream's subscribers (DataStreamQt::subscribeFrames),
//   the delivery's last-frame copy (StreamListener::onStreamFrame -> DisplayRegistry::deliver),
//   the view (CentralViewer::onNewImageData -> GLImageView, read back from the view).
// The stages below the library (ring, assembler, kit stream, back end, producer) live in the
// producer; the record's bytes are what they handed on.
#include <QAction>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "model/ScopedVyxCalls.h"
#include "model/Subscription.h"
#include "model/VyxCalls.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "shell/DisplayRegistry.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"

namespace {

constexpr std::uint32_t kCameraIp = 0x7F000039;  // 127.0.0.57
constexpr const char* kSerial = "ROUTE001";
constexpr int kWaitMs = 60000;
constexpr std::uint64_t kImageBytes =
    std::uint64_t(shelltest::EmulatedCamera::kWidth) * shelltest::EmulatedCamera::kHeight;  // Mono8

// Whether `data` is the whole image the emulator sends as frame `id`.
bool emulatorBytes(const std::uint8_t* data, std::uint64_t size, std::uint64_t id) {
    if (data == nullptr || size != kImageBytes) return false;
    for (std::uint64_t i = 0; i < size; ++i)
        if (data[i] != static_cast<std::uint8_t>(i + id)) return false;
    return true;
}

// What one stage saw: each frame's ID and whether it held that frame's bytes.
struct Sighting {
    std::uint64_t id = 0;
    bool bytes = false;
};

class Sightings {
public:
    void add(std::uint64_t id, bool bytes) {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({id, bytes});
    }
    std::vector<Sighting> all() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Sighting> m_seen;
};

// The library's new-image records as the grab thread receives them. The calls are plain
// function pointers, so the wrappers reach the test's state through these.
Sightings* g_records = nullptr;
std::mutex g_eventsMutex;
std::set<vyxHandle>* g_imageEvents = nullptr;

VYX::vyxErr registerEventSeen(vyxHandle module, std::uint32_t type, vyxHandle* event, VYX::vyxModuleLevel level) {
    const VYX::vyxErr result = VYX::libraryVyxCalls().registerEvent(module, type, event, level);
    if (result == 0 && event != nullptr && type == VYX::VYX_EVT_NEWIMAGEDATA) {
        std::lock_guard lock(g_eventsMutex);
        g_imageEvents->insert(*event);
    }
    return result;
}

VYX::vyxErr waitForEventSeen(vyxHandle event, std::uint64_t timeoutMs, void** data) {
    const VYX::vyxErr result = VYX::libraryVyxCalls().waitForEvent(event, timeoutMs, data);
    if (result != 0 || data == nullptr || *data == nullptr) return result;
    {
        std::lock_guard lock(g_eventsMutex);
        if (g_imageEvents->count(event) == 0) return result;
    }
    const auto* record = static_cast<const VYX::vyxNewBufferEventData*>(*data);
    g_records->add(record->frameId,
                   emulatorBytes(static_cast<const std::uint8_t*>(record->data), record->dataSize, record->frameId));
    return result;
}

VYX::VyxCalls watchingCalls() {
    VYX::VyxCalls calls = VYX::libraryVyxCalls();
    calls.registerEvent = &registerEventSeen;
    calls.waitForEvent = &waitForEventSeen;
    return calls;
}

// The whole image the view shows now, when there is one.
std::optional<std::vector<std::uint8_t>> shownImage(MarloMainWindow& window) {
    for (CentralDisplay* display : window.findChildren<CentralDisplay*>()) {
        const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
        GLImageView* view = viewer ? viewer->getImageView() : nullptr;
        if (view == nullptr) continue;
        // The view reads back the frame it last uploaded, which it does when it paints.
        view->update();
        if (!view->hasImage()) continue;
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
        VYX::vyxImageInfo info{};
        view->getCurrentImageRaw(&data, &size, &info);
        const std::unique_ptr<std::uint8_t[]> owned(data);
        if (data == nullptr) continue;
        return std::vector<std::uint8_t>(data, data + size);
    }
    return std::nullopt;
}

bool sawWhole(const std::vector<Sighting>& seen, std::uint64_t id) {
    return std::any_of(seen.begin(), seen.end(), [id](const Sighting& s) { return s.id == id && s.bytes; });
}

}  // namespace

class FrameRouteE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_camera = std::make_unique<shelltest::EmulatedCamera>(kCameraIp, kSerial);
    }
    void cleanupTestCase() { m_camera.reset(); }

    void oneFrameFromTheCameraToTheView() {
        Sightings records;
        std::set<vyxHandle> imageEvents;
        g_records = &records;
        g_imageEvents = &imageEvents;
        // Before the window: nothing calls into the library yet while the table changes.
        auto calls = std::make_unique<VYX::ScopedVyxCalls>(watchingCalls());
        Sightings subscribed;
        {
            MarloMainWindow window;
            window.resize(1280, 900);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(shelltest::openThroughDiscovery(window, kSerial));
            Marlo::IDevice* camera = window.deviceTable().getSelectedDevice();
            QVERIFY(camera != nullptr);
            DataStreamQt* stream = camera->getDataStream(0);
            QVERIFY(stream != nullptr);
            // Sees every frame and leaves it to the others.
            VYX::Subscription watch =
                stream->subscribeFrames([&subscribed](const std::shared_ptr<const VYX::Frame>& f) {
                    if (f) subscribed.add(f->getFrameId(), emulatorBytes(f->getData(), f->getSize(), f->getFrameId()));
                    return false;
                });

            shelltest::windowAction(window, "actionStart_grabbing")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(subscribed.count() >= 5 && shownImage(window).has_value(), kWaitMs);
            shelltest::windowAction(window, "actionStop_grabbing")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(shelltest::windowAction(window, "actionStart_grabbing")->isEnabled(), kWaitMs);
            watch.reset();

            // The frame followed: the last one the stream handed its subscribers.
            const std::vector<Sighting> seen = subscribed.all();
            QVERIFY(!seen.empty());
            const std::uint64_t id = seen.back().id;
            for (const Sighting& s : seen)
                QVERIFY2(s.bytes, qPrintable(QString("frame %1 at the subscribers").arg(s.id)));
            // Each came from a record the library delivered, whole, with the camera's bytes.
            const std::vector<Sighting> delivered = records.all();
            for (const Sighting& s : seen)
                QVERIFY2(sawWhole(delivered, s.id), qPrintable(QString("frame %1 in the library's records").arg(s.id)));
            // The delivery kept it for redrawing.
            const BaseImageContainerPtr kept = window.displayRegistry().lastFrame(stream->typeName());
            QVERIFY(kept != nullptr);
            QCOMPARE(kept->getFrameId(), id);
            QVERIFY(emulatorBytes(kept->getData(), kept->getSize(), id));
            // And the view shows one of the frames the stages handed on, whole: the view paints at
            // its own rate, so the last one it drew may be an earlier frame than the last delivered.
            std::optional<std::vector<std::uint8_t>> shown;
            const auto showsIt = [&] {
                shown = shownImage(window);
                return shown.has_value() && std::any_of(seen.begin(), seen.end(), [&](const Sighting& s) {
                           return emulatorBytes(shown->data(), shown->size(), s.id);
                       });
            };
            QTRY_VERIFY2_WITH_TIMEOUT(showsIt(),
                                      qPrintable(QString("last frame %1; the view shows %2 bytes starting %3")
                                                     .arg(id)
                                                     .arg(shown ? shown->size() : 0)
                                                     .arg(shown && !shown->empty() ? int(shown->front()) : -1)),
                                      kWaitMs);
            QVERIFY(!brindle::qttest::saveScreenshot(&window, "tallowmere", "frame_route").isEmpty());
            shelltest::backToStart(window);
        }
        calls.reset();
        g_records = nullptr;
        g_imageEvents = nullptr;
    }

private:
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    brindle::shell::registerResources();
    FrameRouteE2eTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "frame_route_e2e_test.moc"
