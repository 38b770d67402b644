// The window that shows a software download's progress and offers to cancel it.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // The cancel question, while it is asked.
    QMessageBox* cancelQuestion() { return &m_question; }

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
    QMessageBox m_question;
};
