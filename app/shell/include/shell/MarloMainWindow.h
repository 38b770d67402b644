// The application's main window: the form with menus, tool bar and docks, the message
// log, user levels, the window state and the small menu tools. It initialises the camera
// interface library for the program's lifetime and hands it the log callback.
//
// The signal list is fixed: plug-ins and other components connect to these signatures by
// name, and later parts of the window append their slots after the ones below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "shell/ShellServices.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class CustomSplitter;
class QKeyEvent;
class QLabel;
class QCloseEvent;
class QPushButton;
class QSignalMapper;
class QTreeWidgetItem;
class SearchLineEdit;
class Update;
class ProgressDialog;
class DownloadWorker;
class QThread;
class WaitDialog;
template <typename T>
class QFutureWatcher;

namespace Marlo {
class IDevice;
}
namespace brindle::update {
struct UpdateCheck;
}

namespace Ui {
class MarloMainWindow;
}

class MarloMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MarloMainWindow(brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn());
    ~MarloMainWindow() override;

    // The camera interface library's log callback; may run on any thread. `context`
    // points at the process-wide window slot, so a message after the window is gone is dropped.
    static void onVyxLog(std::uint32_t level, const char* message, void* context);
    // The context the window hands to the library with onVyxLog.
    static void* logContext();

    // Whether the registry store says the real-time kit is installed.
    static bool isRealTimeKitInstalled();
    // The program folder (the application object's, so tests can move it).
    static QString programFolder();
    // The version text from the program folder.
    static QString readVersion();

    void writeLogHeader();
    void saveDefaultWindowState();
    void restoreModifiedWindowState();
    std::shared_ptr<ConfigData> config() const { return m_config; }

    // Whether the firmware update dialog is shown; heartbeat reports are ignored meanwhile.
    bool isUpdateDialogVisible() const;
    // Opens the firmware update dialog for `device` and runs it modally; the dialog stays
    // until the next call or the window's end.
    void openUpdateDialog(Marlo::IDevice* device);
    Update* updateDialog() const;

signals:
    void heartbeatSent(bool isAlive);
    void exitApplication();
    void onResetReconnectDevice();
    void acquisitionStopped();
    void activeCentralDisplayChanged(int index);
    void acquisitionStateChanged(bool snap);
    void sWriteLog(QString wstring, bool printToConsole = true);

public slots:
    void psWriteLog(QString wstring, bool printToConsole = true);
    void FlushLog();
    void SaveLog();
    void load_user_level_enabled_features(int user_level);
    void keyPressEvent(QKeyEvent* event) override;
    void restoreDefaultWindowState();
    void WriteLog(QString wstring);

private slots:
    void displayHelpWindow(QTreeWidgetItem* item, int column);
    void logo();
    bool openBrindlemarDocs();
    void setCameraConfigurationVisible(bool visible);
    void raiseCameraConfigurationWidget(bool raise);
    void setCentralWidgetVisible(bool visible);
    void openIvelton();
    double getFloatInc(vyxFeatureParameter fp);
    void update_camera();
    void searchForMarloUpdate();
    void cancelDownload();
    void popupMessageBox(QString _title, QString _text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpStatusBar();
    void connectActions();
    void connectViews();
    void addIveltonEntry();
    void initializeLibrary();
    // Runs a slot's body; an exception is logged and written to the message log, so it
    // never reaches Qt's event loop.
    void guarded(const char* tag, const std::function<void()>& body);
    // The feature tree of the current device tab, or null.
    QWidget* currentFeatureTree() const;
    void resetCurrentFeatureTree(int level);
    QString windowStateFile() const;
    // Software update (MarloMainWindowUpdate.cpp).
    void connectUpdateActions();
    void connectDownloadWorker();
    void continueUpdateSearch();
    void endUpdateSearch();
    bool isUpdateSearchRunning() const;
    // Ends the update dialog's transfer and a running search (destructor).
    void stopUpdates();

    std::unique_ptr<Ui::MarloMainWindow> m_ui;
    brindle::shell::ShellServices m_services;
    QString m_productName;
    QString m_version;
    QSignalMapper* m_userLevelMapper = nullptr;
    QAction* m_iveltonAction = nullptr;
    std::shared_ptr<ConfigData> m_config;
    SearchLineEdit* m_searchLineEdit = nullptr;
    // The image area.
    CustomSplitter* m_centralSplitter = nullptr;
    QPushButton* m_messageLogButton = nullptr;
    QLabel* m_deviceStatusLabel = nullptr;
    // Firmware and software updates.
    QPointer<Update> m_updateDialog;
    ProgressDialog* m_progressDialog = nullptr;
    QThread* m_downloadThread = nullptr;
    QPointer<DownloadWorker> m_downloadWorker;  // deletes itself after its thread ends
    QFutureWatcher<brindle::update::UpdateCheck>* m_updateCheck = nullptr;
    WaitDialog* m_updateBusyDialog = nullptr;
};
