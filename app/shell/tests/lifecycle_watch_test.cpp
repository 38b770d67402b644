// The watch over open cameras: the heartbeat that gives up only the silent camera and waits
// while the update dialog shows, and the status poll's icon and tip (fixture: LifecycleTest.h).
#include <chrono>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "LifecycleTest.h"
#include "panels/DiscoveryDlg.h"
#include "shell/DeviceTimes.h"

using brindle::qttest::child;
using lifecycletest::heartbeatDialogs;
using lifecycletest::kGenTLIoError;
using lifecycletest::kWaitMs;
using lifecycletest::lines;
using lifecycletest::Producer;
using lifecycletest::serialOf;

namespace {

// Changes the cameras behind the window's back, through the mock's control interface, and checks
// what the window makes of it. Silence reaches the window through heartbeat ticks, recorded by
// spies on the log and tick signals; a status register reaches it through a poll that the test
// invokes itself. Tick intervals are set before a camera is opened, and the spies are in place
// before it goes silent, so the first reaction is not missed. Expected icons are loaded through
// QPixmap like the label's own, which lets the two be compared pixel by pixel.
QImage iconImage(const QString& resource) { return QPixmap(resource).toImage(); }

}  // namespace

// One of two cameras goes silent: its own count rises 1, 2, 3 and the fourth silent
// tick gives up and asks anew; the camera that answers never adds a line.
void LifecycleTest::heartbeatGivesUpOnlyTheSilentCamera() {
    // Four silent ticks at this interval take about 12 seconds, so the wait for the abort line has
    // its own limit of 60 seconds.
    brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(3000);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=2");
    QVERIFY(open(window, producer, 0, 0) != nullptr);
    QVERIFY(open(window, producer, 1, 1) != nullptr);
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    const MockControl control = producer.control();
    QVERIFY(control.ok());
    // Only camera 1 goes silent; camera 0 keeps answering on its own heartbeat.
    QCOMPARE(control.unplug(1, kGenTLIoError), 0);

    const QString retry = "Device is disconnected! Retry connection ... ";
    const QString abort = "Unable to connect to the device. Aborting ...";
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).contains(abort), 60000);
    // Keeps just the heartbeat's lines and compares the complete list: a line caused by camera 0,
    // or a count restarted by its answers, would break the expected four.
    const QStringList beats = lines(log).filter(QRegularExpression("^(Device is disconnected|Unable to connect)"));
    QCOMPARE(beats, (QStringList{retry + "1", retry + "2", retry + "3", abort}));
    // The give-up disconnected everything and opened a new discovery.
    QVERIFY(window.deviceTable().empty());
    QVERIFY(window.discoveryDialog() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window.discoveryDialog()->isVisible(), kWaitMs);
    // The heartbeat dialogs are removed through the event loop, after the table is already empty,
    // hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(heartbeatDialogs(window), 0, kWaitMs);
    control.unplug(1, 0);
}

// A silent camera's ticks change nothing while the firmware update dialog is up; once it
// has closed they count again.
void LifecycleTest::heartbeatIgnoredWhileTheUpdateDialogShows() {
    brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(500);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(open(window, producer, 0, 0) != nullptr);
    const MockControl control = producer.control();
    QVERIFY(control.ok());
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    QSignalSpy ticks(&window, &MarloMainWindow::heartbeatSent);
    const QString retry = "Device is disconnected! Retry connection ... ";
    bool shown = false;
    bool ticked = false;
    int silentTicks = 0;
    QStringList linesWhileShown;
    brindle::qttest::ModalResponder responder;
    // Runs inside trigger() while the dialog is up. Findings are stored and checked afterwards,
    // because QVERIFY leaves with a plain return, which a lambda returning bool cannot contain.
    responder.setHandler([&](QWidget* w) {
        if (!w->inherits("Update")) return false;
        // Set before the wait below, which runs the event loop again with this dialog still open.
        w->setProperty("brindleAnswered", true);
        shown = window.isUpdateDialogVisible();
        control.unplug(0, kGenTLIoError);
        const qsizetype before = ticks.count();
        // Two ticks after the camera went silent.
        ticked = QTest::qWaitFor([&] { return ticks.count() >= before + 3; }, kWaitMs);
        // The tick at index before may have been under way when the camera went silent, so it is
        // skipped. With before = 4 the wait ends at 7 ticks, and indexes 5 and 6 are examined. A
        // false first argument marks a silent tick.
        for (qsizetype i = before + 1; i < ticks.count(); ++i) silentTicks += ticks.at(i).first().toBool() ? 0 : 1;
        linesWhileShown = lines(log).filter(retry);
        // Ends the dialog so that trigger() can return.
        QMetaObject::invokeMethod(w, "reject");
        return true;
    });
    child<QAction>(&window, "actionUp_Download")->trigger();
    QVERIFY(shown);
    QVERIFY2(ticked, "the heartbeat went on ticking while the dialog showed");
    // Without a silent tick during the dialog, the empty list below would prove nothing.
    QVERIFY(silentTicks >= 1);
    // Ignored ticks are not saved up either: the first retry line after closing carries the number
    // 1.
    QCOMPARE(linesWhileShown, QStringList{});
    // The camera's heartbeat dialog still exists, so the heartbeat was not stopped; the loop below
    // shows that it stayed out of sight.
    QVERIFY(heartbeatDialogs(window) == 1);
    for (WaitDialog* dialog : window.findChildren<WaitDialog*>()) QVERIFY(!dialog->isVisible());
    // Closed: the next silent tick counts.
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).contains(retry + "1"), kWaitMs);
    control.unplug(0, 0);
}

void LifecycleTest::statusIconAndTip_data() {
    QTest::addColumn<QByteArray>("config");
    // DeviceStatus register per camera; -1: its reads fail, as for a camera without it.
    QTest::addColumn<QList<int>>("registers");
    QTest::addColumn<QString>("icon");       // empty: the label is hidden
    QTest::addColumn<QStringList>("words");  // per camera; empty: left out
    const QString green = ":/dev_status_green.xpm", grey = ":/dev_status_grey.xpm";
    QTest::newRow("ok") << QByteArray("devices=1") << QList<int>{0} << green << QStringList{"OK"};
    QTest::newRow("warning") << QByteArray("devices=1") << QList<int>{1} << ":/dev_status_yellow.xpm"
                             << QStringList{"WARNING"};
    QTest::newRow("error") << QByteArray("devices=1") << QList<int>{2} << ":/dev_status_red.xpm"
                           << QStringList{"ERROR"};
    // A value other than 0, 1 and 2 gives no word, and with no other camera to report the label is
    // hidden.
    QTest::newRow("other value") << QByteArray("devices=1") << QList<int>{3} << QString() << QStringList{""};
    QTest::newRow("read fails") << QByteArray("devices=1") << QList<int>{-1} << grey << QStringList{"uknown"};
    // Register 0 alone would read as OK; the model name overrides it, whatever its case.
    QTest::newRow("quon in any case") << QByteArray("devices=1;model=LS qUoN 2k") << QList<int>{0} << grey
                                      << QStringList{"uknown"};
    QTest::newRow("two ok") << QByteArray("devices=2") << QList<int>{0, 0} << green << QStringList{"OK", "OK"};
    // Differing words give grey, although neither camera alone would.
    QTest::newRow("ok and warning") << QByteArray("devices=2") << QList<int>{0, 1} << grey
                                    << QStringList{"OK", "WARNING"};
    // The camera with value 3 is left out, so the remaining OK decides the icon.
    QTest::newRow("ok and other") << QByteArray("devices=2") << QList<int>{0, 3} << green << QStringList{"OK", ""};
}

void LifecycleTest::statusIconAndTip() {
    QFETCH(QByteArray, config);
    QFETCH(QList<int>, registers);
    QFETCH(QString, icon);
    QFETCH(QStringList, words);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, config);
    const MockControl control = producer.control();
    QVERIFY(control.ok());
    QStringList texts;
    for (int i = 0; i < registers.size(); ++i) {
        Marlo::IDevice* camera = open(window, producer, i, i);
        QVERIFY(camera != nullptr);
        if (registers[i] >= 0) {
            QCOMPARE(control.reg_set(i, 0x01D0, registers[i]), 0);
        } else {
            // The high count keeps the reads failing for the whole test, however often the
            // register is polled.
            QCOMPARE(control.fail_reads(i, 0x01D0, 1000000, 0), 0);
        }
        const QString name = QString::fromUtf8(producer.devices[i].model) + " - " + serialOf(producer.devices[i]);
        // A camera without a word adds no text, so registers 0 and 3 leave a single sentence.
        if (!words[i].isEmpty()) texts << QString("The status of %1 is %2").arg(name, words[i]);
    }
    // Invoked directly, so the label reflects the registers just set, without waiting for the next
    // poll.
    QVERIFY(QMetaObject::invokeMethod(&window, "checkDeviceStatus"));
    auto* label = child<QLabel>(&window, "deviceStatusLabel");
    if (icon.isEmpty()) {
        // isHidden() reports the label's own state; isVisible() would also depend on whether the
        // window is shown.
        QVERIFY(label->isHidden());
        QCOMPARE(label->toolTip(), QString());
        return;
    }
    QVERIFY(!label->isHidden());
    // For two cameras the tip reads "The status of A is OK, The status of B is WARNING.", where A
    // and B stand for model and serial, with one full stop at the end.
    QCOMPARE(label->toolTip(), texts.join(", ") + ".");
    QCOMPARE(label->pixmap().toImage(), iconImage(icon));
}
