// The main window's message log: the pane's timed plain-text lines and header, clearing
// and saving it, and the guard every slot of the shell runs its body in. The window's
// sWriteLog writes here; a part that wants its line heard by sWriteLog's listeners as
// well announces it.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "shell/ShellServices.h"

class QTextEdit;
class QWidget;

namespace brindle::shell {

class MessageLog : public QObject {
    Q_OBJECT

public:
    // Boxes of a failed save have `dialogParent` as parent and the product's name as title.
    MessageLog(QTextEdit* pane, QWidget* dialogParent, ShellServices services, QString version, QString productName,
               QObject* parent = nullptr);

    void writeHeader();
    // A timed line at the end of the pane (plain text: a library's '<' is no markup);
    // `toConsole` writes it to the process log too.
    void write(const QString& text, bool toConsole);
    // The line goes out through announced (the window's sWriteLog), which writes it here.
    void announce(const QString& text);
    // The pane keeps its header only.
    void clear();
    // Asks for a file and writes the pane's text into it whole (".log" added to a name without it).
    void save();
    // Runs a slot's body; an exception is logged and written to the pane as one "[ERROR] - "
    // line, so it never reaches Qt's event loop.
    void guarded(const char* tag, const std::function<void()>& body);

signals:
    void announced(const QString& text, bool toConsole);

private:
    QTextEdit* m_pane;
    QWidget* m_dialogParent;
    ShellServices m_services;
    QString m_version;
    QString m_productName;
};

}  // namespace brindle::shell
