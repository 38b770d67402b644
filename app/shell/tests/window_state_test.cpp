// What the window remembers across a restart, on a real X server: the arrangement of its
// docks, the discovery dialog's time-out and the folder the image Open dialog starts in. Each "restart" is a second window on the same data folder.
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "model/qt/ConfigData.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"

using brindle::qttest::child;
using brindle::qttest::ModalResponder;

namespace {

constexpr int kWaitMs = 20000;

// A window as the program shows it: on the whole screen (this X server has no window
// manager to maximise it).
std::unique_ptr<MarloMainWindow> showWindow() {
    auto window = std::make_unique<MarloMainWindow>();
    window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
}

void closeWindow(MarloMainWindow& window) {
    window.close();
    QCoreApplication::processEvents();
}

}  // namespace

class WindowStateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        brindle::shell::registerResources();
    }

    void init() { QFile::remove(ConfigData::getDataFolderPath() + QStringLiteral("/windowDispState.ini")); }

    // The docks as the user left them: the message log shown, the configuration panel in front.
    void arrangementComesBack() {
        {
            auto first = showWindow();
            QVERIFY(first);
            child<QAction>(first.get(), "actionMessage_Log")->setChecked(true);
            child<QDockWidget>(first.get(), "dwGrabbing")->raise();
            QTRY_VERIFY_WITH_TIMEOUT(child<QDockWidget>(first.get(), "dwMessageLog")->isVisible(), kWaitMs);
            closeWindow(*first);
        }
        auto second = showWindow();
        QVERIFY(second);
        auto* log = child<QDockWidget>(second.get(), "dwMessageLog");
        QTRY_VERIFY_WITH_TIMEOUT(log->isVisible(), kWaitMs);
        QVERIFY(child<QAction>(second.get(), "actionMessage_Log")->isChecked());
        QVERIFY(child<QDockWidget>(second.get(), "dwGrabbing")->visibleRegion().isEmpty() == false);
        // Default View brings back the first start's arrangement.
        child<QAction>(second.get(), "actionReset_Window_View")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(log->isHidden(), kWaitMs);
        closeWindow(*second);
    }

    // Default View on the maximised window keeps it maximised and filled to its right and
    // bottom edges: only the docks go back to the first start's arrangement.
    void defaultViewOnTheMaximisedWindow() {
        auto window = showWindow();
        QVERIFY(window);
        QVERIFY(window->isMaximized());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().size(), screen.size(), kWaitMs);
        child<QAction>(window.get(), "actionMessage_Log")->setChecked(true);
        auto* log = child<QDockWidget>(window.get(), "dwMessageLog");
        QTRY_VERIFY_WITH_TIMEOUT(log->isVisible(), kWaitMs);

        child<QAction>(window.get(), "actionReset_Window_View")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(log->isHidden(), kWaitMs);
        // The grab is a round trip to the X server: a resize the window asked for has come back.
        (void)QGuiApplication::primaryScreen()->grabWindow(0);
        QCoreApplication::processEvents();
        QVERIFY(window->isMaximized());
        QCOMPARE(window->frameGeometry().size(), screen.size());
        const QRect central = window->centralWidget()->geometry();
        QVERIFY2(central.right() >= window->width() - 16 && central.bottom() >= window->height() - 80,
                 qPrintable(QStringLiteral("the image area ends at %1, %2 in a window of %3 x %4")
                                .arg(central.right())
                                .arg(central.bottom())
                                .arg(window->width())
                                .arg(window->height())));
        window->repaint();
        const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QVERIFY(!brindle::qttest::saveScreenshot(picture, "tallowmere", "default_view_maximised").isEmpty());
        closeWindow(*window);
    }

    // The user widens the left panel; the next start (shown as the program shows it, with the
    // geometry it restored) has the panel as wide again.
    void leftPanelWidthComesBack() {
        int widened = 0;
        {
            auto first = showWindow();
            QVERIFY(first);
            // The panel in front of the two tabbed ones (the other lies outside the window), widened
            // as its edge's drag does.
            auto* panel = child<QDockWidget>(first.get(), "dwGrabbing");
            const int before = panel->width();
            first->resizeDocks({panel}, {before + 150}, Qt::Horizontal);
            QTRY_VERIFY_WITH_TIMEOUT(panel->width() > before + 100, kWaitMs);
            widened = panel->width();
            closeWindow(*first);
        }
        auto second = std::make_unique<MarloMainWindow>();
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        auto* panel = child<QDockWidget>(second.get(), "dwGrabbing");
        QTRY_VERIFY2_WITH_TIMEOUT(std::abs(panel->width() - widened) <= 4,
                                  qPrintable(QStringLiteral("%1 px, was %2").arg(panel->width()).arg(widened)),
                                  kWaitMs);
        closeWindow(*second);
    }

    // Each window's dialog starts with the time-out the previous one was left with.
    void discoveryTimeoutComesBack() {
        int previous = 400;  // the first start's
        for (const int set : {2500, 900, 400}) {
            auto window = showWindow();
            QVERIFY(window);
            child<QAction>(window.get(), "actionDiscovery")->trigger();
            DiscoveryDlg* dialog = window->discoveryDialog();
            QVERIFY(dialog != nullptr);
            auto* timeout = child<QSpinBox>(dialog, brindle::panels::names::kTimeoutEdit);
            QCOMPARE(timeout->value(), previous);
            timeout->setValue(set);
            dialog->reject();
            closeWindow(*window);
            previous = set;
        }
    }

    void openDialogStartsInTheRememberedFolder() {
        QTemporaryDir pictures;
        QVERIFY(pictures.isValid());
        const QString image = pictures.filePath("ramp.png");
        QImage ramp(16, 4, QImage::Format_RGB888);
        ramp.fill(Qt::gray);
        QVERIFY(ramp.save(image));
        {
            auto window = showWindow();
            QVERIFY(window);
            ModalResponder responder;
            responder.answerFileDialog(image);
            QVERIFY(QMetaObject::invokeMethod(window.get(), "load_display_local_image"));
            QTRY_COMPARE_WITH_TIMEOUT(responder.count(), 1, kWaitMs);
            QCOMPARE(responder.seen().front().text, QDir::homePath());  // the first time
            closeWindow(*window);
        }
        auto window = showWindow();
        QVERIFY(window);
        ModalResponder responder;
        responder.answerFileDialog(QString());
        QVERIFY(QMetaObject::invokeMethod(window.get(), "load_display_local_image"));
        QTRY_COMPARE_WITH_TIMEOUT(responder.count(), 1, kWaitMs);
        QCOMPARE(responder.seen().front().text, QDir(pictures.path()).absolutePath());
        closeWindow(*window);
    }
};

QTEST_MAIN(WindowStateTest)
#include "window_state_test.moc"
