// The firmware and file update dialog: uploads a PC file into one of the selected camera's
// file categories, uploads every component of a firmware package list in turn, and
// downloads a category's content into a PC file. The transfers run on its MemoryMapThread;
// its boxes and file choosers come from the shell's services.
#pragma once

#include <memory>

#include <QDialog>
#include <QMap>
#include <QString>

#include "shell/ShellServices.h"
#include "update/UpdateRules.h"
#include "vyx/vyxTypes.h"

class MemoryMapThread;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

class Update : public QDialog {
    Q_OBJECT

public:
    // Ways left unset in `services` are the real dialogs.
    explicit Update(QWidget* parent, brindle::shell::ShellServices services = {});
    ~Update() override;

    // Module handles of the camera and of the producer's local device, whole.
    void setCameraHandle(vyxHandle handle) { m_cameraHandle = handle; }
    void setLocalDeviceHandle(vyxHandle handle) { m_localDeviceHandle = handle; }
    void loadFileCategories();
    void loadLastPaths();
    int recommendedCategoryIndex(QString path);

    MemoryMapThread* transferThread() const { return m_thread.get(); }
    QString lastPathsFile() const { return m_lastPathsFile; }

    // The buttons' handlers, connected by pointer: plain members, which no connection by name
    // can reach, so a button never calls one twice.
    void on_selectUpdateFilePushButton_clicked();
    void on_startUpdatePushButton_clicked();
    void on_stopUpdatePushButton_clicked();
    void on_startDownloadPushButton_clicked();

signals:
    void killMemoryMapThread();

public slots:
    void performInfoBoxUpdate(QString content);
    void memoryMapThreadIsDead();
    void setGuiMemoryMapAvailable();
    void reject() override;
    void appendInfoBoxText(QString text);
    void setProgressBarInUpdate(int s_count);
    void displayExtraMsgBox(QString text);
    void setGuiInteraction(bool value);

private:
    void buildForm();
    // The buttons' and the transfer thread's connections.
    void makeConnections();
    void runPackageProcedure();
    // Waits with events served until the thread has no transfer or the dialog closes.
    void waitWhileBusy();
    void endPackageProcedure(int keptIndex, const QString& keptText, bool summary);
    QStringList uploadCategories() const;

    brindle::shell::ShellServices m_services;
    QString m_lastPathsFile;
    QMap<QString, QString> m_categories;
    std::unique_ptr<MemoryMapThread> m_thread;
    vyxHandle m_cameraHandle = 0;
    vyxHandle m_localDeviceHandle = 0;
    int m_closeRequests = 0;
    bool m_closing = false;
    brindle::update::LastPaths m_readPaths;
    brindle::update::LastPaths m_paths;

    QPushButton* m_selectUpdateFile = nullptr;
    QPushButton* m_startUpdate = nullptr;
    QPushButton* m_stopUpdate = nullptr;
    QComboBox* m_updateBox = nullptr;
    QLineEdit* m_updateFile = nullptr;
    QComboBox* m_downloadBox = nullptr;
    QPushButton* m_startDownload = nullptr;
    QCheckBox* m_compareChecksum = nullptr;
    QLineEdit* m_downloadFile = nullptr;
    QTextEdit* m_infoBox = nullptr;
    QProgressBar* m_progressBar = nullptr;
};
