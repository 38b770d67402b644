// Screenshots of the update dialogs on a real X server: the firmware update dialog while a
// transfer into the test producer's camera is under way, and the download progress dialog.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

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

void UpdateScreensTest::progressDialog() {
    ProgressDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.updateLabelText("setup.run is downloading...");
    dialog.updateProgressBar(42);
    dialog.updateDownloadBytes("168000 / 400000 bytes");
    QVERIFY(child<QPushButton>(&dialog, kProgressCancelButton)->isEnabled());
    QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "tallowmere", "software_download_progress").isEmpty());
}

QTEST_MAIN(UpdateScreensTest)
#include "update_screens_test.moc"
