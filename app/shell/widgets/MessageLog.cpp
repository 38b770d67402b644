/*
 * Keeps a running text log in a QTextEdit and can save it to disk. Lines reach the pane as
 * plain-text paragraphs at the end of its document, and the pane's document is the only store, so
 * saving writes out whatever the pane holds at that moment. Construction adds no text; the header
 * appears once writeHeader() is called, and clearing writes it again. Saving runs inside a wrapper
 * that turns exceptions into log lines.
 */
#include "shell/MessageLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <utility>

#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextCursor>
#include <QTextEdit>
#include <QTime>

#include <brindle/log/log.h>

#include "shell/MessageLogText.h"
#include "shell/ObjectNames.h"

namespace brindle::shell {

namespace {

// Appends one paragraph as plain text: library messages may hold '<' and must not be read as markup.
void appendParagraph(QTextEdit* edit, const QString& text) {
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // A new document already has one empty block, so the first paragraph fills it; otherwise the
    // log would start with a blank line.
    if (!edit->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(text);
}

// The rename of a saved file lasts only once its folder's entry is on disk.
void syncFolderOf(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the file is already renamed by now, so a failure here is not reported.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

MessageLog::MessageLog(QTextEdit* pane, QWidget* dialogParent, ShellServices services, QString version,
                       QString productName, QObject* parent)
    : QObject(parent),
      m_pane(pane),
      m_dialogParent(dialogParent),
      m_services(ShellServices::completed(std::move(services))),
      m_version(std::move(version)),
      m_productName(std::move(productName)) {}

void MessageLog::writeHeader() {
    for (const QString& line :
         messageLogHeader(m_version, QDate::currentDate(), QTime::currentTime(), QSysInfo::prettyProductName()))
        appendParagraph(m_pane, line);
}

void MessageLog::write(const QString& text, bool toConsole) {
    appendParagraph(m_pane, messageLine(QTime::currentTime(), text));
    QTextCursor cursor = m_pane->textCursor();
    cursor.movePosition(QTextCursor::End);
    // The text was inserted through a separate cursor, so the pane's own cursor is moved to the
    // end here to bring the newest line into view. This also drops a selection the user had made.
    m_pane->setTextCursor(cursor);
    if (toConsole) BLOG_VERBOSE_TAG(kPsWriteLogTag) << text.toStdString();
}

void MessageLog::announce(const QString& text) { emit announced(text, true); }

void MessageLog::clear() {
    m_pane->clear();
    writeHeader();
}

void MessageLog::save() {
    guarded("MessageLog::save", [this] {
        const QString chosen = m_services.saveFileName(m_dialogParent, tr("Save Image File"), tr("Brenn_Center.log"),
                                                       tr("Log Files (*.log)"));
        if (chosen.isEmpty()) return;
        const QString name = savedLogFileName(chosen);
        // Written beside the target and renamed, so a failed save keeps an older file whole;
        // unbuffered and synced (the file, then its folder's entry), so a crash right after
        // the save leaves the text on disk.
        QSaveFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            m_services.warning(m_dialogParent, m_productName,
                               tr("Cannot write file %1:\n%2.").arg(name, file.errorString()));
            return;
        }
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const QByteArray text = m_pane->toPlainText().toUtf8();
        // The order matters: fsync runs only after a full write, and a short write counts as
        // failure.
        bool written = file.write(text) == text.size() && ::fsync(file.handle()) == 0;
        if (written) {
            written = file.commit();
        } else {
            // After cancelWriting(), commit() discards the temporary file and leaves the target
            // untouched.
            file.cancelWriting();
            file.commit();
        }
        if (written) syncFolderOf(name);
        QGuiApplication::restoreOverrideCursor();
        if (!written)
            m_services.warning(m_dialogParent, m_productName,
                               tr("Cannot write file %1:\n%2.").arg(name, file.errorString()));
    });
}

void MessageLog::guarded(const char* tag, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG(tag) << e.what();
        // Passes false because the error has just gone to the console log. An exception saying
        // "disk" in save() gives "[ERROR] - MessageLog::save: disk". Both arguments go into one
        // arg() call, so a "%1" inside the message stays as it is.
        write(QStringLiteral("[ERROR] - %1: %2").arg(QString::fromUtf8(tag), QString::fromLocal8Bit(e.what())), false);
    } catch (...) {
        BLOG_ERROR_TAG(tag) << "unknown exception";
        write(QStringLiteral("[ERROR] - %1: unknown exception").arg(QString::fromUtf8(tag)), false);
    }
}

}  // namespace brindle::shell
