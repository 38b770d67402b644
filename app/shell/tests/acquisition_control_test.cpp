// The acquisition control alone over test-producer cameras in a device table and a fake
// desktop: the camera's own error as a box, a lost camera reported once and only while it
// is in the table, Abort only while enabled, the single stream checked before grabbing, and
// the device commands going with their camera.
#include <memory>

#include <QAction>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include "model/Exceptions.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "shell/AcquisitionControl.h"
#include "shell/DeviceTable.h"
#include "shell/ICommand.h"
#include "shell/MessageLog.h"
#include "PartTest.h"
#include "PluginTestSupport.h"

using brindle::shell::AcquisitionControl;

namespace {

constexpr std::uint64_t kStartRefusal = 0x01F4;
constexpr std::uint32_t kMono8 = 0x01080001;

struct Rig : parttest::Desk {
    explicit Rig(const QByteArray& config = "period_us=0", int count = 1) : producer(config) {
        for (std::size_t id = 0; id < static_cast<std::size_t>(count) && id < producer.devices.size(); ++id) {
            CameraQt* camera =
                producer.openInto(devices, id, id, settings, [this](CameraQt* made) { acquisition.watch(made); });
            for (DataStreamQt* stream : camera->getDataStreams()) {
                stream->setSupportedPixelFormats({kMono8});
                stream->open();
            }
            cameras.push_back(camera);
        }
    }
    ~Rig() { devices.clear(); }

    plugintest::Producer producer;
    std::shared_ptr<ConfigData> settings = std::make_shared<ConfigData>();
    QAction start, stop, abort, snap, sync;
    QListWidget streams;
    DeviceTable devices{&window};
    AcquisitionControl acquisition{
        {&window, &start, &stop, &abort, &snap, &sync, &streams}, devices, log, desktop.services()};
    std::vector<CameraQt*> cameras;
};

}  // namespace

class AcquisitionControlTest : public parttest::PartTest {
    Q_OBJECT

public:
    AcquisitionControlTest() : PartTest(Library::Opened) {}

private slots:
    // A refused start shows the camera's own error once; the error is gone after that.
    void cameraErrorAsABox() {
        Rig rig;
        QCOMPARE(rig.cameras.size(), std::size_t{1});
        QVERIFY(rig.producer.control().reg_set(0, kStartRefusal, 42) == 0);
        QSignalSpy states(&rig.acquisition, &AcquisitionControl::acquisitionStateChanged);
        rig.acquisition.start(rig.cameras[0], false);
        QCOMPARE(states.count(), 1);
        QCOMPARE(
            rig.desktop.boxTexts(),
            QStringList({"DeviceErrorCode: 0X0000002A: The sensor temperature is above its limit.\nSensor too hot"}));
        QCOMPARE(rig.desktop.boxes[0].icon, QMessageBox::Warning);
        QVERIFY(!rig.cameras[0]->isAcquisitionRunning());
        rig.acquisition.showDeviceError(rig.cameras[0]);
        QCOMPARE(rig.desktop.boxes.size(), std::size_t{1});
    }

    // A grab that ended because its camera is gone: the line, the loss, and the stop; a
    // camera no longer in the table is left alone.
    void lostCameraReportedWhileInTheTable() {
        Rig rig;
        CameraQt* camera = rig.cameras[0];
        QSignalSpy lost(&rig.acquisition, &AcquisitionControl::cameraLost);
        QSignalSpy announced(&rig.log, &brindle::shell::MessageLog::announced);
        rig.start.trigger();
        QVERIFY(camera->isAcquisitionRunning());
        emit camera->grabError(VYX::SystemNotAvailable, QStringLiteral("camera gone"), true);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost[0][0].value<vyxHandle>(), camera->VYX::Camera::nativeHandle());
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced[0][0].toString(), QString("camera gone"));
        QVERIFY(!camera->isAcquisitionRunning());
        // Another error only writes its line and keeps the grab.
        rig.start.trigger();
        emit camera->grabError(VYX::InvalidParameter, QStringLiteral("one lost frame"), false);
        QCOMPARE(lost.count(), 1);
        QVERIFY(camera->isAcquisitionRunning());
        rig.acquisition.stop(camera);
        // Out of the table: nothing.
        auto kept = std::make_unique<CameraQt>(rig.producer.devices[0], rig.settings);
        rig.acquisition.watch(kept.get());
        emit kept->grabError(VYX::SystemNotAvailable, QStringLiteral("not ours"), true);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(announced.count(), 2);
    }

    void abortOnlyWhileEnabled() {
        Rig rig;
        CameraQt* camera = rig.cameras[0];
        rig.acquisition.start(camera, false);
        rig.abort.setEnabled(false);
        rig.acquisition.abortAll();
        QVERIFY(camera->isAcquisitionRunning());
        rig.abort.setEnabled(true);
        rig.abort.trigger();
        QVERIFY(!camera->isAcquisitionRunning());
    }

    void syncOffWhileGrabbing() {
        Rig rig;
        rig.sync.setVisible(true);
        rig.sync.setEnabled(true);
        rig.start.trigger();
        QVERIFY(!rig.sync.isEnabled());
        QSignalSpy stopped(&rig.acquisition, &AcquisitionControl::acquisitionStopped);
        rig.stop.trigger();
        QCOMPARE(stopped.count(), 1);
        // The cameras stop once the Stop action's other handlers have returned.
        QVERIFY(rig.cameras[0]->isAcquisitionRunning());
        QTRY_VERIFY(!rig.cameras[0]->isAcquisitionRunning());
        QVERIFY(rig.sync.isEnabled());
    }

    void singleStreamCheckedBeforeGrabbing_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("checked");
        QTest::newRow("one stream") << 1 << true;
        QTest::newRow("two streams") << 2 << false;
    }
    void singleStreamCheckedBeforeGrabbing() {
        QFETCH(int, rows);
        QFETCH(bool, checked);
        Rig rig("period_us=0", 0);
        for (int row = 0; row < rows; ++row) {
            auto* item = new QListWidgetItem(QStringLiteral("stream"), &rig.streams);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        rig.acquisition.prepare();
        QCOMPARE(rig.streams.item(0)->checkState(), checked ? Qt::Checked : Qt::Unchecked);
    }

    // A closing camera's commands go with it: a later camera with the same handle finds none.
    void commandsGoWithTheirCamera() {
        Rig rig;
        CameraQt* camera = rig.cameras[0];
        Marlo::ICommand* burst = rig.acquisition.createCommand(camera, Marlo::kFrameburstCommand);
        QVERIFY(burst != nullptr);
        QCOMPARE(rig.acquisition.command(camera, Marlo::kFrameburstCommand), burst);
        QCOMPARE(rig.acquisition.createCommand(camera, 2), nullptr);
        emit camera->onClosing();
        QCOMPARE(rig.acquisition.command(camera, Marlo::kFrameburstCommand), nullptr);
    }
};

QTEST_MAIN(AcquisitionControlTest)
#include "acquisition_control_test.moc"
