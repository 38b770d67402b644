// Frame delivery to the central displays (fixture: DisplaysTest.h): synchronised frames on the
// GUI thread, another consumer of a stream, the last frame each stream keeps for redrawing, and
// displays opened and closed while both streams deliver.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QAction>
#include <QImage>
#include <QListWidget>
#include <QStringList>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "DisplaysTest.h"
#include "PluginTestSupport.h"
#include "display/central/CentralDisplay.h"
#include "display/central/CustomTabWidget.h"
#include "model/Frame.h"
#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "model/RawFrame.h"
#include "model/qt/CameraQt.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "shell/DisplayRegistry.h"
#include "shell/MarloMainWindow.h"

using brindle::qttest::child;
using displaystest::displaysOfItem;
using displaystest::itemWithText;
using displaystest::kWaitMs;
using displaystest::OneCamera;
using displaystest::startGrabbing;
using displaystest::stopGrabbing;
using displaystest::streamList;
using displaystest::ViewerLog;
using plugintest::Producer;
using plugintest::ScopedLogCapture;

namespace {

// Frames the producer made so far, delivered or lost for want of a free buffer (displays
// keep the frames they paint).
std::uint64_t framesMade(const Producer& producer) {
    const MockCounters counters = producer.counters();
    return counters.framesDelivered + counters.underruns;
}

// A frame over a record like the library's: it points at `bytes`, which the test owns, and
// describes a width x height Mono8 image with the given line size.
class BorrowedFrame : public VYX::RawFrame {
public:
    BorrowedFrame(std::vector<std::uint8_t>& bytes, std::uint64_t dataSize, std::uint32_t width, std::uint32_t height,
                  std::uint32_t lineSize)
        : VYX::RawFrame(&m_record) {
        m_record.data = bytes.empty() ? nullptr : bytes.data();
        m_record.dataSize = dataSize;
        m_record.imageInfo = VYX::vyxImageInfo{width, height, lineSize, 1, VYX::PixelFormat::Mono8};
        m_record.frameId = 7;
    }
    ~BorrowedFrame() override { m_record.data = nullptr; }

private:
    VYX::vyxNewBufferEventData m_record;
};

}  // namespace

void DisplaysTest::synchronisedFramesArriveOnTheGuiThread() {
    MarloMainWindow window;
    window.show();
    Producer producer("devices=2;period_us=0");
    Marlo::IDevice* a = open(window, producer, 0, 0);
    Marlo::IDevice* b = open(window, producer, 1, 1);
    QVERIFY(a != nullptr && b != nullptr);
    QList<CentralDisplay*> displays;
    for (int row = 0; row < streamList(window)->count(); ++row)
        displays << displaysOfItem(streamList(window)->item(row));
    QCOMPARE(displays.size(), 2);
    QAction* sync = child<QAction>(&window, "actionSync");
    QVERIFY(sync->isVisible() && sync->isEnabled());
    sync->trigger();
    QVERIFY(sync->isChecked());
    QVERIFY(window.isFrameSynchronization());
    QVERIFY(window.streamListeners().empty());

    ViewerLog logA(displays[0]);
    ViewerLog logB(displays[1]);
    QVERIFY(startGrabbing(a));
    QVERIFY(startGrabbing(b));
    const MockControl control = producer.control();
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(control.trigger(0, 1), 0);
        QCOMPARE(control.trigger(1, 1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(logA.count() >= std::size_t(i) && logB.count() >= std::size_t(i), kWaitMs);
    }
    stopGrabbing(a);
    stopGrabbing(b);
    QCOMPARE(logA.offGui() + logB.offGui(), 0);
    QVERIFY(logA.onGui() >= 5 && logB.onGui() >= 5);

    // Off again: each open stream gets its own listener back.
    sync->trigger();
    QVERIFY(!window.isFrameSynchronization());
    QCOMPARE(window.streamListeners().size(), std::size_t(2));
}

// Another consumer of the stream beside the window's listener (a plug-in, a tool) takes every
// frame as well: neither takes a frame from the other, and the window logs nothing.
void DisplaysTest::anotherConsumerOfTheStreamIsNoError() {
    OneCamera setup("period_us=0");
    auto& [window, producer, camera, tabs] = setup;
    QVERIFY(camera != nullptr);
    DataStreamQt* stream = camera->getDataStream(0);
    QVERIFY(stream != nullptr && stream->isOpen());
    QCOMPARE(window.streamListeners().size(), std::size_t(1));
    auto* display = qobject_cast<CentralDisplay*>(tabs->widget(0));
    QVERIFY(display != nullptr);
    ViewerLog shown(display);
    QVERIFY(shown.attached());
    std::atomic<int> taken{0};
    VYX::Subscription taker = stream->subscribeFrames([&taken](const std::shared_ptr<const VYX::Frame>& frame) {
        if (frame) ++taken;
        return true;
    });
    ScopedLogCapture log(brindle::log::Severity::warning);
    QVERIFY(startGrabbing(camera));
    const MockControl control = producer.control();
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(control.trigger(0, 1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(taken.load() >= i && shown.count() >= std::size_t(i), kWaitMs);
    }
    stopGrabbing(camera);
    taker.reset();
    QCOMPARE(log->lines(), QStringList());
}

void DisplaysTest::lastFrameKeepsOnlyWholeRecords_data() {
    QTest::addColumn<int>("bytes");     // bytes behind the record, -1: no record at all
    QTest::addColumn<int>("dataSize");  // what the record claims
    QTest::addColumn<bool>("stored");
    // 16 x 4 Mono8 with a line size of 16: 64 bytes.
    QTest::newRow("whole") << 64 << 64 << true;
    QTest::newRow("padded buffer") << 80 << 80 << true;
    QTest::newRow("no record (converted frame)") << -1 << 0 << false;
    QTest::newRow("size 0 over a full image") << 64 << 0 << false;
    QTest::newRow("one line short") << 48 << 48 << false;
    QTest::newRow("no pixels") << 0 << 64 << false;
}

void DisplaysTest::lastFrameKeepsOnlyWholeRecords() {
    QFETCH(int, bytes);
    QFETCH(int, dataSize);
    QFETCH(bool, stored);
    OneCamera setup("period_us=0");
    auto& [window, producer, camera, tabs] = setup;
    QVERIFY(camera != nullptr);
    auto* display = qobject_cast<CentralDisplay*>(tabs->widget(0));
    QVERIFY(display != nullptr);
    const QString name = display->getDataStreamName();
    ViewerLog viewer(display);

    BaseImageContainerPtr frame;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(std::max(bytes, 0)), 0x5A);
    if (bytes < 0) {
        QImage image(16, 4, QImage::Format_Grayscale8);
        image.fill(0x5A);
        frame = std::make_shared<QImageContainer>(image, nullptr, 8);
    } else {
        frame = std::make_shared<BorrowedFrame>(pixels, static_cast<std::uint64_t>(dataSize), 16, 4, 16);
    }
    ScopedLogCapture log;
    window.storeLastFrame(name, frame);
    window.storeLastFrame(name, frame);
    QCOMPARE(window.displayRegistry().lastFrame(name) != nullptr, stored);
    // A record that cannot be copied whole is reported once, and no viewer ever gets it.
    QCOMPARE(log->matching("The frame is empty!").size(), stored ? 0 : 1);
    window.showLastFrameOfStream(display);
    QCOMPARE(viewer.still().size(), stored ? std::size_t(1) : std::size_t(0));
    if (stored) {
        const BaseImageContainerPtr copy = window.displayRegistry().lastFrame(name);
        QVERIFY(copy->getData() != pixels.data());
        QCOMPARE(copy->getData()[63], std::uint8_t(0x5A));
    }
}

void DisplaysTest::storedFrameOutlivesItsReplacement() {
    brindle::shell::DisplayRegistry registry;
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint8_t fill : {0x11, 0x22, 0x33, 0x44, 0x55}) frames.emplace_back(64, fill);
    QVERIFY(registry.storeLastFrame("s", std::make_shared<BorrowedFrame>(frames[0], 64, 16, 4, 16)));
    const BaseImageContainerPtr held = registry.lastFrame("s");
    // Later frames are copied into copies nothing holds any more, never into the held one.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        QVERIFY(registry.storeLastFrame("s", std::make_shared<BorrowedFrame>(frames[i], 64, 16, 4, 16)));
        const BaseImageContainerPtr newest = registry.lastFrame("s");
        QCOMPARE(newest->getData()[0], frames[i][0]);
        QCOMPARE(newest->getData()[63], frames[i][63]);
    }
    registry.clearLastFrames();
    // What a viewer still holds is the copy it was given, intact.
    QCOMPARE(held->getSize(), std::uint64_t(64));
    for (int i = 0; i < 64; ++i) QCOMPARE(held->getData()[i], std::uint8_t(0x11));
    QVERIFY(registry.lastFrame("s") == nullptr);
}

// Displays come and go, change source and are reset while both streams deliver on their
// own threads. Frames come by trigger, a few ahead of each step, so the GUI thread (which
// repaints status fields per frame) is never flooded. Run under ThreadSanitizer too (README).
void DisplaysTest::displaysOpenAndCloseDuringAcquisition() {
    OneCamera setup("streams=2;period_us=0");
    auto& [window, producer, camera, tabs] = setup;
    QVERIFY(camera != nullptr);
    window.showNormal();
    window.resize(900, 600);
    QListWidgetItem* zero = itemWithText(window, "Data stream #0 Device ID #0");
    QListWidgetItem* one = itemWithText(window, "Data stream #1 Device ID #0");
    one->setCheckState(Qt::Checked);
    QCOMPARE(tabs->count(), 2);
    const auto infoZero = zero->data(Qt::UserRole).value<vyxDataStreamInfo>();
    const auto infoOne = one->data(Qt::UserRole).value<vyxDataStreamInfo>();
    QVERIFY(startGrabbing(camera));
    const MockControl control = producer.control();
    // Two frames on each stream, on their way while the GUI thread goes on.
    const auto send = [&] { QCOMPARE(control.trigger(0, 2), 0); };
    const std::uint64_t before = framesMade(producer);

    for (int round = 0; round < 12; ++round) {
        const auto& info = round % 2 == 0 ? infoZero : infoOne;
        send();
        CentralDisplay* added = window.createCentralDisplayWidget(
            camera, tabs, info,
            round % 3 == 0 ? brindle::display::central::kHistogram : brindle::display::central::kAllChannel);
        QVERIFY(added != nullptr);
        send();
        window.resetAllCentralViewerWidgets();
        send();
        // Re-pointed to the other stream, then closed.
        emit added->dataStreamChanged(QString::fromUtf8((round % 2 == 0 ? infoOne : infoZero).streamName));
        send();
        emit tabs->tabCloseRequested(tabs->indexOf(added));
        window.showLastFrameOfStream(qobject_cast<CentralDisplay*>(tabs->widget(0)));
        // Every frame asked for so far was made (four sends of two frames on two streams a round).
        const std::uint64_t asked = before + static_cast<std::uint64_t>(round + 1) * 16;
        QTRY_VERIFY_WITH_TIMEOUT(framesMade(producer) >= asked, kWaitMs);
    }
    QCOMPARE(displaysOfItem(zero).size(), 1);
    QCOMPARE(displaysOfItem(one).size(), 1);
    // Every display of a stream in the registry is one the item lists.
    for (QListWidgetItem* item : {zero, one}) {
        const auto name = QString::fromUtf8(item->data(Qt::UserRole).value<vyxDataStreamInfo>().streamName);
        const std::vector<CentralDisplay*> registered = window.displayRegistry().displaysOf(name);
        QCOMPARE(QList<CentralDisplay*>(registered.begin(), registered.end()), displaysOfItem(item));
    }
    // Unchecking both ends their streams while frames are still on their way.
    send();
    zero->setCheckState(Qt::Unchecked);
    one->setCheckState(Qt::Unchecked);
    QVERIFY(window.findChildren<CentralDisplay*>().isEmpty());
    QVERIFY(window.streamListeners().empty());
    stopGrabbing(camera);
}
