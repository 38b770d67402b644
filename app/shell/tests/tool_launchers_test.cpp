// The tool launchers with a test-producer camera, a fake desktop and recorded links to the
// displays and the acquisition: what a request touches, the displays' pause around a
// wizard, and which adjustment dialog's end gives the acquisition back. The wizards and
// the adjustment window draw through OpenGL, hence the X server.
#include <memory>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <brindle/os/registry.h>
#include <qttest/ModalResponder.h>

#include "flatfield/FlatFieldDialog.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "shell/DeviceTable.h"
#include "adjust/window/JustageDlg.h"
#include "shell/MessageLog.h"
#include "shell/ObjectNames.h"
#include "shell/ToolLaunchers.h"
#include "PartTest.h"
#include "PluginTestSupport.h"

using brindle::shell::ToolLaunchers;

namespace {

constexpr int kWaitMs = 30000;
constexpr std::uint32_t kMono8 = 0x01080001;

// What the launchers asked of the displays and the acquisition.
struct Recorded {
    int pauses = 0;
    int resumes = 0;
    int aborts = 0;
    bool receiverSet = false;
};

struct Rig : parttest::Desk {
    explicit Rig(const QByteArray& producerConfig = "period_us=0") : producer(producerConfig) {
        if (producer.devices.empty()) return;
        camera = producer.openInto(devices, 0, 0, config);
        stream = camera->getDataStream(0);
        stream->setSupportedPixelFormats({kMono8});
        stream->open();
    }
    ~Rig() {
        launchers.dropForExit();
        devices.clear();
    }
    bool ready() const { return camera != nullptr && stream != nullptr; }
    bool grabbing() const { return camera->VYX::Camera::isAcquisitionRunning(); }

    plugintest::Producer producer;
    std::shared_ptr<ConfigData> config = std::make_shared<ConfigData>();
    QAction darkSignal, photoResponse, colour, adjustment, start, snap, options;
    QMenu tools;
    DeviceTable devices{&window};
    CameraQt* camera = nullptr;
    DataStreamQt* stream = nullptr;
    Recorded recorded;
    ToolLaunchers launchers{&window,
                            {&darkSignal, &photoResponse, &colour, &adjustment, &start, &snap, &tools, &options},
                            devices,
                            log,
                            desktop.services(),
                            config,
                            {[this] { ++recorded.pauses; }, [this] { ++recorded.resumes; },
                             [](Marlo::IDevice*) { return QStringList({"Stream0"}); },
                             [this](std::function<void(const BaseImageContainerPtr&)> receiver) {
                                 recorded.receiverSet = static_cast<bool>(receiver);
                             },
                             [this] { ++recorded.aborts; }, [this] { return programFolder; }}};
    QString programFolder;
};

// Closes every wizard that runs modally and notes its title and whether the displays were
// paused meanwhile.
struct ClosedWizards {
    QStringList titles;
    QList<bool> pausedWhileShown;
    void install(brindle::qttest::ModalResponder& responder, const Recorded& recorded) {
        responder.setHandler([this, &recorded](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (dialog == nullptr) return false;
            titles << dialog->windowTitle();
            pausedWhileShown << (recorded.pauses == recorded.resumes + 1);
            dialog->reject();
            return true;
        });
    }
};

}  // namespace

class ToolLaunchersTest : public parttest::PartTest {
    Q_OBJECT

public:
    ToolLaunchersTest() : PartTest(Library::Opened) {}

private slots:
    // Only DSNU and PRNU open a wizard; any other type touches neither camera nor displays.
    void referenceTypes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("wizard");  // empty: none
        QTest::newRow("DSNU") << 1 << "Generate DSNU Reference";
        QTest::newRow("PRNU") << 2 << "Generate PRNU Reference";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("3") << 3 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void referenceTypes() {
        QFETCH(int, type);
        QFETCH(QString, wizard);
        Rig rig;
        QVERIFY(rig.ready());
        brindle::qttest::ModalResponder responder;
        ClosedWizards wizards;
        wizards.install(responder, rig.recorded);
        rig.launchers.createFlatFieldReference(type);
        QCOMPARE(wizards.titles, wizard.isEmpty() ? QStringList() : QStringList({wizard}));
        QCOMPARE(wizards.pausedWhileShown, wizard.isEmpty() ? QList<bool>() : QList<bool>({true}));
        const int pauses = wizard.isEmpty() ? 0 : 1;
        QCOMPARE(rig.recorded.pauses, pauses);
        QCOMPARE(rig.recorded.resumes, pauses);
        QCOMPARE(rig.launchers.flatFieldDialog(), nullptr);
        QVERIFY(rig.desktop.boxes.empty());
    }

    // A grabbing camera gets the refusal for each wizard and keeps grabbing, displays untouched.
    void refusedWhileGrabbing() {
        Rig rig;
        QVERIFY(rig.ready());
        rig.camera->VYX::Camera::startAcquisition(-1);
        QVERIFY(rig.grabbing());
        brindle::qttest::ModalResponder responder;
        ClosedWizards wizards;
        wizards.install(responder, rig.recorded);
        rig.darkSignal.trigger();
        rig.photoResponse.trigger();
        rig.colour.trigger();
        const QString refusal = QStringLiteral(
            "Image acquisition is running!: Camera is still streaming. Please stop acquisition and try it again.");
        QCOMPARE(rig.desktop.boxTexts(), QStringList({refusal, refusal, refusal}));
        QVERIFY(wizards.titles.isEmpty());
        QCOMPARE(rig.recorded.pauses, 0);
        QVERIFY(rig.grabbing());
        rig.camera->VYX::Camera::stopAcquisition();
    }

    // A dialog made anew (as a new display makes it) replaces the earlier one quietly: only
    // the newest dialog's end aborts the acquisition, drops the frame receiver and gives Start
    // and Snap back.
    void onlyTheNewestAdjustmentEnds() {
        Rig rig;
        QVERIFY(rig.ready());
        rig.adjustment.trigger();
        QPointer<JustageDlg> first = rig.launchers.adjustmentDialog();
        QVERIFY(first != nullptr);
        QVERIFY(rig.recorded.receiverSet);
        QVERIFY(!rig.start.isEnabled() && !rig.snap.isEnabled());

        rig.launchers.displayCreated();
        QPointer<JustageDlg> second = rig.launchers.adjustmentDialog();
        QVERIFY(second != nullptr && second != first);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
        QCoreApplication::processEvents();
        QCOMPARE(rig.launchers.adjustmentDialog(), second.data());
        QCOMPARE(rig.recorded.aborts, 0);
        QVERIFY(rig.recorded.receiverSet);
        QVERIFY(!rig.start.isEnabled());

        second->close();
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), kWaitMs);
        QCOMPARE(rig.launchers.adjustmentDialog(), nullptr);
        QCOMPARE(rig.recorded.aborts, 1);
        QVERIFY(!rig.recorded.receiverSet);
        QVERIFY(rig.start.isEnabled() && rig.snap.isEnabled());

        // Without a dialog a new display makes none.
        rig.launchers.displayCreated();
        QCOMPARE(rig.launchers.adjustmentDialog(), nullptr);
    }

    // The adapter wizard's entry only with the real-time kit; its program beside this one.
    void adapterWizard() {
        QTemporaryDir registry;
        const QString file = registry.filePath("registry.reg");
        qputenv(brindle::os::kRegistryFileEnv, file.toUtf8());
        // The store goes back to the default even when a check below fails.
        const std::unique_ptr<void, void (*)(void*)> unset(&registry,
                                                           [](void*) { qunsetenv(brindle::os::kRegistryFileEnv); });
        {
            Rig rig("devices=0");
            rig.launchers.addAdapterWizardEntry();
            QVERIFY(rig.tools.actions().isEmpty());
        }
        brindle::os::RegistryStore(file.toStdString())
            .writeDword(brindle::shell::kRealTimeKitKey, brindle::shell::kRealTimeKitValue, 1);
        Rig rig("devices=0");
        QTemporaryDir program;
        rig.programFolder = program.path();
        rig.launchers.addAdapterWizardEntry();
        QCOMPARE(rig.tools.actions().size(), 1);
        QAction* entry = rig.tools.actions().front();
        QCOMPARE(entry->objectName(), QString("ivelton"));
        QSignalSpy announced(&rig.log, &brindle::shell::MessageLog::announced);
        entry->trigger();
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced[0][0].toString(),
                 QString("[Error]: ivelton Application(ivelton) is not found in the installed location(%1).")
                     .arg(program.path()));
        QFile wizard(program.filePath("ivelton"));
        QVERIFY(wizard.open(QIODevice::WriteOnly));
        wizard.close();
        entry->trigger();
        QCOMPARE(rig.desktop.opened, QStringList({program.filePath("ivelton")}));
        QCOMPARE(announced.count(), 1);
    }
};

QTEST_MAIN(ToolLaunchersTest)
#include "tool_launchers_test.moc"
