// The About box: program version and build, operating system, used libraries, legal notice.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class Info;
}

class Info : public QDialog {
    Q_OBJECT

public:
    // Reads the version from the running program's folder.
    explicit Info(QWidget* parent = nullptr);
    // With the version text the caller already has (the main window's).
    Info(QWidget* parent, const QString& version);
    ~Info() override;

private:
    void connectActions();

    std::unique_ptr<Ui::Info> m_ui;
};
