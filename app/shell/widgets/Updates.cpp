/*
 * Serves two menu actions: one opens the firmware update dialog for the selected camera, the other
 * looks for a newer program version and installs it. The second runs in stages: search() builds
 * the dialog, thread and worker and starts the check on the thread pool, continueSearch() takes
 * the result, asks the user and starts the download thread, and endSearch() makes the action
 * usable again. The action stays disabled over all these stages, which keeps a second search from
 * being triggered. Worker, thread and progress dialog serve one search and are replaced by the
 * next; stop() ends and deletes them on destruction.
 */
#include "shell/Updates.h"

#include <memory>
#include <utility>

#include <QAction>
#include <QFutureWatcher>
#include <QLabel>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <brindle/log/log.h>
#include <pendlecroft/InstallerPath.h>
#include <pendlecroft/QDSoftwareManager.h>
#include <widgets/WaitDialog.h>

#include "model/qt/IDevice.h"
#include "model/qt/LocalDeviceQt.h"
#include "shell/DeviceTable.h"
#include "shell/MessageLog.h"
#include "update/DownloadWorker.h"
#include "update/ProgressDialog.h"
#include "update/Update.h"

namespace brindle::shell {

using brindle::update::UpdateCheck;

Updates::Updates(QWidget* window, Actions actions, DeviceTable& devices, MessageLog& log, ShellServices services,
                 Check check)
    : m_window(window),
      m_actions(actions),
      m_devices(devices),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_check(std::move(check)) {
    connectActions();
}

Updates::~Updates() { stop(); }

void Updates::connectActions() {
    connect(m_actions.firmware, &QAction::triggered, this, &Updates::openDialogForSelectedCamera);
    connect(m_actions.search, &QAction::triggered, this, &Updates::search);
    // The watcher is made once and gets a new future from each search. It is connected before any
    // future is set, so even a check that ends at once reaches continueSearch().
    m_checkWatcher = new QFutureWatcher<UpdateCheck>(this);
    connect(m_checkWatcher, &QFutureWatcher<UpdateCheck>::finished, this, &Updates::continueSearch);
}

// ---- firmware and file update ----

Update* Updates::dialog() const { return m_updateDialog; }

bool Updates::isDialogVisible() const { return m_updateDialog != nullptr && m_updateDialog->isVisible(); }

void Updates::openDialogForSelectedCamera() {
    m_log.guarded("MarloMainWindow::update_camera", [this] {
        if (!m_devices.selectActiveDevice()) return;
        openDialog(m_devices.getSelectedDevice());
    });
}

// Works only with a device that also has a local device, as the dialog needs the handles of both.
// exec() blocks until the user closes the dialog.
void Updates::openDialog(Marlo::IDevice* device) {
    if (device == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::update_camera") << "There is no current device";
        return;
    }
    LocalDeviceQt* local = device->localDevice();
    if (local == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::update_camera") << "There is no local device";
        return;
    }
    // The dialog of the last call is kept after it closes, so that dialog() can still return it,
    // and goes only when a new one is opened.
    delete m_updateDialog;
    m_updateDialog = new Update(m_window, m_services);
    // The qualified call takes nativeHandle() from the VYX::Camera base and bypasses virtual
    // dispatch. Both handles are set before the file categories are loaded.
    m_updateDialog->setCameraHandle(device->VYX::Camera::nativeHandle());
    m_updateDialog->setLocalDeviceHandle(local->nativeHandle());
    m_updateDialog->loadFileCategories();
    m_updateDialog->exec();
}

// ---- software update ----

bool Updates::isSearchRunning() const {
    // Covers the check on the pool and the download on its thread. While the user answers the
    // question between the two, neither runs, and the disabled search action bridges that gap.
    return (m_checkWatcher != nullptr && m_checkWatcher->isRunning()) ||
           (m_downloadThread != nullptr && m_downloadThread->isRunning());
}

void Updates::search() {
    m_log.guarded("Updates::search", [this] {
        // A running search keeps its dialog, thread and worker: replacing them would delete a
        // thread that is still downloading.
        if (isSearchRunning()) return;
        // No thread runs at this point, so all three can be deleted. A worker can be left over
        // from a search that ended without a download: its deleteLater hangs on the end of a
        // thread that was never started.
        delete m_progressDialog;
        delete m_downloadThread;
        delete m_downloadWorker.data();
        m_progressDialog = new ProgressDialog(nullptr, m_services);
        m_downloadThread = new QThread;
        m_downloadWorker = new DownloadWorker;
        // The move makes the worker's slots run in the download thread. It is created without a
        // parent because Qt does not move an object that has one.
        m_downloadWorker->moveToThread(m_downloadThread);
        connectDownloadWorker();
        m_actions.search->setEnabled(false);
        // The index download may take the whole network time-out: it runs on the pool while
        // the window stays usable.
        if (m_busyDialog == nullptr) {
            // Created once and only hidden after a search, so later searches reuse it; the window
            // owns it.
            m_busyDialog = new WaitDialog(m_window);
            // Not modal: the window goes on serving the user while the index loads.
            m_busyDialog->setWindowModality(Qt::NonModal);
        }
        m_busyDialog->message()->setText(tr("Looking for a Marlo update ..."));
        m_busyDialog->show();
        // The pool works on its own copy of m_check. The watcher reports the end through this
        // thread's event loop, so continueSearch() may use widgets.
        m_checkWatcher->setFuture(QtConcurrent::run(m_check));
    });
}

// Must run after search() has created all three objects. The worker emits from the download
// thread, so Qt queues its signals to the dialog and to this object, whose slots then run in the
// window's thread. The end is a chain: the worker's finished signal quits the thread, and the
// thread's finished signal deletes the worker and calls endSearch().
void Updates::connectDownloadWorker() {
    DownloadWorker* worker = m_downloadWorker;
    connect(worker, &DownloadWorker::updateLabelInDialog, m_progressDialog, &ProgressDialog::updateLabelText);
    connect(m_downloadThread, &QThread::started, worker, &DownloadWorker::execDownloadAndInstall);
    connect(worker, &DownloadWorker::updateProgressInDialog, m_progressDialog, &ProgressDialog::updateProgressBar);
    connect(worker, &DownloadWorker::updateDownloadBytesInDialog, m_progressDialog,
            &ProgressDialog::updateDownloadBytes);
    connect(worker, &DownloadWorker::showProgressDialog, m_progressDialog, &QWidget::show);
    connect(worker, &DownloadWorker::hideProgressDialog, m_progressDialog, &QWidget::close);
    connect(worker, &DownloadWorker::createMessageBox, this, &Updates::popupMessageBox);
    // Goes to this object and not to a slot of the worker: the worker's thread is busy with the
    // job, so a queued call would wait until the download is over.
    connect(m_progressDialog, &ProgressDialog::sendCancelSignal, this, &Updates::cancelDownload);
    connect(worker, &DownloadWorker::finished, m_downloadThread, &QThread::quit);
    // Tied to the end of the thread and not to the worker's own signal, so the job has returned
    // before the worker is deleted.
    connect(m_downloadThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &DownloadWorker::finished, m_progressDialog, &QWidget::close);
    connect(m_downloadThread, &QThread::finished, this, &Updates::endSearch);
}

void Updates::continueSearch() {
    // Each return below leaves only the lambda, and endSearch() then runs at the bottom. Once the
    // thread is started, its finished signal does that instead.
    bool downloading = false;
    m_log.guarded("Updates::continueSearch", [&] {
        if (m_busyDialog != nullptr) m_busyDialog->hide();
        // The check has finished, so result() does not block. An exception thrown in the check
        // comes out here, inside the guarded call.
        const UpdateCheck check = m_checkWatcher->result();
        if (check.result != 0) {
            popupMessageBox(tr("Download Process Failed. Err = ") + QString::number(check.result),
                            QString::fromStdString(brindle::update::softwareManagerErrorText(check.result)));
            return;
        }
        if (!check.updateAvailable) {
            popupMessageBox(tr("This Marlo is already up to date"),
                            tr("Please search for Marlo update in future again!"));
            return;
        }
        if (!check.installed) return;
        const QString question =
            tr("A new version of Marlo is found online! Ready to download and install the new Marlo?\n\n") +
            tr("Choosing 'Yes' will download the new installer into folder \n") + QString::fromStdString(check.folder) +
            tr(" \n") + tr("and start the installation from there. (Internet required)\n\n") +
            tr("Choosing 'No' will keep the current Marlo unchanged.\n");
        // Anything but Yes, such as closing the box, counts as No.
        if (m_services.question(m_window, tr("A New Version of Marlo is available!"), question,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
            return;
        auto info = std::make_unique<QD_SoftwareManager::QDSoftwareInfo>();
        // A local copy gives a writable character buffer, which the const check cannot.
        std::string index = check.indexPath;
        QD_SoftwareManager::IQDSoftwareManager::getSoftwareInfoFromEntry(*info, index.data(), check.entry);
        // The address names the file: one that leads anywhere but into the download folder is refused.
        const std::string destPath = QD_SoftwareManager::installerPathForUrl(check.folder, info->downloadURL);
        // The job is added from this thread while the worker's thread is not yet started, so the
        // two cannot touch the worker at once. An empty path never reaches the worker.
        if (destPath.empty() || m_downloadWorker == nullptr ||
            !m_downloadWorker->addDownloadJob(check.entry, check.indexPath, destPath)) {
            popupMessageBox(tr("Download error!"), tr("The download address names no installer file: ") +
                                                       QString::fromUtf8(info->downloadURL));
            return;
        }
        m_progressDialog->setModal(true);
        m_progressDialog->show();
        // The started signal runs the job straight away, so the job has to be added before this
        // line.
        m_downloadThread->start();
        downloading = true;
    });
    if (!downloading) endSearch();
}

void Updates::cancelDownload() {
    if (m_downloadWorker != nullptr) m_downloadWorker->setCancelDownload();
}

void Updates::popupMessageBox(const QString& title, const QString& text) { m_services.plainMessage(title, text); }

void Updates::endSearch() { m_actions.search->setEnabled(true); }

void Updates::stop() {
    // Its thread waits for a running transfer to stop at its next report.
    delete m_updateDialog.data();
    // A plain function started by QtConcurrent::run cannot be cancelled, so this blocks until the
    // check returns.
    if (m_checkWatcher != nullptr) m_checkWatcher->waitForFinished();
    if (m_downloadThread != nullptr) {
        // Cancelled at the next progress report; the thread's loop ends with the job.
        if (m_downloadWorker != nullptr) m_downloadWorker->setCancelDownload();
        // Called directly because the worker's finished signal reaches quit() through this
        // thread's event loop, which stands still during wait(). For a thread that was never
        // started, wait() returns at once.
        m_downloadThread->quit();
        m_downloadThread->wait();
    }
    // After its thread ended the worker's deferred delete never runs.
    delete m_downloadWorker.data();
    delete m_downloadThread;
    // Cleared because isSearchRunning() and stop() test this pointer.
    m_downloadThread = nullptr;
    delete m_progressDialog;
    m_progressDialog = nullptr;
}

}  // namespace brindle::shell
