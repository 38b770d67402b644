// Scanning with a camera of the test producer through the real library: the window
// sets the camera's height for the scan and puts it back, a single scan takes one frame,
// dropping the live source removes the scan display.
#include <dlfcn.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

#include <mockproducer/control.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "WindowTestSupport.h"
#include "display/formats/PixelFormatTables.h"
#include "model/EventListenerWrapper.h"
#include "model/Module.h"
#include "model/SnapImageContainer.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"
#include "vyx/vyx.h"

using namespace adjusttest;
using brindle::qttest::ModalResponder;

namespace {

constexpr std::uint64_t kHeightRegister = 0x0104;

}  // namespace

// One camera and its open stream live for the whole run, while each test gets a fresh window,
// listener and dialog responder from init. Frames come only on a trigger: the listener copies them
// and hands them to the window, whose counters and buttons the tests then watch. The height is
// read from the producer itself, so the tests see what reached the camera and not what the window
// believes.
class AdjustScanTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_producerDir;
    vyxDeviceInfo m_device{};
    std::shared_ptr<ConfigData> m_settings;
    std::unique_ptr<CameraQt> m_camera;
    // Obtained from m_camera and not deleted here; it must not be used once the camera is gone.
    DataStreamQt* m_stream = nullptr;
    // Its callback holds the window as a raw pointer, so it must be unregistered before m_open is
    // replaced.
    std::shared_ptr<VYX::EventListenerWrapper> m_listener;
    std::unique_ptr<ModalResponder> m_responder;
    OpenWindow m_open;

    // Runs fn on the producer instance the library already uses. RTLD_NOLOAD only returns a handle
    // if that file is loaded, so the call never brings up a second instance with registers of its
    // own. Returns -1 if it is not loaded.
    template <typename Fn>
    std::int32_t withControl(Fn fn) {
        void* library = dlopen(m_producerDir.filePath("mock.cti").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) return -1;
        MockControl control(library);
        const std::int32_t result = fn(control);
        // A successful dlopen raises the reference count even with RTLD_NOLOAD, so it has to be
        // balanced here.
        dlclose(library);
        return result;
    }

    // The camera's own Height register, behind the library.
    std::uint32_t cameraHeight() {
        // Stays 0 if the producer cannot be reached, which matches neither height the tests
        // expect, 4 or 300.
        std::uint32_t value = 0;
        withControl([&](MockControl& c) { return c.reg_get(0, kHeightRegister, &value); });
        return value;
    }

    bool triggerWhenGrabbing() {
        // The producer sends nothing by itself, so one early trigger could pass before anybody
        // listens. The wait ends when the grab thread has registered for the event.
        if (!QTest::qWaitFor([&] { return m_stream->grabThread() && m_stream->grabThread()->isEventRegistered(); },
                             20000)) {
            return false;
        }
        return withControl([](MockControl& c) { return c.trigger(0, 1); }) == 0;
    }

    JustageWindow* window() { return m_open.window; }

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(m_producerDir.isValid());
        // Frames only when the test triggers them; 2048 pixels a line, as the ruler needs.
        qputenv("MOCKPRODUCER_CONFIG", "period_us=0;width=2048;height=4");
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
        vyxReset();
        // Discovery is pointed at this directory, and withControl finds the loaded producer by the
        // same path. The copy must therefore exist before discovery.
        std::filesystem::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, m_producerDir.filePath("mock.cti").toStdString());
        auto info = std::make_unique<vyxDiscoveryInfo>();
        QCOMPARE(vyxDiscoverDevices(info.get(), 500, nullptr, m_producerDir.path().toLocal8Bit().constData(), 1), 0);
        QVERIFY(info->numDevices >= 1);
        m_device = info->devices[0];
        // One camera for every test: each test opens a window of its own on it.
        m_settings = std::make_shared<ConfigData>();
        m_camera = std::make_unique<CameraQt>(m_device, m_settings);
        m_camera->open(4, 1000);
        m_stream = m_camera->getDataStream(0);
        QVERIFY(m_stream != nullptr);
        // The stream gets its formats before it is opened.
        m_stream->setSupportedPixelFormats(brindle::display::getSupportedPixelFormats());
        m_stream->open();
    }

    void cleanupTestCase() {
        // The camera may be missing if initTestCase stopped early. It is closed and destroyed
        // before the library is reset.
        if (m_camera) m_camera->close();
        m_camera.reset();
        vyxReset();
    }

    void init() {
        QVERIFY(m_camera && m_stream);
        clearParameterFiles();
        writeDefaultFiles();
        // Created before the window, so a dialog that appears while opening is counted; the check
        // after openWindow expects none.
        m_responder = std::make_unique<ModalResponder>();
        m_open = openWindow(m_camera->nativeHandle(), m_camera.get(), m_settings);
        QCOMPARE(m_responder->count(), 0);

        // The hosting dialog's part: every frame of the stream is offered to the window.
        JustageWindow* w = m_open.window;
        DataStreamQt* stream = m_stream;
        m_listener = std::make_shared<VYX::EventListenerWrapper>(
            static_cast<VYX::DataStreamInterface*>(stream), VYX::VYX_EVT_NEWIMAGEDATA,
            [w, stream](VYX::vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
                // The frame is fetched even if the window is busy, so the stream does not keep old
                // ones waiting for a later event.
                const auto frame = stream->getNextFrame();
                if (!frame) return;
                const BaseImageContainerPtr copy = makeSnapImage(frame.get());
                if (!copy) return;
                // Announced before the busy check, so the window learns the number of a frame that
                // is then skipped.
                w->setPendingFrameNumber(static_cast<std::uint32_t>(copy->getFrameId()));
                // A frame that arrives during processing is dropped, not queued.
                if (!w->isProcessingFrame()) emit w->requestImageUpdate(copy, 0);
            });
        m_listener->registerListener();
    }

    void cleanup() {
        // The order matters: stop the source, detach the callback, then drop the window it points
        // to. The responder goes last, so a dialog raised while closing is still handled.
        if (m_camera) m_camera->abortAcquisition();
        if (m_listener) m_listener->unregisterListener();
        m_listener.reset();
        m_open = OpenWindow();
        m_responder.reset();
        // A test that failed during a scan may leave 300 behind; the next one expects to start
        // with 4.
        if (m_camera) vyxSetFeatureInt(m_camera->nativeHandle(), "Height", 4, VYX::VYX_DEVICE_MODULE);
    }

    void scanDisplayBesideTheStaticOne() {
        QVERIFY(window()->scanDisplay() != nullptr);
        QCOMPARE(window()->centralTabWidget->count(), 2);
        QCOMPARE(m_open.main->calls, 1);
        QVERIFY(window()->pushButtonStartScan->isEnabled());
        QVERIFY(window()->pushButtonStartSingleScan->isEnabled());
        QCOMPARE(cameraHeight(), 4u);
    }

    void continuousScanSetsAndRestoresTheHeight() {
        window()->pushButtonStartScan->click();
        QCOMPARE(window()->pushButtonStartScan->text(), QString("Stop Scan"));
        QCOMPARE(cameraHeight(), 300u);
        // The window remembers the height from before the scan, to write it back at the end.
        QCOMPARE(window()->savedHeight(), 4);
        QVERIFY(!window()->lineEditScaleFactor->isEnabled());
        QVERIFY(!window()->radioButton_SelectCam1->isEnabled());
        QVERIFY(m_camera->isAcquisitionRunning());

        QVERIFY(triggerWhenGrabbing());
        QTRY_VERIFY_WITH_TIMEOUT(window()->processedFrameCount() >= 1, 20000);
        // The frame itself has the scan height, so the setting took effect in the stream and not
        // only in the register.
        QCOMPARE(window()->currentFrame()->getImageInfo().height, 300u);
        // Unlike a single scan, a continuous one keeps running after its first frame.
        QVERIFY(m_camera->isAcquisitionRunning());

        // Stopping only changes the controls at once. The acquisition ends while the next frame is
        // handled, so the test must trigger one more.
        window()->pushButtonStartScan->click();
        QCOMPARE(window()->pushButtonStartScan->text(), QString("Start Scan"));
        QVERIFY(window()->lineEditScaleFactor->isEnabled());
        QVERIFY(window()->radioButton_SelectCam1->isEnabled());
        // The next frame ends the acquisition and writes the height back.
        const std::uint64_t before = window()->processedFrameCount();
        QVERIFY(withControl([](MockControl& c) { return c.trigger(0, 1); }) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(window()->processedFrameCount() > before, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isAcquisitionRunning(), 20000);
        QCOMPARE(cameraHeight(), 4u);
        QVERIFY(!window()->isProcessingFrame());
    }

    void singleScanTakesOneFrame() {
        window()->pushButtonStartSingleScan->click();
        QCOMPARE(cameraHeight(), 300u);
        QVERIFY(m_camera->isAcquisitionRunning());
        QVERIFY(triggerWhenGrabbing());
        QTRY_COMPARE_WITH_TIMEOUT(window()->processedFrameCount(), 1u, 20000);
        // Aborted when that frame arrived: no further frame can come.
        QVERIFY(!m_camera->isAcquisitionRunning());
        QCOMPARE(cameraHeight(), 4u);
        QCOMPARE(window()->processedFrameCount(), 1u);
    }

    void failedIntervalsPutTheHeightBack() {
        // 64 pixels cannot hold the ruler's patterns.
        QCOMPARE(vyxSetFeatureInt(m_camera->nativeHandle(), "Width", 64, VYX::VYX_DEVICE_MODULE), 0);
        window()->pushButtonStartScan->click();
        // One dialog per failed start, and its title and text are fixed.
        QCOMPARE(m_responder->count(), 1);
        QCOMPARE(m_responder->seen().at(0).title, QString("Calculate Positions"));
        QCOMPARE(m_responder->seen().at(0).text, QString("Parameter Error at Calculate RulerPostions"));
        QCOMPARE(cameraHeight(), 4u);
        QVERIFY(!m_camera->isAcquisitionRunning());
        // Still the label from before any scan. A scan that had started and stopped would leave
        // "Start Scan".
        QCOMPARE(window()->pushButtonStartScan->text(), QString("Start Scanning Images"));

        // Empties the record so that the next count is again 1 and belongs to the single scan.
        m_responder->clear();
        window()->pushButtonStartSingleScan->click();
        QCOMPARE(m_responder->count(), 1);
        QCOMPARE(cameraHeight(), 4u);
        QVERIFY(!m_camera->isAcquisitionRunning());
        // cleanup resets only the height, so the test restores the width itself for those that
        // follow.
        QCOMPARE(vyxSetFeatureInt(m_camera->nativeHandle(), "Width", 2048, VYX::VYX_DEVICE_MODULE), 0);
    }

    void closingTheLiveSourceRemovesTheScanDisplay() {
        emit window()->closeLive();
        QVERIFY(window()->scanDisplay() == nullptr);
        QCOMPARE(window()->centralTabWidget->count(), 1);
        QVERIFY(window()->staticDisplay() != nullptr);
        QVERIFY(!window()->pushButtonStartScan->isEnabled());
        QVERIFY(!window()->pushButtonStartSingleScan->isEnabled());
        // Scanning is gone with the handle: nothing touches the camera any more.
        window()->pushButtonStartScan->click();
        QCOMPARE(cameraHeight(), 4u);
        QVERIFY(!m_camera->isAcquisitionRunning());
    }

    void cameraWithoutStreamsGetsTheStaticDisplayOnly() {
        // Declared before the window that points to it, so it is destroyed after it.
        CameraQt closed(m_device, m_settings);  // never opened: no data stream
        OpenWindow w = openWindow(0, &closed, m_settings);
        QVERIFY(w.window->scanDisplay() == nullptr);
        QCOMPARE(w.window->centralTabWidget->count(), 1);
        QVERIFY(!w.window->pushButtonStartScan->isEnabled());
        // The counter is 1 for a window with a stream, as scanDisplayBesideTheStaticOne checks,
        // and stays 0 here.
        QCOMPARE(w.main->calls, 0);
    }
};

QTEST_MAIN(AdjustScanTest)
#include "window_scan_test.moc"
