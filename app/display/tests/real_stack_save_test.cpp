// A frame of the test producer's ramp through the real library and the Qt camera, shown
// by the scrolled viewer (Xvfb), saved as TIFF through the save dialog and read back into
// the TIFF container: the camera's samples, size and pixel format come back.
#include <dlfcn.h>

#include <QFileDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <mockproducer/control.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "SaveDialogPreset.h"
#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "display/TiffImageContainer.h"
#include "display/formats/PixelFormatTables.h"
#include "model/EventListenerWrapper.h"
#include "model/Module.h"
#include "model/PixelFormats.h"
#include "model/SnapImageContainer.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"
#include "vyx/vyx.h"

namespace PF = VYX::PixelFormat;

namespace {

constexpr std::uint64_t kPixelFormatRegister = 0x0108;

// Pointers do not convert to bytes, so the braces build the vector from the range and not from a
// list of two elements. It takes all getSize() bytes, row padding included.
std::vector<std::uint8_t> bytesOf(const VYX::Frame& frame) {
    return {frame.getData(), frame.getData() + frame.getSize()};
}

}  // namespace

class RealStackSaveTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_producerDir;
    QTemporaryDir m_saveDir;
    vyxDeviceInfo m_device{};

    // The knobs of the producer copy the library loaded.
    template <typename Fn>
    bool withControl(Fn fn) {
        // RTLD_NOLOAD gives a handle only if this very file is already loaded, so a missing
        // producer returns false instead of bringing in a fresh copy. The handle adds a reference,
        // which dlclose() gives back without unloading the library under its user.
        void* library = dlopen(m_producerDir.filePath("mock.cti").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!library) return false;
        MockControl control(library);
        const bool ok = fn(control) == 0;
        dlclose(library);
        return ok;
    }

    // One triggered Mono12 frame, copied out of the stream's buffer; null with `problem` told.
    BaseImageContainerPtr grabOneFrame(const std::shared_ptr<ConfigData>& settings, QString& problem) {
        if (!withControl([](MockControl& c) { return c.reg_set(0, kPixelFormatRegister, PF::Mono12); })) {
            problem = QStringLiteral("the producer took no pixel format");
            return {};
        }
        auto camera = std::make_unique<CameraQt>(m_device, settings);
        camera->open(4, 1000);
        DataStreamQt* stream = camera->getDataStream(0);
        if (!stream) return {};
        stream->setSupportedPixelFormats(brindle::display::getSupportedPixelFormats());
        stream->open();
        // Guards copy, which the callback writes while this function polls it. Both are captured
        // by reference, so they are declared before the listener, and the listener is unregistered
        // before they go.
        std::mutex mutex;
        BaseImageContainerPtr copy;
        auto listener = std::make_shared<VYX::EventListenerWrapper>(
            static_cast<VYX::DataStreamInterface*>(stream), VYX::VYX_EVT_NEWIMAGEDATA,
            [&](VYX::vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) {
                auto frame = stream->getNextFrame();
                std::lock_guard lock(mutex);
                if (frame && !copy) copy = makeSnapImage(frame.get());
            });
        listener->registerListener();
        camera->startAcquisition(-1);
        // The trigger fires once, so it must not come before the grab thread listens for frames.
        // The thread pointer is tested first because it may still be null just after the start.
        const bool registered =
            QTest::qWaitFor([&] { return stream->grabThread() && stream->grabThread()->isEventRegistered(); }, 10000);
        // Each step is tried only when the one before it worked. A failure leaves its text in
        // problem and falls through to the same shutdown below.
        if (!registered) {
            problem = QStringLiteral("the stream never waited for a frame");
        } else if (!withControl([](MockControl& c) { return c.trigger(0, 1); })) {
            problem = QStringLiteral("the producer took no trigger");
        } else if (!QTest::qWaitFor(
                       [&] {
                           // Held only for one look, so the callback can get the mutex between two
                           // polls.
                           std::lock_guard lock(mutex);
                           return copy != nullptr;
                       },
                       10000)) {
            problem = QStringLiteral("no frame within 10 s of the trigger");
        }
        // Acquisition stops first, then the listener goes, and the camera closes last, as the
        // listener was made on a stream that came from the camera.
        camera->stopAcquisition();
        listener->unregisterListener();
        camera->close();
        std::lock_guard lock(mutex);
        return copy;
    }

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(m_producerDir.isValid() && m_saveDir.isValid());
        // Frames only when the test triggers them.
        qputenv("MOCKPRODUCER_CONFIG", "period_us=0;width=64;height=4");
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
        vyxReset();
        // With a directory of its own, the discovery below searches a folder that holds just this
        // producer, and withControl() later asks for the same path. copy_file() throws if it
        // fails.
        std::filesystem::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, m_producerDir.filePath("mock.cti").toStdString());
        auto info = std::make_unique<vyxDiscoveryInfo>();
        QCOMPARE(vyxDiscoverDevices(info.get(), 500, nullptr, m_producerDir.path().toLocal8Bit().constData(), 1), 0);
        QVERIFY(info->numDevices >= 1);
        m_device = info->devices[0];
    }

    void cleanupTestCase() { vyxReset(); }

    void rampSurvivesTheTiffRoundTrip() {
        auto settings = std::make_shared<ConfigData>();
        settings->setLsbEnabled(false);
        settings->saveImageSavePath(m_saveDir.filePath("any"));
        QString problem;
        const BaseImageContainerPtr frame = grabOneFrame(settings, problem);
        QVERIFY2(frame, qPrintable(problem));
        const VYX::vyxImageInfo info = frame->getImageInfo();
        QCOMPARE(info.pixelFormat, PF::Mono12);
        QCOMPARE(info.width, 64u);
        QCOMPARE(info.height, 4u);
        // The ramp: pixel x of line y in frame 1 holds x + y + 1.
        const auto* samples = reinterpret_cast<const std::uint16_t*>(frame->getData());
        QCOMPARE(int(samples[info.width + 5]), 1 + 5 + 1);

        auto* viewer = new ImageViewScrolled(settings);
        std::unique_ptr<ImageViewScrolled> owner(viewer);
        viewer->resize(320, 200);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // The spy exists before the frame is handed over, and the save comes only after a paint,
        // so the viewer has drawn before it is asked to save.
        QSignalSpy painted(viewer->getImageView(), &GLImageView::imagePainted);
        viewer->onNewImageData(frame, false);
        QVERIFY(painted.wait(10000));

        const QString path = m_saveDir.filePath("ramp.tif");
        brindle::qttest::ModalResponder responder;
        // The answer is set up beforehand because a modal dialog blocks inside saveCurrentImage():
        // nothing after that call runs until the dialog is closed.
        responder.answerFileDialog(path);
        glviewtest::SaveDialogPreset preset(path, "Uncompressed TIFF");
        viewer->saveCurrentImage();
        QCOMPARE(responder.count(), 1);

        TiffImageContainer read(path.toStdString());
        QVERIFY(!read.isEmpty());
        const VYX::vyxImageInfo back = read.getImageInfo();
        QCOMPARE(back.pixelFormat, info.pixelFormat);
        QCOMPARE(back.width, info.width);
        QCOMPARE(back.height, info.height);
        QCOMPARE(back.channels, 1u);
        QCOMPARE(read.getSize(), frame->getSize());
        QVERIFY(bytesOf(read) == bytesOf(*frame));
    }
};

QTEST_MAIN(RealStackSaveTest)
#include "real_stack_save_test.moc"
