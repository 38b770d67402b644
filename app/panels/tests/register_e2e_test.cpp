// The register editor's direct read on the whole stack: VYX over rookwell.cti against
// the emulated camera, in this test's own network namespace (loopback only).
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include <qttest/QtTestSupport.h>

#include "panels/PanelsSetup.h"
#include "panels/RegisterGigE.h"
#include "stage.h"
#include "vyx/vyx.h"

using brindle::qttest::child;

class RegisterE2eTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheBootstrapVersionRegister() {
        if (!gevtest::privateNetwork()) QSKIP("no private network namespace");
        constexpr std::uint32_t kIp = 0x7F000005;
        QVERIFY(gevtest::addLoopbackAddress(kIp));
        brindle::panels::initialize();
        e2e::Stage stage(ROOKWELL_CTI_PATH, kIp);
        auto camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kIp), "--serial", "E2EREG01"}, kIp,
                                       stage.folder() / "camera.log");
        QCOMPARE(vyxInit(1, nullptr, nullptr), 0);
        vyxDeviceInfo found{};
        auto info = std::make_unique<vyxDiscoveryInfo>();
        for (int round = 0; round < 3 && found.deviceID[0] == '\0'; ++round) {
            QCOMPARE(vyxDiscoverDevices(info.get(), 2000, nullptr, nullptr, 0), 0);
            for (std::uint32_t i = 0; i < info->numDevices; ++i)
                if (std::string(info->devices[i].serialNumber) == "E2EREG01") found = info->devices[i];
        }
        QVERIFY2(found.deviceID[0] != '\0', e2e::readText(stage.folder() / "camera.log").c_str());
        vyxHandle device = 0;
        QCOMPARE(vyxOpenDevice(found.deviceID, found.interfaceID, &device, 5000, 2), 0);

        RegisterGigE editor;
        editor.setDeviceHandle(device);
        child<QLineEdit>(&editor, "addressEdit")->setText("0");
        QTest::mouseClick(child<QPushButton>(&editor, "readButton"), Qt::LeftButton);
        // GigE Vision version 2.0 in the bootstrap Version register.
        const QString value = child<QLineEdit>(&editor, "valueEdit")->text();
        vyxCloseDevice(device);
        vyxClose();
        QCOMPARE(value, QString("00020000"));
    }
};

QTEST_MAIN(RegisterE2eTest)
#include "register_e2e_test.moc"
