// The left panel's width on a desktop: a window manager (openbox on the test's own X server)
// maximises the window after the program shows it at the form's 1024 × 768, as at every start
// without a stored geometry and at every start of a window closed maximised. The panel's width
// is the program's (the default width, or the one the last close left) once the window has its
// maximised size, and it stays so while a camera opens, its pages show, a display tab is added
// and the camera grabs. Only the user changes it: a drag of the panel's edge (real pointer input)
// or View → Default View, each kept across a restart. Each "restart" is a new window on the same
// data folder; the camera is the emulator behind rookwell.cti in the test's own network namespace.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DesktopInput.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "X11Screen.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/qt/ConfigData.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "shell/Startup.h"

using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F000033;  // 127.0.0.51
// A serial number of the maker's form: the camera gets its Image Format page, wider than the rest.
constexpr const char* kSerial = "40181";
constexpr int kWaitMs = 60000;
// What the user's drag takes off the panel.
constexpr int kDragBy = 140;

// How the window was left at the previous close.
enum class Before { FirstStart, ProgramWidth, UserDragged, DraggedThenDefaultView };

QDockWidget* panelOf(MarloMainWindow& window) { return child<QDockWidget>(&window, "dwGrabbing"); }

QString widthText(const char* where, int width, int expected) {
    return QStringLiteral("%1: the panel is %2 px wide, not %3").arg(QLatin1String(where)).arg(width).arg(expected);
}

}  // namespace

class DesktopPanelTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopPanelTest(const shelltest::WindowManager& windowManager) : m_windowManager(windowManager) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        QVERIFY2(m_windowManager.problem().isEmpty(), qPrintable(m_windowManager.problem()));
        m_camera = std::make_unique<shelltest::EmulatedCamera>(kCameraIp, kSerial);
    }

    void cleanupTestCase() { m_camera.reset(); }

    // Each row starts from a fresh data folder.
    void init() {
        QFile::remove(ConfigData::getDataFolderPath() + QLatin1Char('/') +
                      QLatin1String(brindle::shell::kWindowStateFileName));
    }

    void panelKeepsItsWidth_data() {
        QTest::addColumn<Before>("before");
        QTest::newRow("first start") << Before::FirstStart;
        QTest::newRow("restart after the program's width") << Before::ProgramWidth;
        QTest::newRow("restart after the user's drag") << Before::UserDragged;
        QTest::newRow("restart after a drag and Default View") << Before::DraggedThenDefaultView;
    }

    void panelKeepsItsWidth() {
        QFETCH(Before, before);
        int expected = MarloMainWindow::kDefaultPanelWidth;
        if (before != Before::FirstStart) {
            auto first = showAsTheProgramDoes();
            QVERIFY(first);
            // The first start's own width is the row above's to check: here it is what the close keeps.
            expected = panelOf(*first)->width();
            if (before != Before::ProgramWidth) {
                expected = dragPanelEdge(*first, -kDragBy);
                if (QTest::currentTestFailed()) return;
            }
            if (before == Before::DraggedThenDefaultView) {
                child<QAction>(first.get(), "actionReset_Window_View")->trigger();
                settle();
                expected = MarloMainWindow::kDefaultPanelWidth;
                QCOMPARE(panelOf(*first)->width(), expected);
            }
            first->close();
            QCoreApplication::processEvents();
        }
        auto window = showAsTheProgramDoes();
        QVERIFY(window);
        QDockWidget* panel = panelOf(*window);
        QVERIFY2(panel->width() == expected, qPrintable(widthText("maximised", panel->width(), expected)));

        QVERIFY2(shelltest::openThroughDiscovery(*window, kSerial), "the emulated camera did not open");
        // The camera's pages in front, as the user sees them after the open.
        const QString pages = QStringLiteral("pluginsTabWidget%1").arg(window->deviceTable().devices().begin()->first);
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QTabWidget*>(pages) != nullptr, kWaitMs);
        panel->raise();
        settle();
        QVERIFY2(panel->width() == expected, qPrintable(widthText("camera opened", panel->width(), expected)));

        addDisplayTab(*window);
        if (QTest::currentTestFailed()) return;
        settle();
        QVERIFY2(panel->width() == expected, qPrintable(widthText("display tab added", panel->width(), expected)));

        QAction* start = child<QAction>(window.get(), "actionStart_grabbing");
        QAction* stop = child<QAction>(window.get(), "actionStop_grabbing");
        start->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), kWaitMs);
        settle();
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        brindle::qttest::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "panel", tag);
        QVERIFY2(panel->width() == expected, qPrintable(widthText("grabbing", panel->width(), expected)));
        stop->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kWaitMs);
        window->close();
        QCoreApplication::processEvents();
    }

private:
    // As main() shows the window: the form's size, asking to be maximised, then the window
    // manager's maximise; null when the window never filled the screen.
    std::unique_ptr<MarloMainWindow> showAsTheProgramDoes() {
        auto window = std::make_unique<MarloMainWindow>();
        window->resize(1024, 768);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QString title = window->windowTitle();
        const bool maximised = QTest::qWaitFor(
            [&] {
                return shelltest::asksToBeMaximised(shelltest::displayName(), title) &&
                       window->frameGeometry().width() == screen.width() &&
                       window->size() == shelltest::windowGeometry(shelltest::displayName(), title).size();
            },
            kWaitMs);
        if (!maximised) {
            qWarning() << "the window manager left the window at" << window->frameGeometry() << "on" << screen;
            return nullptr;
        }
        settle();
        return window;
    }

    // The user drags the panel's right edge by `by` px with the pointer; the panel's new width.
    int dragPanelEdge(MarloMainWindow& window, int by) {
        QDockWidget* panel = panelOf(window);
        const int before = panel->width();
        // The separator lies in the gap between the panel and the image area.
        const QPoint edge = panel->mapToGlobal(QPoint(panel->width() + 2, panel->height() / 2));
        const QString x = QString::number(edge.x());
        const QString y = QString::number(edge.y());
        const QString to = QString::number(edge.x() + by);
        // The window moves the separator on a timer after each pointer motion: the button is
        // let go once the panel has followed, as a person's hand does.
        const bool pressed = shelltest::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), x, y,
                                                 QStringLiteral("mousedown"), QStringLiteral("1"),
                                                 QStringLiteral("mousemove"), QStringLiteral("--sync"), to, y});
        const bool followed = pressed && QTest::qWaitFor([&] { return panel->width() != before; }, kWaitMs);
        const bool released = shelltest::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        if (!pressed || !released) {
            QTest::qFail("xdotool could not drag the panel's edge", __FILE__, __LINE__);
            return before;
        }
        if (!followed) {
            QTest::qFail(qPrintable(QStringLiteral("the drag left the panel at %1 px").arg(before)), __FILE__,
                         __LINE__);
            return before;
        }
        settle();
        if (std::abs(panel->width() - (before + by)) > 2)
            QTest::qFail(qPrintable(QStringLiteral("the drag from %1 px by %2 left the panel at %3 px")
                                        .arg(before)
                                        .arg(by)
                                        .arg(panel->width())),
                         __FILE__, __LINE__);
        return panel->width();
    }

    // A histogram of the camera's stream beside the view Open made, through the green "+".
    void addDisplayTab(MarloMainWindow& window) {
        auto* splitter = window.findChild<CustomSplitter*>();
        QVERIFY(splitter != nullptr);
        CustomTabWidget* tabs = splitter->getTabWidgets().value(0);
        QVERIFY(tabs != nullptr);
        const int before = tabs->count();
        brindle::qttest::ModalResponder responder;
        responder.setHandler([](QWidget* modal) {
            auto* dialog = qobject_cast<ConfigureCentralDisplay*>(modal);
            if (dialog == nullptr) return false;
            child<QComboBox>(dialog, "cb_viewType")->setCurrentText(QStringLiteral("Histogram"));
            QTest::mouseClick(child<QPushButton>(dialog, "pb_create"), Qt::LeftButton);
            return true;
        });
        emit tabs->tabAddRequested();
        QCOMPARE(responder.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), before + 1, kWaitMs);
    }

    // Events the window posted to itself (a layout, a page's fit) have run, and a resize the
    // X server sent has come in: the grab is a round trip.
    static void settle() {
        (void)QGuiApplication::primaryScreen()->grabWindow(0);
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }

    const shelltest::WindowManager& m_windowManager;
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
};

int main(int argc, char** argv) {
    const QTemporaryDir logs;
    // Before the application connects to the X server, as on a desktop.
    const shelltest::WindowManager windowManager(logs.filePath(QStringLiteral("openbox.log")).toStdString());
    // The program's application without its window: each start below makes one.
    QCoreApplication::setOrganizationName(brindle::shell::kOrganizationName);
    QCoreApplication::setOrganizationDomain(brindle::shell::kOrganizationDomain);
    QCoreApplication::setApplicationName(brindle::shell::kApplicationName);
    MarloApplication application(argc, argv);
    QApplication::setStyle(brindle::shell::kStyleName);
    brindle::shell::registerResources();
    brindle::shell::applyWindowConventions(application);
    DesktopPanelTest test(windowManager);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_panel_test.moc"
