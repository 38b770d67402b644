/*
 * Collects a text report about the computer and the cameras, shows it in a modal dialog and writes
 * it to a file on request. The action triggers show(), which builds the text and runs the dialog;
 * the dialog's savetoFile signal then leads to save() with the same text. Both steps run inside
 * the message log's guarded().
 */
#include "shell/SystemReport.h"

#include <utility>

#include <QAction>
#include <QSaveFile>

#include "model/qt/ConfigData.h"
#include "model/qt/IDevice.h"
#include "panels/CollectSysInfo.h"
#include "dialogs/SystemInformation.h"
#include "shell/DeviceTable.h"
#include "shell/MessageLog.h"
#include "WaitCursor.h"

namespace brindle::shell {

SystemReport::SystemReport(QWidget* window, QAction* action, DeviceTable& devices, MessageLog& log,
                           ShellServices services, QString version)
    : m_window(window),
      m_devices(devices),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_version(std::move(version)) {
    connect(action, &QAction::triggered, this, &SystemReport::show);
}

SystemReport::~SystemReport() { dropForExit(); }

SystemInformation* SystemReport::dialog() const { return m_systemInformation; }

void SystemReport::dropForExit() { delete m_systemInformation; }

void SystemReport::show() {
    m_log.guarded("SystemReport::show", [this] {
        QString report;
        {
            // This scope ends before exec(), so the wait cursor covers the collecting and not the
            // time the dialog is open.
            const WaitCursor wait;
            report = QStringLiteral("Marlo2 Version:") + m_version + QLatin1Char('\n');
            report += COLLECTSYSINFO::getSystemInfo();
            report += COLLECTSYSINFO::getTLProducerInfo();
            report += COLLECTSYSINFO::getDetectedCameras();
            report += COLLECTSYSINFO::getGpuInfo();
            for (const auto& [id, camera] : m_devices.devices()) {
                const vyxHandle handle = camera->VYX::Camera::nativeHandle();
                // A camera whose native handle is 0 adds no firmware section.
                if (handle != 0) report += COLLECTSYSINFO::getFwInfo(handle);
            }
            // The report goes in through the constructor, so each run needs a new dialog in place
            // of the earlier one.
            delete m_systemInformation;
            m_systemInformation = new SystemInformation(report);
            m_systemInformation->setWindowTitle(QStringLiteral("System Information"));
        }
        // Connected before exec(), which blocks until the dialog closes. Queued, so save() opens
        // its own dialogs only after the emitting handler has returned; the text is captured by
        // value to outlive this function.
        connect(
            m_systemInformation, &SystemInformation::savetoFile, this, [this, report] { save(report); },
            Qt::QueuedConnection);
        m_systemInformation->exec();
    });
}

void SystemReport::save(const QString& text) {
    m_log.guarded("SystemReport::save", [&] {
        const QString path = m_services.saveFileName(nullptr, QStringLiteral("Save Collected System Information As"),
                                                     QStringLiteral("systemInfo"),
                                                     QStringLiteral("System Info File (*.txt);; All files (*.*)"));
        // An empty path means the user cancelled: nothing is written and no message appears.
        if (path.isEmpty()) return;
        // Written beside the target and renamed: a failed export leaves no half-written file.
        // Unbuffered, so a short write (a full disk) is seen before the commit.
        QSaveFile file(path);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        if (written) {
            const WaitCursor wait;
            const QByteArray bytes = text.toUtf8();
            // Compares UTF-8 bytes, not characters. If 4096 of 5000 bytes are taken, the test
            // fails, commit() is not reached and an existing target keeps its content.
            written = file.write(bytes) == bytes.size() && file.commit();
        }
        // A failed open, a short write and a failed commit all end in this one warning.
        if (!written) {
            m_services.warning(m_window, QStringLiteral("File cannot be created/opened!"),
                               QStringLiteral("Please choose another folder with write permission."));
            return;
        }
        m_services.information(m_window, QStringLiteral("SysInfo Collection Finished!"),
                               QStringLiteral("System information is writen into the file."));
    });
}

}  // namespace brindle::shell
