// A new user's first walk on a real X server with a fresh data folder: the program's own
// application and window, three emulated line-scan cameras behind rookwell.cti in this
// test's own network namespace, Discovery and open, then every page of each camera and every
// entry of the Tools menu (the camera picked where the program asks which). No page or entry may show a message box (an error on a fresh machine is
// a fault), and every window a tool opens fits a 1280 × 1024 screen. Each page and window
// leaves a picture of the whole screen in <build>/screenshots/walk/. Run alone or in any
// order, each test function first brings the window to what it needs: the camera open, and
// for the default files every Tools entry opened once.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "display/CentralViewer.h"
#include "display/MousePositionWidget.h"
#include "display/ObjectNames.h"
#include "display/central/CentralDisplay.h"
#include "model/qt/ConfigData.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "widgets/WaitDialog.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;
using brindle::qttest::ModalResponder;

namespace {

const std::vector<std::uint32_t> kCameraIps{0x7F00002A, 0x7F000030, 0x7F000031};  // 127.0.0.42, .48, .49
// Serial numbers of the maker's form: pages that check them are made.
const std::vector<std::string> kSerials{"40178", "40179", "40180"};
// Generous: the machine may be busy with a parallel test run.
constexpr int kWaitMs = 60000;
constexpr int kDiscoveryRounds = 10;
constexpr QSize kScreen(1280, 1024);

// Each Tools entry and the window it opens (object name or class).
struct ToolsEntry {
    const char* row;
    const char* action;
    const char* window;
};
constexpr ToolsEntry kToolsEntries[] = {
    {"DSNU", "actionDarkSignalNonUniformity", "FlatFieldDialog"},
    {"PRNU", "actionPhotoResponseNoneUniformity", "FlatFieldDialog"},
    {"colour", "actionGenerateCCM", "Marlo::ColvixCalcDialog"},
    {"maintenance", "actionEnable_Maintenance_Mode", "PasswordDialog"},
    {"up-download", "actionUp_Download", "Update"},
    {"register editor", "actionRegister_Editor", "RegisterGigE"},
    {"adjustment", "actionPerform_Justage", "JustageWindow"},
};

bool fits(const QSize& size) { return size.width() <= kScreen.width() && size.height() <= kScreen.height(); }

QString sizeText(const QSize& size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

}  // namespace

class DesktopWalkTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopWalkTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        // A fresh machine: nothing in the data folder but what the program wrote itself.
        const QStringList before = QDir(ConfigData::getDataFolderPath()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        QVERIFY2(!before.contains("RegisterList.ini") && !QDir(ConfigData::getDataFolderPath() + "/recipe").exists(),
                 qPrintable(before.join(", ")));
        m_cameras = std::make_unique<shelltest::EmulatedCameras>(kCameraIps, kSerials);
        // What a window manager does with the maximised window (this X server has none).
        m_window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        QVERIFY(fits(m_window.frameGeometry().size()));
    }

    void cleanupTestCase() {
        if (m_window.isVisible()) m_window.close();
        m_cameras.reset();
    }

    // Every page tab of every group of each camera, each in front once: no box, a picture each.
    void everyPage() {
        cameraOpen();
        if (QTest::currentTestFailed()) return;
        ModalResponder responder;
        responder.setHandler([](QWidget* modal) {
            modal->close();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return true;
        });
        auto* panel = child<QDockWidget>(&m_window, "dwGrabbing");
        panel->raise();
        QStringList pages;
        QStringList problems;
        // A fresh start gives the panel the width every page fits, and no page moves it.
        const auto panelHolds = [&](const QString& where) {
            if (panel->width() != MarloMainWindow::kDefaultPanelWidth)
                problems << QStringLiteral("%1: the panel is %2 px wide, not %3")
                                .arg(where)
                                .arg(panel->width())
                                .arg(MarloMainWindow::kDefaultPanelWidth);
        };
        panelHolds(QStringLiteral("opened"));
        for (const auto& [id, camera] : m_window.deviceTable().devices()) {
            const QString serial = QString::fromUtf8(camera->getDeviceInfo().serialNumber);
            const QString pagesName = QStringLiteral("pluginsTabWidget%1").arg(id);
            QTRY_VERIFY_WITH_TIMEOUT(m_window.findChild<QTabWidget*>(pagesName) != nullptr, kWaitMs);
            auto* groups = m_window.findChild<QTabWidget*>(pagesName);
            // The camera's own tab in front, as a user picks it.
            if (auto* cameras = qobject_cast<QTabWidget*>(groups->parentWidget()->parentWidget()))
                cameras->setCurrentWidget(groups);
            QStringList ownPages;
            for (int g = 0; g < groups->count(); ++g) {
                auto* group = qobject_cast<QTabWidget*>(groups->widget(g));
                QVERIFY2(group != nullptr && group->count() > 0, qPrintable(groups->tabText(g)));
                groups->setCurrentIndex(g);
                for (int p = 0; p < group->count(); ++p) {
                    group->setCurrentIndex(p);
                    QTRY_VERIFY_WITH_TIMEOUT(group->currentWidget()->isVisible(), kWaitMs);
                    const QString name =
                        QStringLiteral("page_%1_%2_%3").arg(serial, groups->tabText(g), group->tabText(p));
                    screenshot(name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
                    for (const QString& problem : cutOrScrolled(group->currentWidget()))
                        problems << name + QStringLiteral(": ") + problem;
                    panelHolds(name);
                    ownPages << group->tabText(p);
                }
            }
            QVERIFY2(ownPages.contains(QStringLiteral("Image Format")),
                     qPrintable(serial + ": " + ownPages.join(", ")));
            pages << ownPages;
        }
        // The camera's own pages are among them, not only those that ask nothing of it.
        QVERIFY2(pages.contains(QStringLiteral("Image Format")), qPrintable(pages.join(", ")));
        // At the program's own panel width every page shows whole: nothing to scroll sideways to, no text cut,
        // and the panel kept its width.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QStringList boxes;
        for (const auto& seen : responder.seen())
            boxes << seen.kind + QStringLiteral(" ") + seen.title + QStringLiteral(": ") + seen.text;
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join("\n")));
    }

    void everyToolsEntry_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        for (const ToolsEntry& entry : kToolsEntries)
            QTest::newRow(entry.row) << QString::fromLatin1(entry.action) << QString::fromLatin1(entry.window);
    }

    // Each entry opens its window, without a box, fitting the screen.
    void everyToolsEntry() {
        QFETCH(QString, action);
        QFETCH(QString, window);
        cameraOpen();
        if (QTest::currentTestFailed()) return;
        openTool(QString::fromLatin1(QTest::currentDataTag()), action, window);
    }

    void everyDisplayType_data() {
        QTest::addColumn<QString>("type");
        for (const char* type : {"Single Channel", "Stitched Image", "All Channel", "Horizontal Line Plot",
                                 "Vertical Line Plot", "Histogram", "Each Line Info Block Plot"})
            QTest::newRow(type) << QString::fromLatin1(type);
    }

    // Each display type in front keeps the side panel at its width and shows its own names whole.
    void everyDisplayType() {
        QFETCH(QString, type);
        cameraOpen();
        if (QTest::currentTestFailed()) return;
        auto* panel = child<QDockWidget>(&m_window, "dwGrabbing");
        panel->raise();
        // The display a user looks at: the one in front.
        CentralDisplay* display = nullptr;
        for (CentralDisplay* shown : m_window.findChildren<CentralDisplay*>())
            if (display == nullptr && shown->isVisible()) display = shown;
        QVERIFY(display != nullptr);
        auto* types = child<QComboBox>(display, "cb_viewType");
        const QString before = types->currentText();
        types->setCurrentText(type);
        QTRY_COMPARE_WITH_TIMEOUT(display->getViewTypeName(), type, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(display->getCentralViewer() != nullptr && display->getCentralViewer()->isVisible(),
                                 kWaitMs);
        QCoreApplication::processEvents();
        const QString tag = QStringLiteral("display_") + type.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        screenshot(tag);
        const int width = panel->width();
        // The viewer needs no more room than the display beside the panel has: a wider one is
        // clipped now and squeezes the panel at the window's next layout.
        QWidget* viewer = display->getCentralViewer().get();
        QVERIFY(viewer != nullptr);
        const int needed = viewer->minimumSizeHint().width();
        const int right = viewer->mapTo(display, QPoint(viewer->width(), 0)).x();
        const QStringList problems = cutOrScrolled(display);
        types->setCurrentText(before);
        QTRY_COMPARE_WITH_TIMEOUT(display->getViewTypeName(), before, kWaitMs);
        QCOMPARE(width, MarloMainWindow::kDefaultPanelWidth);
        QVERIFY2(needed <= display->width() && right <= display->width(),
                 qPrintable(QStringLiteral("the viewer needs %1 px, reaches %2, the display is %3 px wide")
                                .arg(needed)
                                .arg(right)
                                .arg(display->width())));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // While the camera grabs, no label of the display in front (its frame and mouse readouts)
    // or of the window's status bar cuts its text.
    void statusLabelsWhileGrabbing() {
        cameraOpen();
        if (QTest::currentTestFailed()) return;
        CentralDisplay* display = nullptr;
        for (CentralDisplay* shown : m_window.findChildren<CentralDisplay*>())
            if (display == nullptr && shown->isVisible()) display = shown;
        QVERIFY(display != nullptr);
        QAction* start = child<QAction>(&m_window, "actionStart_grabbing");
        QAction* stop = child<QAction>(&m_window, "actionStop_grabbing");
        start->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), kWaitMs);
        // The first frames tell the mouse readout the camera's channels: Mono8 reads "Grey ".
        auto* channel = child<QLabel>(display->getMousePositionWidget(), "labelFrameNr_3");
        QTRY_COMPARE_WITH_TIMEOUT(channel->text(), QString::fromLatin1(brindle::display::names::kGreyLabel), kWaitMs);
        pump();
        screenshot("grabbing");
        const QStringList problems = cutOrScrolled(display) + cutOrScrolled(m_window.statusBar());
        stop->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kWaitMs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The tools found their default files on the fresh machine.
    void defaultFilesWereProvided() {
        for (const ToolsEntry& entry : kToolsEntries) {
            if (m_toolsOpened.contains(QString::fromLatin1(entry.row))) continue;
            cameraOpen();
            if (QTest::currentTestFailed()) return;
            openTool(QString::fromLatin1(entry.row), QString::fromLatin1(entry.action),
                     QString::fromLatin1(entry.window));
            if (QTest::currentTestFailed()) return;
        }
        const QString data = ConfigData::getDataFolderPath();
        for (const char* file :
             {"recipe/QDImageProcessing.ColvixCalcRecipe.json", "ZovozudeziRovo/AdjustParameterDescription.json",
              "ZovozudeziRovo/AdjustRulerDescription.json", "Brenn.ini"})
            QVERIFY2(QFileInfo(data + QLatin1Char('/') + QLatin1String(file)).size() > 0, file);
    }

private:
    // The camera open and ready to grab, nothing else showing; from the start when the
    // session stands elsewhere.
    void cameraOpen() {
        DiscoveryDlg* dialog = m_window.discoveryDialog();
        if (shelltest::readyToGrab(m_window) && m_window.deviceTable().size() == kSerials.size() &&
            (dialog == nullptr || !dialog->isVisible()))
            return;
        shelltest::backToStart(m_window);
        if (QTest::currentTestFailed()) return;
        discoverAndOpen();
    }

    // Triggers a Tools entry: it opens `window` without a box, fitting the screen.
    void openTool(const QString& row, const QString& action, const QString& window) {
        const QByteArray tag = row.toUtf8();
        QVERIFY(m_window.deviceTable().getSelectedDevice() != nullptr);
        QAction* entry = child<QAction>(&m_window, action);
        QVERIFY2(entry->isEnabled(), qPrintable(action));

        m_problems.clear();
        const QSet<QWidget*> before = visibleTopLevels();
        ModalResponder responder;
        QStringList opened;
        responder.setHandler([&](QWidget* modal) {
            // Which camera: the one in front, as a user takes it.
            if (className(modal) == QLatin1String("Marlo::SelectActiveDevice")) {
                look(modal, (row + QStringLiteral("_select_camera")).toUtf8().constData());
                const QList<QRadioButton*> cameras = modal->findChildren<QRadioButton*>();
                if (!cameras.isEmpty()) cameras.first()->click();
                QTest::mouseClick(child<QPushButton>(modal, "pb_SelectCamera"), Qt::LeftButton);
                return true;
            }
            opened << className(modal);
            look(modal, tag.constData());
            modal->close();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return true;
        });
        entry->trigger();

        // A window that is not modal stays after the trigger returns.
        QWidget* lasting = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() || (lasting = newWindow(before)) != nullptr, kWaitMs);
        if (lasting != nullptr) {
            opened << className(lasting);
            QVERIFY(QTest::qWaitForWindowExposed(lasting));
            look(lasting, tag.constData());
            if (window == QLatin1String("RegisterGigE")) readAllRows(lasting);

            const QPointer<QWidget> closing = lasting;
            lasting->close();
            QTRY_VERIFY_WITH_TIMEOUT(closing.isNull() || !closing->isVisible(), kWaitMs);
        }
        pump();
        QCOMPARE(opened.value(0), window);
        for (const QString& problem : m_problems) QFAIL(qPrintable(problem));
        QStringList boxes;
        for (const auto& seen : responder.seen())
            if (seen.kind == QLatin1String("QMessageBox")) boxes << seen.title + QStringLiteral(": ") + seen.text;
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join("\n")));
        m_toolsOpened.insert(row);
    }

    void discoverAndOpen() {
        QVERIFY2(shelltest::discoverAndCheckAll(m_window, kSerials, kDiscoveryRounds),
                 "the emulated cameras were not all discovered");
        QVERIFY(shelltest::openCheckedCamera(m_window));
        QTRY_COMPARE_WITH_TIMEOUT(m_window.deviceTable().size(), kSerials.size(), kWaitMs);
        pump();
        screenshot("00_opened");
    }

    // "Read from All Rows!" over the camera's indirect register pair: no error, a value per row.
    void readAllRows(QWidget* editor) {
        QTest::mouseClick(child<QPushButton>(editor, "pushButtonReadRegAll_2"), Qt::LeftButton);
        const QString error = child<QLineEdit>(editor, "lineEditErrorDevevaLibReadWriteAccess")->text();
        if (error != QLatin1String("-")) m_problems << QStringLiteral("register editor: ") + error;
        auto* table = child<QTableWidget>(editor, "registerTable");
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 3) == nullptr || table->item(row, 3)->text().isEmpty())
                m_problems << QStringLiteral("register editor: row %1 was not read").arg(row);
        screenshot("register_editor_read_all");
    }

    // The window fits the screen (also its smallest size) and is pictured.
    void look(QWidget* window, const char* tag) {
        pump();
        const QSize size = window->frameGeometry().size();
        if (!fits(size) || !fits(window->minimumSize()) || !fits(window->minimumSizeHint()))
            m_problems << QStringLiteral("%1 (%2) is %3, at least %4: larger than the screen")
                              .arg(className(window), window->windowTitle(), sizeText(size),
                                   sizeText(window->minimumSizeHint().expandedTo(window->minimumSize())));
        // The flat-field dialog's image side must show whole at the size it fits itself to.
        if (className(window) == QLatin1String("FlatFieldDialog"))
            for (const QString& problem : sidewaysScrolls(window))
                m_problems << className(window) + QStringLiteral(": ") + problem;
        // The adjustment window's tab bar shows its tabs whole, without scroll arrows.
        if (className(window) == QLatin1String("JustageWindow")) {
            QTabBar* bar = child<QTabWidget>(window, "tabWidget")->tabBar();
            if (bar->sizeHint().width() > bar->width())
                m_problems << QStringLiteral("JustageWindow: the tabs need %1 px, the bar has %2")
                                  .arg(bar->sizeHint().width())
                                  .arg(bar->width());
        }
        if (window->windowIcon().isNull()) m_problems << className(window) + QStringLiteral(" has no icon");
        screenshot(tag);
    }

    // What a user of this window cannot see at its size: a scroll area with somewhere to go
    // sideways, a one-line label or a group title wider than the room it was given.
    static QStringList cutOrScrolled(QWidget* window) {
        QStringList problems = sidewaysScrolls(window);
        for (auto* label : window->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty() ||
                Qt::mightBeRichText(label->text()))
                continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (needed > label->contentsRect().width())
                problems << QStringLiteral("label %1 \"%2\" needs %3 px, has %4")
                                .arg(label->objectName(), label->text())
                                .arg(needed)
                                .arg(label->contentsRect().width());
        }
        for (auto* box : window->findChildren<QGroupBox*>()) {
            if (!box->isVisibleTo(window) || box->title().isEmpty()) continue;
            const int needed = box->fontMetrics().horizontalAdvance(box->title());
            if (needed > box->width())
                problems << QStringLiteral("group %1 \"%2\" needs %3 px, has %4")
                                .arg(box->objectName(), box->title())
                                .arg(needed)
                                .arg(box->width());
        }
        return problems;
    }

    static QStringList sidewaysScrolls(QWidget* window) {
        QStringList problems;
        for (auto* scroll : window->findChildren<QScrollArea*>())
            if (scroll->isVisibleTo(window) && scroll->horizontalScrollBar()->maximum() > 0)
                problems << QStringLiteral("%1 scrolls %2 px sideways")
                                .arg(scroll->objectName())
                                .arg(scroll->horizontalScrollBar()->maximum());
        return problems;
    }

    static QString className(QWidget* widget) { return QString::fromLatin1(widget->metaObject()->className()); }

    QSet<QWidget*> visibleTopLevels() const {
        QSet<QWidget*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) shown.insert(widget);
        return shown;
    }

    QWidget* newWindow(const QSet<QWidget*>& before) const {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && !before.contains(widget) && widget != &m_window &&
                qobject_cast<QMenu*>(widget) == nullptr && !widget->inherits("QTipLabel"))
                return widget;
        return nullptr;
    }

    static void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 200); }

    void screenshot(const QString& stage) {
        pump();
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        const QImage picture = screen->grabWindow(0).toImage();
        QVERIFY2(!brindle::qttest::saveScreenshot(picture, "walk", stage).isEmpty(), qPrintable(stage));
    }

    MarloMainWindow& m_window;
    std::unique_ptr<shelltest::EmulatedCameras> m_cameras;
    QStringList m_problems;
    // The Tools entries opened without a fault in this session.
    QSet<QString> m_toolsOpened;
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopWalkTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_walk_test.moc"
