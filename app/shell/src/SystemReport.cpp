// The system-information report and its export, and the options dialog with its handler.
#include <QDockWidget>
#include <QMessageBox>
#include <QSaveFile>

#include "model/qt/IDevice.h"
#include "model/qt/ConfigData.h"
#include "panels/CollectSysInfo.h"
#include "panels/SystemInformation.h"
#include "shell/MarloMainWindow.h"
#include "shell/Options.h"
#include "ui_MarloMainWindow.h"
#include "WaitCursor.h"

// The report is built once as a single string. The dialog shows it and the export handler holds a
// copy, so a saved file has the text that was shown, not a fresh query of the cameras.
void MarloMainWindow::displaySystemInformationDialog() {
    guarded("MarloMainWindow::displaySystemInformationDialog", [this] {
        QString report;
        {
            // The inner block ends the wait cursor's life before exec() hands the window to the
            // user.
            const brindle::shell::WaitCursor wait;
            report = QStringLiteral("Marlo2 Version:") + m_version + QLatin1Char('\n');
            report += COLLECTSYSINFO::getSystemInfo();
            report += COLLECTSYSINFO::getTLProducerInfo();
            report += COLLECTSYSINFO::getDetectedCameras();
            report += COLLECTSYSINFO::getGpuInfo();
            for (const auto& [id, camera] : m_devices.devices()) {
                const vyxHandle handle = camera->VYX::Camera::nativeHandle();
                // A camera without a native handle adds nothing here; the others are still
                // reported.
                if (handle != 0) report += COLLECTSYSINFO::getFwInfo(handle);
            }
            // The dialog of the previous call lives until here; on the first call the pointer is
            // null and delete does nothing.
            delete m_systemInformation;
            m_systemInformation = new SystemInformation(report);
            m_systemInformation->setWindowTitle(QStringLiteral("System Information"));
        }
        // Queued, so the file chooser opens from the event loop that exec() runs, after the
        // dialog's own click handling has returned.
        connect(
            m_systemInformation, &SystemInformation::savetoFile, this, [this, report] { collectSysInfo(report); },
            Qt::QueuedConnection);
        m_systemInformation->exec();
    });
}

void MarloMainWindow::collectSysInfo(QString text) {
    guarded("MarloMainWindow::collectSysInfo", [&] {
        const QString path = m_services.saveFileName(nullptr, QStringLiteral("Save Collected System Information As"),
                                                     QStringLiteral("systemInfo"),
                                                     QStringLiteral("System Info File (*.txt);; All files (*.*)"));
        // An empty path means the chooser was cancelled: no file is touched and no message
        // appears.
        if (path.isEmpty()) return;
        // Written beside the target and renamed: a failed export leaves no half-written file.
        // Unbuffered, so a short write (a full disk) is seen before the commit.
        QSaveFile file(path);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        if (written) {
            const brindle::shell::WaitCursor wait;
            const QByteArray bytes = text.toUtf8();
            // Sizes are compared in UTF-8 bytes, not characters: ten characters with one "ü" among
            // them make 11 bytes. On a mismatch && skips commit(), and QSaveFile then discards its
            // temporary file and leaves an existing target as it was.
            written = file.write(bytes) == bytes.size() && file.commit();
        }
        if (!written) {
            QMessageBox::warning(this, QStringLiteral("File cannot be created/opened!"),
                                 QStringLiteral("Please choose another folder with write permission."),
                                 QMessageBox::Ok);
            return;
        }
        QMessageBox::information(this, QStringLiteral("SysInfo Collection Finished!"),
                                 QStringLiteral("System information is writen into the file."), QMessageBox::Ok);
    });
}

void MarloMainWindow::openOptionsDialog() {
    guarded("MarloMainWindow::openOptionsDialog", [this] {
        // Built anew on each call, so the tabs match the cameras that are open now.
        delete m_optionsDialog;
        m_optionsDialog = new Options(m_config, this);
        // The dialog is also the context object, so the connection ends with it. Being direct, the
        // handler has finished before the emitting code in the dialog goes on.
        connect(
            m_optionsDialog, &Options::optionChanged, m_optionsDialog,
            [this](EBasicSettings type, bool enable) { onOptionChanged(type, enable); }, Qt::DirectConnection);
        for (const auto& [id, camera] : m_devices.devices()) m_optionsDialog->addCameraOptionsTab(camera.get());
        enableConfigurationWidget(m_config->getConfiguration().loadPluginsEnabled);
        // Unlike exec(), open() returns at once, so the dialog outlives this call and is held in a
        // member.
        m_optionsDialog->open();
    });
}

// Types other than the two tested here are ignored.
void MarloMainWindow::onOptionChanged(int type, bool enable) {
    guarded("MarloMainWindow::onOptionChanged", [&] {
        if (type == EBasicSettings::ConfigurationWidget) {
            enableConfigurationWidget(enable);
            showConfigurationWidget(enable);
            // With no camera open, the setting and the dock have still changed; just the plug-in
            // loading or unloading is left out.
            if (m_devices.empty()) return;
            if (enable)
                loadPluginsForAllDevices();
            else
                unloadAllPlugins();
        } else if (type == EBasicSettings::Lsb) {
            m_config->setLsbEnabled(enable);
        }
    });
}

void MarloMainWindow::showConfigurationWidget(bool enable) {
    m_config->setViewConfigWidgetEnabled(enable);
    // Showing or hiding the dock would emit its visibility signal; blocked, this change by the
    // program is not taken for one by the user.
    const QSignalBlocker block(m_ui->dwGrabbing);
    m_ui->dwGrabbing->setVisible(enable);
}
