/*
 * Stands between the update dialogs and the software manager library: it prepares the download
 * folder, fetches the software index into it, asks whether an update exists and passes download
 * progress on. runUpdateCheck() prepares first and checks second, because the check reads the
 * index file that the preparation has fetched. downloadProgressCallback() is used apart from this,
 * while a DownloadWorker runs its jobs.
 */
#include "update/SoftwareUpdate.h"

#include <system_error>

#include <brindle/log/log.h>
#include <brindle/os/folders.h>
#include <pendlecroft/QDSoftwareManager.h>

#include "model/qt/ConfigData.h"
#include "update/DownloadWorker.h"
#include "update/ObjectNames.h"

namespace brindle::update {

std::string softwareManagerErrorText(int code) { return QD_SoftwareManager::errorText(code); }

std::string downloadFolderPath() {
    const QString data = ConfigData::getDataFolderPath();
    // Without this test an empty data folder would give a path directly under the root.
    if (data.isEmpty()) return {};
    return (data + QLatin1Char('/') + QLatin1String(kDownloadFolderName)).toStdString();
}

std::string softwareIndexFilePath() {
    const std::string folder = downloadFolderPath();
    return folder.empty() ? std::string() : folder + "/" + kIndexFileName;
}

// Returns 1 when the folder cannot be prepared, otherwise the library's own code for the index
// download. indexPath is filled only once the folder is ready.
int swDownloadPreparation(std::string& folder, std::string& indexPath) {
    folder = downloadFolderPath();
    // Installers are run from here: nobody else may be able to put a file into it.
    const std::error_code ec = folder.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                              : brindle::os::ensurePrivateDirectory(folder);
    if (ec) {
        BLOG_ERROR_TAG("swDownloadPreparation") << "Dir was not created!";
        return 1;
    }
    indexPath = softwareIndexFilePath();
    return QD_SoftwareManager::IQDSoftwareManager::downloadSoftwareIndexFile(indexPath.data());
}

int checkForMarloUpdate(bool& updateAvailable, bool& installed, int& entry) {
    std::string index = softwareIndexFilePath();
    std::string product = kProductName;
    return QD_SoftwareManager::IQDSoftwareManager::checkSoftwareUpdate(entry, updateAvailable, installed, index.data(),
                                                                       product.data());
}

UpdateCheck runUpdateCheck() {
    UpdateCheck check;
    check.result = swDownloadPreparation(check.folder, check.indexPath);
    // A failed preparation keeps its code in result, and the check is left out.
    if (check.result == 0) check.result = checkForMarloUpdate(check.updateAvailable, check.installed, check.entry);
    return check;
}

int downloadProgressCallback(void*, double downloadTotal, double downloadNow, double, double) {
    DownloadWorker* worker = DownloadWorker::progressTarget();
    // A report that comes after the jobs have ended finds no target and is ignored.
    if (worker == nullptr) return 0;
    if (worker->isCancelled()) return -18;
    if (downloadTotal > 0) {
        const double part = downloadNow / downloadTotal;
        // 505 of 1000 bytes gives a part of 0.505 and sends 50. At 0 bytes only the byte text goes
        // out.
        if (part > 0) emit worker->updateProgressInDialog(static_cast<int>(part * 100));
        emit worker->updateDownloadBytesInDialog(QStringLiteral("%1 / %2 bytes")
                                                     .arg(static_cast<qint32>(static_cast<qint64>(downloadNow)))
                                                     .arg(static_cast<qint32>(static_cast<qint64>(downloadTotal))));
    }
    return 0;
}

}  // namespace brindle::update
