// What a user reads on the real program, on a real X server: the program's own application
// and window (built by the function main calls) with the emulated line-scan camera behind
// rookwell.cti in this test's own network namespace. The feature tree shows enumeration
// entries by name ("Mono8") and floats as GenICam formats them ("10 us", not "1e+01 us");
// a histogram tab added through the tab bar draws the camera's ramp. Pictures of the whole
// screen go to <build>/screenshots/tallowmere/.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdint>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "display/central/CentralDisplay.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomTabWidget.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "plots/HistogramPlot.h"
#include "plots/ObjectNames.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "vyx/vyx.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "widgets/WaitDialog.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F000029;  // 127.0.0.41
constexpr const char* kSerial = "VALUES01";
// Generous: the machine may be busy with a parallel test run.
constexpr int kWaitMs = 60000;
constexpr int kDiscoveryRounds = 10;
constexpr int kFeatureNameRole = Qt::UserRole + 2;

// A float as the C library writes it with GenICam's default precision: the independent
// form of the value the tree shows.
QString sixDigits(double value) { return QString::asprintf("%.6g", value); }

}  // namespace

class DesktopValuesTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopValuesTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_camera = std::make_unique<shelltest::EmulatedCamera>(kCameraIp, kSerial);
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        openTheCamera();
    }

    void cleanupTestCase() {
        if (m_window.deviceTable().getSelectedDevice() != nullptr) {
            if (action("actionStop_grabbing")->isEnabled()) action("actionStop_grabbing")->trigger();
            action("actionDisconnect")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
        }
        m_camera.reset();
    }

    // The value column as the user reads it, against the camera's own values.
    void featureTreeTexts() {
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        QVERIFY(camera != nullptr);
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        double exposure = 0.0;
        double rate = 0.0;
        QCOMPARE(vyxGetFeatureFloat(handle, "ExposureTime", &exposure, VYX::VYX_DEVICE_MODULE), 0);
        QCOMPARE(vyxGetFeatureFloat(handle, "AcquisitionFrameRate", &rate, VYX::VYX_DEVICE_MODULE), 0);
        char pixelFormat[64] = {};
        std::uint64_t size = sizeof pixelFormat;
        QCOMPARE(vyxGetFeatureString(handle, "PixelFormat", pixelFormat, &size, VYX::VYX_DEVICE_MODULE), 0);
        QCOMPARE(QString::fromUtf8(pixelFormat), QString("Mono8"));

        QCOMPARE(valueText("PixelFormat"), QString("Mono8"));
        QCOMPARE(valueText("TestPattern").contains("EnumEntry_"), false);
        QCOMPARE(valueText("ExposureTime"), sixDigits(exposure) + " us");
        QCOMPARE(sixDigits(exposure), QString("10"));
        QCOMPARE(valueText("AcquisitionFrameRate"), sixDigits(rate) + " Hz");

        // The drop-down offers the entries by name, the camera's entry chosen.
        const QModelIndex format = valueIndex("PixelFormat");
        QVERIFY(format.isValid());
        QTreeView* view = featureView();
        view->scrollTo(format);
        view->setCurrentIndex(format);
        view->edit(format);
        QComboBox* editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = view->viewport()->findChild<QComboBox*>()) != nullptr, kWaitMs);
        QStringList offered;
        for (int i = 0; i < editor->count(); ++i) offered << editor->itemText(i);
        QCOMPARE(offered, (QStringList{"Mono8", "Mono16", "Mono12p", "BayerRG8"}));
        QCOMPARE(editor->currentText(), QString("Mono8"));
        // The drop-down and the float rows in one picture.
        view->scrollTo(valueIndex("AcquisitionFrameRate"), QAbstractItemView::PositionAtBottom);
        screenshot("values_01_feature_tree");
        // Left without a choice: nothing is written.
        view->closePersistentEditor(format);
        QTest::keyClick(editor, Qt::Key_Escape);
        pump();
        size = sizeof pixelFormat;
        QCOMPARE(vyxGetFeatureString(handle, "PixelFormat", pixelFormat, &size, VYX::VYX_DEVICE_MODULE), 0);
        QCOMPARE(QString::fromUtf8(pixelFormat), QString("Mono8"));
    }

    // A histogram tab over the grabbed ramp: every line holds each level 0 ... 255 equally often.
    void histogramOfTheRamp() {
        auto* tabs = m_window.findChildren<CustomTabWidget*>().value(0);
        QVERIFY(tabs != nullptr);
        const int before = tabs->count();
        brindle::qttest::ModalResponder responder;
        responder.setHandler([](QWidget* modal) {
            auto* dialog = qobject_cast<ConfigureCentralDisplay*>(modal);
            if (dialog == nullptr) return false;
            child<QComboBox>(dialog, "cb_viewType")->setCurrentText("Histogram");
            QTest::mouseClick(child<QPushButton>(dialog, "pb_create"), Qt::LeftButton);
            return true;
        });
        emit tabs->tabAddRequested();
        QCOMPARE(responder.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), before + 1, kWaitMs);
        CentralDisplay* histogram = nullptr;
        for (int i = 0; i < tabs->count(); ++i) {
            auto* display = qobject_cast<CentralDisplay*>(tabs->widget(i));
            if (display != nullptr && display->getViewTypeName() == "Histogram") histogram = display;
        }
        QVERIFY(histogram != nullptr);
        tabs->setCurrentWidget(histogram);

        action("actionStart_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStop_grabbing")->isEnabled(), kWaitMs);
        auto* plot = qobject_cast<HistogramPlot*>(histogram->getCentralViewer().get());
        QVERIFY(plot != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(plot->isInitialized() && plot->getImageView()->hasImage(), kWaitMs);
        auto* mean = child<QLabel>(histogram, brindle::plots::names::kMeanValue);
        // Every level of the camera's 0..255 ramp equally often: the mean of the levels.
        double levels = 0;
        for (int v = 0; v < 256; ++v) levels += v;
        QTRY_COMPARE_WITH_TIMEOUT(mean->text(), QString::number(levels / 256.0), kWaitMs);
        pump();
        screenshot("values_02_histogram");
        action("actionStop_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
    }

private:
    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    void openTheCamera() {
        QTreeWidgetItem* row = shelltest::discoverInDialog(m_window, kSerial, kDiscoveryRounds);
        QVERIFY2(row != nullptr, "the emulated camera was not discovered");
        row->setCheckState(0, Qt::Checked);
        QVERIFY(shelltest::openCheckedCamera(m_window));
        QTRY_VERIFY_WITH_TIMEOUT(
            featureView() != nullptr && featureView()->model() != nullptr && featureView()->model()->rowCount() > 0,
            kWaitMs);
        child<QDockWidget>(&m_window, "dwFeatureParameters")->raise();
        featureWidget()->expandAll();
    }

    FeatureTreeWidget* featureWidget() const {
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        QTabWidget* tab = camera != nullptr ? m_window.findDeviceFeatureTab(camera) : nullptr;
        return tab != nullptr ? qobject_cast<FeatureTreeWidget*>(tab->widget(0)) : nullptr;
    }
    QTreeView* featureView() const {
        FeatureTreeWidget* widget = featureWidget();
        return widget != nullptr ? widget->treeView() : nullptr;
    }

    // The value cell of the feature's row (column 1), found by feature name.
    QModelIndex valueIndex(const char* feature) const {
        QAbstractItemModel* model = featureView()->model();
        const QModelIndexList found = model->match(model->index(0, 0), kFeatureNameRole, QString::fromLatin1(feature),
                                                   1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first().siblingAtColumn(1);
    }
    QString valueText(const char* feature) const { return valueIndex(feature).data(Qt::DisplayRole).toString(); }

    static void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 200); }

    // The whole screen, as a user would see it.
    void screenshot(const char* stage) {
        pump();
        m_window.repaint();
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        const QImage picture = screen->grabWindow(0).toImage();
        QVERIFY2(!brindle::qttest::saveScreenshot(picture, "tallowmere", stage).isEmpty(), stage);
    }

    MarloMainWindow& m_window;
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopValuesTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_values_test.moc"
