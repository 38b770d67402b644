// The main window's central displays over the real camera interface library and the test
// producer: which displays a stream feeds, tabs and check boxes, frame delivery on and off
// the GUI thread, the last frame of each stream and still images from disk.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QWidgetAction>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "display/ImgFileUtil.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/Frame.h"
#include "model/Module.h"
#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "model/RawFrame.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"
#include "model/qt/IDevice.h"
#include "display/ImageOptions.h"
#include "shell/DisplayRegistry.h"
#include "shell/FrameburstCommand.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"

using brindle::qttest::child;
using plugintest::kOpenMode;
using plugintest::kOpenTimeoutMs;
using plugintest::Producer;
using plugintest::ScopedLogCapture;

namespace {

constexpr int kWaitMs = 30000;
const QString kArea = QStringLiteral("tallowmere");

// The frames one display's viewer was handed live, and on which threads.
class ViewerLog {
public:
    explicit ViewerLog(CentralDisplay* display) {
        auto* viewer = qobject_cast<ImageViewScrolled*>(display->getCentralViewer().get());
        if (viewer == nullptr) return;
        m_connection = QObject::connect(
            viewer, &ImageViewScrolled::newImageInfo, viewer,
            [this](VYX::vyxImageInfo, int frame, std::int64_t, double, bool isStatic) {
                std::lock_guard lock(m_mutex);
                (isStatic ? m_still : m_frames).push_back(frame);
                (QThread::currentThread() == qApp->thread() ? m_onGui : m_offGui) += isStatic ? 0 : 1;
            },
            Qt::DirectConnection);
    }
    ~ViewerLog() { QObject::disconnect(m_connection); }
    ViewerLog(const ViewerLog&) = delete;
    ViewerLog& operator=(const ViewerLog&) = delete;

    bool attached() const { return static_cast<bool>(m_connection); }
    std::vector<int> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::size_t count() const { return frames().size(); }
    std::vector<int> still() const {
        std::lock_guard lock(m_mutex);
        return m_still;
    }
    int onGui() const {
        std::lock_guard lock(m_mutex);
        return m_onGui;
    }
    int offGui() const {
        std::lock_guard lock(m_mutex);
        return m_offGui;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_frames;
    std::vector<int> m_still;
    int m_onGui = 0;
    int m_offGui = 0;
    QMetaObject::Connection m_connection;
};

QListWidget* streamList(MarloMainWindow& window) { return child<QListWidget>(&window, "streamsListWidget"); }

QList<CentralDisplay*> displaysOfItem(QListWidgetItem* item) {
    return item->data(Qt::UserRole + 1).value<QList<CentralDisplay*>>();
}

QListWidgetItem* itemWithText(MarloMainWindow& window, const QString& text) {
    const QList<QListWidgetItem*> items = streamList(window)->findItems(text, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
}

std::vector<int> oneTo(int n) {
    std::vector<int> frames;
    for (int i = 1; i <= n; ++i) frames.push_back(i);
    return frames;
}

// A shown window with the test producer's first camera open under device id 0, and the tab
// widget its first display went into.
struct OneCamera {
    explicit OneCamera(const QByteArray& config) : producer(config) {
        window.show();
        if (!producer.devices.empty())
            camera = window.openDevice(0, producer.devices.front(), kOpenMode, kOpenTimeoutMs);
        tabs = window.centralSplitter()->getTabWidgets().value(0);
    }
    MarloMainWindow window;
    Producer producer;
    Marlo::IDevice* camera = nullptr;
    CustomTabWidget* tabs = nullptr;
};

// Starts grabbing on every open stream of the camera and waits until each listens.
bool startGrabbing(Marlo::IDevice* device) {
    auto* camera = dynamic_cast<CameraQt*>(device);
    if (camera == nullptr) return false;
    camera->startAcquisition(-1);
    const QDeadlineTimer deadline(kWaitMs);
    for (DataStreamQt* stream : camera->getDataStreams()) {
        if (!stream->isOpen()) continue;
        while (!(stream->grabThread() != nullptr && stream->grabThread()->isEventRegistered())) {
            if (deadline.hasExpired()) return false;
            QTest::qWait(10);
        }
    }
    return true;
}

// Frames the producer made so far, delivered or lost for want of a free buffer (displays
// keep the frames they paint).
std::uint64_t framesMade(const Producer& producer) {
    const MockCounters counters = producer.counters();
    return counters.framesDelivered + counters.underruns;
}

void stopGrabbing(Marlo::IDevice* device) {
    if (auto* camera = dynamic_cast<CameraQt*>(device); camera != nullptr && camera->isAcquisitionRunning())
        camera->stopAcquisition();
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

class DisplaysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void twoDisplaysOnOneStreamReceiveEveryFrame();
    void uncheckingClosesEveryDisplayAndTheStream();
    void closingAMiddleTabReindexesTheRest();
    void twoDigitDeviceIdSelectsItsCamera();
    void channelTextsOfThePixelFormat_data();
    void channelTextsOfThePixelFormat();
    void synchronisedFramesArriveOnTheGuiThread();
    void anotherConsumerOfTheStreamIsNoError();
    void lastFrameKeepsOnlyWholeRecords_data();
    void lastFrameKeepsOnlyWholeRecords();
    void storedFrameOutlivesItsReplacement();
    void stillImagesFromDisk_data();
    void stillImagesFromDisk();
    void displaysOpenAndCloseDuringAcquisition();
    void bothStatusBarsShowEveryValue();

private:
    Marlo::IDevice* open(MarloMainWindow& window, const Producer& producer, int id, int camera = 0) {
        return window.openDevice(id, producer.devices.at(static_cast<std::size_t>(camera)), kOpenMode, kOpenTimeoutMs);
    }
};

void DisplaysTest::initTestCase() { brindle::qttest::failOnConnectWarnings(); }

void DisplaysTest::init() { QFile::remove(ConfigData::getIniFilePath()); }

void DisplaysTest::twoDisplaysOnOneStreamReceiveEveryFrame() {
    MarloMainWindow window;
    window.show();
    // Maximised, as the program shows it (no window manager here does it).
    window.setGeometry(window.screen()->availableGeometry());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Producer producer("streams=2;period_us=0");
    QVERIFY(!producer.devices.empty());
    Marlo::IDevice* camera = open(window, producer, 0);
    QVERIFY(camera != nullptr);

    // Opening showed stream 0 in the first tab widget.
    CustomTabWidget* tabs = window.centralSplitter()->getTabWidgets().value(0);
    QVERIFY(tabs != nullptr);
    QCOMPARE(tabs->count(), 1);
    auto* first = qobject_cast<CentralDisplay*>(tabs->widget(0));
    QVERIFY(first != nullptr);
    const QString serial = QString::fromUtf8(producer.devices[0].serialNumber);
    QCOMPARE(tabs->tabText(0), "SN:" + serial + "-All Channel");
    QListWidgetItem* item = itemWithText(window, "Data stream #0 Device ID #0");
    QVERIFY(item != nullptr);
    QCOMPARE(item->checkState(), Qt::Checked);

    const vyxDataStreamInfo info = item->data(Qt::UserRole).value<vyxDataStreamInfo>();
    CentralDisplay* second =
        window.createCentralDisplayWidget(camera, tabs, info, brindle::display::central::kAllChannel);
    QVERIFY(second != nullptr);
    QCOMPARE(displaysOfItem(item), (QList<CentralDisplay*>{first, second}));
    QCOMPARE(window.activeCentralDisplay(), second);
    QCOMPARE(window.streamListeners().size(), std::size_t(1));
    // The operator splits the view: the second display moves into a tab widget of its own.
    tabs->setCurrentWidget(second);
    emit tabs->newHorizontalSplitViewRequested();
    QCOMPARE(window.centralSplitter()->getTabWidgets().size(), 2);
    QCOMPARE(window.centralSplitter()->getTabWidgets().at(1)->widget(0), second);

    ViewerLog firstLog(first);
    ViewerLog secondLog(second);
    QVERIFY(firstLog.attached() && secondLog.attached());
    QVERIFY(startGrabbing(camera));
    const MockControl control = producer.control();
    constexpr int kFrames = 12;
    for (int i = 1; i <= kFrames; ++i) {
        QCOMPARE(control.trigger(0, 1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(firstLog.count() >= std::size_t(i) && secondLog.count() >= std::size_t(i), kWaitMs);
    }
    stopGrabbing(camera);
    QCOMPARE(firstLog.frames(), oneTo(kFrames));
    QCOMPARE(secondLog.frames(), oneTo(kFrames));
    QCOMPARE(firstLog.onGui(), 0);

    // The stream's last frame is kept for redrawing: a change of view type shows it still.
    const BaseImageContainerPtr last = window.displayRegistry().lastFrame(first->getDataStreamName());
    QVERIFY(last != nullptr);
    QCOMPARE(last->getFrameId(), std::uint64_t(kFrames));
    const std::size_t stillBefore = secondLog.still().size();
    window.showLastFrameOfStream(second);
    QCOMPARE(secondLog.still().size(), stillBefore + 1);
    QCOMPARE(secondLog.still().back(), kFrames);

    // The first display records the frame burst next: each frame is kept once, whichever
    // display it went to, and the burst keeps the stream's last-frame copy rather than a copy
    // of its own.
    auto* burst =
        dynamic_cast<Marlo::FrameburstCommand*>(window.createDeviceCommand(camera, Marlo::kFrameburstCommand));
    QVERIFY(burst != nullptr);
    burst->addDisplay(first);
    emit first->getImageOptions()->frameburstOptionChanged(true);
    QVERIFY(burst->execute());  // as the window does when acquisition starts
    QVERIFY(startGrabbing(camera));
    constexpr int kBurst = 3;
    for (int i = 1; i <= kBurst; ++i) {
        QCOMPARE(control.trigger(0, 1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(burst->storedFrameCount() >= std::size_t(i), kWaitMs);
    }
    stopGrabbing(camera);
    QCOMPARE(burst->storedFrameCount(), std::size_t(kBurst));
    const BaseImageContainerPtr newest = window.displayRegistry().lastFrame(first->getDataStreamName());
    QVERIFY(newest != nullptr);
    for (std::size_t position = 1; position < burst->storedFrameCount(); ++position)
        QVERIFY(burst->storedFrame(position)->frameId < burst->storedFrame(position + 1)->frameId);
    QCOMPARE(burst->storedFrame(kBurst)->frameId, newest->getFrameId());
    QCOMPARE(burst->storedFrame(kBurst), static_cast<const VYX::vyxNewBufferEventData*>(newest->getBufferEventData()));
    emit first->getImageOptions()->frameburstOptionChanged(false);

    for (CentralDisplay* display : {first, second})
        QTRY_VERIFY_WITH_TIMEOUT(!display->getCentralViewer()->getImageView()->getCurrentImage().isNull(), kWaitMs);
    QVERIFY(!brindle::qttest::saveScreenshot(&window, kArea, "two_displays_one_stream").isEmpty());
    // The picture is of the real program: the tool bar has its pictures, and each display shows
    // its controls, status and tab title whole side by side.
    for (QAction* action : child<QToolBar>(&window, "toolBar")->actions())
        QVERIFY2(action->isSeparator() || qobject_cast<QWidgetAction*>(action) != nullptr ||
                     !action->icon().pixmap(32, 32).isNull(),
                 qPrintable(action->objectName()));
    // Side by side the bars scroll; the source, the view type and the frame rate are in view.
    for (CentralDisplay* display : {first, second}) {
        // Layouts apply a changed text on the next pass of the event loop.
        QStringList cut;
        QTRY_VERIFY2((cut = brindle::qttest::cutTexts(display, false)).isEmpty(), qPrintable(cut.join("\n")));
        for (const char* name : {"cb_source", "cb_viewType", "lineEditFPS"})
            QVERIFY2(brindle::qttest::inView(child<QWidget>(display, name)), name);
    }
    for (CustomTabWidget* widget : window.centralSplitter()->getTabWidgets()) {
        QTabBar* bar = widget->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            QVERIFY2(bar->tabRect(i).width() >= bar->fontMetrics().horizontalAdvance(bar->tabText(i)),
                     qPrintable(bar->tabText(i)));
    }
}

void DisplaysTest::uncheckingClosesEveryDisplayAndTheStream() {
    OneCamera setup("streams=2;period_us=0");
    auto& [window, producer, camera, tabs] = setup;
    QVERIFY(camera != nullptr);
    QListWidgetItem* item = itemWithText(window, "Data stream #0 Device ID #0");
    const vyxDataStreamInfo info = item->data(Qt::UserRole).value<vyxDataStreamInfo>();
    // A second tab widget holds the stream's second display.
    CustomTabWidget* other = window.centralSplitter()->addCustomTabWidget();
    CentralDisplay* second =
        window.createCentralDisplayWidget(camera, other, info, brindle::display::central::kHistogram);
    QVERIFY(second != nullptr);
    QCOMPARE(displaysOfItem(item).size(), 2);
    DataStreamQt* stream = camera->getDataStream(0);
    QVERIFY(stream->isOpen());
    QSignalSpy emptied(tabs, &CustomTabWidget::allTabsRemoved);

    item->setCheckState(Qt::Unchecked);
    // The emptied first tab widget leaves the splitter; the last one shows the add-tab placeholder.
    QCOMPARE(emptied.count(), 1);
    QCOMPARE(window.centralSplitter()->getTabWidgets(), QList<CustomTabWidget*>{other});
    QVERIFY(window.findChildren<CentralDisplay*>().isEmpty());
    QCOMPARE(item->checkState(), Qt::Unchecked);
    QVERIFY(!item->data(Qt::UserRole + 1).isValid());
    QVERIFY(!stream->isOpen());
    QVERIFY(window.streamListeners().empty());
    QVERIFY(window.displayRegistry().displaysOf(QString::fromUtf8(info.streamName)).empty());
    QVERIFY(window.activeCentralDisplay() == nullptr);

    // Checking it again brings one "All Channel" display back into the first tab widget.
    item->setCheckState(Qt::Checked);
    QCOMPARE(window.findChildren<CentralDisplay*>().size(), 1);
    auto* back = window.findChildren<CentralDisplay*>().first();
    QCOMPARE(back->parentWidget()->parentWidget(), other);
    QVERIFY(back != nullptr);
    QCOMPARE(back->getViewTypeName(), QString("All Channel"));
    QVERIFY(stream->isOpen());
    QCOMPARE(window.streamListeners().size(), std::size_t(1));
    QCOMPARE(window.displayRegistry().displaysOf(QString::fromUtf8(info.streamName)),
             std::vector<CentralDisplay*>{back});
}

void DisplaysTest::closingAMiddleTabReindexesTheRest() {
    OneCamera setup("streams=2;period_us=0");
    auto& [window, producer, camera, tabs] = setup;
    QVERIFY(camera != nullptr);
    QListWidgetItem* zero = itemWithText(window, "Data stream #0 Device ID #0");
    QListWidgetItem* one = itemWithText(window, "Data stream #1 Device ID #0");
    const auto infoOne = one->data(Qt::UserRole).value<vyxDataStreamInfo>();
    const auto infoZero = zero->data(Qt::UserRole).value<vyxDataStreamInfo>();
    // Tabs: stream 0, stream 1, stream 0, stream 0.
    CentralDisplay* middle =
        window.createCentralDisplayWidget(camera, tabs, infoOne, brindle::display::central::kAllChannel);
    // Each new view comes to the front.
    QCOMPARE(tabs->currentWidget(), middle);
    CentralDisplay* third =
        window.createCentralDisplayWidget(camera, tabs, infoZero, brindle::display::central::kHistogram);
    QCOMPARE(tabs->currentWidget(), third);
    CentralDisplay* fourth =
        window.createCentralDisplayWidget(camera, tabs, infoZero, brindle::display::central::kVerticalLinePlot);
    QVERIFY(middle != nullptr && third != nullptr && fourth != nullptr);
    QCOMPARE(tabs->currentWidget(), fourth);
    QCOMPARE(one->checkState(), Qt::Checked);
    QCOMPARE(third->getTabIndex(), 2);
    QCOMPARE(fourth->getTabIndex(), 3);
    QCOMPARE(tabs->tabText(3), "SN:" + QString::fromUtf8(producer.devices[0].serialNumber) + "-Vertical Line Plot");

    emit tabs->tabCloseRequested(1);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(third->getTabIndex(), 1);
    QCOMPARE(fourth->getTabIndex(), 2);
    QCOMPARE(qobject_cast<CentralDisplay*>(tabs->widget(0))->getTabIndex(), 0);
    // Its stream had no other display: unchecked, closed, no listener left for it.
    QCOMPARE(one->checkState(), Qt::Unchecked);
    QVERIFY(!camera->getDataStream(1)->isOpen());
    QCOMPARE(window.streamListeners().size(), std::size_t(1));
    QCOMPARE(window.streamListeners().count(camera->getDataStream(0)->module()), std::size_t(1));
    QCOMPARE(displaysOfItem(zero).size(), 3);
    QCOMPARE(window.activeCentralDisplay(), qobject_cast<CentralDisplay*>(tabs->widget(0)));

    // A close below 0 does nothing.
    emit tabs->tabCloseRequested(-1);
    QCOMPARE(tabs->count(), 3);
}

void DisplaysTest::twoDigitDeviceIdSelectsItsCamera() {
    MarloMainWindow window;
    window.show();
    Producer producer("devices=2;streams=2;period_us=0");
    QCOMPARE(producer.devices.size(), std::size_t(2));
    Marlo::IDevice* low = open(window, producer, 1, 0);
    Marlo::IDevice* high = open(window, producer, 12, 1);
    QVERIFY(low != nullptr && high != nullptr);
    QListWidgetItem* item = itemWithText(window, "Data stream #1 Device ID #12");
    QVERIFY(item != nullptr);
    QCOMPARE(item->checkState(), Qt::Unchecked);

    item->setCheckState(Qt::Checked);
    QCOMPARE(displaysOfItem(item).size(), 1);
    CentralDisplay* display = displaysOfItem(item).first();
    QCOMPARE(display->getDataStreamName(), high->getDataStream(1)->typeName());
    QCOMPARE(display->getSerialNumber(), QString::fromUtf8(producer.devices[1].serialNumber));
    QVERIFY(high->getDataStream(1)->isOpen());
    QVERIFY(!low->getDataStream(1)->isOpen());
    QCOMPARE(window.findDeviceOfStream(display->getDataStreamName()), high);
    QCOMPARE(window.getAllDataStreamNamesForAdjust(dynamic_cast<CameraQt*>(high)),
             (QStringList{high->getDataStream(0)->typeName(), high->getDataStream(1)->typeName()}));
    // The adjustment window reaches it by name.
    QStringList names;
    QVERIFY(QMetaObject::invokeMethod(&window, "getAllDataStreamNamesForAdjust", Qt::DirectConnection,
                                      Q_RETURN_ARG(QStringList, names),
                                      Q_ARG(CameraQt*, dynamic_cast<CameraQt*>(low))));
    QCOMPARE(names, window.getAllDataStreamNames(low));
}

void DisplaysTest::channelTextsOfThePixelFormat_data() {
    QTest::addColumn<QByteArray>("format");  // empty: the read fails
    QTest::addColumn<QStringList>("channels");
    QTest::addColumn<QString>("logged");
    QTest::newRow("RGBa8") << QByteArray("RGBa8") << QStringList{"Red", "Green", "Blue", "Alpha"} << QString();
    QTest::newRow("BGR8") << QByteArray("BGR8") << QStringList{"Red", "Green", "Blue"} << QString();
    QTest::newRow("Mono12") << QByteArray("Mono12") << QStringList{"Grey"} << QString();
    QTest::newRow("BayerRG8") << QByteArray("BayerRG8") << QStringList{}
                              << QString("Can not parse pixel format: BayerRG8");
    QTest::newRow("unreadable") << QByteArray() << QStringList{} << QString("Can not get pixel format from device!");
}

void DisplaysTest::channelTextsOfThePixelFormat() {
    QFETCH(QByteArray, format);
    QFETCH(QStringList, channels);
    QFETCH(QString, logged);
    MarloMainWindow window;
    CustomTabWidget* tabs = window.centralSplitter()->addCustomTabWidget();
    // No camera is open, so nothing else calls into the library while the table is replaced.
    static QByteArray scripted;
    scripted = format;
    VYX::VyxCalls calls = VYX::vyx();
    calls.getFeatureString = [](vyxHandle, const char* name, char* buffer, std::uint64_t* size,
                                vyxModuleLevel) -> vyxErr {
        if (scripted.isEmpty() || qstrcmp(name, "PixelFormat") != 0) return -1;
        qstrncpy(buffer, scripted.constData(), static_cast<std::size_t>(*size));
        return 0;
    };
    const VYX::ScopedVyxCalls scope(calls);
    ScopedLogCapture log;
    brindle::qttest::ModalResponder responder;
    QStringList offered;
    responder.setHandler([&offered](QWidget* modal) {
        auto* dialog = qobject_cast<ConfigureCentralDisplay*>(modal);
        if (dialog == nullptr) return false;
        auto* box = dialog->findChild<QComboBox*>("cb_selChannel");
        for (int i = 0; box != nullptr && i < box->count(); ++i) offered << box->itemText(i);
        dialog->reject();
        return true;
    });
    emit tabs->tabAddRequested();
    QCOMPARE(responder.count(), 1);
    QCOMPARE(offered, channels);
    const QStringList errors = log->matching("MarloMainWindow::addNewCentralDisplayTab|");
    QCOMPARE(errors, logged.isEmpty() ? QStringList()
                                      : QStringList{"ERROR|MarloMainWindow::addNewCentralDisplayTab|" + logged});
    QCOMPARE(tabs->count(), 0);
}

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

void DisplaysTest::stillImagesFromDisk_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<std::uint32_t>("shownFormat");
    QTest::addColumn<std::uint32_t>("channels");
    // A greyscale PNG is shown as RGB; a TIFF named in capitals goes to the TIFF reader (Mono8 kept).
    QTest::newRow("grey PNG") << "still.png" << VYX::PixelFormat::RGB8 << 3u;
    QTest::newRow("TIF in capitals") << "STILL.TIF" << VYX::PixelFormat::Mono8 << 1u;
}

void DisplaysTest::stillImagesFromDisk() {
    QFETCH(QString, file);
    QFETCH(std::uint32_t, shownFormat);
    QFETCH(std::uint32_t, channels);
    QTemporaryDir folder;
    const QString path = folder.filePath(file);
    QImage grey(96, 48, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) grey.scanLine(y)[x] = static_cast<uchar>((x * 255 / 95 + y) % 256);
    }
    if (file.endsWith(".png")) {
        QVERIFY(grey.save(path));
    } else {
        const VYX::vyxImageInfo info{96, 48, static_cast<std::uint32_t>(grey.bytesPerLine()), 1,
                                     VYX::PixelFormat::Mono8};
        QCOMPARE(ImgFileUtil::saveTiffImage(grey.constBits(), info, path, false, "Mono8,lsb"), 0);
    }

    MarloMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    brindle::qttest::ModalResponder responder;
    responder.answerFileDialog(path);
    child<QAction>(&window, "actionLoad_Image")->trigger();
    QCOMPARE(responder.count(), 1);
    CustomTabWidget* tabs = window.centralSplitter()->getTabWidgets().value(0);
    QVERIFY(tabs != nullptr);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QString("Static Image - All Channel"));
    auto* display = qobject_cast<CentralDisplay*>(tabs->widget(0));
    QVERIFY(display != nullptr);
    GLImageView* view = display->getCentralViewer()->getImageView();
    QTRY_COMPARE_WITH_TIMEOUT(view->getDisplayedImageInfo().width, 96u, kWaitMs);
    QCOMPARE(view->getDisplayedImageInfo().height, 48u);
    QCOMPARE(view->getDisplayedImageInfo().pixelFormat, shownFormat);
    QCOMPARE(view->getDisplayedImageInfo().channels, channels);
    QTRY_VERIFY_WITH_TIMEOUT(!view->getCurrentImage().isNull(), kWaitMs);
    // The still image fills the pane it was put in.
    QVERIFY(tabs->width() > window.centralSplitter()->width() / 2);
    QVERIFY(!brindle::qttest::saveScreenshot(&window, kArea,
                                             "still_image_" + QString(QTest::currentDataTag()).replace(' ', '_'))
                 .isEmpty());

    // Unreadable files leave no tab and a box names the file and why.
    const struct {
        const char* name;
        QByteArray content;
        const char* reason;
    } refused[] = {
        {"broken.png", "not an image", ""},
        {"empty.tif", "", "not a TIFF file, or it cannot be opened"},
        {"png.tif", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, '\0'),
         "not a TIFF file, or it cannot be opened"},
    };
    for (const auto& r : refused) {
        const QString broken = folder.filePath(r.name);
        QFile text(broken);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(r.content);
        text.close();
        ScopedLogCapture log;
        responder.clear();
        responder.answerFileDialog(broken);
        child<QAction>(&window, "actionLoad_Image")->trigger();
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(log->matching("Created image container is empty."),
                 QStringList{"ERROR|MarloMainWindow::load_display_local_image|Created image container is empty."});
        QCOMPARE(responder.count(), 2);
        QCOMPARE(responder.seen()[1].kind, QString("QMessageBox"));
        QCOMPARE(responder.seen()[1].title, QString("Load and Display Image"));
        const QString text2 = responder.seen()[1].text;
        QVERIFY2(text2.startsWith("Created image container is empty.\n" + QDir::toNativeSeparators(broken) + "\n"),
                 qPrintable(text2));
        if (*r.reason != '\0') QVERIFY2(text2.endsWith(r.reason), qPrintable(text2));
    }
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

// The maximised window on a 1280 × 1024 screen beside the docks: with the network bar opened
// by "+", every label and value of both bars and of the mouse readout is seen whole.
void DisplaysTest::bothStatusBarsShowEveryValue() {
    MarloMainWindow window;
    window.show();
    window.setGeometry(window.screen()->availableGeometry());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.width() <= 1280);
    Producer producer("streams=1;period_us=0");
    QVERIFY(!producer.devices.empty());
    QVERIFY(open(window, producer, 0) != nullptr);
    CustomTabWidget* tabs = window.centralSplitter()->getTabWidgets().value(0);
    QVERIFY(tabs != nullptr);
    auto* display = qobject_cast<CentralDisplay*>(tabs->widget(0));
    QVERIFY(display != nullptr);
    auto* network = child<QWidget>(display, "networkInfosContainer");
    // The side panel as wide as the window lets pages widen it: the display keeps the rest.
    auto* panel = window.findChild<QDockWidget*>("dwGrabbing");
    QVERIFY(panel != nullptr);
    window.resizeDocks({panel}, {window.width() * 3 / 5}, Qt::Horizontal);
    child<QPushButton>(display, "pushButton_3")->click();
    QTRY_VERIFY(network->isVisible());
    QCoreApplication::processEvents();

    const auto allInView = [display](QStringList* outside) {
        outside->clear();
        for (const char* bar : {"imageInfosContainer", "networkInfosContainer", "groupBox"}) {
            QList<QWidget*> parts = child<QWidget>(display, bar)->findChildren<QWidget*>();
            for (QWidget* part : parts) {
                const bool control = qobject_cast<QComboBox*>(part) || qobject_cast<QAbstractButton*>(part) ||
                                     qobject_cast<QSlider*>(part) || qobject_cast<QSpinBox*>(part);
                if (!part->isVisible() || (!qobject_cast<QLabel*>(part) && !qobject_cast<QLineEdit*>(part) && !control))
                    continue;
                if (control) {
                    if (!(QRegion(part->rect()) - part->visibleRegion()).isEmpty()) *outside << part->objectName();
                    continue;
                }
                // Clipped by no parent: the scroll area, the display and the window.
                if (!(QRegion(part->rect()) - part->visibleRegion()).isEmpty())
                    *outside << QStringLiteral("%1 \"%2\"")
                                    .arg(part->objectName(), qobject_cast<QLabel*>(part)
                                                                 ? qobject_cast<QLabel*>(part)->text()
                                                                 : qobject_cast<QLineEdit*>(part)->text());
            }
        }
        return outside->isEmpty();
    };
    QStringList outside;
    QTRY_VERIFY2(allInView(&outside), qPrintable(outside.join(", ")));
    const auto* bottom = child<QScrollArea>(display, "scrollArea");
    QCOMPARE(bottom->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(child<QScrollArea>(display, "scrollArea_3")->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!brindle::qttest::saveScreenshot(&window, QStringLiteral("shell"), "status_bars_1280").isEmpty());

    // Closed again, the area gives the room back to the image.
    const int openHeight = bottom->height();
    child<QPushButton>(display, "pushButton_3")->click();
    QTRY_VERIFY(bottom->height() < openHeight);
    QTRY_VERIFY2(allInView(&outside), qPrintable(outside.join(", ")));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    brindle::shell::registerResources();  // the window's pictures, as the program has them
    DisplaysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "displays_test.moc"
