/*
 * Moves files between the PC and a camera on a thread of its own, one transfer at a time. The two
 * methods that set the transfer variables hand a request to accept(), which stores it under
 * m_mutex and wakes run(); the loop copies it out, releases the lock and calls upload() or
 * download(). The library reports back through transferProgress(), whose return value carries the
 * continue flag, and the dialog learns of progress and results by signals. prepareForStart()
 * belongs before start(), because the loop ends at once while m_run is false.
 */
#include "update/MemoryMapThread.h"

#include <chrono>

#include <QTime>

#include "model/VyxCalls.h"

namespace {

constexpr std::uint64_t kTransferTimeoutMs = 90000;
// This result is shown as a cancel by the user, not as a failed transfer.
constexpr vyxErr kCancelled = -109;

QString now() { return QTime::currentTime().toString(); }

}  // namespace

MemoryMapThread::MemoryMapThread() = default;

MemoryMapThread::~MemoryMapThread() {
    // Kill first: a transfer taken up before the kill sees the cleared continue flag.
    killMemoryMapThread();
    m_continue = false;
    // Blocks until run() has returned, because Qt aborts the program when a QThread is destroyed
    // while it runs.
    wait();
    // The loop's last writes (the dropped request) are made under m_mutex. wait() orders them
    // before the members' destruction through QThread's own lock, which ThreadSanitizer cannot
    // see when the thread had already finished; taking m_mutex once more shows it that order.
    const std::lock_guard<std::mutex> seen(m_mutex);
}

void MemoryMapThread::prepareForStart() {
    m_run = true;
    m_success = true;
}

void MemoryMapThread::killMemoryMapThread() {
    {
        // With the lock held, the change cannot fall between the loop's test of m_run and its
        // wait, where the notification would be lost and the loop would notice only at its
        // time-out.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run = false;
    }
    m_wake.notify_all();
}

// There is no queue: one request is taken or refused. m_busy stays set until the transfer has
// ended, not just until run() picks the request up, so a second request during a transfer gets
// false and a red line in the info box.
bool MemoryMapThread::accept(const Request& request) {
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_busy) {
            m_request = request;
            m_busy = true;
            accepted = true;
        }
    }
    // The signal is sent after the lock is released, so a directly connected slot may call back
    // into this object without blocking on m_mutex.
    if (!accepted) {
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Red\">A transfer is still running; the request for [%2] was "
                           "refused.</font>")
                .arg(now(), request.fileType.toHtmlEscaped()));
        return false;
    }
    m_wake.notify_all();
    return true;
}

// Only the handles, the path, the file type and the checksum flag enter the request; the unnamed
// parameters have no effect.
bool MemoryMapThread::setUpdateVariablesInMemoryMapThread(vyxHandle cam_nr, vyxHandle localDevNr, QString filePath,
                                                          uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool,
                                                          bool checksumEnabledElement, bool, QString filetype) {
    return accept({Kind::Upload, cam_nr, localDevNr, filePath, filetype, checksumEnabledElement});
}

bool MemoryMapThread::setDownloadVariablesInMemoryMapThread(vyxHandle cam_nr, vyxHandle localDevNr, uint32_t, uint32_t,
                                                            QString downloadFilePath, bool, bool checksum, uint32_t,
                                                            uint32_t, QString filetype) {
    return accept({Kind::Download, cam_nr, localDevNr, downloadFilePath, filetype, checksum});
}

void MemoryMapThread::run() {
    emit gotDeviceMemoryMap();
    // The mutex is held at each test of m_run and m_request, and is released only during the wait
    // and the transfer.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_run) {
        // A request or a kill wakes the loop at once; the time-out keeps the polling rhythm.
        m_wake.wait_for(lock, std::chrono::milliseconds(100),
                        [this] { return !m_run || m_request.kind != Kind::None; });
        // A request that has not started when the loop is told to end is dropped.
        if (!m_run || m_request.kind == Kind::None) continue;
        const Request request = m_request;
        // Emptied so that the next round does not find the same request and run it again.
        m_request = Request{};
        // Under the lock: a stop given after the request was taken reaches this transfer.
        m_continue = true;
        // A transfer can take long. With the lock free, accept() can refuse at once and
        // killMemoryMapThread() does not have to wait for the end.
        lock.unlock();
        if (request.kind == Kind::Download)
            download(request);
        else
            upload(request);
        lock.lock();
        m_busy = false;
    }
    // A dropped request must not leave the object busy, or accept() would refuse everything after
    // a restart.
    m_request = Request{};
    m_busy = false;
}

void MemoryMapThread::upload(const Request& request) {
    // Lets the first status text of this transfer through even if it equals the last one of the
    // transfer before.
    m_lastStatus.clear();
    emit appendInfoBoxText(QStringLiteral("[%1] Started update for [%2] at [%3]")
                               .arg(now(), request.filePath.toHtmlEscaped(), request.fileType.toHtmlEscaped()));
    // The library names directions from the camera's side, so its download to the device is the
    // upload here. The toUtf8() temporaries live until the whole statement ends, which keeps the
    // pointers valid during the call.
    const vyxErr result = VYX::vyx().fileDownloadToDevice(
        request.camera, request.localDevice, request.filePath.toUtf8().constData(),
        request.fileType.toUtf8().constData(), kTransferTimeoutMs, &MemoryMapThread::transferProgress, this);
    emit setProgressBar(100);
    m_success = result == 0;
    const QString type = request.fileType.toHtmlEscaped();
    if (result == 0)
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Green\">Update is successfully completed</font>").arg(now()));
    else if (result == kCancelled)
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Red\">Update of [%2] failed. Process was canceled by user.</font>")
                .arg(now(), type));
    else
        emit appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">Update of [%2] failed. Please try to restore "
                                              "the previous FW and avoid direct power-off!</font>")
                                   .arg(now(), type));
    emit setGuiInteraction(true);
}

void MemoryMapThread::download(const Request& request) {
    m_lastStatus.clear();
    emit setGuiInteraction(false);
    // Named variables, because info holds bare pointers into them that must stay valid until the
    // transfer call returns.
    const QByteArray path = request.filePath.toUtf8();
    const QByteArray type = request.fileType.toUtf8();
    // The last field works the other way round from the flag: 0 with checksum, 1 without.
    const vyxFileTransferInfo info{path.constData(), type.constData(), request.checksum ? 0u : 1u};
    const vyxErr result = VYX::vyx().fileUploadFromDeviceEx(
        request.camera, request.localDevice, &info, kTransferTimeoutMs, &MemoryMapThread::transferProgress, this);
    if (result == 0) {
        emit setProgressBar(100);
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Green\">Download file process is successful completed.</font>")
                .arg(now()));
    } else if (result == kCancelled) {
        emit setProgressBar(0);
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Red\">Transfer was canceled by user!</font>").arg(now()));
    } else {
        emit setProgressBar(0);
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Red\">downloadFileFromCamera returns that filesize is unknown. </font>")
                .arg(now()));
    }
    emit setGuiInteraction(true);
}

// Static, so that it can serve as the library's callback; userData is the object that upload() or
// download() passed in. True lets the transfer go on. Without an object there is no flag to ask,
// so the answer is true as well.
bool MemoryMapThread::transferProgress(vyxMemTransferInfo* report, void* userData) {
    auto* self = static_cast<MemoryMapThread*>(userData);
    if (self == nullptr) return true;
    if (report != nullptr) self->report(*report);
    return self->m_continue;
}

void MemoryMapThread::report(const vyxMemTransferInfo& info) {
    // A text that repeats gives one line only. A null or empty message leaves m_lastStatus alone,
    // so the same text after it still counts as a repeat.
    if (info.message != nullptr && info.message[0] != '\0' && m_lastStatus != info.message) {
        m_lastStatus = info.message;
        emit appendInfoBoxText(QStringLiteral("[%1] %2").arg(now(), QString::fromUtf8(info.message).toHtmlEscaped()));
    }
    // State 2 shows the busy bar, whatever the byte counts say.
    if (info.state == 2) {
        emit setProgressBar(-1);
    } else if (info.totalBytes != 0) {
        // The cast cuts the fraction: 999 of 1000 bytes gives 99, and 100 appears only when all
        // bytes are through. A total of 0 never gets here, which avoids a division by zero.
        const double percent =
            static_cast<double>(info.transferredBytes) * 100.0 / static_cast<double>(info.totalBytes);
        emit setProgressBar(static_cast<int>(percent));
    }
}
