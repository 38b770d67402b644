// Screenshots of the update dialogs on a real X server: the firmware update dialog while a
// transfer into the test producer's camera is under way, and the download progress dialog
// with its cancel question (answered through the shell's services).

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <qttest/QtTestSupport.h>

#include "CameraFileStore.h"
#include "FakeDesktop.h"
#include "update/ObjectNames.h"
#include "update/ProgressDialog.h"
#include "update/Update.h"

using brindle::qttest::child;
using namespace brindle::update;

// Qt Test calls the private slots itself and runs progressDialog once for each row that
// progressDialog_data adds. Widgets are found by object name.
class UpdateScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void updateDialogDuringATransfer();
    void progressDialog_data();
    void progressDialog();
};

// Holds a real upload half way so that the picture shows a steady value. The dialog's worker
// thread does the transfer, so what follows the click has to be waited for.
void UpdateScreensTest::updateDialogDuringATransfer() {
    updatetest::CameraFileStore store("filebuf=64");
    std::string error;
    QVERIFY2(store.open(error), error.c_str());
    QTemporaryDir files;
    const QString path = files.filePath("firmware_v2.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The size fixes the numbers below: held at 3200 of 6400 bytes, the bar must show 50.
    file.write(QByteArray(6400, 'f'));
    file.close();
    parttest::FakeDesktop desktop;
    {
        // The inner block destroys the dialog, whose destructor waits for its thread, before the
        // store and the library are closed under it.
        Update dialog(nullptr, desktop.services());
        dialog.setCameraHandle(store.dialogHandle());
        dialog.setLocalDeviceHandle(store.dialogHandle());
        // Needs the camera handle set above, and must come before the category is chosen:
        // setCurrentText picks only an item the box already has.
        dialog.loadFileCategories();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        child<QLineEdit>(&dialog, kUpdateFileLineEdit)->setText(path);
        child<QComboBox>(&dialog, kUpdateComboBox)->setCurrentText("Firmware");
        store.holdAt(1, 3200);  // half way
        // Answers the warning question; it must be queued before the click, whose handler asks
        // before it starts the transfer.
        desktop.answers.push_back(QMessageBox::Yes);
        // Setting the path as text skips the file selection handler, which would enable this
        // button.
        child<QPushButton>(&dialog, kStartUpdateButton)->setEnabled(true);
        QTest::mouseClick(child<QPushButton>(&dialog, kStartUpdateButton), Qt::LeftButton);
        QVERIFY(store.waitUntilHeld());
        // Progress arrives as queued signals from the thread, so the bar moves only while events
        // are processed, as QTRY does.
        QTRY_COMPARE_WITH_TIMEOUT(child<QProgressBar>(&dialog, kProgressBar)->value(), 50, 30000);
        QVERIFY(child<QTextEdit>(&dialog, kInfoBox)->toPlainText().contains("Data transfer in progress"));
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "tallowmere", "update_dialog_transfer").isEmpty());
        store.release();
        QTRY_VERIFY_WITH_TIMEOUT(
            child<QTextEdit>(&dialog, kInfoBox)->toPlainText().contains("Update is successfully completed"), 30000);
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "tallowmere", "update_dialog_done").isEmpty());
    }
    store.close();
    vyxClose();
}

void UpdateScreensTest::progressDialog_data() {
    QTest::addColumn<int>("answer");  // to "Do you want to stop the download?"; -1: the download ends meanwhile
    QTest::addColumn<int>("cancels");
    QTest::newRow("Yes stops the download") << int(QMessageBox::Yes) << 1;
    QTest::newRow("No lets it go on") << int(QMessageBox::No) << 0;
    // The dialog closes its own question with No here, so no cancel signal is expected.
    QTest::newRow("the download ends while asked") << -1 << 0;
}

void UpdateScreensTest::progressDialog() {
    QFETCH(int, answer);
    QFETCH(int, cancels);
    parttest::FakeDesktop desktop;
    brindle::shell::ShellServices services = desktop.services();
    // The dialog takes the services when it is built, so the lambda below must exist first. It
    // holds this pointer by reference, and the pointer is filled in afterwards.
    ProgressDialog* shown = nullptr;
    bool closedByTheEnd = false;
    if (answer >= 0) {
        desktop.answers.push_back(QMessageBox::StandardButton(answer));
    } else {
        // No one answers: the last report arrives while the question is up and closes it.
        services.runBox = [&, record = services.runBox](QMessageBox& box) {
            // The earlier runBox still runs so that the box is recorded for the checks below; its
            // answer is dropped.
            record(box);
            // hideDialogue acts only on a visible box, so it has to be shown before the report of
            // 100.
            box.show();
            shown->updateProgressBar(100);
            closedByTheEnd = !box.isVisible();
            box.hide();
            return QMessageBox::StandardButton(box.result());
        };
    }
    ProgressDialog dialog(nullptr, services);
    shown = &dialog;
    QSignalSpy cancelled(&dialog, &ProgressDialog::sendCancelSignal);
    auto* cancel = child<QPushButton>(&dialog, kProgressCancelButton);
    auto* bar = child<QProgressBar>(&dialog, kProgressBar);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Nothing to cancel before the download reports.
    QVERIFY(!cancel->isEnabled());
    dialog.updateLabelText("setup.run is downloading...");
    dialog.updateProgressBar(42);
    dialog.updateDownloadBytes("168000 / 400000 bytes");
    QVERIFY(cancel->isEnabled());
    QCOMPARE(bar->value(), 42);
    QCOMPARE(bar->text(), QString("42%"));
    // What the person reads, whole.
    for (const auto& [name, text] : {std::pair{kProgressLabel, "setup.run is downloading..."},
                                     std::pair{kProgressBytesLabel, "168000 / 400000 bytes"}}) {
        auto* label = child<QLabel>(&dialog, name);
        QCOMPARE(label->text(), QString(text));
        // The labels have a fixed geometry, so a longer text would be cut without any other sign.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
    }
    QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "tallowmere", "software_download_progress").isEmpty());

    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(desktop.boxes.size(), std::size_t(1));
    const parttest::FakeDesktop::Box& asked = desktop.boxes[0];
    QCOMPARE(asked.text, QString("Do you want to stop the download?"));
    QCOMPARE(asked.informativeText,
             QString("Click Yes to stop the current download file. \nClick No to continue the download."));
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QCOMPARE(closedByTheEnd, answer < 0);
    QCOMPARE(cancelled.count(), cancels);
    // Even Yes leaves the button enabled, as the dialog only sends the signal. Only the report of
    // 100 turns it off.
    QCOMPARE(cancel->isEnabled(), answer >= 0);
    QCOMPARE(bar->value(), answer >= 0 ? 42 : 100);
}

QTEST_MAIN(UpdateScreensTest)
#include "update_screens_test.moc"
