// The firmware and file update dialog over the real camera interface library and the test
// producer's file store: single uploads, package lists, downloads, stopping and closing
// during a transfer, the recommended category and the last-paths file. Its boxes and
// choosers are answered by a fake desktop through the shell's services.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <map>

#include <qttest/QtTestSupport.h>

#include "CameraFileStore.h"
#include "FakeDesktop.h"
#include "update/MemoryMapThread.h"
#include "update/ObjectNames.h"
#include "update/Update.h"

using brindle::qttest::child;
using namespace brindle::update;
using updatetest::Transfer;

namespace {

// Upper limit in milliseconds for the QTRY checks, not a delay: they handle events and poll until
// the condition holds, so a passing test does not spend this time.
constexpr int kWait = 30000;

// Byte i is `seed` plus i modulo 61, so the content repeats after 61 bytes and not after 64, the
// buffer size the store is opened with: a chunk that got lost or changed places shows in a
// comparison. Different seeds keep files of the same size apart.
std::string pattern(std::size_t size, char seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i % 61);
    return data;
}

// Returns the path even when the file could not be opened, so calls can be nested in other calls.
// The QFile goes out of scope here, which flushes and closes it before the dialog looks at the
// path.
QString writeFile(const QString& path, const std::string& data) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(data.data(), static_cast<qint64>(data.size()));
    return path;
}

}  // namespace

// Qt Test runs the private slots in the order of declaration, with init() and cleanup() around
// each test function and each row of its `_data` function. The store is shared by the whole run;
// the desktop, the temporary folder and the dialog belong to a single test or row.
class UpdateDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void categories();
    void singleUploadWithProgressAndStatusLines();
    void busyBarWhileTheCameraFinishes();
    void stopUpdateCancelsTheTransfer();
    void recommendedCategory_data();
    void recommendedCategory();
    void refusedChoiceKeepsTheEarlierOne_data();
    void refusedChoiceKeepsTheEarlierOne();
    void startRefused_data();
    void startRefused();
    void packageLists_data();
    void packageLists();
    void closeDuringAPackageEndsItCooperatively();
    void secondCloseWaitsForTheThread();
    void requestWhileATransferRunsIsRefused();
    void downloads();
    void lastPathsWrittenOnlyWhenChanged();

private:
    // Handle 0 stands for the store's own camera handle; another value is given to the dialog as
    // it is.
    Update* makeDialog(vyxHandle handle = 0);
    QString infoText() const { return child<QTextEdit>(m_dialog, kInfoBox)->toPlainText(); }
    // The checks inside this helper and startUpload() return from the helper only: after a failure
    // the calling test still runs on to its own next check.
    void chooseUploadFile(const QString& path);
    void startUpload(const QString& category);
    // Chooses a new file of `size` bytes and starts its upload into `category`; true once
    // the transfer waits at the first report with `state` and `bytes` done.
    bool startHeldUpload(const QString& name, std::size_t size, const QString& category, std::uint32_t state,
                         std::uint64_t bytes);
    // Runs `action` on the GUI thread once a transfer waits at the gate.
    void whenHeld(std::function<void()> action);

    std::unique_ptr<updatetest::CameraFileStore> m_store;
    std::unique_ptr<parttest::FakeDesktop> m_desktop;
    QTemporaryDir* m_files = nullptr;
    // Owned by the test and deleted in cleanup(). A test that deletes it earlier must null it or
    // make a new dialog before its next check, or cleanup() would delete it twice.
    Update* m_dialog = nullptr;
};

void UpdateDialogTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    // Small chunks: a file of a few KiB takes many progress reports.
    m_store = std::make_unique<updatetest::CameraFileStore>("filebuf=64");
    std::string error;
    // When this fails, Qt Test runs none of the test functions, so they can rely on an open store.
    QVERIFY2(m_store->open(error), error.c_str());
}

// The store goes first, so that its destructor still runs before vyxClose().
void UpdateDialogTest::cleanupTestCase() {
    m_store.reset();
    vyxClose();
}

// Starts with empty queues of answers and an empty transfer list, since the store outlives the
// test. Tests that compare against older camera content put that content there themselves.
void UpdateDialogTest::init() {
    m_desktop = std::make_unique<parttest::FakeDesktop>();
    m_files = new QTemporaryDir;
    m_store->clearTransfers();
    // This file lies in the application's data folder and not in the temporary one, so it would
    // carry paths from one test into the next. downloads() and lastPathsWrittenOnlyWhenChanged()
    // both count on it being absent.
    QFile::remove(ConfigData::getDataFolderPath() + "/" + kPathLogFileName);
}

// Runs after a failed test too. The gate is released first, as a test that stopped half-way may
// have left a transfer waiting there while its dialog is deleted. The dialog goes before the
// desktop whose services it was given and before the folder with its files.
void UpdateDialogTest::cleanup() {
    m_store->release();
    delete m_dialog;
    m_dialog = nullptr;
    m_desktop.reset();
    delete m_files;
}

Update* UpdateDialogTest::makeDialog(vyxHandle handle) {
    m_dialog = new Update(nullptr, m_desktop->services());
    m_dialog->setCameraHandle(handle != 0 ? handle : m_store->dialogHandle());
    m_dialog->setLocalDeviceHandle(handle != 0 ? handle : m_store->dialogHandle());
    // The categories come from the camera, so the handles have to be set before this call.
    m_dialog->loadFileCategories();
    m_dialog->show();
    return m_dialog;
}

// Goes through the whole choice of an acceptable file: chooser, then the reminder about the
// category. Both answers are queued before the click because the dialog asks for them while the
// click is being handled. Choices that get refused show other boxes and are clicked through by
// hand in their test.
void UpdateDialogTest::chooseUploadFile(const QString& path) {
    m_desktop->chosenFiles.push_back(path);
    m_desktop->answers.push_back(QMessageBox::Yes);
    const std::size_t before = m_desktop->boxes.size();
    QTest::mouseClick(child<QPushButton>(m_dialog, kSelectUpdateFileButton), Qt::LeftButton);
    // An empty queue shows that the click really opened the chooser and took the path from it.
    QVERIFY(m_desktop->chosenFiles.empty());
    QCOMPARE(m_desktop->chooserCalls.back().caption, QString("Select Update File"));
    QCOMPARE(m_desktop->chooserCalls.back().filter, QString("Update File (*.*)"));
    QCOMPARE(m_desktop->boxes.size(), before + 1);
    QCOMPARE(m_desktop->boxes.back().icon, QMessageBox::Information);
    QCOMPARE(m_desktop->boxes.back().text,
             "Please check if the recommended category is correct for the selected file before clicking \"Start "
             "Update\"!");
}

// The click returns early for a single file, whose transfer goes on in the thread, but for a
// package list only when the whole list has ended. Code that must act during a package therefore
// has to be set up before this call, see whenHeld().
void UpdateDialogTest::startUpload(const QString& category) {
    auto* box = child<QComboBox>(m_dialog, kUpdateComboBox);
    box->setCurrentText(category);
    // A combo box that cannot be edited ignores a text it does not list, so this catches a
    // category the dialog does not offer.
    QCOMPARE(box->currentText(), category);
    m_desktop->answers.push_back(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(m_dialog, kStartUpdateButton), Qt::LeftButton);
}

// The content is seeded with the first letter of the name: "one.bin" holds pattern(size, 'o'),
// which a caller can rebuild to check what arrived.
bool UpdateDialogTest::startHeldUpload(const QString& name, std::size_t size, const QString& category,
                                       std::uint32_t state, std::uint64_t bytes) {
    chooseUploadFile(writeFile(m_files->filePath(name), pattern(size, name.at(0).toLatin1())));
    // The gate is set before the start, or a small file could be through before anybody asks for
    // it to be held.
    m_store->holdAt(state, bytes);
    startUpload(category);
    return m_store->waitUntilHeld();
}

// For actions during a package upload, where the click that starts it does not return before the
// end. It polls with a timer, so it depends on events being handled while that click is still in
// progress.
void UpdateDialogTest::whenHeld(std::function<void()> action) {
    auto* timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, [this, timer, action] {
        if (!m_store->isHeld()) return;
        // Stopped before the action, which may handle events itself and would then be started a
        // second time by the next timeout. deleteLater() leaves the timer, and with it this
        // lambda, alive until the action has returned.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

void UpdateDialogTest::categories() {
    // The lists are compared with their order. UserSet1 comes first, which is also the entry
    // recommendedCategory() expects for files nobody recognises.
    const QStringList files{"UserSet1",    "UserSet2", "UserData",   "DSNULUT1",    "DSNULUT2",
                            "PRNULUT1",    "PRNULUT2", "GammaLUT",   "Application", "Bitstream",
                            "HWCalibFile", "Xml",      "ZuzaroFile", "Firmware"};
    // A plain loop instead of data rows, so `what` goes into the checks to tell which case failed.
    // The second handle is one the store did not hand out; it leads to empty lists and the line
    // about the missing feature.
    const struct {
        const char* what;
        vyxHandle handle;
        QStringList upload;
        QStringList download;
        bool failureLine;
    } cases[] = {
        {"the camera's categories", 0, files + QStringList{"User Defined", "Firmware Package File"}, files, false},
        {"no FileSelector", 0xFFFF'FFFF'0000'0001ull, {}, {}, true},
    };
    for (const auto& c : cases) {
        makeDialog(c.handle);
        QStringList upload, download;
        auto* up = child<QComboBox>(m_dialog, kUpdateComboBox);
        auto* down = child<QComboBox>(m_dialog, kDownloadComboBox);
        for (int i = 0; i < up->count(); ++i) upload << up->itemText(i);
        for (int i = 0; i < down->count(); ++i) download << down->itemText(i);
        QVERIFY2(upload == c.upload, c.what);
        QVERIFY2(download == c.download, c.what);
        QVERIFY2(
            infoText().contains("This camera has no FileSelector feature: it offers no files to upload or download.") ==
                c.failureLine,
            c.what);
        QVERIFY2(!infoText().contains("aborted"), c.what);
        // Without files the choosers and their buttons are off.
        QVERIFY2(up->isEnabled() == !c.failureLine && down->isEnabled() == !c.failureLine, c.what);
        QVERIFY2(child<QPushButton>(m_dialog, kStartUpdateButton)->isEnabled() == !c.failureLine, c.what);
        QVERIFY2(!child<QPushButton>(m_dialog, kStopUpdateButton)->isEnabled(), c.what);
        // Each case needs a dialog of its own. The pointer is nulled so that neither a failing
        // check in the next case nor cleanup() meets a deleted dialog.
        delete m_dialog;
        m_dialog = nullptr;
    }
}

void UpdateDialogTest::singleUploadWithProgressAndStatusLines() {
    makeDialog();
    const std::string content = pattern(4000, 'a');
    const QString file = writeFile(m_files->filePath("firmware.bin"), content);
    chooseUploadFile(file);
    QCOMPARE(child<QLineEdit>(m_dialog, kUpdateFileLineEdit)->text(), file);
    QVERIFY(child<QPushButton>(m_dialog, kStartUpdateButton)->isEnabled());
    // Attached before the start, so that the first reports are recorded as well.
    QSignalSpy bar(m_dialog->transferThread(), &MemoryMapThread::setProgressBar);
    startUpload("Firmware");
    QCOMPARE(m_desktop->boxes.back().title, QString("Warning"));
    QVERIFY(m_desktop->boxes.back().text.startsWith("Warning: This feature is for advanced users only!"));
    // Checked directly after the click, without waiting: the buttons have to change over as part
    // of the start, before the transfer reports anything.
    QVERIFY(child<QPushButton>(m_dialog, kStopUpdateButton)->isEnabled());
    QVERIFY(!child<QPushButton>(m_dialog, kStartUpdateButton)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(infoText().contains("Update is successfully completed"), kWait);

    QCOMPARE(m_store->fileContent("Firmware"), content);
    const auto transfers = m_store->transfers();
    QCOMPARE(transfers.size(), std::size_t(1));
    // Whole 64-bit handles: the camera's and the local device's.
    QCOMPARE(transfers[0].camera, m_store->dialogHandle());
    QCOMPARE(transfers[0].localDevice, m_store->dialogHandle());
    QCOMPARE(transfers[0].type, std::string("Firmware"));
    QCOMPARE(transfers[0].result, 0);

    const QString text = infoText();
    QVERIFY(text.contains(QString("Started update for [%1] at [Firmware]").arg(file)));
    QVERIFY(text.contains("File download to device is starting"));
    // Reported for every chunk, shown once.
    QCOMPARE(text.count("Data transfer in progress"), 1);
    QVERIFY(text.indexOf("Started update") < text.indexOf("Update is successfully completed"));
    // With chunks of 64 bytes, 4000 bytes take 63 of them, far above the 10 asked for here. One
    // chunk is 1.6 percent, so 50 itself may be stepped over: 31 chunks are 1984 bytes or 49.6
    // percent, 32 chunks are 2048 bytes or 51.2 percent. Depending on the rounding, 49, 50 or 51
    // appears.
    QList<int> values;
    for (const auto& args : bar) values << args.first().toInt();
    QVERIFY(values.size() > 10);
    QVERIFY(values.contains(50) || values.contains(49) || values.contains(51));
    QCOMPARE(values.last(), 100);
    auto* progress = child<QProgressBar>(m_dialog, kProgressBar);
    QCOMPARE(progress->maximum(), 100);
    QCOMPARE(progress->value(), 100);
    // The end of the transfer has to give back the controls for the next one.
    QVERIFY(child<QPushButton>(m_dialog, kSelectUpdateFileButton)->isEnabled());
    QVERIFY(child<QComboBox>(m_dialog, kDownloadComboBox)->isEnabled());
}

void UpdateDialogTest::busyBarWhileTheCameraFinishes() {
    makeDialog();
    // The library reports state 2 while the camera writes the file away.
    QVERIFY(startHeldUpload("fpga.bin", 500, "Bitstream", 2, 0));
    auto* progress = child<QProgressBar>(m_dialog, kProgressBar);
    // A maximum of 0, equal to the minimum, is how a QProgressBar shows that it is busy without a
    // percentage. The transfer is still held, so this state cannot pass by unseen.
    QTRY_COMPARE_WITH_TIMEOUT(progress->maximum(), 0, kWait);
    QVERIFY(infoText().contains("Waiting for device to finish the update..."));
    m_store->release();
    QTRY_VERIFY_WITH_TIMEOUT(infoText().contains("Update is successfully completed"), kWait);
    // The busy range must be undone at the end, or the bar would go on moving after the success
    // line.
    QCOMPARE(progress->maximum(), 100);
    QCOMPARE(progress->value(), 100);
}

// The click only asks for the stop; the transfer notices it at its next report. The click
// therefore comes while the transfer is held and the release after it. The other way round, the
// 3000 bytes could be through before the click.
void UpdateDialogTest::stopUpdateCancelsTheTransfer() {
    makeDialog();
    const std::string old = "older calibration";
    m_store->putFile("HWCalibFile", old);
    QVERIFY(startHeldUpload("calib.dat", 3000, "HWCalibFile", 1, 64));
    QTest::mouseClick(child<QPushButton>(m_dialog, kStopUpdateButton), Qt::LeftButton);
    m_store->release();
    QTRY_VERIFY_WITH_TIMEOUT(infoText().contains("Update of [HWCalibFile] failed. Process was canceled by user."),
                             kWait);
    QCOMPARE(m_store->transfers().back().result, -109);
    QVERIFY(m_dialog->transferThread()->lastUploadFailed());
    // Cancelling ends the transfer but not the thread, which stays up for the next request.
    QVERIFY(m_dialog->transferThread()->isRunning());
    QVERIFY(child<QPushButton>(m_dialog, kSelectUpdateFileButton)->isEnabled());
}

// The rows with the list names show that "listfile" or "packagefile" may stand anywhere in the
// name and in capitals or not, while the extension has to be a lower-case ".ini".
void UpdateDialogTest::recommendedCategory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("category");
    QTest::newRow("list file") << "FW_ListFile.ini" << QByteArray("VERSION=1\n") << "Firmware Package File";
    QTest::newRow("package file") << "x_packagefile_y.ini" << QByteArray("VERSION=1\n") << "Firmware Package File";
    // Capital extension: the library names the type, here nothing it knows.
    QTest::newRow("capital extension") << "listfile.INI" << QByteArray("VERSION=1\n") << "UserSet1";
    // Here the content decides: the file starts with the bytes BREF.
    QTest::newRow("reference data") << "ref.dat" << QByteArray("BREF and more bytes") << "DSNULUT1";
    // An empty name makes the test use a path it never creates; the first category is then
    // expected.
    QTest::newRow("unreadable") << "" << QByteArray() << "UserSet1";
}

// Asks the dialog for the index directly, without chooser or boxes. The index is turned into text
// through the combo box, so one outside the list gives an empty text and fails.
void UpdateDialogTest::recommendedCategory() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, category);
    makeDialog();
    const QString path =
        name.isEmpty() ? m_files->filePath("missing.bin") : writeFile(m_files->filePath(name), content.toStdString());
    const int index = m_dialog->recommendedCategoryIndex(path);
    QCOMPARE(child<QComboBox>(m_dialog, kUpdateComboBox)->itemText(index), category);
}

// A FIFO would block whoever reads it and a missing file has nothing to send: refused with a
// box naming it; a cancelled chooser asks nothing more. The earlier choice stays, also for the
// next dialog.
void UpdateDialogTest::refusedChoiceKeepsTheEarlierOne_data() {
    QTest::addColumn<QString>("name");  // empty: the chooser is cancelled
    QTest::addColumn<bool>("fifo");
    QTest::newRow("fifo") << "pipe.bin" << true;
    QTest::newRow("missing file") << "gone.bin" << false;
    QTest::newRow("no file chosen") << "" << false;
}

void UpdateDialogTest::refusedChoiceKeepsTheEarlierOne() {
    QFETCH(QString, name);
    QFETCH(bool, fifo);
    makeDialog();
    const QString earlier = writeFile(m_files->filePath("earlier.bin"), "earlier");
    chooseUploadFile(earlier);
    auto* categories = child<QComboBox>(m_dialog, kUpdateComboBox);
    // Set by hand after the recommendation, so that a refused choice that still moved the category
    // would be noticed.
    categories->setCurrentText("Application");
    const int category = categories->currentIndex();
    const QString chosen = name.isEmpty() ? QString() : m_files->filePath(name);
    if (fifo) QCOMPARE(::mkfifo(chosen.toLocal8Bit().constData(), 0600), 0);
    // An empty path is what the dialog gets from a cancelled chooser. In the missing file row the
    // path is set but nothing is created there.
    m_desktop->chosenFiles.push_back(chosen);
    const std::size_t boxes = m_desktop->boxes.size();
    QTest::mouseClick(child<QPushButton>(m_dialog, kSelectUpdateFileButton), Qt::LeftButton);
    QCOMPARE(m_desktop->chooserCalls.back().start, earlier);
    if (chosen.isEmpty()) {
        QCOMPARE(m_desktop->boxes.size(), boxes);
    } else {
        QCOMPARE(m_desktop->boxes.size(), boxes + 1);
        QCOMPARE(m_desktop->boxes.back().icon, QMessageBox::Warning);
        QCOMPARE(m_desktop->boxes.back().text, chosen + "\nis not a regular file and cannot be sent to the camera.");
    }
    QCOMPARE(child<QLineEdit>(m_dialog, kUpdateFileLineEdit)->text(), earlier);
    QCOMPARE(categories->currentIndex(), category);
    QVERIFY(child<QPushButton>(m_dialog, kStartUpdateButton)->isEnabled());
    // The last paths are read after the dialog has closed. Closing may need the event loop, hence
    // the wait.
    m_dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), kWait);
    QCOMPARE(readLastPaths(m_dialog->lastPathsFile()).upload, earlier);
    QVERIFY(m_store->transfers().empty());
}

// Once a file is chosen the person can still refuse, or the list may be gone: nothing reaches
// the camera.
void UpdateDialogTest::startRefused_data() {
    QTest::addColumn<bool>("packageList");
    QTest::addColumn<int>("answer");  // to the advanced-users question
    QTest::addColumn<QString>("lastBox");
    const QString question =
        "Warning: This feature is for advanced users only! Wrong settings can make the device "
        "unusable! If you've noticed a mistake: Don't turn off the device and update the system "
        "with the last working configurations/updates!\nDo you want to proceed?";
    QTest::newRow("question declined") << false << int(QMessageBox::No) << question;
    // The question is answered with yes here, so the start gets as far as looking for the list and
    // shows a second box.
    QTest::newRow("package list gone") << true << int(QMessageBox::Yes) << "The fimware package file does not exist!";
}

void UpdateDialogTest::startRefused() {
    QFETCH(bool, packageList);
    QFETCH(int, answer);
    QFETCH(QString, lastBox);
    makeDialog();
    m_store->putFile("Firmware", "old firmware");
    // The list must exist when it is chosen, as a missing file is already refused at that point.
    // It is removed afterwards, between the choice and the start.
    const QString file = writeFile(m_files->filePath(packageList ? "PackageFile.ini" : "fw.bin"),
                                   packageList ? "Firmware=fw.bin\n" : "new firmware");
    writeFile(m_files->filePath("fw.bin"), "new firmware");
    chooseUploadFile(file);
    if (packageList) QVERIFY(QFile::remove(file));
    auto* categories = child<QComboBox>(m_dialog, kUpdateComboBox);
    categories->setCurrentText(packageList ? kFirmwarePackageFile : "Firmware");
    // Does not use startUpload(), which answers yes; here the answer comes from the row.
    m_desktop->answers.push_back(QMessageBox::StandardButton(answer));
    const std::size_t boxes = m_desktop->boxes.size();
    QTest::mouseClick(child<QPushButton>(m_dialog, kStartUpdateButton), Qt::LeftButton);
    // Declining shows the question alone. For the missing list the question at index `boxes` is
    // followed by the message about the file.
    QCOMPARE(m_desktop->boxes.size(), boxes + (packageList ? 2 : 1));
    QCOMPARE(m_desktop->boxes[boxes].icon, QMessageBox::Question);
    QCOMPARE(m_desktop->boxes[boxes].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_desktop->boxes.back().text, lastBox);
    QVERIFY(m_store->transfers().empty());
    QCOMPARE(m_store->fileContent("Firmware"), std::string("old firmware"));
    QVERIFY(!infoText().contains("Started update"));
    if (!packageList) {
        // Declined before anything began: the dialog stays ready.
        QVERIFY(child<QPushButton>(m_dialog, kStartUpdateButton)->isEnabled());
        QVERIFY(child<QPushButton>(m_dialog, kSelectUpdateFileButton)->isEnabled());
        QVERIFY(!child<QPushButton>(m_dialog, kStopUpdateButton)->isEnabled());
    }
}

// Only lines that name a component lead to a transfer: the comment, VERSION, the empty line and
// EXECUTE_COMMAND add nothing to `uploaded`. Paths are taken relative to the folder of the list
// and may go into subfolders.
void UpdateDialogTest::packageLists_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("failFirst");
    QTest::addColumn<QStringList>("uploaded");  // file:type in order
    QTest::addColumn<QString>("lastLine");
    const QString green = "All components are updated into camera.";
    const QString red = "The update process of previous Component failed.";
    QTest::newRow("two components")
        << "; comment\nVERSION=2.1\n\nEXECUTE_COMMAND=DeviceReset\nBitstream=fpga.bin\nApplication=sub/app.bin\n"
        << false << QStringList{"fpga.bin:Bitstream", "sub/app.bin:Application"} << green;
    // The failure of the first component ends the list, so the second one is not tried.
    QTest::newRow("first fails") << "Bitstream=fpga.bin\nApplication=sub/app.bin\n"
                                 << true << QStringList{"fpga.bin:Bitstream"} << red;
    // The Bitstream line comes first and is fine by itself, yet nothing is uploaded: the list is
    // refused as a whole before its first transfer, so that the camera is not left with half a
    // package.
    QTest::newRow("component outside the folder")
        << "Bitstream=fpga.bin\nApplication=../outside.bin\n"
        << false << QStringList{}
        << "The package component [../outside.bin] lies outside the folder of the package list";
}

void UpdateDialogTest::packageLists() {
    QFETCH(QString, list);
    QFETCH(bool, failFirst);
    QFETCH(QStringList, uploaded);
    QFETCH(QString, lastLine);
    makeDialog();
    QDir(m_files->path()).mkpath("pkg/sub");
    const std::map<QString, std::string> contents{{"fpga.bin", pattern(700, 'f')}, {"sub/app.bin", pattern(900, 'g')}};
    for (const auto& [name, data] : contents) writeFile(m_files->filePath("pkg/" + name), data);
    // The file outside really exists, so that row is refused because of where the file lies and
    // not because it is missing.
    writeFile(m_files->filePath("outside.bin"), "outside");
    const QString listPath = writeFile(m_files->filePath("pkg/PackageFile.ini"), list.toStdString());
    m_store->putFile("Bitstream", "old bitstream");
    m_store->putFile("Application", "old application");
    // Injected before the start so that the first transfer of the list meets it.
    if (failFirst) m_store->withControl([](MockControl& c) { c.file_inject(0, 0, -1, MOCKCTL_FILE_FAILURE); });

    chooseUploadFile(listPath);
    QCOMPARE(child<QComboBox>(m_dialog, kUpdateComboBox)->currentText(), QString(kFirmwarePackageFile));
    const int packageIndex = child<QComboBox>(m_dialog, kUpdateComboBox)->currentIndex();
    startUpload(kFirmwarePackageFile);  // returns when the procedure has ended

    QStringList seen;
    // The transfers carry full paths with symbolic links resolved, and the temporary folder may
    // itself lie behind a link. With the canonical folder removed, "sub/app.bin" remains, as it is
    // written in the list.
    const QString folder = QFileInfo(m_files->filePath("pkg")).canonicalFilePath() + "/";
    for (const Transfer& t : m_store->transfers())
        seen << QString::fromStdString(t.file).remove(folder) + ":" + QString::fromStdString(t.type);
    QCOMPARE(seen, uploaded);
    // One after the other.
    const auto events = m_store->events();
    // Transfers in sequence give start, end, start, end; two that overlap would put a second start
    // where an end belongs. The condition is written as i + 1 < size because size - 1 would wrap
    // around for the refused list, which has no events.
    for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
        QVERIFY(events[i].rfind("start ", 0) == 0);
        QVERIFY(events[i + 1].rfind("end ", 0) == 0);
    }
    if (!failFirst && !uploaded.isEmpty()) {
        QCOMPARE(m_store->fileContent("Bitstream"), contents.at("fpga.bin"));
        QCOMPARE(m_store->fileContent("Application"), contents.at("sub/app.bin"));
    } else {
        // Holds for both remaining rows: the second component is not reached after a failure, and
        // a refused list sends nothing.
        QCOMPARE(m_store->fileContent("Application"), std::string("old application"));
    }
    QVERIFY2(infoText().trimmed().section('\n', -1).contains(lastLine), qPrintable(infoText()));
    // The components are uploaded one by one, but the dialog must still show the list and its
    // category afterwards, ready to start it again.
    QCOMPARE(child<QLineEdit>(m_dialog, kUpdateFileLineEdit)->text(), listPath);
    QCOMPARE(child<QComboBox>(m_dialog, kUpdateComboBox)->currentIndex(), packageIndex);
    QVERIFY(child<QPushButton>(m_dialog, kStartUpdateButton)->isEnabled());
    QVERIFY(child<QPushButton>(m_dialog, kSelectUpdateFileButton)->isEnabled());
}

// startUpload() does not return before the package has ended, so the close is prepared with
// whenHeld() and happens inside that call. The gate is set before both.
void UpdateDialogTest::closeDuringAPackageEndsItCooperatively() {
    makeDialog();
    QDir(m_files->path()).mkpath("pkg");
    writeFile(m_files->filePath("pkg/a.bin"), pattern(2000, 'a'));
    writeFile(m_files->filePath("pkg/b.bin"), pattern(2000, 'b'));
    const QString listPath = writeFile(m_files->filePath("pkg/listfile.ini"), "Bitstream=a.bin\nApplication=b.bin\n");
    m_store->putFile("Bitstream", "old bitstream");
    m_store->putFile("Application", "old application");
    chooseUploadFile(listPath);
    MemoryMapThread* thread = m_dialog->transferThread();
    QSignalSpy rejected(m_dialog, &QDialog::rejected);
    m_store->holdAt(1, 64);
    // One close while the first component is on its way.
    whenHeld([this] {
        // While a transfer runs, reject() only asks for the end. The dialog hides later, when the
        // thread has finished, which it cannot do before the release.
        m_dialog->reject();
        QVERIFY(m_dialog->isVisible());  // closes when the thread has ended
        m_store->release();
    });
    startUpload(kFirmwarePackageFile);
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), kWait);
    QVERIFY(thread->isFinished());
    // The close that was put off must still be reported exactly once.
    QCOMPARE(rejected.count(), 1);
    const auto transfers = m_store->transfers();
    // One transfer and not two: the request to close also keeps the second component from
    // starting.
    QCOMPARE(transfers.size(), std::size_t(1));
    QCOMPARE(transfers[0].result, -109);  // stopped at its next report, not cut off
    QCOMPARE(m_store->fileContent("Application"), std::string("old application"));
    QVERIFY(infoText().contains("Update of [Bitstream] failed. Process was canceled by user."));
}

// The first close only asks the thread to end and leaves the dialog open. The second one waits for
// the thread, which is why the results are checked without a timeout.
void UpdateDialogTest::secondCloseWaitsForTheThread() {
    makeDialog();
    QVERIFY(startHeldUpload("fw.bin", 3000, "Firmware", 1, 64));
    MemoryMapThread* thread = m_dialog->transferThread();
    m_dialog->reject();
    QVERIFY(m_dialog->isVisible());
    // The second close returns once the thread has ended on its own: the transfer stops at
    // its next report with the library's cancel result.
    m_store->release();
    m_dialog->reject();
    QVERIFY(thread->isFinished());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_store->transfers().back().result, -109);
}

// Calls the thread directly while an upload is held in the middle, once for an upload and once for
// a download. Both calls must return false and leave the running request untouched.
void UpdateDialogTest::requestWhileATransferRunsIsRefused() {
    makeDialog();
    QVERIFY(startHeldUpload("one.bin", 2000, "UserData", 1, 64));
    const QString first = m_files->filePath("one.bin");
    const QString second = writeFile(m_files->filePath("two.bin"), pattern(2000, '2'));
    MemoryMapThread* thread = m_dialog->transferThread();
    QVERIFY(thread->isBusy());
    QVERIFY(!thread->setUpdateVariablesInMemoryMapThread(m_store->dialogHandle(), m_store->dialogHandle(), second, 0, 0,
                                                         0, 0, 0, false, true, false, "Firmware"));
    QVERIFY(!thread->setDownloadVariablesInMemoryMapThread(m_store->dialogHandle(), m_store->dialogHandle(), 0, 0,
                                                           m_files->filePath("x"), false, true, 0, 0, "Xml"));
    // The line arrives through the event loop, so it needs a wait. The upload is still at the
    // gate, which shows that the refusal does not depend on its end.
    QTRY_VERIFY_WITH_TIMEOUT(infoText().contains("the request for [Firmware] was refused"), kWait);
    m_store->release();
    QTRY_VERIFY_WITH_TIMEOUT(!thread->isBusy(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(infoText().contains("Update is successfully completed"), kWait);
    // The running transfer kept its own request.
    const auto transfers = m_store->transfers();
    QCOMPARE(transfers.size(), std::size_t(1));
    QCOMPARE(transfers[0].file, first.toStdString());
    // 'o' is the first letter of "one.bin", the seed startHeldUpload() used. The refused file is
    // filled from '2', so a mix-up would show.
    QCOMPARE(m_store->fileContent("UserData"), pattern(2000, 'o'));
}

void UpdateDialogTest::downloads() {
    makeDialog();
    auto* box = child<QComboBox>(m_dialog, kDownloadComboBox);
    auto* checksum = child<QCheckBox>(m_dialog, kCompareChecksumBox);
    QVERIFY(checksum->isChecked());
    const std::string xml = pattern(1500, 'x');
    m_store->putFile("Xml", xml);

    // The save chooser's filter follows the category; a cancelled choice requests nothing and
    // leaves the dialog as it was.
    for (const char* category : {"UserData", "Xml", "Bitstream"}) {
        // No path is queued for these clicks, so the chooser comes back without one.
        box->setCurrentText(category);
        QTest::mouseClick(child<QPushButton>(m_dialog, kStartDownloadButton), Qt::LeftButton);
    }
    QStringList filters;
    for (const auto& chooser : m_desktop->chooserCalls) {
        filters << chooser.filter;
        QCOMPARE(chooser.caption, QString("Enter a save path"));
        QCOMPARE(chooser.start, m_dialog->lastPathsFile());  // nothing remembered yet
    }
    QCOMPARE(filters, (QStringList{"Download File (*.dump)", "Download File (*.xml)", "Download File (*.bin)"}));
    QVERIFY(m_store->transfers().empty());
    QVERIFY(m_desktop->boxes.empty());
    QVERIFY(child<QLineEdit>(m_dialog, kDownloadLineEdit)->text().isEmpty());
    QVERIFY(box->isEnabled());
    QVERIFY(child<QPushButton>(m_dialog, kStartDownloadButton)->isEnabled());
    QVERIFY(child<QPushButton>(m_dialog, kSelectUpdateFileButton)->isEnabled());

    // Comparing the checksum goes with option 0, leaving it out with option 1. The same number
    // names the target file and gives the expected count of success lines.
    const struct {
        bool compare;
        std::uint32_t options;
    } cases[] = {{true, 0}, {false, 1}};
    QString previous;
    for (const auto& c : cases) {
        // Makes the size check below count this round's transfer alone.
        m_store->clearTransfers();
        const QString target = m_files->filePath(QString("camera%1.xml").arg(c.options));
        checksum->setChecked(c.compare);
        box->setCurrentText("Xml");
        m_desktop->chosenFiles.push_back(target);
        QTest::mouseClick(child<QPushButton>(m_dialog, kStartDownloadButton), Qt::LeftButton);
        // The chooser opens where the download before went.
        QCOMPARE(m_desktop->chooserCalls.back().start, previous.isEmpty() ? m_dialog->lastPathsFile() : previous);
        previous = target;
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->transferThread()->isBusy() && m_store->transfers().size() == 1, kWait);
        // The text box is not cleared between rounds, so the line adds up: 0 + 1 after the first
        // download, 1 + 1 after the second.
        QTRY_VERIFY_WITH_TIMEOUT(
            infoText().count("Download file process is successful completed.") == static_cast<int>(c.options) + 1,
            kWait);
        const Transfer t = m_store->transfers()[0];
        QCOMPARE(t.kind, std::string("download"));
        QCOMPARE(t.camera, m_store->dialogHandle());
        QCOMPARE(t.type, std::string("Xml"));
        QCOMPARE(t.options, c.options);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), xml);
        QCOMPARE(child<QLineEdit>(m_dialog, kDownloadLineEdit)->text(), target);
        // The controls come back a little after the thread is done, and the next click needs them
        // enabled.
        QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), kWait);
    }
    // A camera that fails the read ends in the red line.
    m_store->withControl([](MockControl& c) { c.file_inject(0, 0, -1, MOCKCTL_FILE_FATAL); });
    m_desktop->chosenFiles.push_back(m_files->filePath("failed.xml"));
    QTest::mouseClick(child<QPushButton>(m_dialog, kStartDownloadButton), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(infoText().contains("downloadFileFromCamera returns that filesize is unknown."), kWait);
    QCOMPARE(child<QProgressBar>(m_dialog, kProgressBar)->value(), 0);
}

// Three dialogs in a row: one closed without a choice, one with a choice, and one that starts from
// what the second stored.
void UpdateDialogTest::lastPathsWrittenOnlyWhenChanged() {
    const QString file = ConfigData::getDataFolderPath() + "/" + kPathLogFileName;
    makeDialog();
    QCOMPARE(m_dialog->lastPathsFile(), file);
    m_dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), kWait);
    // Closing without a choice must not even create the file.
    QVERIFY(!QFile::exists(file));
    delete m_dialog;

    makeDialog();
    const QString chosen = writeFile(m_files->filePath("fw.bin"), "x");
    chooseUploadFile(chosen);
    m_dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), kWait);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Three fields separated by semicolons, with the upload path in the middle. With F for the
    // last-paths file and C for the chosen file the content is F;C;F: places without a choice hold
    // the path of the last-paths file itself.
    QCOMPARE(QString::fromUtf8(written.readAll()), QString("%1;%2;%1").arg(file, chosen));
    written.close();
    delete m_dialog;

    // The next dialog starts from the stored paths and, unchanged, leaves the file alone
    // (a rewrite would replace it by a new file).
    makeDialog();
    struct stat before {};
    QCOMPARE(::stat(file.toUtf8().constData(), &before), 0);
    m_dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), kWait);
    struct stat after {};
    QCOMPARE(::stat(file.toUtf8().constData(), &after), 0);
    // Compares inode numbers and not times: two writes in quick succession can carry the same
    // time, while a file put in place of one that still exists has another inode.
    QCOMPARE(after.st_ino, before.st_ino);
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in this
// source file, so the generated moc code has to be included below it.
QTEST_MAIN(UpdateDialogTest)
#include "update_dialog_test.moc"
