#pragma once
// Answers the modal message boxes and file dialogs that code under test opens, from a
// timer on the GUI thread, so that no test blocks on one. Every answered dialog is
// recorded (kind, title, text) for the test to check.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

class QFileDialog;
class QWidget;

namespace brindle::qttest {

class ModalResponder : public QObject {
    Q_OBJECT
public:
    struct Seen {
        QString kind;  // "QMessageBox", "QFileDialog" or the dialog's class name
        QString title;
        QString text;  // message box text, or the file dialog's directory
    };

    // A handler gets each modal dialog the queued answers do not cover; it answers
    // (closes) it and returns true, or returns false to leave it to the default.
    using Handler = std::function<bool(QWidget*)>;

    explicit ModalResponder(QObject* parent = nullptr);
    ~ModalResponder() override;

    // Answers taken in order, one per dialog of the matching kind. Without a queued
    // answer a message box gets its escape (else default) button and a file dialog is
    // cancelled.
    void answerMessageBox(QMessageBox::StandardButton button);
    void answerFileDialog(const QString& path);  // empty: cancel
    void setHandler(Handler handler);

    const QList<Seen>& seen() const { return m_seen; }
    int count() const { return static_cast<int>(m_seen.size()); }
    void clear() { m_seen.clear(); }
    // Waits (events processed) until `n` dialogs were answered; false after `ms`.
    bool waitForCount(int n, int ms = 10000);

private:
    void poll();
    bool answer(QWidget* modal);
    void finishFileDialog(QFileDialog* files, const QString& path);

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_boxAnswers;
    std::deque<QString> m_fileAnswers;
    Handler m_handler;
    QList<Seen> m_seen;
    QWidget* m_lastAnswered = nullptr;
};

}  // namespace brindle::qttest
