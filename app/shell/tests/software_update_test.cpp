// The main window's updates: the search for a newer Marlo against a local HTTPS server
// (a throw-away CA trusted through the registry-store settings), its download worker and
// progress dialog, the installer start and its close request for this very program; and
// the firmware update dialog opened for a camera of the test producer.
#include <sys/stat.h>

#include <memory>

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <brindle/os/registry.h>
#include <pendlecroft/QDSoftwareManager.h>
#include <qttest/ModalResponder.h>
#include <qttest/ProgramAlias.h>
#include <qttest/QtTestSupport.h>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "shell/Startup.h"
#include "CameraFileStore.h"
#include "update/ProgressDialog.h"
#include "update/Update.h"
#include "update/ObjectNames.h"
#include "update_fixtures.h"
#include "vyx/vyx.h"

using brindle::qttest::child;
namespace fs = std::filesystem;

namespace {

// An upper limit in milliseconds. The waits end as soon as their condition holds, so its size
// costs time only when a test fails.
constexpr int kWait = 60000;
// The update asks every program of the entry's name to close; this test runs under a name
// of its own, so another copy of it (another build's suite beside this one) is left alone.
constexpr const char* kOwnName = "tallowmere_update_run";

QString dataFolder() { return ConfigData::getDataFolderPath(); }

// Counts every showing of a progress dialog, however short.
class ShowCounter : public QObject {
public:
    int shown = 0;
    // Installed on the application, so it sees the events of the widgets before they do. Returning
    // false lets each event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<ProgressDialog*>(watched) != nullptr) ++shown;
        return false;
    }
};

}  // namespace

// The server, the installer package and the marker folder are made once for the run; the registry
// file, the downloads and the request log start anew for each test. A test publishes an index,
// sets the installed version, prepares its answers and then triggers the search in a real window.
// Results are read from the boxes shown, the server's request log and the marker left by the
// installer script.
class SoftwareUpdateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void searchOutcomes_data();
    void searchOutcomes();
    void downloadStartsTheInstallerWhichClosesThisProgram();
    void cancelledDownloadAndNoSecondSearch();
    void slowIndexKeepsTheWindowServing();
    void windowEndsDuringADownload();
    void firmwareDialogForTheSelectedCamera();

private:
    // The last argument names a program that must be closed before the install; left empty, the
    // entry asks for no close.
    void writeIndex(const std::string& url, const std::string& md5, const std::string& extra = {});
    void setInstalled(const char* version);
    // Starts a search and serves events until it has ended (the action is usable again).
    void search(MarloMainWindow& window);
    QStringList packageRequests() const;

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Keeps its files below m_tmp, so it is declared after it and destroyed first.
    std::unique_ptr<update_test::HttpsServer> m_server;
    // Made by init and deleted by cleanup, so each test and each data row has its own record of
    // boxes.
    brindle::qttest::ModalResponder* m_responder = nullptr;
    QString m_registry;
    // Digest of the package as hexadecimal text, the form in which the index gives it.
    QByteArray m_packageMd5;
    qint64 m_packageSize = 0;
    ShowCounter m_progressShows;
    // The installer script writes a file named "installer" into this folder; the file being there
    // means that the script has run.
    QString m_marks;
};

// The server has to stand before the first init, which asks it for its CA file and its index
// address.
void SoftwareUpdateTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    m_tmp = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<update_test::HttpsServer>(fs::path(m_tmp->filePath("server").toStdString()));
    // The "installer": a script that leaves a marker, padded to give several progress reports.
    std::string package = "#!/bin/sh\necho ran > \"$MARKS/installer\"\nexit 0\n";
    // The padding consists of shell comments, so the script still runs. It stops at the first size
    // of 400000 bytes or more, which is why the exact size is kept below.
    for (int i = 0; package.size() < 400000; ++i) package += "# padding line " + std::to_string(i) + "\n";
    update_test::writeFile(m_server->root() / "setup.run", package);
    // Taken after the padding, since the index must describe the file exactly as it is served.
    m_packageMd5 = QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Md5).toHex();
    m_packageSize = static_cast<qint64>(package.size());
    m_marks = m_tmp->filePath("marks");
    QVERIFY(QDir().mkpath(m_marks));
    // The installer is a process of its own and inherits the environment, which is how the script
    // learns the folder. The folder is made beforehand, as a shell redirection does not create
    // one.
    qputenv("MARKS", m_marks.toUtf8());
}

// Ends the server while the application and the temporary folder still exist, and not later in the
// destructor of the test object.
void SoftwareUpdateTest::cleanupTestCase() { m_server.reset(); }

void SoftwareUpdateTest::init() {
    m_registry = m_tmp->filePath("registry.reg");
    // Drops what an earlier test or row has stored. A version left over would turn the row without
    // an installed Marlo into an update.
    QFile::remove(m_registry);
    qputenv(brindle::os::kRegistryFileEnv, m_registry.toUtf8());
    brindle::os::RegistryStore store(m_registry.toStdString());
    store.writeString(QD_SoftwareManager::kSettingsKey, "caBundle", m_server->pki().ca().string());
    store.writeString(QD_SoftwareManager::kSettingsKey, "indexFileURL", m_server->url("QD-SoftwareIndex.xml"));
    // Tests assert that the marker and the installer are absent and that the list of requests is
    // exact, so traces of the test before have to go.
    QFile::remove(m_marks + "/installer");
    QDir(dataFolder() + "/" + brindle::update::kDownloadFolderName).removeRecursively();
    QFile::remove(QString::fromStdString(m_server->log().string()));
    m_progressShows.shown = 0;
    // Covers dialogs that a test does not know yet, since the filter hangs on the application and
    // not on one widget.
    qApp->installEventFilter(&m_progressShows);
    m_responder = new brindle::qttest::ModalResponder(this);
    // The progress dialog is shown modally while the download runs: it is left open.
    m_responder->setHandler([](QWidget* w) {
        if (qobject_cast<ProgressDialog*>(w) == nullptr) return false;
        w->setProperty("brindleAnswered", true);
        return true;
    });
}

// init installs the filter and makes a responder each time, so both are taken back here. The
// parent alone would keep the old responders until the end of the run.
void SoftwareUpdateTest::cleanup() {
    qApp->removeEventFilter(&m_progressShows);
    delete m_responder;
    m_responder = nullptr;
}

void SoftwareUpdateTest::writeIndex(const std::string& url, const std::string& md5, const std::string& exeName) {
    update_test::IndexEntry entry;
    entry.entryVer = "2.0";
    entry.releaseDate = "2026-12-01";
    entry.downloadURL = url;
    entry.checksumMD5 = md5;
    entry.packageSize = std::to_string(m_packageSize);
    // The three fields of the close request go together and are left at their defaults when no
    // program is named.
    if (!exeName.empty()) {
        entry.needClose = "1";
        entry.exeName = exeName;
        entry.guiTitle = "Marlo";
    }
    update_test::writeFile(m_server->root() / "QD-SoftwareIndex.xml", update_test::indexXml({{"Marlo2", {entry}}}));
}

// A null version writes nothing. As init has removed the registry file, Marlo then counts as not
// installed.
void SoftwareUpdateTest::setInstalled(const char* version) {
    if (version != nullptr)
        brindle::os::RegistryStore(m_registry.toStdString()).writeString(update_test::kProductKey, "Version", version);
}

// The action is disabled during a search, and its return marks the end. If it were still enabled
// after trigger(), the wait would be over at once. A failed check leaves this helper but not the
// calling test, which goes on.
void SoftwareUpdateTest::search(MarloMainWindow& window) {
    auto* action = child<QAction>(&window, "actionSearch_for_Marlo_Update");
    QVERIFY(action->isEnabled());
    action->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(action->isEnabled(), kWait);
}

// Leaves out the index files by their ending, so an empty list means that no installer was asked
// for.
QStringList SoftwareUpdateTest::packageRequests() const {
    QStringList requests;
    for (const std::string& r : m_server->requests())
        if (!QString::fromStdString(r).endsWith(".xml")) requests << QString::fromStdString(r);
    return requests;
}

// QtTest calls this after initTestCase, so the server's address can be used, but before init has
// run for a row. NoButton as the answer means that no question is expected.
void SoftwareUpdateTest::searchOutcomes_data() {
    QTest::addColumn<QString>("indexName");
    QTest::addColumn<QString>("installed");  // empty: not installed
    QTest::addColumn<QString>("url");        // package address below the server
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");  // title|text of each box, in order
    const QString question = "A New Version of Marlo is available!|A new version of Marlo is found online!";
    QTest::newRow("up to date") << "QD-SoftwareIndex.xml"
                                << "2.0"
                                << "setup.run" << int(QMessageBox::NoButton)
                                << QStringList{
                                       "This Marlo is already up to date|Please search for Marlo update in "
                                       "future again!"};
    QTest::newRow("not installed: silent") << "QD-SoftwareIndex.xml"
                                           << ""
                                           << "setup.run" << int(QMessageBox::NoButton) << QStringList{};
    QTest::newRow("answer No") << "QD-SoftwareIndex.xml"
                               << "1.0"
                               << "setup.run" << int(QMessageBox::No) << QStringList{question};
    QTest::newRow("index missing on the server")
        << "no-such-index.xml"
        << "1.0"
        << "setup.run" << int(QMessageBox::NoButton)
        << QStringList{
               "Download Process Failed. Err = -16|Remote file not found (Download-URL invalid). Please "
               "contact QD-Support"};
    // The address ends at the server's root and has no last part to name the file after. The
    // user's Yes therefore leads to a second box instead of a download.
    QTest::newRow("address without a file name")
        << "QD-SoftwareIndex.xml"
        << "1.0"
        << "" << int(QMessageBox::Yes)
        << QStringList{question, "Download error!|The download address names no installer file: " +
                                     QString::fromStdString(m_server->url(""))};
}

// Covers the searches that end before a download. The checks at the end hold for all rows: no
// package request, no progress dialog and no installer run.
void SoftwareUpdateTest::searchOutcomes() {
    QFETCH(QString, indexName);
    QFETCH(QString, installed);
    QFETCH(QString, url);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    // Replaces the address set by init. In the row with the missing index it names a file the
    // server does not have, while the real one is still written under its usual name.
    brindle::os::RegistryStore(m_registry.toStdString())
        .writeString(QD_SoftwareManager::kSettingsKey, "indexFileURL", m_server->url(indexName.toStdString()));
    writeIndex(m_server->url(url.toStdString()), m_packageMd5.toStdString());
    // The temporary byte array lives until the call is over, so the pointer into it stays valid
    // that long.
    setInstalled(installed.isEmpty() ? nullptr : installed.toUtf8().constData());
    // The answer has to be ready before the search, because the question comes up while the search
    // is still being waited for.
    if (answer != QMessageBox::NoButton) m_responder->answerMessageBox(QMessageBox::StandardButton(answer));
    MarloMainWindow window;
    search(window);
    QStringList seen;
    for (const auto& s : m_responder->seen()) seen << s.title + "|" + s.text;
    // The number is checked first, since the loop below reads both lists by the same index.
    QVERIFY2(seen.size() == boxes.size(), qPrintable(seen.join("\n")));
    // Only the beginning is compared: the question goes on with the download folder, which is
    // checked separately below.
    for (int i = 0; i < boxes.size(); ++i) QVERIFY2(seen[i].startsWith(boxes[i]), qPrintable(seen[i]));
    if (!boxes.isEmpty() && boxes.first().startsWith("A New Version")) {
        const QString folder = dataFolder() + "/marloDownload";
        QVERIFY(seen.first().contains("Choosing 'Yes' will download the new installer into folder \n" + folder));
    }
    QCOMPARE(packageRequests(), QStringList{});
    QCOMPARE(m_progressShows.shown, 0);
    QVERIFY(!QFile::exists(m_marks + "/installer"));
}

// Follows an accepted update through to its end: question, download, start of the installer and
// close of this window. Then it looks at what is left on the disk and in the progress dialog.
void SoftwareUpdateTest::downloadStartsTheInstallerWhichClosesThisProgram() {
    // The entry asks for the program named like this test to be closed: this very process,
    // which runs under a name no other process has.
    const std::string self = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    // Stops before the index is written if the test does not run under its own name, as the close
    // request could then reach another copy.
    QVERIFY2(self.starts_with(kOwnName), self.c_str());
    writeIndex(m_server->url("setup.run"), m_packageMd5.toStdString(), self);
    setInstalled("1.0");
    m_responder->answerMessageBox(QMessageBox::Yes);
    MarloMainWindow window;
    window.show();
    // Set up before the search, because the close may come while the search is still being waited
    // for.
    QSignalSpy closed(&window, &MarloMainWindow::exitApplication);
    search(window);
    // The script runs in another process, so its marker can appear some time after the search has
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_marks + "/installer"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWait);
    QVERIFY(m_progressShows.shown >= 1);
    // The exact list shows that the package was fetched once and not again for the install.
    QCOMPARE(packageRequests(), QStringList{"/setup.run"});
    const QString folder = dataFolder() + "/marloDownload";
    QFile installer(folder + "/setup.run");
    QVERIFY(installer.open(QIODevice::ReadOnly));
    // The file in the download folder must be complete and equal to the one served, even after the
    // installer has run.
    QCOMPARE(QCryptographicHash::hash(installer.readAll(), QCryptographicHash::Md5).toHex(), m_packageMd5);
    struct stat st {};
    QCOMPARE(::stat(folder.toUtf8().constData(), &st), 0);
    // The mask drops the bits for the kind of file. What remains must give the owner all rights
    // and others none, so nobody else can exchange the installer in this folder.
    QCOMPARE(st.st_mode & 0777, 0700u);
    // Only the question (and perhaps the progress dialog): the install went through without a box.
    for (const auto& s : m_responder->seen())
        QVERIFY2(s.kind != "QMessageBox" || s.title.startsWith("A New"), qPrintable(s.title));
    QCOMPARE(m_responder->seen().first().title, QString("A New Version of Marlo is available!"));
    // Looks among all top-level widgets whether visible or not, since the dialog is already hidden
    // here. The cast at the end gives both returns of the lambda the same type.
    auto* progress = qobject_cast<ProgressDialog*>([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ProgressDialog*>(w)) return w;
        return static_cast<QWidget*>(nullptr);
    }());
    QVERIFY(progress != nullptr);
    QCOMPARE(child<QProgressBar>(progress, "progressBar")->value(), 100);
    QCOMPARE(child<QLabel>(progress, "label")->text(), QString("setup.run is downloading..."));
    // arg() replaces both places of %1, so a size of 400010 reads "400010 / 400010 bytes".
    QCOMPARE(child<QLabel>(progress, "label_bytes")->text(), QString("%1 / %1 bytes").arg(m_packageSize));
    QVERIFY(!progress->isVisible());
}

void SoftwareUpdateTest::cancelledDownloadAndNoSecondSearch() {
    // The server sends a few bytes of this address and then nothing.
    writeIndex(m_server->url("stall/setup.run"), m_packageMd5.toStdString());
    setInstalled("1.0");
    m_responder->answerMessageBox(QMessageBox::Yes);
    MarloMainWindow window;
    auto* action = child<QAction>(&window, "actionSearch_for_Marlo_Update");
    // Triggered directly, because search() would wait for an end that the stalled download does
    // not reach by itself.
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_progressShows.shown, 1, kWait);
    ProgressDialog* progress = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<ProgressDialog*>(w); p && p->isVisible()) progress = p;
    QVERIFY(progress != nullptr);
    auto* cancel = child<QPushButton>(progress, "BtnCancel");
    // The button can become usable later than the dialog appears, and a click on a disabled button
    // does nothing.
    QTRY_VERIFY_WITH_TIMEOUT(cancel->isEnabled(), kWait);

    // While the download runs the search is refused: neither the action nor the slot starts one.
    QVERIFY(!action->isEnabled());
    const auto requestsBefore = m_server->requests().size();
    // Calls the slot past the disabled action, so the slot itself has to refuse. The unchanged
    // number of requests shows that it did.
    QVERIFY(QMetaObject::invokeMethod(&window, "searchForMarloUpdate"));
    QCOMPARE(m_server->requests().size(), requestsBefore);
    QVERIFY(progress->isVisible());

    // The first Yes was for the question about the update. This one must be ready before the click
    // that brings up the next question.
    m_responder->answerMessageBox(QMessageBox::Yes);  // "Do you want to stop the download?"
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(action->isEnabled(), kWait);
    QStringList titles;
    for (const auto& s : m_responder->seen()) titles << s.title + "|" + s.text;
    // Looks for the box anywhere in the list, as the questions before it were recorded too.
    QVERIFY2(titles.contains("Download process cancelled!|Download process is cancelled by user.  ERR:-18"),
             qPrintable(titles.join('\n')));
    // No partial file may be left under the installer's name, and nothing may have been started.
    QVERIFY(!QFile::exists(dataFolder() + "/marloDownload/setup.run"));
    QVERIFY(!QFile::exists(m_marks + "/installer"));
}

void SoftwareUpdateTest::slowIndexKeepsTheWindowServing() {
    // The index address sends a few bytes and stalls until the library's low-speed limit.
    brindle::os::RegistryStore store(m_registry.toStdString());
    store.writeString(QD_SoftwareManager::kSettingsKey, "indexFileURL", m_server->url("stall/index.xml"));
    // Gives up a transfer that stays below 1000 bytes a second for 2 seconds, so the stall ends
    // soon in a download error.
    store.writeDword(QD_SoftwareManager::kSettingsKey, "lowSpeedLimitBytes", 1000);
    store.writeDword(QD_SoftwareManager::kSettingsKey, "lowSpeedTimeSec", 2);
    setInstalled("1.0");
    MarloMainWindow window;
    auto* action = child<QAction>(&window, "actionSearch_for_Marlo_Update");
    action->trigger();
    // Timers and the busy dialog go on while the index is on its way.
    int ticks = 0;
    QTimer ticker;
    // The timer belongs to the thread of the window and fires only while that thread serves
    // events. A search that blocked it would leave the count at 0.
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(10);
    QWidget* busy = nullptr;
    // Found by its class name among the window's children, where it exists even while it is not
    // shown.
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->inherits("WaitDialog")) busy = w;
    QVERIFY(busy != nullptr);
    // Both must hold at the same moment, so the ticks go on with the busy dialog up and not just
    // after it.
    QTRY_VERIFY_WITH_TIMEOUT(busy->isVisible() && ticks > 5, kWait);
    QVERIFY(!action->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(action->isEnabled(), kWait);
    QVERIFY(!busy->isVisible());
    QCOMPARE(m_responder->count(), 1);
    QCOMPARE(m_responder->seen().first().title, QString("Download Process Failed. Err = -21"));
    QCOMPARE(m_responder->seen().first().text, QString("Other unspecified download error"));
}

// Destroys the window in the middle of a download that would not end by itself. If the destructor
// did not stop it, the test would hang or leave a dialog behind.
void SoftwareUpdateTest::windowEndsDuringADownload() {
    writeIndex(m_server->url("stall/setup.run"), m_packageMd5.toStdString());
    setInstalled("1.0");
    m_responder->answerMessageBox(QMessageBox::Yes);
    {
        MarloMainWindow window;
        child<QAction>(&window, "actionSearch_for_Marlo_Update")->trigger();
        ProgressDialog* progress = nullptr;
        // The lambda runs again at each try and picks up the dialog once it shows. An enabled
        // Cancel button is taken as the sign that the download is under way.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<ProgressDialog*>(w); p && p->isVisible()) progress = p;
                return progress != nullptr && child<QPushButton>(progress, "BtnCancel")->isEnabled();
            }(),
            kWait);
    }  // the destructor cancels the download and waits for its thread
    // The dialog must be gone altogether, not just hidden, as hidden ones are in this list too.
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(qobject_cast<ProgressDialog*>(w) == nullptr);
    QVERIFY(!QFile::exists(dataFolder() + "/marloDownload/setup.run"));
    QVERIFY(!QFile::exists(m_marks + "/installer"));
}

void SoftwareUpdateTest::firmwareDialogForTheSelectedCamera() {
    MarloMainWindow window;
    // Without a selected camera nothing opens.
    QVERIFY(QMetaObject::invokeMethod(&window, "update_camera"));
    // The dialog is created when it is first opened, so there is none at this point.
    QCOMPARE(window.updateDialog(), nullptr);
    QVERIFY(!window.isUpdateDialogVisible());

    updatetest::CameraFileStore store("");
    std::string error;
    // The camera can be used only after the store has opened it.
    QVERIFY2(store.open(error), error.c_str());
    CameraQt* camera = store.camera();

    bool visibleWhileShown = false;
    int categories = 0;
    // Replaces the handler from init for this test. The values are kept in locals and checked
    // later, because QCOMPARE leaves its function with a plain return, which a handler returning
    // bool cannot have.
    m_responder->setHandler([&](QWidget* w) {
        auto* dialog = qobject_cast<Update*>(w);
        if (dialog == nullptr) return false;
        dialog->setProperty("brindleAnswered", true);
        // What the heartbeat asks while the dialog is up.
        visibleWhileShown = window.isUpdateDialogVisible();
        categories = child<QComboBox>(dialog, brindle::update::kUpdateComboBox)->count();
        // Ends the dialog; without this the call of openUpdateDialog below would not come back.
        dialog->reject();
        return true;
    });
    window.openUpdateDialog(camera);  // returns when the dialog has closed
    QVERIFY(visibleWhileShown);
    QCOMPARE(categories, 16);
    // The dialog object is kept after closing and is merely hidden, so its title can still be
    // read.
    QVERIFY(window.updateDialog() != nullptr);
    QVERIFY(!window.isUpdateDialogVisible());
    QCOMPARE(window.updateDialog()->windowTitle(), QString("Update/Download"));
}

// The order matters: the program takes on its own name first and gives up with 1 if that fails.
// The display variable is removed before the application object exists, because Qt connects to the
// display when that is constructed.
int main(int argc, char** argv) {
    if (brindle::qttest::runUnderOwnName(argv, kOwnName).isEmpty()) return 1;
    // The close request for this program goes through the handler, not an X11 window.
    qunsetenv("DISPLAY");
    QCoreApplication::setOrganizationName(brindle::shell::kOrganizationName);
    QCoreApplication::setApplicationName(brindle::shell::kApplicationName);
    MarloApplication app(argc, argv);
    brindle::shell::registerResources();
    SoftwareUpdateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "software_update_test.moc"
