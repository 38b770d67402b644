// A display fed from the emulated line-scan camera through VYX and rookwell.cti, in this
// test's own network namespace (loopback only): the stream's thread hands every frame to
// the display's current viewer, as the main window does, while each view type is shown.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>

#include <qttest/QtTestSupport.h>

#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ViewTypes.h"
#include "display/formats/PixelFormatTables.h"
#include "model/EventListenerWrapper.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "plots/Plot.h"
#include "stage.h"
#include "vyx/vyx.h"

namespace central = brindle::display::central;
using brindle::qttest::child;

// The one test slot drives the GUI from the test thread while the stream's thread delivers frames,
// so both sides meet in the current viewer. The order inside it is fixed: library, camera, stream,
// display, listener, acquisition, then the same chain taken down again.
class DisplayE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void everyViewTypeShowsTheStream();
};

void DisplayE2eTest::everyViewTypeShowsTheStream() {
    // QSKIP leaves the slot at once, so without a private namespace no address is added and the
    // library is not opened.
    if (!gevtest::privateNetwork()) QSKIP("no private network namespace");
    // The loopback interface, the stage and the emulator all take this same value, so discovery
    // finds the camera where it was started.
    constexpr std::uint32_t kIp = 0x7F000009;
    QVERIFY(gevtest::addLoopbackAddress(kIp));
    e2e::Stage stage(ROOKWELL_CTI_PATH, kIp);
    auto emulator =
        e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kIp), "--serial", "E2EDISP1", "--line-time", "250"},
                         kIp, stage.folder() / "camera.log");
    QCOMPARE(vyxInit(1, nullptr, nullptr), 0);
    vyxDeviceInfo found{};
    auto info = std::make_unique<vyxDiscoveryInfo>();
    // Up to three discovery rounds. The zero-initialised deviceID doubles as the "not found yet"
    // flag, and the serial number picks the emulator from whatever else answers.
    for (int round = 0; round < 3 && found.deviceID[0] == '\0'; ++round) {
        QCOMPARE(vyxDiscoverDevices(info.get(), 2000, nullptr, nullptr, 0), 0);
        for (std::uint32_t i = 0; i < info->numDevices; ++i) {
            if (std::string(info->devices[i].serialNumber) == "E2EDISP1") found = info->devices[i];
        }
    }
    // A camera that never answered is reported with its own log as the failure message.
    QVERIFY2(found.deviceID[0] != '\0', e2e::readText(stage.folder() / "camera.log").c_str());

    auto settings = std::make_shared<ConfigData>();
    {
        // Locals of this scope die in reverse order, the display before the camera, and all of
        // them before vyxClose() below.
        CameraQt camera(found, settings);
        camera.open(2, 5000);
        const vyxHandle device = camera.nativeHandle();
        // The width set here is what the non-plot views must report as 1024 further down.
        QCOMPARE(vyxSetFeatureInt(device, "Width", 1024, VYX::VYX_DEVICE_MODULE), 0);
        QCOMPARE(vyxSetFeatureInt(device, "Height", 64, VYX::VYX_DEVICE_MODULE), 0);
        QCOMPARE(vyxSetFeatureEnum(device, "PixelFormat", "Mono8", VYX::VYX_DEVICE_MODULE), 0);
        DataStreamQt* stream = camera.getDataStream(0);
        QVERIFY(stream);
        stream->setSupportedPixelFormats(brindle::display::getSupportedPixelFormats());
        stream->open();

        CentralDisplay display(settings, {"Stream0"}, "Stream0", central::kAllChannel, nullptr, QString(), "E2EDISP1");
        display.setCameraHandle(device);
        display.resize(1000, 640);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));

        // The main window's stream listener: each frame to the current viewer, on the stream's thread.
        auto listener = std::make_shared<VYX::EventListenerWrapper>(
            static_cast<VYX::DataStreamInterface*>(stream), VYX::VYX_EVT_NEWIMAGEDATA,
            [&](VYX::vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
                // Runs on the stream's thread and holds stream and display by reference, so the
                // listener has to be unregistered before either goes away.
                const BaseImageContainerPtr frame = stream->getNextFrame();
                if (!frame) return;
                // The shared pointer keeps this viewer alive for the length of the call, even if
                // the test thread switches the view type meanwhile.
                if (const std::shared_ptr<CentralViewer> viewer = display.getCentralViewer()) {
                    viewer->onNewImageData(frame, false);
                }
            });
        // Registered before acquisition starts, so the first frame already has a receiver.
        listener->registerListener();
        camera.startAcquisition(-1);
        display.onGrabbingStart();

        auto* frames = child<QLineEdit>(&display, "lineEditFrameNr");
        for (int type = 1; type <= 7; ++type) {
            // The view type is chosen before the grab locks the box in the application; here
            // the lock is lifted for each switch.
            display.onGrabbingStop();
            child<QComboBox>(&display, "cb_viewType")->setCurrentText(central::viewTypeToName(type));
            display.onGrabbingStart();
            const std::shared_ptr<CentralViewer> viewer = display.getCentralViewer();
            QVERIFY(viewer);
            GLImageView* view = viewer->getImageView();
            QVERIFY(view);
            const QString name = central::viewTypeToName(type).toLower().replace(' ', '_');
            if (auto* plot = qobject_cast<Plot*>(viewer.get())) {
                // A plot's view shows the rendered plot, not the frame.
                QTRY_VERIFY2_WITH_TIMEOUT(plot->isInitialized() && view->getDisplayedImageInfo().width > 0,
                                          qPrintable(name), 30000);
            } else {
                // The number may be left over from the previous view, so progress is measured from
                // here: 12 before means at least 18 is needed. Empty text counts as 0. The QTRY
                // macros keep the event loop running, which updates queued to the GUI thread need.
                const int before = frames->text().toInt();
                QTRY_VERIFY2_WITH_TIMEOUT(frames->text().toInt() > before + 5, qPrintable(name), 30000);
                QTRY_VERIFY2_WITH_TIMEOUT(view->getDisplayedImageInfo().width == 1024, qPrintable(name), 30000);
            }
            QVERIFY(!brindle::qttest::saveScreenshot(&display, "display", "e2e_" + name).isEmpty());
        }

        // Frames stop at the source first, then the listener is removed, and only then are stream
        // and camera closed.
        camera.stopAcquisition();
        display.onGrabbingStop();
        listener->unregisterListener();
        stream->close();
        camera.close();
    }
    // deleteLater() requests wait for an event loop this slot does not return to in time, so they
    // are delivered by hand before the library closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vyxClose();
}

QTEST_MAIN(DisplayE2eTest)
#include "display_e2e_test.moc"
