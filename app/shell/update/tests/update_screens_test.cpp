// Screenshots of the update dialogs on a real X server: the firmware update dialog while a
// transfer into the test producer's camera is under way, and the download progress dialog
// with its cancel question.
#include <optional>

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
#include <QTimer>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "CameraFileStore.h"
#include "update/ProgressDialog.h"
#include "update/Update.h"
#include "update/UpdateNames.h"

using brindle::qttest::child;
using namespace brindle::update;

class UpdateScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void updateDialogDuringATransfer();
    void progressDialog_data();
    void progressDialog();
};

void UpdateScreensTest::updateDialogDuringATransfer() {
    updatetest::CameraFileStore store("filebuf=64");
    std::string error;
    QVERIFY2(store.open(error), error.c_str());
    QTemporaryDir files;
    const QString path = files.filePath("firmware_v2.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(6400, 'f'));
    file.close();
    brindle::qttest::ModalResponder responder;
    {
        Update dialog(nullptr);
        dialog.setCameraHandle(store.dialogHandle());
        dialog.setLocalDeviceHandle(store.dialogHandle());
        dialog.loadFileCategories();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        child<QLineEdit>(&dialog, kUpdateFileLineEdit)->setText(path);
        child<QComboBox>(&dialog, kUpdateComboBox)->setCurrentText("Firmware");
        store.holdAt(1, 3200);  // half way
        responder.answerMessageBox(QMessageBox::Yes);
        child<QPushButton>(&dialog, kStartUpdateButton)->setEnabled(true);
        QTest::mouseClick(child<QPushButton>(&dialog, kStartUpdateButton), Qt::LeftButton);
        QVERIFY(store.waitUntilHeld());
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
    QTest::newRow("the download ends while asked") << -1 << 0;
}

void UpdateScreensTest::progressDialog() {
    QFETCH(int, answer);
    QFETCH(int, cancels);
    ProgressDialog dialog;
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
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
    }
    QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "tallowmere", "software_download_progress").isEmpty());

    std::optional<brindle::qttest::ModalResponder> responder;
    QString asked;
    QTimer finish;
    bool leftOpen = false;
    if (answer >= 0) {
        responder.emplace();
        responder->answerMessageBox(QMessageBox::StandardButton(answer));
    } else {
        // No one answers: the last report arrives while the question is up and closes it.
        finish.setInterval(10);
        connect(&finish, &QTimer::timeout, &dialog, [&] {
            if (!dialog.cancelQuestion()->isVisible()) return;
            finish.stop();
            asked = dialog.cancelQuestion()->text();
            dialog.updateProgressBar(100);
        });
        finish.start();
        // A question the report leaves open fails the row instead of blocking it.
        QTimer::singleShot(60000, dialog.cancelQuestion(), [&] {
            if (!dialog.cancelQuestion()->isVisible()) return;
            leftOpen = true;
            dialog.cancelQuestion()->done(QMessageBox::No);
        });
    }
    QTest::mouseClick(cancel, Qt::LeftButton);
    if (answer >= 0) {
        QCOMPARE(responder->count(), 1);
        asked = responder->seen()[0].text;
    }
    QCOMPARE(asked, QString("Do you want to stop the download?"));
    QVERIFY(!leftOpen);
    QCOMPARE(cancelled.count(), cancels);
    QVERIFY(!dialog.cancelQuestion()->isVisible());
    QCOMPARE(cancel->isEnabled(), answer >= 0);
    QCOMPARE(bar->value(), answer >= 0 ? 42 : 100);
}

QTEST_MAIN(UpdateScreensTest)
#include "update_screens_test.moc"
