// The main window's firmware, file and software updates: opening the Update dialog for the
// selected camera, and the search for a newer Marlo with its download worker and progress
// dialog.
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <brindle/log/log.h>
#include <pendlecroft/InstallerPath.h>
#include <pendlecroft/QDSoftwareManager.h>
#include <widgets/WaitDialog.h>

#include "model/qt/IDevice.h"
#include "model/qt/LocalDeviceQt.h"
#include "shell/MarloMainWindow.h"
#include "ui_MarloMainWindow.h"
#include "update/DownloadWorker.h"
#include "update/ProgressDialog.h"
#include "update/SoftwareUpdate.h"
#include "update/Update.h"

using brindle::update::UpdateCheck;

void MarloMainWindow::connectUpdateActions() {
    connect(m_ui->actionUp_Download, &QAction::triggered, this, &MarloMainWindow::update_camera);
    connect(m_ui->actionSearch_for_Marlo_Update, &QAction::triggered, this, &MarloMainWindow::searchForMarloUpdate);
    // The watcher lives as long as the window and is reused for each search. It is connected
    // before it is given a future, so even a check that ends at once is noticed.
    m_updateCheck = new QFutureWatcher<UpdateCheck>(this);
    connect(m_updateCheck, &QFutureWatcher<UpdateCheck>::finished, this, &MarloMainWindow::continueUpdateSearch);
}

// ---- firmware and file update ----

Update* MarloMainWindow::updateDialog() const {
    return m_updateDialog;
}

// The dialog object outlives its exec(), so its existence alone does not mean that it is open.
bool MarloMainWindow::isUpdateDialogVisible() const {
    return m_updateDialog != nullptr && m_updateDialog->isVisible();
}

void MarloMainWindow::update_camera() {
    guarded("MarloMainWindow::update_camera", [this] {
        // If no device becomes selected, nothing opens and no message is shown here.
        if (!m_devices.selectActiveDevice()) return;
        openUpdateDialog(m_devices.getSelectedDevice());
    });
}

// Needs both a camera and its local device, since the dialog is given a handle of each. If either
// is missing, the reason goes to the log and no dialog opens.
void MarloMainWindow::openUpdateDialog(Marlo::IDevice* device) {
    if (device == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::update_camera") << "There is no current device";
        return;
    }
    LocalDeviceQt* local = device->localDevice();
    if (local == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::update_camera") << "There is no local device";
        return;
    }
    // The dialog of the previous update is kept after it closes and goes here, or in stopUpdates()
    // if no other update follows.
    delete m_updateDialog;
    m_updateDialog = new Update(this);
    // The qualified name picks the Camera base's handle, whatever the derived class declares under
    // that name. Both handles are set before loadFileCategories() is called.
    m_updateDialog->setCameraHandle(device->VYX::Camera::nativeHandle());
    m_updateDialog->setLocalDeviceHandle(local->nativeHandle());
    m_updateDialog->loadFileCategories();
    // Blocks this method until the dialog closes, while the event loop inside exec() keeps the
    // window responding.
    m_updateDialog->exec();
}

// ---- software update ----

bool MarloMainWindow::isUpdateSearchRunning() const {
    // Covers the two background phases, index check and download. During the question in
    // continueUpdateSearch() neither runs and this gives false, but the menu action stays disabled
    // until endUpdateSearch().
    return (m_updateCheck != nullptr && m_updateCheck->isRunning()) ||
           (m_downloadThread != nullptr && m_downloadThread->isRunning());
}

// Starts the first phase, the index check. The download thread and worker are prepared now but
// stay idle until continueUpdateSearch() finds an update and the user agrees.
void MarloMainWindow::searchForMarloUpdate() {
    guarded("MarloMainWindow::searchForMarloUpdate", [this] {
        // A running search keeps its dialog, thread and worker: replacing them would delete a
        // thread that is still downloading.
        if (isUpdateSearchRunning()) return;
        // What an earlier search left behind goes first; deleting a null pointer does nothing, so
        // the first search passes straight through.
        delete m_progressDialog;
        delete m_downloadThread;
        delete m_downloadWorker.data();
        m_progressDialog = new ProgressDialog;
        m_downloadThread = new QThread;
        // Created without a parent, because Qt does not move an object that has one to another
        // thread.
        m_downloadWorker = new DownloadWorker;
        m_downloadWorker->moveToThread(m_downloadThread);
        connectDownloadWorker();
        m_ui->actionSearch_for_Marlo_Update->setEnabled(false);
        // The index download may take the whole network time-out: it runs on the pool while
        // the window stays usable.
        if (m_updateBusyDialog == nullptr) {
            m_updateBusyDialog = new WaitDialog(this);
            // Not modal: the window goes on serving the user while the index loads.
            m_updateBusyDialog->setWindowModality(Qt::NonModal);
        }
        m_updateBusyDialog->message()->setText(tr("Looking for a Marlo update ..."));
        m_updateBusyDialog->show();
        // The watcher's finished signal leads to continueUpdateSearch() on the GUI thread, where
        // the result may be shown in dialogs.
        m_updateCheck->setFuture(QtConcurrent::run(&brindle::update::runUpdateCheck));
    });
}

void MarloMainWindow::connectDownloadWorker() {
    // By signature, as the worker's and the dialog's interfaces are given by name.
    connect(m_downloadWorker, SIGNAL(updateLabelInDialog(QString)), m_progressDialog, SLOT(updateLabelText(QString)));
    // The worker lives in that thread, so the download runs there. Its signals to the dialog and
    // the window cross threads and are queued to the GUI thread.
    connect(m_downloadThread, SIGNAL(started()), m_downloadWorker, SLOT(execDownloadAndInstall()));
    connect(m_downloadWorker, SIGNAL(updateProgressInDialog(int)), m_progressDialog, SLOT(updateProgressBar(int)));
    connect(m_downloadWorker, SIGNAL(updateDownloadBytesInDialog(QString)), m_progressDialog,
            SLOT(updateDownloadBytes(QString)));
    connect(m_downloadWorker, SIGNAL(showProgressDialog()), m_progressDialog, SLOT(show()));
    connect(m_downloadWorker, SIGNAL(hideProgressDialog()), m_progressDialog, SLOT(close()));
    connect(m_downloadWorker, SIGNAL(createMessageBox(QString, QString)), this,
            SLOT(popupMessageBox(QString, QString)));
    connect(m_progressDialog, SIGNAL(sendCancelSignal()), this, SLOT(cancelDownload()));
    // The end of a download is a chain: the worker's finished stops the thread's event loop, and
    // the thread's own finished then disposes of the worker and enables the menu action again.
    connect(m_downloadWorker, SIGNAL(finished()), m_downloadThread, SLOT(quit()));
    connect(m_downloadThread, SIGNAL(finished()), m_downloadWorker, SLOT(deleteLater()));
    connect(m_downloadWorker, SIGNAL(finished()), m_progressDialog, SLOT(close()));
    connect(m_downloadThread, &QThread::finished, this, &MarloMainWindow::endUpdateSearch);
}

void MarloMainWindow::continueUpdateSearch() {
    // Stays false on each early return and when an exception is caught, so the code after
    // guarded() can tell whether a download took over.
    bool downloading = false;
    guarded("MarloMainWindow::continueUpdateSearch", [&] {
        if (m_updateBusyDialog != nullptr) m_updateBusyDialog->hide();
        const UpdateCheck check = m_updateCheck->result();
        if (check.result != 0) {
            popupMessageBox(tr("Download Process Failed. Err = ") + QString::number(check.result),
                            QString::fromStdString(brindle::update::softwareManagerErrorText(check.result)));
            return;
        }
        if (!check.updateAvailable) {
            popupMessageBox(tr("This Marlo is already up to date"), tr("Please search for Marlo update in future again!"));
            return;
        }
        if (!check.installed) return;
        const QString question =
            tr("A new version of Marlo is found online! Ready to download and install the new Marlo?\n\n") +
            tr("Choosing 'Yes' will download the new installer into folder \n") + QString::fromStdString(check.folder) +
            tr(" \n") + tr("and start the installation from there. (Internet required)\n\n") +
            tr("Choosing 'No' will keep the current Marlo unchanged.\n");
        // Closing the box without an answer counts as No, since only Yes goes on.
        if (QMessageBox::question(this, tr("A New Version of Marlo is available!"), question,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
            return;
        auto info = std::make_unique<QD_SoftwareManager::QDSoftwareInfo>();
        // A copy of the path, because the call below takes a pointer to writable characters and
        // the check result is const.
        std::string index = check.indexPath;
        QD_SoftwareManager::IQDSoftwareManager::getSoftwareInfoFromEntry(*info, index.data(), check.entry);
        // The address names the file: one that leads anywhere but into the download folder is refused.
        const std::string destPath = QD_SoftwareManager::installerPathForUrl(check.folder, info->downloadURL);
        // Evaluated left to right: an empty path never becomes a job. A missing worker or a
        // refused job ends in the same message.
        if (destPath.empty() || m_downloadWorker == nullptr ||
            !m_downloadWorker->addDownloadJob(check.entry, check.indexPath, destPath)) {
            popupMessageBox(tr("Download error!"),
                            tr("The download address names no installer file: ") + QString::fromUtf8(info->downloadURL));
            return;
        }
        // Set before show(), as a change of modality has no effect on a window that is already
        // visible.
        m_progressDialog->setModal(true);
        m_progressDialog->show();
        m_downloadThread->start();
        downloading = true;
    });
    // After a started download the thread's finished signal calls endUpdateSearch(); in the other
    // cases nothing else would, and the menu action would stay disabled.
    if (!downloading) endUpdateSearch();
}

void MarloMainWindow::endUpdateSearch() {
    m_ui->actionSearch_for_Marlo_Update->setEnabled(true);
}

void MarloMainWindow::cancelDownload() {
    // Called directly, not queued: the worker's thread is busy inside the download and would
    // handle a queued call only after it had ended.
    if (m_downloadWorker != nullptr) m_downloadWorker->setCancelDownload();
}

// Also reached by signal from the worker, so it must remain a slot with this signature. The box
// then opens on the GUI thread, and the queued signal does not hold up the worker.
void MarloMainWindow::popupMessageBox(QString _title, QString _text) {
    QMessageBox box(QMessageBox::NoIcon, _title, _text, QMessageBox::Ok);
    box.exec();
}

// Called from the window's destructor. It blocks until the index check and the download have
// ended, so neither can reach the window afterwards.
void MarloMainWindow::stopUpdates() {
    // Its thread waits for a running transfer to stop at its next report.
    delete m_updateDialog.data();
    // A function started with QtConcurrent::run cannot be cancelled through its future, so a
    // running check is waited for, which can take as long as its network time-out.
    if (m_updateCheck != nullptr) m_updateCheck->waitForFinished();
    if (m_downloadThread != nullptr) {
        // Cancelled at the next progress report; the thread's loop ends with the job.
        if (m_downloadWorker != nullptr) m_downloadWorker->setCancelDownload();
        // quit() ends the event loop only after the running slot has returned, which is why the
        // cancel request comes first.
        m_downloadThread->quit();
        // Destroying a QThread that is still running aborts the program, so the delete below has
        // to wait for this.
        m_downloadThread->wait();
    }
    // After its thread ended the worker's deferred delete never runs.
    delete m_downloadWorker.data();
    delete m_downloadThread;
    // Set to null so that isUpdateSearchRunning() and a repeated call find no thread instead of a
    // deleted one.
    m_downloadThread = nullptr;
    delete m_progressDialog;
    m_progressDialog = nullptr;
}
