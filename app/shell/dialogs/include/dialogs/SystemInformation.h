// Shows the system report; "Export" accepts the dialog and announces savetoFile(), and
// the main window, which keeps its own copy of the report, writes it.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class SystemInformation;
}

class SystemInformation : public QDialog {
    Q_OBJECT

public:
    explicit SystemInformation(QString report);
    ~SystemInformation() override;

signals:
    void savetoFile();

private:
    std::unique_ptr<Ui::SystemInformation> m_ui;
};
