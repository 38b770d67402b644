// The scrolled image viewer over a real image view (Xvfb): draw settings, single-channel
// views, still images and what each reports; screenshots of the scrolled view.
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <thread>

#include <qttest/QtTestSupport.h>

#include "GLViewTestFrames.h"
#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "display/ScrollArea.h"
#include "model/PixelFormats.h"
#include "model/RawFrame.h"
#include "model/qt/ConfigData.h"

namespace PF = VYX::PixelFormat;
using Channel = ImageViewScrolled::Channel;
using glviewtest::makeFrame;

namespace {

// A camera frame as the stream delivers it: a record with number and time stamp.
BaseImageContainerPtr cameraFrame(const std::vector<std::uint8_t>& bytes, VYX::vyxImageInfo info, std::uint64_t id,
                                  std::uint64_t timestamp) {
    auto* record = new VYX::vyxNewBufferEventData();
    // The bytes are copied, so the frame does not depend on the caller's vector, which is often a
    // temporary.
    record->data = std::malloc(bytes.size());
    std::memcpy(record->data, bytes.data(), bytes.size());
    record->dataSize = bytes.size();
    record->frameId = id;
    record->timestampMs = timestamp;
    record->imageInfo = info;
    // The frame is built on the record, so the deleter keeps the record until the last shared
    // pointer goes, then deletes the frame first and the record after it.
    return std::shared_ptr<VYX::RawFrame>(new VYX::RawFrame(record), [record](VYX::RawFrame* f) {
        delete f;
        delete record;
    });
}

// The bytes the view holds now (its pixel buffers read back).
std::vector<std::uint8_t> shownBytes(GLImageView* view, VYX::vyxImageInfo* info) {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // The call hands over an array that the caller must release with delete[], so the bytes are
    // copied into the vector first. It also fills in the format of the image held, which may
    // differ from the one delivered.
    view->getCurrentImageRaw(&data, &size, info);
    std::vector<std::uint8_t> bytes(data, data + size);
    delete[] data;
    return bytes;
}

}  // namespace

// A test may adjust the fresh settings from init(), then calls showViewer() and hands frames to
// the viewer. The helpers view() and painted() use the viewer without a null check, so
// showViewer() has to come first.
class ImageViewScrolledTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ConfigData> m_settings;
    // The viewer deletes itself on close. QPointer turns null when that happens, so cleanup()
    // never deletes it a second time and a test can watch it disappear.
    QPointer<ImageViewScrolled> m_viewer;

    GLImageView* view() const { return m_viewer->getImageView(); }

    // Waits in two stages, first for the window to be exposed, then up to 10 seconds for the view
    // to have a working GL context, without which no frame could be painted. False means that one
    // of the two timed out.
    bool showViewer(QSize size = QSize(400, 300)) {
        m_viewer = new ImageViewScrolled(m_settings);
        m_viewer->resize(size);
        m_viewer->show();
        return QTest::qWaitForWindowExposed(m_viewer.data()) &&
               QTest::qWaitFor([this] { return view()->isValid(); }, 10000);
    }

    // Returns true only for a paint that arrives in the event loop after handOver has returned:
    // wait() looks for signals beyond those already recorded when it starts. It must run on the
    // GUI thread, since it is this wait that lets the paint happen.
    bool painted(const std::function<void()>& handOver) {
        QSignalSpy spy(view(), &GLImageView::imagePainted);
        handOver();
        return spy.wait(10000);
    }

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        // Signal spies and queued connections store copies of the arguments, which needs these
        // types known to Qt's meta-type system by name.
        qRegisterMetaType<VYX::vyxImageInfo>();
        qRegisterMetaType<QKeyEvent*>();
        qRegisterMetaType<QWheelEvent*>();
    }

    void init() {
        m_settings = std::make_shared<ConfigData>();
        // With mode 1 a frame handed over is painted without further settings. The tests for modes
        // 0 and 2 override it.
        m_settings->setDrawImages(1);
    }

    void cleanup() { delete m_viewer.data(); }

    void formHidesTheTopBar() {
        QVERIFY(showViewer());
        QVERIFY(brindle::qttest::child<QWidget>(m_viewer, "w_topBar")->isHidden());
        QCOMPARE(m_viewer->getScrollArea()->imageView(), view());
        QVERIFY(m_viewer->testAttribute(Qt::WA_DeleteOnClose));
    }

    void drawModeNoneShowsOnlyUpdates() {
        m_settings->setDrawImages(0);
        QVERIFY(showViewer());
        QSignalSpy reported(m_viewer.data(), &ImageViewScrolled::newImageInfo);
        QSignalSpy updated(m_viewer.data(), &ImageViewScrolled::updateImageInfo);
        QSignalSpy repaints(view(), &GLImageView::requestGUIUpdate);
        // In mode 0 a new frame leads neither to a report nor to a repaint, while the explicit
        // update below passes through in the same mode.
        m_viewer->onNewImageData(makeFrame({1, 2}, 2, 1, 2, 1, PF::Mono8), false);
        QCOMPARE(reported.count(), 0);
        QCOMPARE(repaints.count(), 0);
        const BaseImageContainerPtr update = cameraFrame({5, 6}, {2, 1, 2, 1, PF::Mono8}, 8, 9);
        QVERIFY(painted([&] { m_viewer->onUpdateImageData(update, false); }));
        QCOMPARE(updated.count(), 1);
        // Arguments 1 and 2 of the report are the frame number and the time stamp, here the 8 and
        // 9 given to cameraFrame.
        QCOMPARE(updated[0][1].toInt(), 8);
        QCOMPARE(updated[0][2].value<int64_t>(), int64_t(9));
    }

    // The interval comes from a settings change after the viewer was built.
    void everyFifthFrameRepaintsEveryFrameReported() {
        QVERIFY(showViewer());
        m_settings->setDrawImageInterval(5);
        m_settings->setDrawImages(2);
        QSignalSpy reported(m_viewer.data(), &ImageViewScrolled::newImageInfo);
        QSignalSpy repaints(view(), &GLImageView::requestGUIUpdate);
        for (std::uint64_t id = 1; id <= 10; ++id)
            m_viewer->onNewImageData(cameraFrame({1, 2}, {2, 1, 2, 1, PF::Mono8}, id, 100 + id), false);
        // Ten frames at an interval of 5 make two repaints. The count is the same whether frames 1
        // and 6 or 5 and 10 are drawn, so the test does not fix which ones.
        QCOMPARE(repaints.count(), 2);
        QCOMPARE(reported.count(), 10);
        QCOMPARE(reported[9][1].toInt(), 10);
        // The last frame has number 10 and time stamp 100 + 10 = 110, so reports also carry on for
        // frames that are not drawn.
        QCOMPARE(reported[9][2].value<int64_t>(), int64_t(110));
        QCOMPARE(reported[9][4].toBool(), false);
    }

    void singleChannelIsShownAsGrey_data() {
        QTest::addColumn<BaseImageContainerPtr>("frame");
        QTest::addColumn<int>("channel");
        QTest::addColumn<quint32>("shownFormat");
        QTest::addColumn<QByteArray>("shownBytes");
        // The pixels are (10, 20, 30) and (40, 50, 60). Blue comes first in BGR8, so the grey
        // image is 10, 40, or 0a 28 in hex.
        QTest::newRow("blue on BGR8 is byte 0") << makeFrame({10, 20, 30, 40, 50, 60}, 2, 1, 6, 3, PF::BGR8)
                                                << int(Channel::Blue) << PF::Mono8 << QByteArray("\x0a\x28", 2);
        // RGB8 has no alpha byte; the choice falls back to byte 0 of each pixel, again 10 and 40.
        QTest::newRow("alpha on RGB8 is red") << makeFrame({10, 20, 30, 40, 50, 60}, 2, 1, 6, 3, PF::RGB8)
                                              << int(Channel::Alpha) << PF::Mono8 << QByteArray("\x0a\x28", 2);
        // Each channel takes two bytes, low byte first, so a line is 2 x 3 x 2 = 12 bytes. The
        // green words are 513 = 0x0201 and 1023 = 0x03ff, stored as 01 02 ff 03; the result keeps
        // its 10-bit depth as Mono10.
        QTest::newRow("green on RGB10 is the word at byte 2")
            << makeFrame(glviewtest::le16({100, 513, 300, 400, 1023, 600}), 2, 1, 12, 3, PF::RGB10)
            << int(Channel::Green) << PF::Mono10 << QByteArray("\x01\x02\xff\x03", 4);
        QTest::newRow("Mono8 with red is shown unchanged")
            << makeFrame({7, 9}, 2, 1, 2, 1, PF::Mono8) << int(Channel::Red) << PF::Mono8 << QByteArray("\x07\x09", 2);
    }

    void singleChannelIsShownAsGrey() {
        QFETCH(BaseImageContainerPtr, frame);
        QFETCH(int, channel);
        QFETCH(quint32, shownFormat);
        QFETCH(QByteArray, shownBytes);
        QVERIFY(showViewer());
        m_viewer->setChannel(Channel(channel));
        QSignalSpy reported(m_viewer.data(), &ImageViewScrolled::newImageInfo);
        QSignalSpy channels(m_viewer.data(), &ImageViewScrolled::numberOfChannelsChanged);
        // Taken before the handover, so the expected values cannot be affected by what the viewer
        // does with the frame.
        const VYX::vyxImageInfo delivered = frame->getImageInfo();
        QVERIFY(painted([&] { m_viewer->onNewImageData(frame, false); }));
        VYX::vyxImageInfo info{};
        // The leading :: is required: the fetched column shownBytes hides the helper function of
        // the same name.
        const std::vector<std::uint8_t> bytes = ::shownBytes(view(), &info);
        QCOMPARE(info.pixelFormat, shownFormat);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), shownBytes);
        // Reported as delivered; the channel count once, not again for the next frame.
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported[0][0].value<VYX::vyxImageInfo>().pixelFormat, delivered.pixelFormat);
        m_viewer->onNewImageData(frame, false);
        QCOMPARE(channels.count(), 1);
        // The count is that of the delivered frame, 3 for the colour rows, although the grey image
        // shown has one channel.
        QCOMPARE(channels[0][0].toInt(), int(delivered.channels));
    }

    // As the main window does it: frames handed over on the stream's thread, the reports
    // reaching the display through queued connections.
    void streamThreadReportsReachTheGuiThread() {
        QVERIFY(showViewer());
        m_viewer->setChannel(Channel::Green);
        // This object lives on the GUI thread and is the context of both connections, so the
        // lambdas run there and the lists need no lock.
        QObject display;
        QList<QPair<int, qint64>> reports;
        QList<int> channelCounts;
        connect(
            m_viewer.data(), &ImageViewScrolled::newImageInfo, &display,
            [&](VYX::vyxImageInfo info, int nr, int64_t ts, double, bool) {
                // Only reports in the delivered format are collected. If the viewer reported the
                // grey image made from the green channel instead, the list would stay short of 3
                // and the wait below would time out.
                if (info.pixelFormat == PF::RGB8) reports << qMakePair(nr, qint64(ts));
            },
            Qt::QueuedConnection);
        connect(
            m_viewer.data(), &ImageViewScrolled::numberOfChannelsChanged, &display, [&](int n) { channelCounts << n; },
            Qt::QueuedConnection);
        std::thread stream([this] {
            for (std::uint64_t id = 1; id <= 3; ++id)
                m_viewer->onNewImageData(cameraFrame({1, 2, 3, 4, 5, 6}, {2, 1, 6, 3, PF::RGB8}, id, 1000 * id), false);
        });
        // The join blocks the GUI thread, so onNewImageData must not wait for that thread, or the
        // test would hang. The queued reports are delivered only afterwards, while QTRY_COMPARE
        // runs the event loop.
        stream.join();
        QTRY_COMPARE(reports.size(), 3);
        QCOMPARE(reports[2], qMakePair(3, qint64(3000)));
        QCOMPARE(channelCounts, QList<int>{3});
    }

    // Every frame is reported to the direct listeners, but a GUI thread that is behind gets
    // one call queued for the newest report, not one per frame.
    void onlyOneCallWaitsForTheNewestReport() {
        QVERIFY(showViewer());
        QSignalSpy reported(m_viewer.data(), &ImageViewScrolled::newImageInfo);
        QSignalSpy waiting(m_viewer.data(), &ImageViewScrolled::newestImageInfoWaiting);
        std::thread stream([this] {
            for (std::uint64_t id = 1; id <= 50; ++id)
                m_viewer->onNewImageData(cameraFrame({1, 2}, {2, 1, 2, 1, PF::Mono8}, id, 1000 * id), false);
        });
        // The spies record on the stream thread, so their counts are read only after it has ended.
        stream.join();
        QCOMPARE(reported.count(), 50);
        QCOMPARE(waiting.count(), 1);
        // Nothing took the first report during the 50 frames, which is why a single call was
        // pending. Taking it rearms the signal, so frame 51 announces itself again and the count
        // goes from 1 to 2.
        m_viewer->newestImageInfoTaken();
        m_viewer->onNewImageData(cameraFrame({1, 2}, {2, 1, 2, 1, PF::Mono8}, 51, 51000), false);
        QCOMPARE(waiting.count(), 2);
    }

    void monoUpdateWithAChannelShowsNothing() {
        QVERIFY(showViewer());
        m_viewer->setChannel(Channel::Red);
        QSignalSpy updated(m_viewer.data(), &ImageViewScrolled::updateImageInfo);
        QSignalSpy repaints(view(), &GLImageView::requestGUIUpdate);
        // An update differs here from a new frame: a new Mono8 frame with red chosen is shown
        // unchanged, whereas the same image as an update is neither reported nor drawn.
        m_viewer->onUpdateImageData(makeFrame({7, 9}, 2, 1, 2, 1, PF::Mono8), false);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(repaints.count(), 0);
    }

    void rgb32ImageIsShownAsRgb8NotStatic() {
        QVERIFY(showViewer());
        // RGB32 takes four bytes per pixel and RGB8 three, so the image has to be converted before
        // it is shown.
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        QSignalSpy reported(m_viewer.data(), &ImageViewScrolled::newImageInfo);
        QVERIFY(painted([&] { m_viewer->onNewImageData(image, true); }));
        QCOMPARE(view()->getDisplayedImageInfo().pixelFormat, PF::RGB8);
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported[0][0].value<VYX::vyxImageInfo>().pixelFormat, PF::RGB8);
        // The image is handed over with true as its second argument, yet the last argument of the
        // report must be false.
        QCOMPARE(reported[0][4].toBool(), false);
    }

    void closingClearsAndGoes() {
        QVERIFY(showViewer());
        QSignalSpy closed(m_viewer.data(), &ImageViewScrolled::onWindowClose);
        m_viewer->close();
        QCOMPARE(closed.count(), 1);
        // Deletion on close is deferred to the event loop, so the pointer is polled rather than
        // checked at once.
        QTRY_VERIFY(m_viewer.isNull());
    }

    void eventsAreForwarded() {
        QVERIFY(showViewer());
        QSignalSpy pressed(m_viewer.data(), &ImageViewScrolled::keyPressEventSent);
        QSignalSpy released(m_viewer.data(), &ImageViewScrolled::keyReleaseEventSent);
        QSignalSpy wheeled(m_viewer.data(), &ImageViewScrolled::wheelEventSent);
        QTest::keyPress(m_viewer.data(), Qt::Key_Plus);
        QTest::keyRelease(m_viewer.data(), Qt::Key_Plus);
        // An angle delta of 120 is one notch of an ordinary wheel. sendEvent delivers the event
        // before it returns and does not take ownership, so it can live on the stack and the count
        // can be read straight away.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_viewer.data(), &wheel);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(released.count(), 1);
        QCOMPARE(wheeled.count(), 1);
    }

    // A ramp larger than the viewer, filling the window, then at 1:1 scrolled.
    void screenshots() {
        QVERIFY(showViewer(QSize(400, 300)));
        std::vector<std::uint8_t> ramp(640 * 480 * 3);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                std::uint8_t* p = &ramp[(y * 640 + x) * 3];
                // Red rises from left to right and green from top to bottom. Dividing by 639 and
                // 479, the last indices, makes both reach exactly 255 at the far edge. Blue
                // alternates between 0 and 255 in squares of 40 pixels: at x = 40, y = 0 the sum
                // is 1, which gives 255.
                p[0] = std::uint8_t(x * 255 / 639);
                p[1] = std::uint8_t(y * 255 / 479);
                p[2] = std::uint8_t(((x / 40 + y / 40) % 2) * 255);
            }
        QVERIFY(painted([&] { m_viewer->onNewImageData(makeFrame(ramp, 640, 480, 1920, 3, PF::RGB8), false); }));
        // A new image size keeps the old fit until the display's "fill screen" asks again.
        QVERIFY(painted([&] { view()->onFitToViewRect(); }));
        QVERIFY(!brindle::qttest::saveScreenshot(m_viewer.data(), "display", "image_view_scrolled_fit").isEmpty());

        view()->setFitToWindow(false);
        // At 1:1 the 640 x 480 image is larger than the 400 x 300 viewer, which gives the scroll
        // bar a range; without one, setValue(120) would be clamped.
        view()->viewrect.fitToImageSize();
        m_viewer->getScrollArea()->horizontalScrollBar()->setValue(120);
        // Scrolling right by 120 moves the image left, hence the negative position.
        QTRY_COMPARE(view()->viewrect.virtualPos().x(), -120);
        // Forces a paint at the scrolled position, so the screenshot does not show an earlier one.
        QVERIFY(painted([&] { view()->update(); }));
        QVERIFY(!brindle::qttest::saveScreenshot(m_viewer.data(), "display", "image_view_scrolled_1to1").isEmpty());
    }
};

QTEST_MAIN(ImageViewScrolledTest)
#include "image_view_scrolled_test.moc"
