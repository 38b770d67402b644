// The main window's central displays over the real camera interface library and the test
// producer (fixture: DisplaysTest.h). This source: the set-up, which displays a stream feeds,
// tabs and check boxes, the channels a pixel format offers, and main; frame delivery and the
// last frame of each stream in displays_frames_test.cpp, still images from disk and the status
// bars in displays_views_test.cpp.
#include <cstdint>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DisplaysTest.h"
#include "PluginTestSupport.h"
#include "display/GLImageView.h"
#include "display/ImageOptions.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "shell/DisplayRegistry.h"
#include "shell/FrameburstCommand.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"

using brindle::qttest::child;
using displaystest::displaysOfItem;
using displaystest::itemWithText;
using displaystest::kArea;
using displaystest::kWaitMs;
using displaystest::OneCamera;
using displaystest::startGrabbing;
using displaystest::stopGrabbing;
using displaystest::ViewerLog;
using plugintest::Producer;
using plugintest::ScopedLogCapture;

namespace {

std::vector<int> oneTo(int n) {
    std::vector<int> frames;
    for (int i = 1; i <= n; ++i) frames.push_back(i);
    return frames;
}

}  // namespace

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
    const QStringList errors = log->matching("CentralDisplays::addNewCentralDisplayTab|");
    QCOMPARE(errors, logged.isEmpty() ? QStringList()
                                      : QStringList{"ERROR|CentralDisplays::addNewCentralDisplayTab|" + logged});
    QCOMPARE(tabs->count(), 0);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    brindle::shell::registerResources();  // the window's pictures, as the program has them
    DisplaysTest test;
    return QTest::qExec(&test, argc, argv);
}
