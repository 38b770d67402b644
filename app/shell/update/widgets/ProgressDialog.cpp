/*
 * Shows the progress of a download and turns a confirmed click on the cancel button into
 * sendCancelSignal. The owner feeds it through the update methods and has to stop the download
 * itself. The question box is a member, so that a report of 100 arriving while it is open can
 * close it.
 */
#include "update/ProgressDialog.h"

#include <utility>

#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "update/ObjectNames.h"

using namespace brindle::update;

ProgressDialog::ProgressDialog(QWidget* parent, brindle::shell::ShellServices services)
    : QDialog(parent), m_services(brindle::shell::ShellServices::completed(std::move(services))) {
    setObjectName(QString::fromUtf8(kProgressDialogName));
    resize(420, 170);
    setMinimumSize(420, 170);
    setWindowIcon(QIcon(QString::fromUtf8(kWindowIcon)));
    setWindowTitle(tr("Download process"));
    // A title without buttons: no context help, no close.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_label = new QLabel(tr("File downloading"), this);
    m_label->setObjectName(QString::fromUtf8(kProgressLabel));
    m_label->setGeometry(32, 23, 321, 16);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(32, 63, 341, 21);
    m_progressBar->setValue(0);
    m_bytes = new QLabel(tr("downloaded bytes"), this);
    m_bytes->setObjectName(QString::fromUtf8(kProgressBytesLabel));
    m_bytes->setGeometry(32, 100, 311, 16);
    m_cancel = new QPushButton(tr("Cancel Download"), this);
    m_cancel->setObjectName(QString::fromUtf8(kProgressCancelButton));
    m_cancel->setGeometry(32, 129, 121, 23);
    m_cancel->setEnabled(false);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::clickCancel);
}

void ProgressDialog::updateLabelText(QString _title) { m_label->setText(_title); }

void ProgressDialog::updateDownloadBytes(QString _info) { m_bytes->setText(_info); }

// Each report enables the cancel button, and 100 then disables it again after closing an open
// question, so a finished download cannot be cancelled.
void ProgressDialog::updateProgressBar(int _p) {
    m_cancel->setEnabled(true);
    m_progressBar->setValue(_p);
    if (_p == 100) {
        hideDialogue();
        m_cancel->setEnabled(false);
    }
}

void ProgressDialog::clickCancel() {
    m_question.setText(tr("Do you want to stop the download?"));
    m_question.setInformativeText(
        tr("Click Yes to stop the current download file. \nClick No to continue the download."));
    m_question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    m_question.setDefaultButton(QMessageBox::No);
    m_question.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // updateProgressBar may run while the question is open. If it closes the box, the result is No
    // and no signal goes out.
    if (m_services.runBox(m_question) == QMessageBox::Yes) emit sendCancelSignal();
}

void ProgressDialog::hideDialogue() {
    // done() hides the box and also sets its result, so the waiting clickCancel sees a No.
    if (m_question.isVisible()) m_question.done(QMessageBox::No);
}
