// The system-information report (program version, system, producers, detected cameras,
// graphics, then each open camera's firmware in device-id order) and its export, which
// replaces the chosen file whole.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "shell/ShellServices.h"

class DeviceTable;
class QAction;
class QWidget;
class SystemInformation;

namespace brindle::shell {

class MessageLog;

class SystemReport : public QObject {
    Q_OBJECT

public:
    SystemReport(QWidget* window, QAction* action, DeviceTable& devices, MessageLog& log, ShellServices services,
                 QString version);
    ~SystemReport() override;

    // Collects the report and shows it modally; its Save exports it.
    void show();
    void save(const QString& text);
    SystemInformation* dialog() const;
    void dropForExit();

private:
    QWidget* m_window;
    DeviceTable& m_devices;
    MessageLog& m_log;
    ShellServices m_services;
    QString m_version;
    QPointer<SystemInformation> m_systemInformation;
};

}  // namespace brindle::shell
