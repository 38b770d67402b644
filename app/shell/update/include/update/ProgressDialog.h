// The window that shows a software download's progress and offers to cancel it; the cancel
// question runs through the shell's services.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include "shell/ShellServices.h"

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressDialog : public QDialog {
    Q_OBJECT

public:
    // Ways left unset in `services` are the real dialogs.
    explicit ProgressDialog(QWidget* parent = nullptr, brindle::shell::ShellServices services = {});

signals:
    void sendCancelSignal();

public slots:
    void updateLabelText(QString _title);
    void updateProgressBar(int _p);
    void updateDownloadBytes(QString _info);
    void clickCancel();
    void hideDialogue();

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_bytes = nullptr;
    QPushButton* m_cancel = nullptr;
    brindle::shell::ShellServices m_services;
    // The download's end closes it when it is still asked.
    QMessageBox m_question;
};
