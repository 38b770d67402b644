// The exposure and test pattern pages on the whole stack: the built plug-ins loaded with
// QPluginLoader, their pages made over the features of the emulated camera that VYX
// opened through rookwell.cti, in this test's own network namespace (loopback only).
// An edit on a page must reach the camera's registers.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "model/FeatureManager.h"
#include "plugin_testing/LoadedPage.h"
#include "stage.h"
#include "vyx/vyx.h"

using brindle::plugintest::LoadedPage;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F000021;
const char* const kSerial = "40123";
// The emulator's registers: ExposureTime a double, TestPattern a word.
constexpr std::uint64_t kExposureRegister = 0x10020;
constexpr std::uint64_t kTestPatternRegister = 0x10048;
const QString kGroup = QStringLiteral("Acquisition Control");

// The page's child of that name; null when it has none.
template <class T>
T* childOf(const LoadedPage& page, const QString& name) {
    QWidget* widget = page.page(kGroup);
    return widget ? widget->findChild<T*>(name) : nullptr;
}

void showPage(LoadedPage& page, int width, int height) {
    page.host.pageTabs()->resize(width, height);
    page.host.pageTabs()->show();
}

// A register as VYX reads it: in this machine's byte order, whatever the camera's.
template <class T>
T readRegister(vyxHandle device, std::uint64_t address) {
    T value{};
    if (vyxReadMemory(device, address, &value, sizeof value) != 0) throw std::runtime_error("register read failed");
    return value;
}

}  // namespace

class AcquisitionPagesE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        if (!gevtest::privateNetwork()) {
            QSKIP(
                qPrintable("needs a private network namespace: " + QString::fromStdString(gevtest::networkProblem())));
        }
        QVERIFY(gevtest::addLoopbackAddress(kCameraIp));
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kCameraIp);
        m_camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", kSerial}, kCameraIp,
                                    m_stage->folder() / "camera.log");
        QCOMPARE(vyxInit(1, nullptr, nullptr), 0);
        m_initialised = true;
        vyxDeviceInfo found{};
        auto info = std::make_unique<vyxDiscoveryInfo>();
        for (int round = 0; round < 3 && found.deviceID[0] == '\0'; ++round) {
            QCOMPARE(vyxDiscoverDevices(info.get(), 2000, nullptr, nullptr, 0), 0);
            for (std::uint32_t i = 0; i < info->numDevices; ++i) {
                if (std::string(info->devices[i].serialNumber) == kSerial) found = info->devices[i];
            }
        }
        QVERIFY2(found.deviceID[0] != '\0', e2e::readText(m_stage->folder() / "camera.log").c_str());
        QCOMPARE(vyxOpenDevice(found.deviceID, found.interfaceID, &m_device, 5000, 2), 0);
        m_features = std::make_unique<VYX::FeatureManager>();
        m_features->readAllFeatures(m_device, VYX::VYX_DEVICE_MODULE);
    }
    void cleanupTestCase() {
        m_features.reset();
        if (m_device != 0) vyxCloseDevice(m_device);
        if (m_initialised) vyxClose();
        m_camera.reset();
        m_stage.reset();
    }

    void anExposureEditReachesTheCamera() {
        LoadedPage page(QStringLiteral(EXPOSURE_PLUGIN), m_features->getFeatures());
        QVERIFY(page.added());
        showPage(page, 660, 300);
        QVERIFY(QTest::qWaitForWindowExposed(page.host.pageTabs()));
        // The camera has no sensitivity feature: the single box.
        auto* box = childOf<QDoubleSpinBox>(page, "dsb_exposureTime");
        QVERIFY(box);
        QTRY_VERIFY(box->isEnabled() && box->maximum() > 123.5);
        // The view writes operator input only: the box has the keyboard focus.
        page.host.pageTabs()->activateWindow();
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->setValue(123.5);
        QCOMPARE(readRegister<double>(m_device, kExposureRegister), 123.5);
        QCOMPARE(page.logs(), QStringList());
    }

    void theEnableCheckReachesTheCamera() {
        LoadedPage page(QStringLiteral(TEST_PATTERN_PLUGIN), m_features->getFeatures());
        QVERIFY(page.added());
        showPage(page, 520, 440);
        auto* enable = childOf<QCheckBox>(page, "chk_testPatternEnable");
        QTRY_VERIFY(!enable->isChecked());
        page.clear();
        enable->setChecked(true);
        QCOMPARE(page.writes(), QStringList{"TestPattern=GreyHorizontalRamp"});
        QCOMPARE(readRegister<std::uint32_t>(m_device, kTestPatternRegister), 1u);
        enable->setChecked(false);
        QCOMPARE(readRegister<std::uint32_t>(m_device, kTestPatternRegister), 0u);
    }

private:
    std::unique_ptr<e2e::Stage> m_stage;
    std::unique_ptr<gevtest::Child> m_camera;
    bool m_initialised = false;
    vyxHandle m_device = 0;
    std::unique_ptr<VYX::FeatureManager> m_features;
};

QTEST_MAIN(AcquisitionPagesE2eTest)
#include "acquisition_pages_e2e_test.moc"
