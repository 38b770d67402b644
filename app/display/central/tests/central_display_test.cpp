// The central display under Xvfb: viewers per view type, channel list over call-table
// doubles, zoom box, grabbing lock-out, burst controls, status bars and screenshots.
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include <qttest/QtTestSupport.h>

#include "CentralTestFrames.h"
#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "display/central/CentralDisplay.h"
#include "display/central/AddTabButton.h"
#include "display/central/ObjectNames.h"
#include "display/central/CustomTabWidget.h"
#include "display/central/StitchedImageView.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "plots/EachLineInfoBlockPlot.h"
#include "plots/HistogramPlot.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/VerticalLinePlot.h"

using brindle::qttest::child;
namespace central = brindle::display::central;
namespace names = brindle::display::central::names;

namespace {

// The displays' test clocks count in nanoseconds; this turns the milliseconds of the tests into
// them.
constexpr std::int64_t kMs = 1000000;

// What the camera answers for "PixelFormat": a text, or a failure code.
struct PixelFormatAnswer {
    // The call table takes a plain function pointer, which can carry no object, so the answer and
    // the recorded question are static. A test sets text and code before the display asks, and
    // they stay set until the next test row overwrites them.
    static inline QByteArray text;
    static inline vyxErr code = 0;
    static inline vyxHandle askedHandle = 0;
    static inline vyxModuleLevel askedLevel = 0;
    static vyxErr read(vyxHandle handle, const char* name, char* buffer, std::uint64_t* size, vyxModuleLevel level) {
        askedHandle = handle;
        askedLevel = level;
        // A failure code set by the test wins over everything else. Without one, a feature other
        // than "PixelFormat" is refused with -1, so the double cannot answer a question it was not
        // prepared for.
        if (code != 0 || std::strcmp(name, "PixelFormat") != 0) {
            return code != 0 ? code : -1;
        }
        // The extra byte is the terminating zero that QByteArray keeps behind its data; the size
        // reported back counts it as well.
        std::memcpy(buffer, text.constData(), static_cast<std::size_t>(text.size()) + 1);
        *size = static_cast<std::uint64_t>(text.size()) + 1;
        return 0;
    }
};

QStringList entries(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
    }
    return texts;
}

// A grey still image with a ramp, so that the views show something.
QImage stillImage(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The ramp wraps at 256: x = 200 and y = 100 give 300, stored as 44.
            image.scanLine(y)[x] = static_cast<uchar>((x + y) & 0xFF);
        }
    }
    return image;
}

// deleteLater() normally waits for the event loop. Sending the posted DeferredDelete events at
// once lets a test check that an object is gone and keeps leftovers out of the next test.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

// The tests build their own displays and reach the widgets by object name, but they share
// m_settings. A burst count or buffer number set in one test is therefore still there in the next
// one, unless that test puts it back.
class CentralDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls this after each test function and after each data row, so viewers waiting for
    // deletion do not pile up between rows.
    void cleanup() { flushDeletes(); }

    // QtTest runs these slots in the order of their declaration and pairs a function with its
    // _data slot by name, so both have to be renamed together.
    void viewTypeCreatesViewer_data();
    void viewTypeCreatesViewer();
    void viewTypeBoxFollowsTheTable();
    void sameViewTypeAgain();
    void channelListFromPixelFormat_data();
    void channelListFromPixelFormat();
    void zoomEntry();
    void grabbingLocksControls();
    void enterAppliesBurstFrameCount();
    void stitchingControlsSetCountAndBuffers();
    void drawingRateAndFrameCounter();
    void framesCountAtTheirArrivalWhileTheGuiThreadIsBusy();
    void networkBar();
    void pixelReadoutFollowsFrames_data();
    void pixelReadoutFollowsFrames();
    void noReadBackWithoutMouse();
    void stitchedViewJoinsLiveFramesOnly();
    void addingTabResetsLinePlotsOnly_data();
    void addingTabResetsLinePlotsOnly();
    void screenshots();

private:
    std::shared_ptr<ConfigData> m_settings;
};

void CentralDisplayTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    m_settings = std::make_shared<ConfigData>();
}

void CentralDisplayTest::viewTypeCreatesViewer_data() {
    QTest::addColumn<int>("viewType");
    QTest::addColumn<QString>("viewerClass");
    // Rows 1 and 2 expect the same viewer class. The channel box tells them apart in the test: it
    // is visible for type 2 alone.
    QTest::newRow("1") << 1 << "ImageViewScrolled";
    QTest::newRow("2") << 2 << "ImageViewScrolled";
    QTest::newRow("3") << 3 << "HorizontalLinePlot";
    QTest::newRow("4") << 4 << "VerticalLinePlot";
    QTest::newRow("5") << 5 << "HistogramPlot";
    QTest::newRow("6") << 6 << "EachLineInfoBlockPlot";
    QTest::newRow("7") << 7 << "StitchedImageView";
}

void CentralDisplayTest::viewTypeCreatesViewer() {
    QFETCH(int, viewType);
    QFETCH(QString, viewerClass);
    CentralDisplay display(m_settings, {"Stream0", "Stream1"}, "Stream1",
                           static_cast<CentralDisplay::ViewType>(viewType), nullptr, QString(), "1234");
    display.resize(900, 600);
    display.show();
    // isVisible() is true only when the parents are shown as well, so the visibility checks below
    // mean nothing before the window is up.
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    const auto viewer = display.getCentralViewer();
    QVERIFY(viewer);
    QCOMPARE(QString(viewer->metaObject()->className()), viewerClass);
    QCOMPARE(display.getViewTypeName(), central::viewTypeToName(viewType));
    QCOMPARE(child<QComboBox>(&display, "cb_source")->currentText(), QString("Stream1"));
    QCOMPARE(child<QComboBox>(&display, "cb_viewType")->currentText(), central::viewTypeToName(viewType));

    // The two groups of controls swap places: the stitched view shows the image number and hides
    // the frame burst, and the other six types do the reverse. Checking both groups catches one
    // that stays visible after the other appears.
    const bool stitched = viewType == 7;
    for (const char* name : {"l_imageNumber", "s_stitchedImageNumber", "sb_stitchedImageNumber"}) {
        QCOMPARE(child<QWidget>(&display, name)->isVisible(), stitched);
    }
    for (const char* name : {names::kFrameburstLabel, names::kFrameburstSlider, names::kFrameburstSpinBox}) {
        QCOMPARE(child<QWidget>(&display, name)->isVisible(), !stitched);
    }
    QCOMPARE(child<QComboBox>(&display, "cb_selectChannel")->isVisible(), viewType == 2);
    // Image viewers keep the status bars; plots hide them.
    QCOMPARE(child<QScrollArea>(&display, "scrollArea")->isVisible(), viewType <= 2 || stitched);
    // No image has been shown yet, so there is nothing to zoom. zoomEntry() checks that the box
    // opens up once an image arrives.
    QVERIFY(!child<QComboBox>(&display, names::kZoomBox)->isEnabled());
}

// The form's view-type box lists the table's names in the table's order, so a view type
// added to the table without its box entry (or the reverse) shows here.
void CentralDisplayTest::viewTypeBoxFollowsTheTable() {
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", CentralDisplay::ViewType::kAllChannel, nullptr,
                           QString(), "1234");
    auto* box = child<QComboBox>(&display, "cb_viewType");
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    QCOMPARE(items, central::displayViewTypeNames());
}

void CentralDisplayTest::sameViewTypeAgain() {
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kAllChannel);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    QSignalSpy changed(&display, &CentralDisplay::viewTypeChanged);
    // A weak pointer, because a strong one would keep the old viewer alive and the expiry check at
    // the end could never succeed.
    const std::weak_ptr<CentralViewer> first = display.getCentralViewer();

    child<QComboBox>(&display, "cb_viewType")->setCurrentText("Single Channel");
    const auto second = display.getCentralViewer();
    QVERIFY(qobject_cast<ImageViewScrolled*>(second.get()));
    // This holds even if the old viewer is already gone, since lock() then gives null and second
    // is not null.
    QVERIFY(second != first.lock());
    // The number of signals for one change is left open; what counts is that the last one carries
    // the new name.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(changed.last().at(0).toString(), QString("Single Channel"));
    QVERIFY(child<QComboBox>(&display, "cb_selectChannel")->isVisible());
    QCOMPARE(display.getViewTypeName(), QString("Single Channel"));

    changed.clear();
    // Choosing the current type again must keep the viewer, compared here by pointer, but still
    // send the signal exactly once. The slot is called by name because setting the box to the text
    // it already shows would not report a change.
    QVERIFY(QMetaObject::invokeMethod(&display, "onViewTypeChanged", Q_ARG(QString, "Single Channel")));
    QCOMPARE(display.getCentralViewer(), second);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QString("Single Channel"));

    // The replaced viewer goes once nobody holds it.
    flushDeletes();
    QVERIFY(first.expired());
}

void CentralDisplayTest::channelListFromPixelFormat_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("channels");
    QTest::newRow("RGBa8") << QByteArray("RGBa8") << 0 << QStringList{"Red", "Green", "Blue", "Alpha"};
    QTest::newRow("Mono12") << QByteArray("Mono12") << 0 << QStringList{"Grey"};
    QTest::newRow("BGR8") << QByteArray("BGR8") << 0 << QStringList{"Red", "Green", "Blue"};
    QTest::newRow("BayerRG8 not parsable") << QByteArray("BayerRG8") << 0 << QStringList{};
    // Code -104 alone brings the full list of four channels. Code -1 leaves the box empty, just as
    // a format text without a known channel order does.
    QTest::newRow("no PixelFormat feature") << QByteArray() << -104 << QStringList{"Red", "Green", "Blue", "Alpha"};
    QTest::newRow("another failure") << QByteArray() << -1 << QStringList{};
}

void CentralDisplayTest::channelListFromPixelFormat() {
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    QFETCH(QStringList, channels);
    // The table starts as the library's own, so only the feature query is replaced by the double.
    VYX::VyxCalls calls = VYX::libraryVyxCalls();
    calls.getFeatureString = &PixelFormatAnswer::read;
    VYX::ScopedVyxCalls scope(calls);
    // The answer has to be in place before setCameraHandle(), which sets off the query.
    PixelFormatAnswer::text = text;
    PixelFormatAnswer::code = code;

    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kSingleChannel);
    // The query runs inside this call: the handle, the module level and the finished channel list
    // are checked right after it, without waiting for events.
    display.setCameraHandle(0x77);
    QCOMPARE(PixelFormatAnswer::askedHandle, vyxHandle{0x77});
    QCOMPARE(PixelFormatAnswer::askedLevel, VYX::VYX_DEVICE_MODULE);
    QCOMPARE(entries(child<QComboBox>(&display, "cb_selectChannel")), channels);
}

void CentralDisplayTest::zoomEntry() {
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kAllChannel);
    display.resize(900, 700);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    auto* zoom = child<QComboBox>(&display, names::kZoomBox);
    QCOMPARE(zoom->count(), 12);
    // The zoom box is enabled as a result of the image being shown, which may take a few rounds of
    // the event loop, hence the waiting check.
    display.displayStaticImage(stillImage(1000, 1000));
    QTRY_VERIFY(zoom->isEnabled());

    GLImageView* view = display.getCentralViewer()->getImageView();
    QSignalSpy zoomed(&view->viewrect, &Viewrect::zoomValueChanged);
    const int index = zoom->findText("33%");
    // The item shows a percentage but carries the factor: "33%" goes with 0.33.
    QCOMPARE(zoom->itemData(index).toDouble(), 0.33);
    // QComboBox sends activated only for a choice made by the user, not for an index set in code,
    // so the test sends it itself.
    emit zoom->activated(index);
    QVERIFY(!zoomed.isEmpty());
    // The zoom arrives as a float. Ten times the value, rounded, compares it to one decimal: 33.0
    // becomes 330, and a small float error does no harm.
    QCOMPARE(qRound(zoomed.last().at(0).toFloat() * 10), 330);
    // The box now shows the zoom with one decimal, no longer the "33%" of the chosen item.
    QCOMPARE(zoom->currentText(), QString("33.0%"));
}

void CentralDisplayTest::grabbingLocksControls() {
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kStitchedImage);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    QSignalSpy activated(&display, &CentralDisplay::activated);
    // The same four widgets are checked in both directions, so one that is locked at the start but
    // forgotten at the stop shows up.
    const QStringList locked{"cb_source", "cb_viewType", "s_stitchedImageNumber", "sb_stitchedImageNumber"};

    display.onGrabbingStart();
    for (const QString& name : locked) {
        QVERIFY2(!child<QWidget>(&display, name)->isEnabled(), qPrintable(name));
    }
    QVERIFY(!child<QAction>(&display, "actionSave_Image")->isEnabled());
    QVERIFY(!child<QPushButton>(&display, "saveImage_btn")->isEnabled());
    QCOMPARE(child<QLineEdit>(&display, "lineEditFPS")->text(), QString(names::kFpsAtStart));
    // sendEvent() returns only after the event is handled, so the signal count can be read at
    // once. While grabbing, the mouse entering the display must not activate it; after the stop
    // the same event does so once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&display, &enter);
    QCOMPARE(activated.count(), 0);

    display.onGrabbingStop();
    for (const QString& name : locked) {
        QVERIFY2(child<QWidget>(&display, name)->isEnabled(), qPrintable(name));
    }
    QVERIFY(child<QAction>(&display, "actionSave_Image")->isEnabled());
    QVERIFY(child<QPushButton>(&display, "saveImage_btn")->isEnabled());
    QCoreApplication::sendEvent(&display, &enter);
    QCOMPARE(activated.count(), 1);
}

void CentralDisplayTest::enterAppliesBurstFrameCount() {
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kStitchedImage);
    auto* spinBox = child<QSpinBox>(&display, "sb_stitchedImageNumber");
    auto* slider = child<QSlider>(&display, "s_stitchedImageNumber");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));

    // Changing the settings alone is not what the test relies on: the display takes the burst
    // count over when the mouse enters. A count of 12 becomes both the maximum and the value of
    // the two controls, locks them and reaches the viewer.
    m_settings->setAcquisitionBurstFrameCount(12);
    QCoreApplication::sendEvent(&display, &enter);
    QCOMPARE(spinBox->maximum(), 12);
    QCOMPARE(spinBox->value(), 12);
    QCOMPARE(slider->maximum(), 12);
    QCOMPARE(slider->value(), 12);
    QVERIFY(!spinBox->isEnabled() && !slider->isEnabled());
    QCOMPARE(qobject_cast<StitchedImageView*>(display.getCentralViewer().get())->getImageCount(), 12u);

    // Zero means that no burst dictates the number: the range opens to 99 again and the controls
    // are free. It also leaves the shared settings without a burst count for the tests that
    // follow.
    m_settings->setAcquisitionBurstFrameCount(0);
    QCoreApplication::sendEvent(&display, &enter);
    QCOMPARE(spinBox->maximum(), 99);
    QCOMPARE(slider->maximum(), 99);
    QVERIFY(spinBox->isEnabled() && slider->isEnabled());
}

void CentralDisplayTest::stitchingControlsSetCountAndBuffers() {
    // No other test uses this stream name. As m_settings is shared, that keeps the buffer numbers
    // read below independent of the other tests.
    CentralDisplay display(m_settings, {"Stream0"}, "StitchStream", central::kStitchedImage);
    auto* view = qobject_cast<StitchedImageView*>(display.getCentralViewer().get());
    QVERIFY(view);
    auto* spinBox = child<QSpinBox>(&display, "sb_stitchedImageNumber");
    auto* slider = child<QSlider>(&display, "s_stitchedImageNumber");
    QCOMPARE(spinBox->value(), 10);
    const struct {
        bool fromSlider;
        int value;
        int buffers;
    } steps[] = {{false, 3, 5}, {true, 20, 20}, {false, 7, 7}};
    for (const auto& step : steps) {
        if (step.fromSlider) {
            slider->setValue(step.value);
        } else {
            spinBox->setValue(step.value);
        }
        // Whichever control was moved, the viewer and both controls must agree afterwards.
        QCOMPARE(view->getImageCount(), std::uint64_t(step.value));
        QCOMPARE(spinBox->value(), step.value);
        QCOMPARE(slider->value(), step.value);
        QCOMPARE(m_settings->getNumBuffersForStream("StitchStream"), step.buffers);
    }
}

void CentralDisplayTest::drawingRateAndFrameCounter() {
    std::int64_t now = 0;
    // The display gets its time from this function, which reads the variable by reference. Setting
    // it moves the display's clock, so the test needs no real waiting.
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kAllChannel, nullptr, QString(), QString(),
                           [&now] { return now; });
    auto* fps = child<QLineEdit>(&display, "lineEditFPS");
    auto* frames = child<QLineEdit>(&display, "lineEditFrameNr");
    const VYX::vyxImageInfo info{640, 480, 640, 1, 0x01080001};
    // Sets the clock first and then reports an image, because the rate depends on the time at
    // which the report arrives. A failing QVERIFY leaves only the lambda; the test is still marked
    // as failed.
    const auto report = [&](std::int64_t atMs, bool isStatic) {
        now = atMs * kMs;
        QVERIFY(QMetaObject::invokeMethod(&display, "onNewImageInfoData", Q_ARG(VYX::vyxImageInfo, info), Q_ARG(int, 7),
                                          Q_ARG(int64_t, 99), Q_ARG(double, 12.5), Q_ARG(bool, isStatic)));
    };
    // These 24 images end at 960 ms, before a full second has passed, so the drawing rate still
    // reads 0.0. The 25th at 1250 ms closes the interval: 25 images in 1.25 s are 20.0 per second.
    for (int i = 1; i <= 24; ++i) {
        report(i * 40, false);
    }
    QCOMPARE(fps->text(), QString("12.5 (0.0)"));
    report(1250, false);
    QCOMPARE(fps->text(), QString("12.5 (20.0)"));
    QCOMPARE(frames->text(), QString("25"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditImageSize")->text(), QString("640 x 480"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditFrameID")->text(), QString("7"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditFrameTime")->text(), QString("99"));

    // Still images count for the rate, not as drawn frames.
    report(1300, true);
    report(1350, true);
    QCOMPARE(frames->text(), QString("25"));
    // The counter can be set from outside, and the next live image counts on from there, from 3 to
    // 4.
    display.updateFrameCounter(3);
    QCOMPARE(frames->text(), QString("3"));
    report(1400, false);
    QCOMPARE(frames->text(), QString("4"));

    // A second without frames (the camera stopped): no stale rates, both read 0.
    now = 2400 * kMs;
    // The last image came at 1400 ms. At 2400 ms exactly one second has passed, which is not yet
    // too long, so the rates stay; one millisecond later both fall to zero.
    QVERIFY(QMetaObject::invokeMethod(&display, "checkRatesIdle"));
    QCOMPARE(fps->text(), QString("12.5 (20.0)"));
    now = 2401 * kMs;
    QVERIFY(QMetaObject::invokeMethod(&display, "checkRatesIdle"));
    QCOMPARE(fps->text(), QString("0.0 (0.0)"));
}

// A camera at 1000 frames/s hands 2100 frames to the viewer on its own thread while the GUI
// thread is busy elsewhere. The camera figure is the frames' IDs over the time they arrived,
// not over the time the GUI thread got round to them.
void CentralDisplayTest::framesCountAtTheirArrivalWhileTheGuiThreadIsBusy() {
    // Atomic because the camera thread sets the clock while the display's code may read it from
    // either thread.
    std::atomic<std::int64_t> now{0};
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kAllChannel, nullptr, QString(), QString(),
                           [&now] { return now.load(); });
    // Holding the viewer here keeps it alive for as long as the camera thread calls it.
    const std::shared_ptr<CentralViewer> viewer = display.getCentralViewer();
    QVERIFY(viewer);
    constexpr int kFrames = 2100;
    std::thread camera([&] {
        for (int id = 1; id <= kFrames; ++id) {
            now = id * kMs;
            // Each frame gets a record and pixel memory of its own, which pass to the frame.
            // Reusing one record would change a frame that may still be waiting to be drawn.
            auto record = std::make_unique<VYX::vyxNewBufferEventData>();
            record->dataSize = 8;
            record->data = std::calloc(1, record->dataSize);
            record->imageInfo = VYX::vyxImageInfo{8, 1, 8, 1, VYX::PixelFormat::Mono8};
            record->frameId = std::uint64_t(id);
            viewer->onNewImageData(std::make_shared<StitchedFrame>(std::move(record)), false);
        }
    });
    // The GUI thread blocks here and handles no events until all 2100 frames have been handed
    // over. Whatever is queued for it is handled only in the waiting check below, when the clock
    // already stands at 2100 ms.
    camera.join();
    // Intervals closed at the 1001st and 2002nd frame: 1001 IDs in 1001 ms each.
    auto* fps = child<QLineEdit>(&display, "lineEditFPS");
    QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(&display, "lineEditFrameID")->text(), QString::number(kFrames), 60000);
    // Takes the text behind the opening bracket, so only the second figure is compared. Frames
    // 2003 to 2100 lie in an interval that has not closed and leave the shown rate alone.
    QCOMPARE(fps->text().section('(', 1), QString("1000.0)"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditFrameNr")->text(), QString::number(kFrames));
}

void CentralDisplayTest::networkBar() {
    std::int64_t now = 0;
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kAllChannel, nullptr, QString(), QString(),
                           [&now] { return now; });
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    auto* speed = child<QLineEdit>(&display, "lineEditTxSpeed");
    auto* network = child<QWidget>(&display, "networkInfosContainer");
    // In order: underruns, lost frames, delivered frames, received packets and lost packets. Four
    // of the values differ from each other and are looked up below in their own fields, so
    // mixed-up fields would show.
    vyxAcquistionStatistics stats{0, 1, 50, 1000, 2};

    // Hidden bar: statistics are not taken.
    display.onNewAcquisitionStats(stats);
    QCOMPARE(speed->text(), QString(names::kNotAvailable));
    QCOMPARE(child<QLineEdit>(&display, "lineEditDrawnImgs")->text(), QString(names::kNotAvailable));

    // 11 images of 4096 x 1000 (12288-byte lines) in 1100 ms: 10 frames/s.
    const VYX::vyxImageInfo info{4096, 1000, 12288, 3, 0x02180014};
    // The tenth image at 1000 ms does not close the interval, as more than a second is needed. The
    // eleventh at 1100 ms does.
    for (int i = 1; i <= 11; ++i) {
        now = i * 100 * kMs;
        QVERIFY(QMetaObject::invokeMethod(&display, "onNewImageInfoData", Q_ARG(VYX::vyxImageInfo, info), Q_ARG(int, i),
                                          Q_ARG(int64_t, 0), Q_ARG(double, 10.0), Q_ARG(bool, false)));
    }
    // The bar has to be open before the statistics arrive, because those sent while it was hidden
    // were dropped and are not made up for.
    child<QPushButton>(&display, "pushButton_3")->click();
    QVERIFY(network->isVisible());
    display.onNewAcquisitionStats(stats);
    QCOMPARE(speed->text(), QString("0.98"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditDrawnImgs")->text(), QString("50"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditAcquiredPckts")->text(), QString("1000"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditLostPckts")->text(), QString("2"));
    QCOMPARE(child<QLineEdit>(&display, "lineEditDroppedImgs")->text(), QString("1"));

    // A producer that does not count lost packets: that counter's widgets go.
    stats.packetLoss = ~std::uint64_t{0};
    // networkRecord() turns the all-ones counter into -1, and a negative counter hides its line,
    // label and field. The other counters must keep theirs, which the second loop checks.
    display.onNewAcquisitionStats(stats);
    for (const char* name : {"line_12", "labelLostPckts", "lineEditLostPckts"}) {
        QVERIFY2(!child<QWidget>(&display, name)->isVisible(), name);
    }
    for (const char* name : {"line_11", "labelAcquiredPckts", "line_14", "labelDroppedImgs"}) {
        QVERIFY2(child<QWidget>(&display, name)->isVisible(), name);
    }

    child<QPushButton>(&display, "pushButton_3")->click();
    QVERIFY(!network->isVisible());
}

namespace {
// Frame n: every pixel tells its position and the frame apart.
std::uint8_t patternValue(std::uint32_t x, std::uint32_t y, int n) {
    // The sum is cut to a byte: x = 10, y = 5 in frame 1 gives 70 + 155 + 101 = 326, stored as 70.
    // The step of 101 per frame gives a pixel four different values in frames 1 to 4, so an old
    // picture cannot pass for a new one.
    return static_cast<std::uint8_t>((x * 7 + y * 31 + static_cast<std::uint32_t>(n) * 101) & 0xFF);
}
}  // namespace

void CentralDisplayTest::pixelReadoutFollowsFrames_data() {
    // The whole readout is checked once for each way of uploading the image, since the pixel value
    // must not depend on it.
    QTest::addColumn<int>("path");
    QTest::newRow("pixel buffer") << int(GLImageView::UploadPath::PixelBuffer);
    QTest::newRow("direct") << int(GLImageView::UploadPath::Direct);
}

void CentralDisplayTest::pixelReadoutFollowsFrames() {
    QFETCH(int, path);
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kAllChannel);
    display.resize(900, 600);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    const std::shared_ptr<CentralViewer> viewer = display.getCentralViewer();
    GLImageView* view = viewer->getImageView();
    // Chosen before the first frame, so that every frame of the test takes the same path.
    view->setUploadPath(static_cast<GLImageView::UploadPath>(path));
    const auto frame = [](int n) {
        return centraltest::monoFrame(300, 200, 0,
                                      [n](std::uint32_t x, std::uint32_t y) { return patternValue(x, y, n); });
    };
    viewer->onNewImageData(frame(1), false);
    QTRY_COMPARE_WITH_TIMEOUT(view->getDisplayedImageInfo().width, 300u, 20000);

    // A point near the middle of the view lies on the picture. Which pixel it hits depends on zoom
    // and scaling, so the test does not work it out but reads x and y from the fields and computes
    // the expected value from them.
    const QPointF at(view->width() / 2 + 7, view->height() / 2 + 3);
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    auto* xField = child<QLineEdit>(&display, "lineEditXCoord");
    auto* yField = child<QLineEdit>(&display, "lineEditYCoord");
    auto* value = child<QLineEdit>(&display, "lineEditRVal");
    QVERIFY(!xField->text().isEmpty());
    const int x = xField->text().toInt();
    const int y = yField->text().toInt();
    QVERIFY2(x > 0 && x < 300 && y > 0 && y < 200, qPrintable(xField->text() + ", " + yField->text()));
    QCOMPARE(value->text().toInt(), int(patternValue(x, y, 1)));

    // The mouse stays, the frames change: the readout follows the picture under it.
    for (int n = 2; n <= 4; ++n) {
        viewer->onNewImageData(frame(n), false);
        // Drawing follows later than the call, so the test waits for the value of this frame. No
        // mouse event is sent in the loop: the new frame alone must refresh the readout, with the
        // position unchanged.
        QTRY_COMPARE_WITH_TIMEOUT(value->text().toInt(), int(patternValue(x, y, n)), 20000);
        QCOMPARE(xField->text().toInt(), x);
    }
    // The readout must manage without fetching the whole frame back from the graphics side,
    // whichever upload path is in use.
    QCOMPARE(view->wholeFrameReadBacks(), std::uint64_t(0));

    // Leaving the view ends the readout.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    QVERIFY(xField->text().isEmpty());
    QVERIFY(value->text().isEmpty());
}

void CentralDisplayTest::noReadBackWithoutMouse() {
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kAllChannel);
    display.resize(900, 600);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    const std::shared_ptr<CentralViewer> viewer = display.getCentralViewer();
    GLImageView* view = viewer->getImageView();
    QSignalSpy painted(view, &GLImageView::imagePainted);
    // Frames of growing height, so that each one is seen painted.
    for (std::uint32_t height = 40; height < 45; ++height) {
        // Waiting for each height before sending the next frame keeps a newer frame from replacing
        // one that was not yet painted.
        viewer->onNewImageData(centraltest::monoFrame(256, height, 9), false);
        QTRY_COMPARE_WITH_TIMEOUT(view->getDisplayedImageInfo().height, height, 20000);
    }
    // At least five, because the view may also repaint for reasons of its own.
    QVERIFY(painted.count() >= 5);
    QCOMPARE(view->wholeFrameReadBacks(), std::uint64_t(0));
    QVERIFY(child<QLineEdit>(&display, "lineEditRVal")->text().isEmpty());
}

void CentralDisplayTest::stitchedViewJoinsLiveFramesOnly() {
    CentralDisplay display(m_settings, {"Stream0"}, "Stream0", central::kStitchedImage);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    const std::shared_ptr<CentralViewer> viewer = display.getCentralViewer();
    GLImageView* view = viewer->getImageView();
    const BaseImageContainerPtr still = centraltest::monoFrame(64, 20, 9);
    display.displayStaticImage(still);
    QTRY_COMPARE(view->getDisplayedImageInfo().height, 20u);

    const BaseImageContainerPtr live = centraltest::monoFrame(64, 10, 3);
    for (int i = 0; i < 3; ++i) {
        // The same frame can be handed over three times, since the stitcher puts a copy of its
        // record into the ring for each call.
        viewer->onNewImageData(live, false);
    }
    // Three live frames of 10 lines make 30. With the still frame joined in, the strip would be 50
    // lines high.
    QTRY_COMPARE(view->getDisplayedImageInfo().height, 30u);
    // A still frame is shown alone again, and the next live frame continues the strip.
    display.displayStaticImage(still);
    QTRY_COMPARE(view->getDisplayedImageInfo().height, 20u);
    viewer->onNewImageData(live, false);
    // Four live frames make 40 lines: the still frame shown in between neither entered the strip
    // nor started it afresh.
    QTRY_COMPARE(view->getDisplayedImageInfo().height, 40u);
}

void CentralDisplayTest::addingTabResetsLinePlotsOnly_data() {
    QTest::addColumn<int>("viewType");
    QTest::addColumn<bool>("reset");
    // One line plot and one other plot stand for the two outcomes, with the same steps for both.
    QTest::newRow("Horizontal Line Plot") << int(central::kHorizontalLinePlot) << true;
    QTest::newRow("Histogram") << int(central::kHistogram) << false;
}

void CentralDisplayTest::addingTabResetsLinePlotsOnly() {
    QFETCH(int, viewType);
    QFETCH(bool, reset);
    CustomTabWidget tabs;
    // Created on the heap because the tab widget becomes its parent and deletes it; a local object
    // would be deleted twice.
    auto* display =
        new CentralDisplay(m_settings, {"Stream0"}, "Stream0", static_cast<CentralDisplay::ViewType>(viewType));
    tabs.addTab(display, "SN:1 - plot");
    tabs.resize(900, 600);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    auto* plot = qobject_cast<Plot*>(display->getCentralViewer().get());
    QVERIFY(plot);
    // Held in a variable until the end of the test, as the plot does not keep the frame alive.
    const BaseImageContainerPtr frame = centraltest::monoFrame(64, 16, 5);
    display->displayStaticImage(frame);
    // The region is set only once the plot is ready and shows an image, so that a late start-up
    // cannot clear it and look like the reset under test.
    QTRY_VERIFY_WITH_TIMEOUT(plot->isInitialized() && plot->getImageView()->hasImage(), 20000);

    const QRect roi(2, 2, 8, 8);
    plot->setROI(roi);
    // Makes sure that the region was taken. Otherwise an empty one after the click would prove
    // nothing.
    QCOMPARE(plot->currentROI(), roi);
    tabs.findChild<AddTabButton*>()->click();
    // A reset plot window starts over without a region of interest.
    QCOMPARE(plot->currentROI().isEmpty(), reset);
}

void CentralDisplayTest::screenshots() {
    for (int type = 1; type <= 7; ++type) {
        CentralDisplay display(m_settings, {"Stream0"}, "Stream0", static_cast<CentralDisplay::ViewType>(type), nullptr,
                               QString(), "1234");
        display.resize(900, 600);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        // Still frames reach plots and image views alike; a grey QImage carries no channel count.
        // Kept here: plots hold only a weak reference to the frame they are given.
        const BaseImageContainerPtr frame = centraltest::monoFrame(
            640, 480, 0, [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + y) & 0xFF); });
        display.displayStaticImage(frame);
        GLImageView* view = display.getCentralViewer()->getImageView();
        QVERIFY(view);
        // The view type's name becomes part of the file name: "Single Channel" turns into
        // "single_channel".
        const QString name = central::viewTypeToName(type).toLower().replace(' ', '_');
        // The cast gives null for the image views, which skip this wait. A plot has to be
        // initialized first, or the picture could show it unfinished.
        if (auto* plot = qobject_cast<Plot*>(display.getCentralViewer().get())) {
            QTRY_VERIFY2_WITH_TIMEOUT(plot->isInitialized(), qPrintable(name), 20000);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(view->getDisplayedImageInfo().width > 0, qPrintable(name), 20000);
        // An empty result counts as a failed screenshot, so a picture that could not be saved
        // fails the test.
        QVERIFY(!brindle::qttest::saveScreenshot(&display, "display", "still_" + name).isEmpty());
    }
}

// The test class is declared in this source file, so the code moc generates for it has to be
// included here as well; without it the slots could not be found and the program would not link.
QTEST_MAIN(CentralDisplayTest)
#include "central_display_test.moc"
