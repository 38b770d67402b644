// The program on a real X server with the emulated line-scan camera behind rookwell.cti
// (in this test's own network namespace), served with the description the build names
// (EMULATOR_EXTRA: the emulator's own, or zipped with 16-bit pixels). Set Camera IP from
// the Discovery window, the camera's pages (only what the camera has, no empty group tab,
// no box), saving the camera's description to a file, and Discovery asking before it closes
// the open camera. Each test function is one
// stage; run alone or in any order, it first walks the road up to its stage.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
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

constexpr std::uint32_t kCameraIp = 0x7F00002B;  // 127.0.0.43
// In the serial range every page accepts, so each page decides by the camera's features alone.
constexpr const char* kSerial = "40177";
constexpr int kWaitMs = 60000;
constexpr int kDiscoveryRounds = 10;

std::vector<std::string> extraArguments() {
    std::vector<std::string> out;
    for (const QString& word : QString::fromUtf8(EMULATOR_EXTRA).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(word.toStdString());
    return out;
}

QString screenshotStage(const char* stage) {
    return QString::fromUtf8(stage) + QString::fromUtf8(EMULATOR_EXTRA).remove(QLatin1Char('-')).replace(' ', '_');
}

// Answers message boxes only (the Discovery window is modal too and must stay): records
// each box's title and text and presses the queued button, else the box's escape button.
class BoxWatch : public QObject {
public:
    BoxWatch() {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    void answer(QMessageBox::StandardButton button) { m_answers.push_back(button); }
    const QList<QPair<QString, QString>>& seen() const { return m_seen; }
    bool waitForCount(int n) {
        return QTest::qWaitFor([&] { return m_seen.size() >= n; }, kWaitMs);
    }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("answeredByTest").toBool()) return;
        box->setProperty("answeredByTest", true);
        m_seen.append({box->windowTitle(), box->text()});
        QAbstractButton* button = nullptr;
        if (!m_answers.isEmpty()) button = box->button(m_answers.takeFirst());
        if (button == nullptr) button = box->escapeButton();
        if (button != nullptr) {
            button->click();
        } else {
            box->reject();
        }
    }
    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<QPair<QString, QString>> m_seen;
};

}  // namespace

class DesktopCameraPagesTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopCameraPagesTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_camera = std::make_unique<shelltest::EmulatedCamera>(kCameraIp, kSerial, extraArguments());
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() { m_camera.reset(); }

    void setCameraIpFromDiscovery() { m_road.walkTo(Stage::SetCameraIp); }
    void openShowsOnlyThePagesTheCameraHas() { m_road.walkTo(Stage::Open); }
    void savesTheDeviceDescription() { m_road.walkTo(Stage::SaveDescription); }
    void discoveryAsksBeforeClosingTheCamera() { m_road.walkTo(Stage::DiscoveryAsks); }

private:
    enum class Stage { SetCameraIp, Open, SaveDescription, DiscoveryAsks };

    // Set Camera IP serves the camera rookwell.cti found, from the Discovery window; with no
    // camera highlighted it says why.
    void stepSetCameraIp() {
        QTreeWidgetItem* row = shelltest::discoverInDialog(m_window, kSerial, kDiscoveryRounds);
        QVERIFY2(row != nullptr, "the emulated camera was not discovered");
        DiscoveryDlg* dialog = m_window.discoveryDialog();
        auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
        tree->clearSelection();
        row->setSelected(true);
        row->setCheckState(0, Qt::Checked);
        auto* setIp = child<QPushButton>(dialog, names::kForceIpButton);
        QVERIFY(setIp->isEnabled());

        BoxWatch responder;
        QTest::mouseClick(setIp, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QDialog*>("ForceIP") != nullptr, kWaitMs);
        auto* forceIp = dialog->findChild<QDialog*>("ForceIP");
        QTRY_VERIFY_WITH_TIMEOUT(forceIp->isVisible(), kWaitMs);
        QCOMPARE(responder.seen().size(), 0);
        screenshot("set_camera_ip");
        forceIp->close();

        tree->clearSelection();
        QTest::mouseClick(setIp, Qt::LeftButton);
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().first, QString(names::kForceIpNoCameraTitle));
        QCOMPARE(responder.seen().first().second, QString(names::kForceIpNoCameraText));
        row->setSelected(true);
    }

    // The camera's pages: only those its features make, every group tab holding a page,
    // and no box on the way.
    void stepOpen() {
        QVERIFY(m_window.discoveryDialog() != nullptr);
        BoxWatch responder;
        QVERIFY(shelltest::openCheckedCamera(m_window));
        const QString pagesName =
            QStringLiteral("pluginsTabWidget%1").arg(m_window.deviceTable().getSelectedDeviceId());
        QTRY_VERIFY_WITH_TIMEOUT(m_window.findChild<QTabWidget*>(pagesName) != nullptr, kWaitMs);
        auto* groups = m_window.findChild<QTabWidget*>(pagesName);
        QStringList shown;
        for (int g = 0; g < groups->count(); ++g) {
            auto* group = qobject_cast<QTabWidget*>(groups->widget(g));
            QVERIFY(group != nullptr);
            QVERIFY2(group->count() > 0, qPrintable(groups->tabText(g) + " is an empty group tab"));
            for (int p = 0; p < group->count(); ++p) shown << groups->tabText(g) + '/' + group->tabText(p);
        }
        // The emulated camera has an image format, an exposure time and a test pattern,
        // and no trigger, gain, colour or special function.
        QCOMPARE(shown, (QStringList{"Acquisition Control/Image Format", "Acquisition Control/Exposure",
                                     "Acquisition Control/Test Pattern Generator"}));
        QCOMPARE(responder.seen().size(), 0);
        if (auto* dock = m_window.findChild<QWidget*>(QStringLiteral("dwGrabbing"))) dock->raise();
        for (int g = 0; g < groups->count(); ++g) {
            auto* group = qobject_cast<QTabWidget*>(groups->widget(g));
            for (int p = 0; p < group->count(); ++p) {
                groups->setCurrentIndex(g);
                group->setCurrentIndex(p);
                screenshot(qPrintable(QStringLiteral("page_%1_%2").arg(g).arg(p)));
            }
        }
        QCOMPARE(responder.seen().size(), 0);
    }

    // Start > Device description > Save: the file holds exactly the bytes the camera's
    // description was read from (its first URL's "Local:name;address;size"), a zipped one
    // after the archive check, and no box shows.
    void stepSaveDescription() {
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        QVERIFY(camera != nullptr && camera->isOpen());
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        // The URL as the window reads it; the bytes from the camera's memory, which the library
        // hands over from its big-endian port in a register's order, last byte first.
        QByteArray url(512, '\0');
        std::uint64_t urlSize = std::uint64_t(url.size());
        QCOMPARE(VYX::vyx().getFeatureString(handle, "DeviceManifestPrimaryURL", url.data(), &urlSize,
                                             VYX::VYX_DEVICE_MODULE),
                 0);
        url.truncate(url.indexOf('\0'));
        const QList<QByteArray> parts = url.mid(url.indexOf(':') + 1).split(';');
        QVERIFY2(url.startsWith("Local:") && parts.size() == 3, url.constData());
        bool ok = false;
        const std::uint64_t address = parts[1].toULongLong(&ok, 16);
        QVERIFY(ok);
        QByteArray description(int(parts[2].toUInt(&ok, 16)), '\0');
        QVERIFY(ok && !description.isEmpty());
        QCOMPARE(VYX::vyx().readMemory(handle, address, description.data(), std::uint64_t(description.size())), 0);
        std::reverse(description.begin(), description.end());
        const bool zipped = parts[0].endsWith(".zip");
        QCOMPARE(zipped, QString::fromUtf8(EMULATOR_EXTRA).contains(QLatin1String("--zip")));
        QVERIFY2(description.startsWith(zipped ? "PK" : "<?xml"), description.left(16).toHex().constData());

        QTemporaryDir folder;
        const QString path = folder.filePath(zipped ? "camera.zip" : "camera.xml");
        brindle::qttest::ModalResponder responder;
        responder.answerFileDialog(path);
        action("actionSave_Remote_Device_XML")->trigger();
        QStringList seen;
        for (const auto& modal : responder.seen()) seen << modal.kind + QStringLiteral(" ") + modal.title;
        QCOMPARE(seen, QStringList{QStringLiteral("QFileDialog ") + (zipped ? QStringLiteral("Save Camera ZIP File")
                                                                            : QStringLiteral("Save Camera XML File"))});
        QFile saved(path);
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(saved.readAll(), description);
    }

    // Discovery (Ctrl+D) while the camera is open asks first; Cancel keeps camera and pages.
    void stepDiscoveryAsks() {
        QCOMPARE(action("actionDiscovery")->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        QVERIFY(camera != nullptr && camera->isOpen());
        const QString pagesName =
            QStringLiteral("pluginsTabWidget%1").arg(m_window.deviceTable().getSelectedDeviceId());
        BoxWatch responder;
        responder.answer(QMessageBox::Cancel);
        action("actionDiscovery")->trigger();
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().first, QString(brindle::shell::kDiscoveryQuestionTitle));
        QCOMPARE(m_window.deviceTable().getSelectedDevice(), camera);
        QVERIFY(camera->isOpen());
        QVERIFY(m_window.findChild<QTabWidget*>(pagesName) != nullptr);
        responder.answer(QMessageBox::Ok);
        action("actionDiscovery")->trigger();
        QVERIFY(responder.waitForCount(2));
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
        QVERIFY(m_window.discoveryDialog() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(m_window.discoveryDialog()->isVisible(), kWaitMs);
        m_window.discoveryDialog()->reject();
    }

    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    void screenshot(const char* stage) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        m_window.repaint();
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        const QImage picture = screen->grabWindow(0).toImage();
        QVERIFY2(!brindle::qttest::saveScreenshot(picture, "tallowmere", screenshotStage(stage)).isEmpty(), stage);
    }

    MarloMainWindow& m_window;
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
    shelltest::Road m_road{{[this] { stepSetCameraIp(); }, [this] { stepOpen(); }, [this] { stepSaveDescription(); },
                            [this] { stepDiscoveryAsks(); }},
                           [this] { shelltest::backToStart(m_window); }};
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopCameraPagesTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_camera_pages_test.moc"
