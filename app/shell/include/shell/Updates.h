// The shell's updates: the firmware and file Update dialog for a camera, and the search for
// a newer Marlo with its download worker, thread and progress dialog. The search runs its
// check on the thread pool while the window stays usable; a second search waits until the
// running one (check or download) has ended.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "shell/ShellServices.h"
#include "update/SoftwareUpdate.h"

class DeviceTable;
class DownloadWorker;
class ProgressDialog;
class QAction;
class QThread;
class QWidget;
class Update;
class WaitDialog;
template <typename T>
class QFutureWatcher;

namespace Marlo {
class IDevice;
}

namespace brindle::shell {

class MessageLog;

class Updates : public QObject {
    Q_OBJECT

public:
    struct Actions {
        QAction* firmware;  // the Update dialog for the selected camera
        QAction* search;    // the search for a newer Marlo; off while one runs
    };
    // The check runs on the thread pool (the index download may take the network's whole time-out).
    using Check = std::function<brindle::update::UpdateCheck()>;

    Updates(QWidget* window, Actions actions, DeviceTable& devices, MessageLog& log, ShellServices services,
            Check check = &brindle::update::runUpdateCheck);
    ~Updates() override;

    // Opens the Update dialog for `device` and runs it modally; the dialog stays until the
    // next call or the end.
    void openDialog(Marlo::IDevice* device);
    // The same for the device table's selected camera (nothing when the choice is cancelled).
    void openDialogForSelectedCamera();
    Update* dialog() const;
    // Whether the Update dialog shows (the heartbeat ignores its reports meanwhile).
    bool isDialogVisible() const;

    void search();
    bool isSearchRunning() const;
    // The Update dialog's transfer and a running search end; a download is cancelled at its
    // next progress report and its thread waited for (the window's end).
    void stop();
    // The running download stops at its next progress report.
    void cancelDownload();
    // A box without parent, waited for.
    void popupMessageBox(const QString& title, const QString& text);

private:
    void connectActions();
    void connectDownloadWorker();
    void continueSearch();
    void endSearch();

    QWidget* m_window;
    Actions m_actions;
    DeviceTable& m_devices;
    MessageLog& m_log;
    ShellServices m_services;
    Check m_check;
    QPointer<Update> m_updateDialog;
    ProgressDialog* m_progressDialog = nullptr;
    QThread* m_downloadThread = nullptr;
    QPointer<DownloadWorker> m_downloadWorker;  // deletes itself after its thread ends
    QFutureWatcher<brindle::update::UpdateCheck>* m_checkWatcher = nullptr;
    WaitDialog* m_busyDialog = nullptr;
};

}  // namespace brindle::shell
