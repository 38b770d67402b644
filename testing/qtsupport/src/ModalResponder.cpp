#include "qttest/ModalResponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QFileInfo>
#include <QPushButton>
#include <QThread>

namespace brindle::qttest {

namespace {

// The dialog a modal exec() is waiting on: the active modal widget, or (offscreen,
// where activation can lag) any visible modal dialog.
QWidget* currentModal() {
    if (QWidget* w = QApplication::activeModalWidget()) {
        return w;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && (dialog->isModal() || dialog->windowModality() != Qt::NonModal)) {
            return dialog;
        }
    }
    return nullptr;
}

}  // namespace

ModalResponder::ModalResponder(QObject* parent) : QObject(parent) {
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalResponder::poll);
    m_timer.start();
}

ModalResponder::~ModalResponder() = default;

void ModalResponder::answerMessageBox(QMessageBox::StandardButton button) { m_boxAnswers.push_back(button); }

void ModalResponder::answerFileDialog(const QString& path) { m_fileAnswers.push_back(path); }

void ModalResponder::setHandler(Handler handler) { m_handler = std::move(handler); }

bool ModalResponder::waitForCount(int n, int ms) {
    QDeadlineTimer deadline(ms);
    while (count() < n && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return count() >= n;
}

void ModalResponder::poll() {
    QWidget* modal = currentModal();
    if (!modal || !modal->isVisible()) {
        return;
    }
    // A dialog closes on our answer before the next tick; a second answer to one that
    // is still closing would hit the dialog that opens after it.
    if (modal == m_lastAnswered && modal->isVisible() && modal->property("brindleAnswered").toBool()) {
        return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        const QString pending = files->property("brindlePendingPath").toString();
        if (!pending.isEmpty()) {
            finishFileDialog(files, pending);
            return;
        }
    }
    if (answer(modal)) {
        m_lastAnswered = modal;
    }
}

bool ModalResponder::answer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_seen.push_back({QStringLiteral("QMessageBox"), box->windowTitle(), box->text()});
        box->setProperty("brindleAnswered", true);
        QAbstractButton* button = nullptr;
        if (!m_boxAnswers.empty()) {
            button = box->button(m_boxAnswers.front());
            m_boxAnswers.pop_front();
        }
        if (!button) {
            button = box->escapeButton();
        }
        // What Escape would do: the rejecting button, else the "no" one, else the default.
        for (auto role : {QMessageBox::RejectRole, QMessageBox::NoRole}) {
            for (QAbstractButton* candidate : box->buttons()) {
                if (!button && box->buttonRole(candidate) == role) {
                    button = candidate;
                }
            }
        }
        if (!button) {
            button = box->defaultButton();
        }
        if (!button && !box->buttons().isEmpty()) {
            button = box->buttons().first();
        }
        if (button) {
            button->click();
        } else {
            box->reject();
        }
        return true;
    }
    // A file dialog no queued path covers goes to the handler first, as other dialogs do.
    if (auto* files = qobject_cast<QFileDialog*>(modal); files && m_fileAnswers.empty() && m_handler) {
        const Seen seen{QStringLiteral("QFileDialog"), files->windowTitle(), files->directory().absolutePath()};
        if (m_handler(files)) {
            m_seen.push_back(seen);
            files->setProperty("brindleAnswered", true);
            return true;
        }
    }
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        m_seen.push_back({QStringLiteral("QFileDialog"), files->windowTitle(), files->directory().absolutePath()});
        files->setProperty("brindleAnswered", true);
        QString path;
        if (!m_fileAnswers.empty()) {
            path = m_fileAnswers.front();
            m_fileAnswers.pop_front();
        }
        if (path.isEmpty()) {
            files->reject();
            return true;
        }
        // The dialog's model lists the folder on a thread of its own and may reset the
        // name field when it is done: accept only once the dialog reports the path.
        files->setProperty("brindleAnswered", false);
        files->setProperty("brindlePendingPath", path);
        files->selectFile(path);
        return true;
    }
    if (m_handler) {
        const QString title = modal->windowTitle();
        const QString kind = QString::fromLatin1(modal->metaObject()->className());
        if (m_handler(modal)) {
            m_seen.push_back({kind, title, QString()});
            return true;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        m_seen.push_back({QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(), QString()});
        dialog->setProperty("brindleAnswered", true);
        dialog->reject();
        return true;
    }
    return false;
}

void ModalResponder::finishFileDialog(QFileDialog* files, const QString& path) {
    const QString wanted = QFileInfo(path).absoluteFilePath();
    const QStringList selected = files->selectedFiles();
    // A dialog that rewrites the name (a default suffix, a filter) never reports it
    // back: after a second of ticks it is accepted as it stands.
    const int tries = files->property("brindleTries").toInt() + 1;
    files->setProperty("brindleTries", tries);
    if ((!selected.isEmpty() && QFileInfo(selected.first()).absoluteFilePath() == wanted) || tries > 50) {
        files->setProperty("brindlePendingPath", QVariant());
        files->setProperty("brindleAnswered", true);
        m_lastAnswered = files;
        // done() skips the dialog's own checks (overwrite question, existence), which
        // would open a second modal box.
        static_cast<QDialog*>(files)->done(QDialog::Accepted);
        return;
    }
    files->selectFile(path);
    // selectFile leaves the name field alone while it has focus; fill it directly.
    if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const QFileInfo info(path);
        if (info.isAbsolute() && files->directory().absolutePath() != info.absolutePath()) {
            files->setDirectory(info.absolutePath());
        }
        if (name->text() != info.fileName()) {
            name->setText(info.fileName());
        }
    }
}

}  // namespace brindle::qttest
