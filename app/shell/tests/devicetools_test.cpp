// The main window's device tools over the real camera interface library and copies of
// the test producer: maintenance mode, the filter-driver boxes, the cameras' error
// texts, the register editor, the device description, the system report and Options.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <dialogs/PasswordDialog.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "panels/RegisterGigE.h"
#include "panels/SystemInformation.h"
#include "shell/MarloMainWindow.h"
#include "shell/Options.h"

using brindle::qttest::child;
using brindle::qttest::ModalResponder;
using plugintest::kOpenMode;
using plugintest::kOpenTimeoutMs;
using plugintest::Producer;

namespace {

constexpr int kWaitMs = 20000;
constexpr std::uint64_t kMaintenance = 0xA3E4;
constexpr std::uint64_t kMaintenanceLastWrite = 0xA3E8;
constexpr std::uint32_t kUntouched = 0x5EA1ED;
constexpr std::uint64_t kErrorMessageRegister = 0x04C4;

// A window whose save-file chooser answers what the test put in `savePath` (empty: cancelled).
struct ToolWindow {
    ToolWindow() : window(services()) {}
    brindle::shell::ShellServices services() {
        auto s = brindle::shell::ShellServices::builtIn();
        s.saveFileName = [this](QWidget*, const QString& caption, const QString&, const QString&) {
            saveCaptions << caption;
            return savePath;
        };
        return s;
    }
    Marlo::IDevice* open(const Producer& producer, int id, int camera = 0) {
        return window.openDevice(id, producer.devices.at(static_cast<std::size_t>(camera)), kOpenMode, kOpenTimeoutMs);
    }
    QStringList logLines() const {
        return child<QTextEdit>(const_cast<MarloMainWindow*>(&window), "messageLogEdit")
            ->toPlainText()
            .split(QLatin1Char('\n'));
    }
    QString maintenanceText() { return child<QAction>(&window, "actionEnable_Maintenance_Mode")->text(); }

    QString savePath;
    QStringList saveCaptions;
    MarloMainWindow window;
};

QString serialOf(Marlo::IDevice* camera) { return QString::fromUtf8(camera->getDeviceInfo().serialNumber); }

std::uint32_t reg(const Producer& producer, std::uint64_t address, std::uint32_t camera = 0) {
    std::uint32_t value = 0;
    producer.control().reg_get(camera, address, &value);
    return value;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Answers the password prompt with `typed` (accepted) or cancels it, noting whether the
// field was empty when the prompt showed.
void answerPassword(ModalResponder& responder, const QString& typed, bool accept, QStringList& fieldAtShow) {
    responder.setHandler([typed, accept, &fieldAtShow](QWidget* modal) {
        auto* prompt = qobject_cast<PasswordDialog*>(modal);
        if (prompt == nullptr) return false;
        auto* field = child<QLineEdit>(prompt, "maintenancePW_lineEdit");
        fieldAtShow << field->text();
        field->setText(typed);
        if (accept)
            prompt->accept();
        else
            prompt->reject();
        return true;
    });
}

QList<ModalResponder::Seen> boxes(const ModalResponder& responder) {
    QList<ModalResponder::Seen> out;
    for (const auto& seen : responder.seen())
        if (seen.kind == "QMessageBox") out << seen;
    return out;
}

// The file size limit of the process for a scope: writes beyond it fail (EFBIG).
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit previous{};
    void (*oldHandler)(int) = nullptr;
};

}  // namespace

class DeviceToolsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void maintenancePassword_data();
    void maintenancePassword();
    void maintenanceDisable_data();
    void maintenanceDisable();
    void maintenanceEntryFollowsTheRegister();
    void maintenanceEntryReadsTheChangedCamera();
    void zipPayload_data();
    void zipPayload();
    void descriptionSave_data();
    void descriptionSave();
    void descriptionLoadFailureIsShown();
    void filterBoxOnlyOnTheZuzaroProducer_data();
    void filterBoxOnlyOnTheZuzaroProducer();
    void filterBoxOfAClosingCamera_data();
    void filterBoxOfAClosingCamera();
    void deviceErrorLines();
    void registerEditorOneAtATime();
    void optionsSwitches_data();
    void optionsSwitches();
    void optionsDialogOfTheWindow();
    void systemReportAndExport_data();
    void systemReportAndExport();
};

void DeviceToolsTest::initTestCase() { brindle::qttest::failOnConnectWarnings(); }

void DeviceToolsTest::init() { QFile::remove(ConfigData::getIniFilePath()); }

void DeviceToolsTest::cleanup() { qunsetenv("MOCKPRODUCER_CONFIG"); }

// ---- maintenance mode ----

void DeviceToolsTest::maintenancePassword_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("boxTitle");  // empty: no box
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("logLine");        // a message-log line the case writes, or empty
    QTest::addColumn<std::uint32_t>("written");  // what reached 0xA3E4 (kUntouched: nothing)
    QTest::addColumn<std::uint32_t>("mode");
    QTest::addColumn<QString>("entry");

    const QString formatText = "Wrong format of Maintenance Mode Password!. Passwort has to be hexadecimal!";
    QTest::newRow("empty") << "" << true << "Error"
                           << "Password is empty. Failed to enable Device Maintenance Mode!"
                           << "Password is empty. Failed to enable Device Maintenance Mode!" << kUntouched << 0u
                           << "Enable Maintenance Mode";
    QTest::newRow("not hexadecimal") << "C0FFEG" << true << "Wrong format of Password!"
                                     << "Passwort has to be hexadecimal!" << formatText << kUntouched << 0u
                                     << "Enable Maintenance Mode";
    QTest::newRow("blank inside") << "C0 FFEE" << true << "Wrong format of Password!"
                                  << "Passwort has to be hexadecimal!" << formatText << kUntouched << 0u
                                  << "Enable Maintenance Mode";
    // Nine digits whose low 32 bits are the password: cut to 32 bits they would open it.
    QTest::newRow("too long") << "100C0FFEE" << true << "Wrong format of Password!"
                              << "Passwort has to be hexadecimal!" << formatText << kUntouched << 0u
                              << "Enable Maintenance Mode";
    QTest::newRow("wrong") << "BAD" << true << "Error"
                           << "Unable to enable Device Maintenance Mode. Incorrect password"
                           << "" << 0xBADu << 0u << "Enable Maintenance Mode";
    QTest::newRow("right") << "c0ffee" << true << "Information"
                           << "Maintenance mode is Enabled!"
                           << "" << 0xC0FFEEu << 1u << "Disable Maintenance Mode";
    QTest::newRow("right with leading zeros") << "00C0FFEE" << true << "Information"
                                              << "Maintenance mode is Enabled!"
                                              << "" << 0xC0FFEEu << 1u << "Disable Maintenance Mode";
    QTest::newRow("right, big-endian camera") << "C0FFEE" << true << "Information"
                                              << "Maintenance mode is Enabled!"
                                              << "" << 0xC0FFEEu << 1u << "Disable Maintenance Mode";
    QTest::newRow("cancelled") << "C0FFEE" << false << ""
                               << ""
                               << "" << kUntouched << 0u << "Enable Maintenance Mode";
}

// What the typed text does to the camera's register, the box it shows and the entry's
// text; the typed text reaches neither the log nor the message pane, and the prompt's
// field is empty each time it shows.
void DeviceToolsTest::maintenancePassword() {
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    QFETCH(QString, logLine);
    QFETCH(std::uint32_t, written);
    QFETCH(std::uint32_t, mode);
    QFETCH(QString, entry);

    ToolWindow tools;
    const QByteArray endian = QByteArray(QTest::currentDataTag()).contains("big-endian") ? "big" : "little";
    Producer producer("devices=1;maintpw=C0FFEE;endian=" + endian);
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    producer.control().reg_set(0, kMaintenanceLastWrite, kUntouched);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Enable Maintenance Mode"), kWaitMs);
    const plugintest::ScopedLogCapture log;

    ModalResponder responder;
    QStringList fieldAtShow;
    answerPassword(responder, typed, accept, fieldAtShow);
    tools.window.enableDisableMaintenanceMode(camera);
    const auto shown = boxes(responder);
    if (boxTitle.isEmpty()) {
        QCOMPARE(shown.size(), 0);
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, boxTitle);
        QCOMPARE(shown[0].text, boxText);
    }
    QCOMPARE(fieldAtShow, QStringList{""});
    QCOMPARE(reg(producer, kMaintenanceLastWrite), written);
    QCOMPARE(reg(producer, kMaintenance), mode);
    QCOMPARE(tools.maintenanceText(), entry);
    if (mode == 0) {
        // The prompt shows again with an empty field.
        tools.window.enableDisableMaintenanceMode(camera);
        QCOMPARE(fieldAtShow, (QStringList{"", ""}));
        QCOMPARE(reg(producer, kMaintenance), 0u);
    }

    const QStringList lines = tools.logLines();
    if (!logLine.isEmpty()) QVERIFY2(lines.filter(logLine).size() >= 1, qPrintable(lines.join('\n')));
    if (!typed.isEmpty()) {
        QVERIFY2(log->matching(typed).isEmpty(), qPrintable(log->matching(typed).join('\n')));
        QVERIFY(lines.filter(typed, Qt::CaseInsensitive).isEmpty());
    }
}

void DeviceToolsTest::maintenanceDisable_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("writeRefused");
    QTest::addColumn<std::uint32_t>("after");
    QTest::addColumn<bool>("reported");
    QTest::newRow("camera switches off") << QByteArray("maintpw=C0FFEE") << false << 0u << true;
    QTest::newRow("camera stays on") << QByteArray("") << false << 1u << false;
    QTest::newRow("write refused") << QByteArray("maintpw=C0FFEE") << true << 1u << false;
}

// With the mode on, the action writes 1 without asking for a password and reports
// only when the camera then reads 0.
void DeviceToolsTest::maintenanceDisable() {
    QFETCH(QByteArray, config);
    QFETCH(bool, writeRefused);
    QFETCH(std::uint32_t, after);
    QFETCH(bool, reported);

    ToolWindow tools;
    Producer producer("devices=1;" + config);
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    producer.control().reg_set(0, kMaintenance, 1);
    tools.window.initEnableMaintenanceModeEntry(camera, true);
    QCOMPARE(tools.maintenanceText(), QString("Disable Maintenance Mode"));
    if (writeRefused) producer.control().fail_writes(0, kMaintenance, 1, 0);

    ModalResponder responder;
    QStringList fieldAtShow;
    answerPassword(responder, "C0FFEE", true, fieldAtShow);
    tools.window.enableDisableMaintenanceMode(camera);
    QCOMPARE(fieldAtShow.size(), 0);
    QCOMPARE(reg(producer, kMaintenance), after);
    const auto shown = boxes(responder);
    QCOMPARE(shown.size(), reported ? 1 : 0);
    if (reported) {
        QCOMPARE(shown[0].title, QString("Information"));
        QCOMPARE(shown[0].text, QString("Maintenance mode is disabled!"));
    }
    QCOMPARE(tools.maintenanceText(),
             reported ? QString("Enable Maintenance Mode") : QString("Disable Maintenance Mode"));
}

// The entry shows the register of a camera that opens, and offers to enable once none is open.
void DeviceToolsTest::maintenanceEntryFollowsTheRegister() {
    ToolWindow tools;
    Producer producer("devices=2;maintpw=C0FFEE");
    producer.control().reg_set(1, kMaintenance, 1);
    QVERIFY(tools.open(producer, 0, 0) != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Enable Maintenance Mode"), kWaitMs);
    QVERIFY(tools.open(producer, 1, 1) != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Disable Maintenance Mode"), kWaitMs);
    // A register the library cannot read leaves the entry as it is.
    producer.control().fail_reads(1, kMaintenance, 1, 0);
    tools.window.initEnableMaintenanceModeEntry(tools.window.deviceTable().getDevice(1), true);
    QCOMPARE(tools.maintenanceText(), QString("Disable Maintenance Mode"));
    tools.window.performDisconnect();
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Enable Maintenance Mode"), kWaitMs);
}

// The entry reads the camera whose open state changed (a reset reopens one camera while
// another is selected), not the selected one.
void DeviceToolsTest::maintenanceEntryReadsTheChangedCamera() {
    ToolWindow tools;
    Producer producer("devices=2;maintpw=C0FFEE");
    producer.control().reg_set(1, kMaintenance, 1);
    Marlo::IDevice* first = tools.open(producer, 0, 0);
    Marlo::IDevice* second = tools.open(producer, 1, 1);
    QVERIFY(first != nullptr && second != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Disable Maintenance Mode"), kWaitMs);
    const struct {
        Marlo::IDevice* selected;
        Marlo::IDevice* changed;
        const char* text;
    } cases[] = {{second, first, "Enable Maintenance Mode"}, {first, second, "Disable Maintenance Mode"}};
    for (const auto& c : cases) {
        tools.window.deviceTable().selectDeviceByHandle(c.selected->VYX::Camera::nativeHandle());
        QCOMPARE(tools.window.deviceTable().getSelectedDevice(), c.selected);
        emit c.changed->onOpenStateChange(true);
        QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString(c.text), kWaitMs);
    }
}

// ---- device description ----

void DeviceToolsTest::zipPayload_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("where");  // "file", "missing", "folder", "full disk"
    QTest::addColumn<QString>("error");  // with %1 for the path
    QTest::addColumn<QByteArray>("after");

    static constexpr char kArchive[] = "PK\x03\x04 archive body PK\x05\x06 end";
    const QByteArray archive(kArchive, sizeof(kArchive) - 1);
    const QByteArray junk("transfer-hdr");  // 12 bytes before the archive
    QTest::newRow("header at offset 12") << junk + archive << "file"
                                         << "" << archive;
    QTest::newRow("header at the start") << archive << "file"
                                         << "" << archive;
    QTest::newRow("no header") << QByteArray("plain XML text, P and K apart: P K") << "file"
                               << "Zip header not found" << QByteArray("plain XML text, P and K apart: P K");
    QTest::newRow("a lone P at the end") << QByteArray("abcP") << "file"
                                         << "Zip header not found" << QByteArray("abcP");
    QTest::newRow("empty file") << QByteArray() << "file"
                                << "Zip header not found" << QByteArray();
    QTest::newRow("missing file") << QByteArray() << "missing"
                                  << "Unable to open input file:%1" << QByteArray();
    QTest::newRow("a folder") << QByteArray() << "folder"
                              << "Unable to open input file:%1" << QByteArray();
    // The write of the archive fails part way: the original must survive whole.
    QTest::newRow("write fails") << junk + archive + QByteArray(4096, 'z') << "full disk"
                                 << "Unable to write output file: %1" << junk + archive + QByteArray(4096, 'z');
    QTest::newRow("folder not writable") << junk + archive << "read-only folder"
                                         << "Unable to open output file: %1" << junk + archive;
}

void DeviceToolsTest::zipPayload() {
    QFETCH(QByteArray, content);
    QFETCH(QString, where);
    QFETCH(QString, error);
    QFETCH(QByteArray, after);

    QTemporaryDir folder;
    QString path = folder.filePath("camera.zip");
    if (where == "folder") {
        QVERIFY(QDir(folder.path()).mkdir("camera.zip"));
    } else if (where != "missing") {
        QVERIFY(writeFile(path, content));
    }
    std::string result;
    if (where == "full disk") {
        const FileSizeLimit limit(64);
        result = MarloMainWindow::extractZipPayload(path.toStdString());
    } else if (where == "read-only folder") {
        if (geteuid() == 0) QSKIP("the super-user writes into any folder");
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
        result = MarloMainWindow::extractZipPayload(path.toStdString());
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        result = MarloMainWindow::extractZipPayload(path.toStdString());
    }
    QCOMPARE(QString::fromStdString(result), error.contains("%1") ? error.arg(path) : error);
    if (where == "file" || where == "full disk" || where == "read-only folder") {
        QCOMPARE(readAll(path), after);
        // Nothing but the file is left in the folder (no temporary copy).
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"camera.zip"});
    }
}

void DeviceToolsTest::descriptionSave_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("cameraFile");
    QTest::addColumn<bool>("transferFails");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("saved");  // empty: only the box is checked
    QTest::addColumn<QString>("boxText");   // empty: no box; "*library*": the library's text

    const QByteArray archive("PK\x03\x04zipped description", 22);
    QTest::newRow("zipped: header moved to the start")
        << QByteArray("manifest=Local:camera.zip") << QByteArray("0123456789ab") + archive << false
        << "Save Camera ZIP File" << archive << "";
    QTest::newRow("plain: saved as it comes")
        << QByteArray("manifest=Local:camera.xml") << QByteArray("<RegisterDescription/>") << false
        << "Save Camera XML File" << QByteArray("<RegisterDescription/>") << "";
    QTest::newRow("zipped without a header")
        << QByteArray("manifest=Local:camera.zip") << QByteArray("no archive") << false << "Save Camera ZIP File"
        << QByteArray("no archive") << "Zip header not found";
    QTest::newRow("transfer fails") << QByteArray("manifest=Local:camera.xml") << QByteArray("<x/>") << true
                                    << "Save Camera XML File" << QByteArray() << "*library*";
}

// The camera's description file saved to the computer; a zipped one is repaired; any
// failure is shown.
void DeviceToolsTest::descriptionSave() {
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, cameraFile);
    QFETCH(bool, transferFails);
    QFETCH(QString, caption);
    QFETCH(QByteArray, saved);
    QFETCH(QString, boxText);

    ToolWindow tools;
    Producer producer("devices=1;" + config);
    QVERIFY(tools.open(producer, 0) != nullptr);
    const MockControl control = producer.control();
    QCOMPARE(control.file_put(0, "Xml", cameraFile.constData(), static_cast<size_t>(cameraFile.size())), 0);
    if (transferFails) control.unplug(0, -1010);

    QTemporaryDir folder;
    tools.savePath = folder.filePath("description.out");
    ModalResponder responder;
    tools.window.saveCameraXMLFileToDevice();
    if (transferFails) control.unplug(0, 0);
    QCOMPARE(tools.saveCaptions, QStringList{caption});
    const auto shown = boxes(responder);
    if (boxText.isEmpty()) {
        QCOMPARE(shown.size(), 0);
        QCOMPARE(readAll(tools.savePath), saved);
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QString("Saving device description failed!"));
        if (boxText == "*library*")
            QVERIFY2(!shown[0].text.isEmpty() && shown[0].text != "Zip header not found", qPrintable(shown[0].text));
        else
            QCOMPARE(shown[0].text, boxText);
        if (!saved.isEmpty()) QCOMPARE(readAll(tools.savePath), saved);
    }

    // A cancelled chooser transfers nothing.
    tools.savePath.clear();
    MockCounters before{};
    control.counters(0, &before);
    tools.window.saveCameraXMLFileToDevice();
    MockCounters afterCounters{};
    control.counters(0, &afterCounters);
    QCOMPARE(afterCounters.fileOperations, before.fileOperations);
}

// A description the library refuses is reported with its code.
void DeviceToolsTest::descriptionLoadFailureIsShown() {
    ToolWindow tools;
    Producer producer("devices=1");
    QVERIFY(tools.open(producer, 0) != nullptr);
    QTemporaryDir folder;
    const QString path = folder.filePath("broken.xml");
    QVERIFY(writeFile(path, "<RegisterDescription><Category Name="));
    ModalResponder responder;
    responder.answerFileDialog(path);
    tools.window.xml_file_camera();
    const auto shown = boxes(responder);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QString("Set XML error!"));
    QVERIFY2(shown[0].text.startsWith("vyxErr = -"), qPrintable(shown[0].text));
}

// ---- filter driver ----

void DeviceToolsTest::filterBoxOnlyOnTheZuzaroProducer_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("zuzaro");
    QTest::newRow("producer taken for the Zuzaro one") << QByteArray("id=gevtls2i.cti") << true;
    QTest::newRow("other producer") << QByteArray("") << false;
    QTest::newRow("a name that only contains it") << QByteArray("id=my_gevtls2i.cti") << false;
}

// The box is shown and usable only for a camera on the Zuzaro producer, switches the
// camera's filter driver, and is greyed while the camera grabs.
void DeviceToolsTest::filterBoxOnlyOnTheZuzaroProducer() {
    QFETCH(QByteArray, config);
    QFETCH(bool, zuzaro);

    ToolWindow tools;
    ModalResponder responder;
    Producer producer("devices=1;" + config);
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    const QString serial = serialOf(camera);
    auto* box = child<QCheckBox>(&tools.window, "filterCheckBox-" + serial);
    QCOMPARE(box->parentWidget(), child<QWidget>(&tools.window, "filterDriversTab"));
    QCOMPARE(box->text(), "Use Filter Driver - " + QString::fromUtf8(camera->getDeviceInfo().model) + " - " + serial);
    QCOMPARE(box->isHidden(), !zuzaro);
    QCOMPARE(box->isEnabled(), zuzaro);
    QCOMPARE(tools.window.getDeviceFilterDriverCB(camera), box);
    QCOMPARE(tools.window.getFilterDriverDevice(box), camera);
    if (!zuzaro) {
        camera->startAcquisition(-1);
        camera->stopAcquisition();
        QVERIFY(!box->isEnabled());
        return;
    }

    // With the stream open the box switches the camera's driver both ways and shows
    // the camera's state after each click.
    camera->getDataStream(0)->open();
    QList<bool> states;
    for (int round = 0; round < 2; ++round) {
        box->click();
        QCOMPARE(camera->isFilterDriverEnabled(), box->isChecked());
        states << box->isChecked();
    }
    QCOMPARE(states[0], !states[1]);
    QCOMPARE(boxes(responder).size(), 0);

    camera->startAcquisition(-1);
    QTRY_VERIFY_WITH_TIMEOUT(camera->isAcquisitionRunning(), kWaitMs);
    QVERIFY(!box->isEnabled());
    camera->stopAcquisition();
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), kWaitMs);
    QCOMPARE(boxes(responder).size(), 0);
}

void DeviceToolsTest::filterBoxOfAClosingCamera_data() {
    QTest::addColumn<bool>("checked");
    QTest::newRow("checked box goes") << true;
    QTest::newRow("unchecked box stays") << false;
}

// A closing camera takes its box along only when it is checked; Disconnect takes every box.
void DeviceToolsTest::filterBoxOfAClosingCamera() {
    QFETCH(bool, checked);
    ToolWindow tools;
    ModalResponder responder;
    Producer producer("devices=2;id=gevtls2i.cti");
    Marlo::IDevice* first = tools.open(producer, 0, 0);
    QVERIFY(first != nullptr);
    QVERIFY(tools.open(producer, 1, 1) != nullptr);
    const QString serial = serialOf(first);
    QPointer<QCheckBox> box = child<QCheckBox>(&tools.window, "filterCheckBox-" + serial);
    QVERIFY(box->isVisible() || !box->isHidden());
    {
        // As a box shows a camera whose driver is on.
        const QSignalBlocker block(box);
        box->setChecked(checked);
    }

    QMetaObject::invokeMethod(&tools.window, "closeDevice", Q_ARG(int, 0));
    QCOMPARE(tools.window.deviceTable().size(), std::size_t(1));
    if (checked) {
        QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), kWaitMs);
    } else {
        QCoreApplication::processEvents();
        QVERIFY(!box.isNull());
        QVERIFY(!box->isChecked());
    }
    QCOMPARE(child<QWidget>(&tools.window, "filterDriversTab")->findChildren<QCheckBox*>().size(), checked ? 1 : 2);
    tools.window.performDisconnect();
    QTRY_COMPARE_WITH_TIMEOUT(child<QWidget>(&tools.window, "filterDriversTab")->findChildren<QCheckBox*>().size(), 0,
                              kWaitMs);
}

// ---- the cameras' error texts ----

// Two cameras, firmware majors 2 and 3: each adds an "ERROR: " line, only the second
// its four entry lines, and they come before its own "ERROR: " line.
void DeviceToolsTest::deviceErrorLines() {
    ToolWindow tools;
    Producer producer("devices=2;firmware=2.9.9+3.0.1");
    QVERIFY(tools.open(producer, 0, 0) != nullptr);
    QVERIFY(tools.open(producer, 1, 1) != nullptr);
    producer.control().reg_set(0, kErrorMessageRegister, 255);
    producer.control().reg_set(1, kErrorMessageRegister, 42);
    const int before = tools.logLines().size();

    tools.window.showDeviceError(-1010, "GEVDiscovery()");
    const QStringList lines = tools.logLines().mid(before);
    const QStringList errors = lines.filter("ERROR: ");
    QCOMPARE(errors.size(), 2);
    for (const QString& line : errors) QVERIFY2(line.contains("ERROR: GEVDiscovery() ["), qPrintable(line));
    const QStringList entries = lines.filter("[DeviceErrorMessage]");
    QCOMPARE(entries.size(), 4);
    const QStringList expected = {"[DeviceErrorMessage] Enum entry: SensorTemperature",
                                  "[DeviceErrorMessage] Tooltip: Sensor too hot",
                                  "[DeviceErrorMessage] Description: The sensor temperature is above its limit.",
                                  "[DeviceErrorMessage] Error code: 0x0000002a"};
    for (int i = 0; i < 4; ++i) QVERIFY2(entries[i].endsWith(expected[i]), qPrintable(entries[i]));
    QVERIFY(lines.indexOf(errors[0]) < lines.indexOf(entries[0]));
    QVERIFY(lines.indexOf(entries[3]) < lines.lastIndexOf(errors[1]));

    // No camera open: nothing at all.
    tools.window.performDisconnect();
    const int empty = tools.logLines().size();
    tools.window.showDeviceError(-1010, "GEVDiscovery()");
    QVERIFY(tools.logLines().mid(empty).filter("ERROR: ").isEmpty());
}

// ---- register editor ----

void DeviceToolsTest::registerEditorOneAtATime() {
    ToolWindow tools;
    Producer producer("devices=1");
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    tools.window.open_register_edit();
    QPointer<RegisterGigE> editor = tools.window.registerEditor();
    QVERIFY(editor != nullptr);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->deviceHandle(), camera->VYX::Camera::nativeHandle());
    tools.window.open_register_edit();
    QCOMPARE(tools.window.findChildren<RegisterGigE*>().size(), 1);

    editor->reject();
    QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), kWaitMs);
    tools.window.open_register_edit();
    editor = tools.window.registerEditor();
    QVERIFY(editor != nullptr);
    // A closing camera closes the editor.
    tools.window.performDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(tools.window.findChildren<RegisterGigE*>().size(), 0, kWaitMs);
}

// ---- options ----

void DeviceToolsTest::optionsSwitches_data() {
    QTest::addColumn<bool>("plugins");
    QTest::addColumn<bool>("lsb");
    QTest::newRow("both on") << true << true;
    QTest::newRow("both off") << false << false;
    QTest::newRow("plug-ins only") << true << false;
}

// The switches show the settings and report only what the user changes afterwards.
void DeviceToolsTest::optionsSwitches() {
    QFETCH(bool, plugins);
    QFETCH(bool, lsb);
    auto config = std::make_shared<ConfigData>();
    config->setLoadPluginsEnabled(plugins);
    config->setLsbEnabled(lsb);

    Options options(config);
    QSignalSpy changes(&options, &Options::optionChanged);
    QCOMPARE(options.tabs()->count(), 1);
    QCOMPARE(options.tabs()->tabText(0), QString("Basic"));
    auto* widgetBox = child<QCheckBox>(&options, "cb_enable_configuration_widget");
    auto* lsbBox = child<QCheckBox>(&options, "cb_enableLSB");
    QCOMPARE(widgetBox->isChecked(), plugins);
    QCOMPARE(lsbBox->isChecked(), lsb);
    QCOMPARE(changes.size(), 0);

    widgetBox->click();
    lsbBox->click();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[0][0].value<EBasicSettings>(), EBasicSettings::ConfigurationWidget);
    QCOMPARE(changes[0][1].toBool(), !plugins);
    QCOMPARE(changes[1][0].value<EBasicSettings>(), EBasicSettings::Lsb);
    QCOMPARE(changes[1][1].toBool(), !lsb);

    // Switching the box off unchecks a checked one (reported) and greys it; on only enables it.
    changes.clear();
    const bool wasChecked = widgetBox->isChecked();
    options.setConfigurationWidgetEnabled(false);
    QVERIFY(!widgetBox->isEnabled());
    QVERIFY(!widgetBox->isChecked());
    QCOMPARE(changes.size(), wasChecked ? 1 : 0);
    if (wasChecked) {
        QCOMPARE(changes[0][0].value<EBasicSettings>(), EBasicSettings::ConfigurationWidget);
        QCOMPARE(changes[0][1].toBool(), false);
    }
    options.setConfigurationWidgetEnabled(true);
    QVERIFY(widgetBox->isEnabled());
    QVERIFY(!widgetBox->isChecked());
    QCOMPARE(changes.size(), wasChecked ? 1 : 0);

    // No camera: no page and nothing else.
    options.addCameraOptionsTab(nullptr);
    QCOMPARE(options.tabs()->count(), 1);
}

// The window's options: one camera page per open camera in id order, a page leaves
// with its camera, and the switches reach the settings, the dock and the plug-ins.
void DeviceToolsTest::optionsDialogOfTheWindow() {
    ToolWindow tools;
    Producer producer("devices=2");
    // Opened in the other order: the pages follow the ids.
    Marlo::IDevice* second = tools.open(producer, 1, 0);
    Marlo::IDevice* first = tools.open(producer, 0, 1);
    QVERIFY(first != nullptr && second != nullptr);
    tools.window.config()->setLoadPluginsEnabled(true);

    child<QAction>(&tools.window, "actionOptions")->trigger();
    QPointer<Options> options = tools.window.optionsDialog();
    QVERIFY(options != nullptr);
    QVERIFY(options->isVisible());
    QCOMPARE(options->tabs()->count(), 3);
    QCOMPARE(options->tabs()->tabText(1), QString::fromStdString(static_cast<VYX::Camera*>(first)->getName()));
    QCOMPARE(options->tabs()->tabText(2), QString::fromStdString(static_cast<VYX::Camera*>(second)->getName()));
    QVERIFY(options->configurationWidgetBox()->isChecked());

    // Opening again replaces the dialog.
    tools.window.openOptionsDialog();
    QTRY_VERIFY_WITH_TIMEOUT(options.isNull(), kWaitMs);
    options = tools.window.optionsDialog();

    auto* dock = child<QDockWidget>(&tools.window, "dwGrabbing");
    options->configurationWidgetBox()->click();
    QCOMPARE(tools.window.config()->getConfiguration().loadPluginsEnabled, false);
    QCOMPARE(tools.window.config()->getConfiguration().viewConfigWidgetEnabled, false);
    QVERIFY(dock->isHidden());
    QVERIFY(tools.window.pluginHosts().empty());
    options->configurationWidgetBox()->click();
    QCOMPARE(tools.window.config()->getConfiguration().loadPluginsEnabled, true);
    QCOMPARE(tools.window.config()->getConfiguration().viewConfigWidgetEnabled, true);
    QCOMPARE(tools.window.pluginHosts().size(), std::size_t(2));

    const bool lsb = tools.window.config()->getLsbEnabled();
    options->lsbBox()->click();
    QCOMPARE(tools.window.config()->getLsbEnabled(), !lsb);

    // A closing camera takes its page along.
    QMetaObject::invokeMethod(&tools.window, "closeDevice", Q_ARG(int, 0));
    QCOMPARE(options->tabs()->count(), 2);
    QCOMPARE(options->tabs()->tabText(1), QString::fromStdString(static_cast<VYX::Camera*>(second)->getName()));
    tools.window.performDisconnect();
    QCOMPARE(options->tabs()->count(), 1);
}

// ---- system report ----

void DeviceToolsTest::systemReportAndExport_data() {
    QTest::addColumn<QString>("target");  // "file", "cancel" or "folder" (cannot be written)
    QTest::newRow("exported") << "file";
    QTest::newRow("chooser cancelled") << "cancel";
    QTest::newRow("target cannot be written") << "folder";
}

// The report ends with one firmware section per open camera in id order; Export writes
// it, a cancelled chooser writes nothing and says nothing.
void DeviceToolsTest::systemReportAndExport() {
    QFETCH(QString, target);
    ToolWindow tools;
    Producer producer("devices=2;firmware=2.9.9+3.0.1");
    Marlo::IDevice* second = tools.open(producer, 1, 0);
    Marlo::IDevice* first = tools.open(producer, 0, 1);
    QVERIFY(first != nullptr && second != nullptr);

    QTemporaryDir folder;
    const QString path = folder.filePath("systemInfo.txt");
    if (target == "file") tools.savePath = path;
    if (target == "folder") {
        QVERIFY(QDir(folder.path()).mkdir("taken"));
        tools.savePath = folder.filePath("taken");
    }
    QString shownReport;
    ModalResponder responder;
    responder.setHandler([&](QWidget* modal) {
        auto* dialog = qobject_cast<SystemInformation*>(modal);
        if (dialog == nullptr) return false;
        shownReport = child<QTextEdit>(dialog, "te_SystemInfo")->toPlainText();
        child<QPushButton>(dialog, "okButton")->click();
        return true;
    });
    tools.window.displaySystemInformationDialog();
    QVERIFY(tools.window.systemInformationDialog() != nullptr);
    QCOMPARE(tools.window.systemInformationDialog()->windowTitle(), QString("System Information"));
    QVERIFY(shownReport.startsWith("Marlo2 Version:"));
    const QString firstSection = QString("Device ID: %1 Firmware Info:").arg(first->VYX::Camera::nativeHandle());
    const QString secondSection = QString("Device ID: %1 Firmware Info:").arg(second->VYX::Camera::nativeHandle());
    const int firstAt = shownReport.indexOf(firstSection);
    const int secondAt = shownReport.indexOf(secondSection);
    QVERIFY2(firstAt > 0 && secondAt > firstAt, qPrintable(shownReport));
    QCOMPARE(shownReport.count("Firmware Info:"), 2);
    QVERIFY(shownReport.mid(firstAt).contains("Device Firmware Version: 3.0.1"));
    QVERIFY(shownReport.mid(secondAt).contains("Device Firmware Version: 2.9.9"));
    QVERIFY(!shownReport.mid(secondAt + 1).contains("Device ID: "));
    QVERIFY(shownReport.indexOf("Device ID: ") >= shownReport.lastIndexOf("OpenGL") || !shownReport.contains("OpenGL"));
    // The firmware part begins on a line of its own after an empty one, not on the GPU section's last line.
    if (shownReport.contains("GPU Information:")) {
        QVERIFY2(shownReport.mid(shownReport.indexOf("Device ID: ") - 2, 2) == "\n\n", qPrintable(shownReport));
    }

    // The export runs after the dialog closed (queued).
    QTRY_COMPARE_WITH_TIMEOUT(tools.saveCaptions, QStringList{"Save Collected System Information As"}, kWaitMs);
    if (target == "file") {
        QVERIFY(responder.waitForCount(2, kWaitMs));
        const auto shown = boxes(responder);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QString("SysInfo Collection Finished!"));
        QCOMPARE(shown[0].text, QString("System information is writen into the file."));
        QCOMPARE(QString::fromUtf8(readAll(path)), shownReport);
    } else if (target == "folder") {
        QVERIFY(responder.waitForCount(2, kWaitMs));
        const auto shown = boxes(responder);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QString("File cannot be created/opened!"));
        QCOMPARE(shown[0].text, QString("Please choose another folder with write permission."));
        QVERIFY(QFileInfo(tools.savePath).isDir());
    } else {
        QCoreApplication::processEvents();
        QCOMPARE(boxes(responder).size(), 0);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }
}

QTEST_MAIN(DeviceToolsTest)
#include "devicetools_test.moc"
