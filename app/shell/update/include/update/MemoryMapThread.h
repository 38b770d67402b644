// The transfer thread of the firmware and file update dialog: it carries out one camera
// file transfer at a time (a PC file into a camera file category, or a category into a PC
// file) through the camera interface library and reports status lines and progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <QString>
#include <QThread>

#include "vyx/vyxTypes.h"

class MemoryMapThread : public QThread {
    Q_OBJECT

public:
    MemoryMapThread();
    // Stops the loop and a running transfer cooperatively and waits for the thread.
    ~MemoryMapThread() override;

    void prepareForStart();
    bool lastUploadFailed() const { return !m_success; }
    // True from an accepted request until its transfer has ended.
    bool isBusy() const { return m_busy; }
    // false: the running transfer stops at its next progress report.
    void setContinueTransfer(bool value) { m_continue = value; }

    // The library's progress callback; userData is the thread.
    static bool transferProgress(vyxMemTransferInfo* report, void* userData);

signals:
    void updateInfoBox(QString text);
    void gotDeviceMemoryMap();
    void appendInfoBoxText(QString text);
    void setGuiMemoryMapAvailable();
    void setProgressBar(int s_count);
    void setGuiInteraction(bool value);

public slots:
    void killMemoryMapThread();
    // Both return false, and write a red line, when a transfer is still pending or running:
    // a second request would replace the one the thread is working on.
    bool setUpdateVariablesInMemoryMapThread(vyxHandle cam_nr, vyxHandle localDevNr, QString filePath,
                                             uint32_t updateAddress, uint32_t allocTableAddress,
                                             uint32_t allocTableLength, uint32_t allocTableOffsetLength,
                                             uint32_t allocTableOffsetChecksum, bool setAllocTable,
                                             bool checksumEnabledElement, bool isUserDefinedUpdate, QString filetype);
    bool setDownloadVariablesInMemoryMapThread(vyxHandle cam_nr, vyxHandle localDevNr, uint32_t maddr, uint32_t cnt,
                                               QString downloadFilePath, bool regardAllocTable, bool checksum,
                                               uint32_t addressChecksum, uint32_t addressLength, QString filetype);

protected:
    void run() override;

private:
    enum class Kind { None, Upload, Download };
    struct Request {
        Kind kind = Kind::None;
        vyxHandle camera = 0;
        vyxHandle localDevice = 0;
        QString filePath;
        QString fileType;
        bool checksum = false;
    };

    bool accept(const Request& request);
    void upload(const Request& request);
    void download(const Request& request);
    void report(const vyxMemTransferInfo& info);

    std::mutex m_mutex;  // guards m_request
    std::condition_variable m_wake;
    Request m_request;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_continue{false};
    std::atomic<bool> m_success{true};
    std::atomic<bool> m_busy{false};
    std::string m_lastStatus;  // transfer thread only
};
