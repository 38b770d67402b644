// Downloads the queued installers and starts them, on a thread of its own, reporting to
// the progress dialog and the main window through its signals.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

// One queued download; texts are NUL-terminated, at most 1023 bytes.
struct DownloadJob {
    int entry = -1;
    std::array<char, 1024> indexPath{};
    std::array<char, 1024> destPath{};
    bool succeeded = true;
};

class DownloadWorker : public QObject {
    Q_OBJECT

public:
    DownloadWorker();
    ~DownloadWorker() override;

    // Paths that do not fit a job's 1023 bytes are refused (false), never cut.
    bool addDownloadJob(int entry, const std::string& indexPath, const std::string& destPath);
    bool isCancelled() const { return m_cancel; }

    // The worker whose download runs: the library's callback carries no context. Null
    // when no download runs.
    static DownloadWorker* progressTarget();

signals:
    void finished();
    void updateLabelInDialog(QString _labelText);
    void updateProgressInDialog(int _p);
    void updateDownloadBytesInDialog(QString _byteInfo);
    void showProgressDialog();
    void hideProgressDialog();
    void createMessageBox(QString _title, QString _text);
    void deactivateExecBtn();
    void activateExecBtn();

public slots:
    void execDownloadAndInstall();
    void setCancelDownload();

private:
    void runJob(DownloadJob& job);

    std::vector<DownloadJob> m_jobs;
    std::atomic<bool> m_cancel{false};
};
