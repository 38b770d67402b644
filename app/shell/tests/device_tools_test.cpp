// The device tools and the system report alone over a test-producer camera in a device
// table and a fake desktop: the maintenance password's forms and the entry's text, the
// options' configuration switch reaching the pages, a closing camera taking its options
// page, the description saved to a file, and the report's export.
#include <memory>

#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <dialogs/PasswordDialog.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "shell/DeviceTable.h"
#include "shell/DeviceTools.h"
#include "shell/MessageLog.h"
#include "dialogs/Options.h"
#include "shell/SystemReport.h"
#include "PartTest.h"
#include "PluginTestSupport.h"

using brindle::qttest::child;
using brindle::shell::DeviceTools;

namespace {

// Members are built in the order they are declared and destroyed in reverse, so whatever the tools
// and the report are given pointers or references to stands above them and outlives them. The
// window, log and desktop come from the base and exist before any member.
struct Rig : parttest::Desk {
    // The default password C0FFEE is the one the password rows are measured against. With
    // "devices=0" there is nothing to open and `camera` stays null. The body runs after all
    // members are built, so the camera enters the table with the tools and the report already in
    // place.
    explicit Rig(const QByteArray& config = "devices=1;maintpw=C0FFEE") : producer(config) {
        if (!producer.devices.empty()) camera = producer.openInto(devices, 0, 0, settings);
    }
    ~Rig() {
        // The report and the tools let go first, while the cameras are still in the table; only
        // then is the table emptied.
        report.dropForExit();
        tools.dropForExit();
        devices.clear();
    }

    plugintest::Producer producer;
    // One object shared by the opened camera and the tools, so a test can read from it the
    // configuration the tools work with.
    std::shared_ptr<ConfigData> settings = std::make_shared<ConfigData>();
    QAction maintenance, registerEditor, loadDescription, saveDescription, options, systemInformation;
    QWidget filterDrivers;
    QDockWidget configurationDock;
    DeviceTable devices{&window};
    CameraQt* camera = nullptr;
    QStringList pages;  // what the tools asked of the plug-in hosts
    // The callbacks only write a word into `pages`, so a test sees which requests were made and in
    // what order. The tab widget callback returns null, as there is no plug-in host here.
    DeviceTools tools{{&window, &maintenance, &registerEditor, &loadDescription, &saveDescription, &options,
                       &filterDrivers, &configurationDock},
                      devices,
                      log,
                      desktop.services(),
                      settings,
                      {[](Marlo::IDevice*) -> QTabWidget* { return nullptr; },
                       [this](bool on) { pages << (on ? "enable" : "disable"); }, [this] { pages << "load"; },
                       [this] { pages << "unload"; }}};
    brindle::shell::SystemReport report{&window, &systemInformation, devices, log, desktop.services(), "9.9"};
};

// Types `typed` into the password prompt and accepts it.
void answerPassword(brindle::qttest::ModalResponder& responder, const QString& typed) {
    // `typed` is captured by value because the handler runs only after this function has returned,
    // once a prompt is up.
    responder.setHandler([typed](QWidget* modal) {
        auto* prompt = qobject_cast<PasswordDialog*>(modal);
        if (prompt == nullptr) return false;
        child<QLineEdit>(prompt, "maintenancePW_lineEdit")->setText(typed);
        prompt->accept();
        return true;
    });
}

}  // namespace

class DeviceToolsTest : public parttest::PartTest {
    Q_OBJECT

public:
    DeviceToolsTest() : PartTest(Library::Opened) {}

private slots:
    // Each refused row fails for a different reason. G is no hexadecimal digit. 1C0FFEE00 has only
    // valid digits, but nine of them need more than 32 bits, and it gets the same format message.
    // BEEF is well formed but is not C0FFEE. The last row is in lower case, so letter case must
    // not matter.
    void maintenancePassword_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");  // "title: text"
        // The action's text after the attempt: unchanged when refused, turned to "Disable" when
        // accepted.
        QTest::addColumn<QString>("entry");
        QTest::newRow("empty") << ""
                               << "Error: Password is empty. Failed to enable Device Maintenance Mode!"
                               << "Enable Maintenance Mode";
        QTest::newRow("not hexadecimal") << "C0FFEG"
                                         << "Wrong format of Password!: Passwort has to be hexadecimal!"
                                         << "Enable Maintenance Mode";
        QTest::newRow("nine digits") << "1C0FFEE00"
                                     << "Wrong format of Password!: Passwort has to be hexadecimal!"
                                     << "Enable Maintenance Mode";
        QTest::newRow("wrong") << "BEEF"
                               << "Error: Unable to enable Device Maintenance Mode. Incorrect password"
                               << "Enable Maintenance Mode";
        QTest::newRow("right") << "c0ffee"
                               << "Information: Maintenance mode is Enabled!"
                               << "Disable Maintenance Mode";
    }
    void maintenancePassword() {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(QString, entry);
        Rig rig;
        QVERIFY(rig.camera != nullptr);
        rig.tools.initMaintenanceEntry(rig.camera, true);
        // Checked before the attempt, so that the same text after a refusal means the entry did
        // not move.
        QCOMPARE(rig.maintenance.text(), QString("Enable Maintenance Mode"));
        brindle::qttest::ModalResponder responder;
        // The answer has to be in place before the trigger, which brings up the prompt and returns
        // only when it is closed.
        answerPassword(responder, typed);
        rig.maintenance.trigger();
        QCOMPARE(rig.desktop.boxTexts(), QStringList({box}));
        QCOMPARE(rig.maintenance.text(), entry);
        // The typed text is in no log line.
        if (!typed.isEmpty()) QVERIFY(!rig.pane.toPlainText().contains(typed, Qt::CaseInsensitive));
    }

    // The options' configuration switch reaches the pages only while a camera is open, and a
    // closing camera takes its options page along.
    void optionsAndTheCamerasPages() {
        Rig rig;
        rig.tools.openOptions();
        Options* options = rig.tools.optionsDialog();
        QVERIFY(options != nullptr);
        // Opening the options alone already passes the stored switch on, once. The expected word
        // is taken from the settings, so the test does not depend on their default.
        QCOMPARE(rig.pages,
                 QStringList({rig.settings->getConfiguration().m_loadPluginsEnabled ? "enable" : "disable"}));
        rig.pages.clear();
        emit options->optionChanged(EBasicSettings::ConfigurationWidget, false);
        QCOMPARE(rig.pages, QStringList({"disable", "unload"}));
        QVERIFY(rig.configurationDock.isHidden());
        emit options->optionChanged(EBasicSettings::ConfigurationWidget, true);
        // The list was not cleared after switching off, so it holds both rounds: pages are
        // disabled before they are unloaded and enabled before they are loaded.
        QCOMPARE(rig.pages, QStringList({"disable", "unload", "enable", "load"}));
        // Counts all widgets below the dialog at any depth, not just tabs; losing the camera's
        // page must lower it.
        const int tabs = options->findChildren<QWidget*>().size();
        rig.tools.cameraClosing(rig.camera);
        QVERIFY(options->findChildren<QWidget*>().size() < tabs);
        // cameraClosing() left the camera in the table. Emptying it here makes the next switch
        // find no camera, so "disable" still comes but "unload" does not.
        rig.devices.clear();
        rig.pages.clear();
        emit options->optionChanged(EBasicSettings::ConfigurationWidget, false);
        QCOMPARE(rig.pages, QStringList({"disable"}));
    }

    void reportExport_data() {
        QTest::addColumn<QString>("chosen");  // relative to a fresh folder; empty: cancelled
        QTest::addColumn<QString>("box");
        QTest::newRow("written") << "report.txt"
                                 << "SysInfo Collection Finished!";
        // The folder "missing" is never created, so the file cannot be opened for writing.
        QTest::newRow("folder missing") << "missing/report.txt"
                                        << "File cannot be created/opened!";
        QTest::newRow("cancelled") << ""
                                   << "";
    }
    void reportExport() {
        QFETCH(QString, chosen);
        QFETCH(QString, box);
        Rig rig("devices=0");
        QTemporaryDir folder;
        // Queued before save() asks for a file name; a null string stands for a cancelled dialog.
        rig.desktop.chosenFiles.push_back(chosen.isEmpty() ? QString() : folder.filePath(chosen));
        rig.report.save(QStringLiteral("the whole report\n"));
        QStringList titles;
        for (const auto& shown : rig.desktop.boxes) titles << shown.title;
        QCOMPARE(titles, box.isEmpty() ? QStringList() : QStringList({box}));
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        // Only the success title promises a file, so the other two rows must leave the folder
        // without one.
        QCOMPARE(files, box.startsWith("SysInfo") ? QStringList({chosen}) : QStringList());
        if (files.isEmpty()) return;
        QFile file(folder.filePath(chosen));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file was opened without QIODevice::Text, so the bytes on disk are compared
        // untranslated, line end included.
        QCOMPARE(file.readAll(), QByteArray("the whole report\n"));
    }
};

// Supplies main(), which runs each private slot once per row of its _data slot. The .moc include
// after it is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(DeviceToolsTest)
#include "device_tools_test.moc"
