// The busy indicator shown while a camera opens, resets or a calculation runs.
//
// Callers replace the message before showing it and close the dialog when their work ends.
#pragma once

#include <memory>

#include <QDialog>

class QLabel;

namespace Ui {
class WaitDialog;
}

class WaitDialog : public QDialog {
    Q_OBJECT

public:
    explicit WaitDialog(QWidget* parent = nullptr);
    ~WaitDialog() override;

    QLabel* message() const;

private:
    std::unique_ptr<Ui::WaitDialog> m_ui;
};
