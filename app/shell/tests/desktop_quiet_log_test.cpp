// The program's log on the desktop road a user takes with a fresh data folder: three
// emulated line-scan cameras behind rookwell.cti in this test's own network namespace,
// Discovery, open all three, an edit in the feature tree, grabbing for 20 s, Stop,
// Disconnect. The log file must hold no warning or error, the edit no Qt warning, and
// grabbing may add only a bounded amount to it. Each test function is one stage; run alone
// or in any order, it first walks the road up to its stage.
#include <QAction>
#include <QDockWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QRegularExpression>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "model/qt/ConfigData.h"
#include "panels/DiscoveryDlg.h"
#include "panels/DoubleSliderBox.h"
#include "panels/DoubleSpinBox.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/ObjectNames.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "shell/Startup.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "widgets/WaitDialog.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {

// Three cameras, as a user with a multi-camera line has them.
const std::vector<std::uint32_t> kCameraIps{0x7F00002A, 0x7F00002E, 0x7F00002F};  // 127.0.0.42, .46, .47
const std::vector<std::string> kSerials{"QUIET001", "QUIET002", "QUIET003"};
constexpr int kWaitMs = 60000;
constexpr int kDiscoveryRounds = 10;
constexpr qint64 kGrabMs = 20000;
// What 20 s of grabbing may add to the log: a few dozen lines (acquisition start and
// stop, stream set-up) fit; a line per frame or per status tick does not.
constexpr qint64 kMaxGrowthWhileGrabbing = 16 * 1024;

// The log file's lines that are warnings or errors: by the record's severity (column 24
// of "YYYY-MM-DD HH:MM:SS.mmm SEV  [...]") or by the prefixes of the window's message log.
QStringList complaints(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {QStringLiteral("cannot read ") + path};
    QStringList found;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString severity = line.mid(24, 5).trimmed();
        if (severity == QLatin1String("WARN") || severity == QLatin1String("ERROR") ||
            severity == QLatin1String("FATAL") || line.contains(QLatin1String("[ERROR] - ")) ||
            line.contains(QLatin1String("[WARNING]: ")))
            found << line;
    }
    return found;
}

// The stream receivers the log shows set up (one line each) from byte `from` of the file on.
int streamStarts(const QString& path, qint64 from) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || !file.seek(from)) return -1;
    static const QRegularExpression started(QStringLiteral("\\[gev::start@[0-9]+\\] stream [0-9]+ receiving on "));
    int count = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (started.match(line).hasMatch()) ++count;
    return count;
}

}  // namespace

class DesktopQuietLogTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopQuietLogTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_logPath =
            ConfigData::getDataFolderPath() + QLatin1Char('/') + QString::fromUtf8(brindle::shell::kLogFileName);
        QVERIFY2(QFileInfo::exists(m_logPath), qPrintable(m_logPath));
        m_cameras = std::make_unique<shelltest::EmulatedCameras>(kCameraIps, kSerials);
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() { m_cameras.reset(); }

    void openTheCameras() { m_road.walkTo(Stage::Open); }
    void editInTheFeatureTree() { m_road.walkTo(Stage::Edit); }
    void grabForTwentySeconds() { m_road.walkTo(Stage::Grab); }
    void closeTheCameras() { m_road.walkTo(Stage::Close); }

private:
    enum class Stage { Open, Edit, Grab, Close };

    void stepOpen() {
        const qint64 before = QFileInfo(m_logPath).size();
        QVERIFY2(shelltest::discoverAndCheckAll(m_window, kSerials, kDiscoveryRounds),
                 "the emulated cameras were not all discovered");
        QVERIFY(shelltest::openCheckedCamera(m_window));
        QTRY_COMPARE_WITH_TIMEOUT(m_window.deviceTable().size(), kSerials.size(), kWaitMs);
        // Each camera's stream is set up when it opens and once more for the size of the
        // buffers then announced; not again for every buffer.
        const int cameras = int(kSerials.size());
        const int opened = streamStarts(m_logPath, before);
        QVERIFY2(opened >= cameras && opened <= 2 * cameras,
                 qPrintable(QStringLiteral("%1 stream set-ups for %2 cameras opened").arg(opened).arg(cameras)));
        QVERIFY2(complaints(m_logPath).isEmpty(), qPrintable(complaints(m_logPath).join(QLatin1Char('\n'))));
    }

    // The exposure time typed into the selected camera's feature tree, Enter, then a click on
    // another row: no Qt warning (the tree's editor once committed after the view let it go).
    void stepEdit() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("commitData|closeEditor|does not belong")));
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        QVERIFY(camera != nullptr);
        QTabWidget* tabs = m_window.findDeviceFeatureTab(camera);
        QVERIFY(tabs != nullptr);
        FeatureTreeWidget* tree = nullptr;
        for (int i = 0; i < tabs->count() && tree == nullptr; ++i)
            tree = qobject_cast<FeatureTreeWidget*>(tabs->widget(i));
        QVERIFY(tree != nullptr);
        // The camera's tree in front, as a user picks it.
        child<QDockWidget>(&m_window, "dwFeatureParameters")->raise();
        for (QWidget* above = tabs; above != nullptr; above = above->parentWidget())
            if (auto* cameras =
                    qobject_cast<QTabWidget*>(above->parentWidget() ? above->parentWidget()->parentWidget() : nullptr);
                cameras != nullptr && cameras->indexOf(above) >= 0)
                cameras->setCurrentWidget(above);
        tabs->setCurrentWidget(tree);
        QTRY_VERIFY_WITH_TIMEOUT(tree->isVisible(), kWaitMs);
        tree->expandAll();
        QTreeView* view = tree->treeView();
        const auto row = [view](const char* name) {
            QAbstractItemModel* model = view->model();
            const auto hits = model->match(model->index(0, 0), FeatureTreeModel::FeatureNameRole, QString(name), 1,
                                           Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive);
            return hits.isEmpty() ? QModelIndex() : hits.first().siblingAtColumn(1);
        };
        const QModelIndex exposure = row("ExposureTime");
        QVERIFY(exposure.isValid());
        view->scrollTo(exposure);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(exposure).center());
        QTRY_VERIFY_WITH_TIMEOUT(
            qobject_cast<brindle::panels::DoubleSliderBox*>(view->indexWidget(exposure)) != nullptr, kWaitMs);
        auto* box = qobject_cast<brindle::panels::DoubleSliderBox*>(view->indexWidget(exposure));
        box->spinBox()->setFocus();
        box->spinBox()->selectAll();
        QTest::keyClicks(box->spinBox(), QStringLiteral("25"));
        QTest::keyClick(box->spinBox(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(exposure.data().toString().startsWith(QLatin1String("25")), kWaitMs);
        const QModelIndex other = row("Width");
        QVERIFY(other.isValid());
        view->scrollTo(other);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(other).center());
        // The released editor goes; whatever was queued for it runs after.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        child<QDockWidget>(&m_window, "dwGrabbing")->raise();
        QVERIFY2(complaints(m_logPath).isEmpty(), qPrintable(complaints(m_logPath).join(QLatin1Char('\n'))));
    }

    void stepGrab() {
        QVERIFY(m_window.deviceTable().getSelectedDevice() != nullptr);
        const qint64 before = QFileInfo(m_logPath).size();
        action("actionStart_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStop_grabbing")->isEnabled(), kWaitMs);
        // The camera grabs for the whole span: the status timer ticks about twenty times.
        QElapsedTimer grabbing;
        grabbing.start();
        QTRY_VERIFY_WITH_TIMEOUT(grabbing.elapsed() >= kGrabMs, kGrabMs + kWaitMs);
        QVERIFY(action("actionStop_grabbing")->isEnabled());
        action("actionStop_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
        // One Start starts every open camera, each camera's stream once.
        QCOMPARE(streamStarts(m_logPath, before), int(kSerials.size()));
        const qint64 growth = QFileInfo(m_logPath).size() - before;
        QVERIFY2(growth <= kMaxGrowthWhileGrabbing,
                 qPrintable(QStringLiteral("the log grew by %1 bytes while grabbing").arg(growth)));
        QVERIFY2(complaints(m_logPath).isEmpty(), qPrintable(complaints(m_logPath).join(QLatin1Char('\n'))));
    }

    void stepClose() {
        QVERIFY(action("actionDisconnect")->isEnabled());
        action("actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!action("actionDisconnect")->isEnabled(), kWaitMs);
        QVERIFY2(complaints(m_logPath).isEmpty(), qPrintable(complaints(m_logPath).join(QLatin1Char('\n'))));
    }

    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    MarloMainWindow& m_window;
    std::unique_ptr<shelltest::EmulatedCameras> m_cameras;
    QString m_logPath;
    shelltest::Road m_road{
        {[this] { stepOpen(); }, [this] { stepEdit(); }, [this] { stepGrab(); }, [this] { stepClose(); }},
        [this] { shelltest::backToStart(m_window); }};
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopQuietLogTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_quiet_log_test.moc"
