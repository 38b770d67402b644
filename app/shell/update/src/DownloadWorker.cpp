/*
 * Works through a list of software downloads and starts the installer for each one that arrives.
 * Jobs are collected with addDownloadJob(); execDownloadAndInstall() then makes this worker the
 * process-wide progress target, runs the jobs in order and gives the target up before it emits
 * finished(). The progress callback finds the running worker, and with it the cancel flag, through
 * that shared pointer. Everything the dialog has to show leaves the worker as a signal.
 */
#include "update/DownloadWorker.h"

#include <algorithm>
#include <cstring>

#include <pendlecroft/QDSoftwareManager.h>

#include "update/SoftwareUpdate.h"

namespace {

// Null means that no job list is running, and progress reports are then ignored.
std::atomic<DownloadWorker*> g_progressTarget{nullptr};

constexpr int kInstallerWaitMs = 5000;

// Refuses a text instead of cutting it. The terminating zero needs a place too, so 1023 bytes is
// the longest that fits, and an embedded zero would end the C string early.
bool copyText(const std::string& text, std::array<char, 1024>& out) {
    if (text.size() >= out.size() || text.find('\0') != std::string::npos) return false;
    std::memcpy(out.data(), text.c_str(), text.size() + 1);
    return true;
}

// Whichever separator comes last counts. With neither in the path both searches give -1, and
// mid(0) returns the whole text.
QString fileNamePart(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

}  // namespace

DownloadWorker::DownloadWorker() = default;

DownloadWorker::~DownloadWorker() {
    DownloadWorker* self = this;
    // Clears the target only while it is still this worker; one that has taken it over since keeps
    // it.
    g_progressTarget.compare_exchange_strong(self, nullptr);
}

DownloadWorker* DownloadWorker::progressTarget() { return g_progressTarget.load(); }

bool DownloadWorker::addDownloadJob(int entry, const std::string& indexPath, const std::string& destPath) {
    DownloadJob job;
    job.entry = entry;
    // The job is still local here, so a refused path leaves the list as it was.
    if (!copyText(indexPath, job.indexPath) || !copyText(destPath, job.destPath)) return false;
    m_jobs.push_back(job);
    return true;
}

void DownloadWorker::setCancelDownload() { m_cancel = true; }

void DownloadWorker::execDownloadAndInstall() {
    g_progressTarget = this;
    if (m_jobs.empty()) {
        emit activateExecBtn();
    } else {
        for (DownloadJob& job : m_jobs) runJob(job);
        emit activateExecBtn();
    }
    // The job has ended: a late callback must not reach a worker that may be deleted.
    DownloadWorker* self = this;
    g_progressTarget.compare_exchange_strong(self, nullptr);
    emit finished();
}

void DownloadWorker::runJob(DownloadJob& job) {
    using QD_SoftwareManager::IQDSoftwareManager;
    const QString destPath = QString::fromUtf8(job.destPath.data());
    emit deactivateExecBtn();
    emit updateLabelInDialog(fileNamePart(destPath) + tr(" is downloading..."));
    emit showProgressDialog();
    const int r = IQDSoftwareManager::downloadSoftware(job.succeeded, job.entry, job.indexPath.data(),
                                                       job.destPath.data(), &brindle::update::downloadProgressCallback);
    // -1001 says that the local file already exists and is ready, so it goes on to the installer
    // like a fresh download.
    if (r == 0 || r == -1001) {
        emit hideProgressDialog();
        const int r2 = IQDSoftwareManager::installSoftware(job.succeeded, job.entry, job.indexPath.data(),
                                                           job.destPath.data(), kInstallerWaitMs);
        if (r2 != 0)
            emit createMessageBox(tr("Installation unsuccessful!"), tr("The installer ") + destPath + tr(" \n") +
                                                                        tr("is not executed correctly. ERR: ") +
                                                                        QString::number(r2));
        return;
    }
    const QString code = QString::number(r);
    switch (r) {
        case -17:
            emit createMessageBox(tr("Download unsuccessful!"), tr("The downloaded file ") + destPath + tr(" \n") +
                                                                    tr("is defect.") + tr("\n") +
                                                                    tr("Please download it again.  ERR:") + code);
            break;
        case -15:
            emit createMessageBox(tr("No internet connection available!"),
                                  tr("Please check the internet connection.  ERR:") + code);
            break;
        case -16:
            emit createMessageBox(tr("Installer file not found on server!"),
                                  tr("Please inform Brindlemar support.  ERR:") + code);
            break;
        // The value downloadProgressCallback() returns once setCancelDownload() has been called.
        case -18:
            emit createMessageBox(tr("Download process cancelled!"),
                                  tr("Download process is cancelled by user.  ERR:") + code);
            break;
        default: emit createMessageBox(tr("Download error!"), tr("Download is not successful. ERR:") + code); break;
    }
    // Only failed downloads get here; the other branch hid the dialog before it started the
    // installer.
    emit hideProgressDialog();
}
