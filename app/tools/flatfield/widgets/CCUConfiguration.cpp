/*
 * Lets the user name eight coefficient files, one for DSNU and one for PRNU in each of four colour
 * channels, and hands them to the local device module. Each edit of a path re-evaluates whether
 * the apply button is enabled. Applying runs in three steps: check that every path is an existing
 * regular file, write the paths as string features, then execute one command. The first step that
 * fails shows a warning and ends the sequence. The path fields and the feature names are matched
 * by position alone.
 */
#include "flatfield/CCUConfiguration.h"

#include <QFileInfo>

#include "flatfield/ObjectNames.h"
#include "model/VyxCalls.h"
#include "ui_CCUConfiguration.h"

namespace names = brindle::flatfield::names;

namespace {

// The path features and the command must address the same module, so both take it from here.
constexpr VYX::vyxModuleLevel kLocalDevice = VYX::VYX_LOCAL_DEVICE_MODULE;

// Feature names in the order of CCUConfiguration::pathEdits.
constexpr const char* kPathFeatures[] = {
    "RedDSNUCoeffFilepath", "Green1DSNUCoeffFilepath", "Green2DSNUCoeffFilepath", "BlueDSNUCoeffFilepath",
    "RedPRNUCoeffFilepath", "Green1PRNUCoeffFilepath", "Green2PRNUCoeffFilepath", "BluePRNUCoeffFilepath",
};

}  // namespace

CCUConfiguration::CCUConfiguration(vyxHandle device, QWidget* parent, brindle::flatfield::FlatFieldServices services)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::CCUConfiguration>()),
      m_services(std::move(services)),
      m_device(device) {
    // The widgets exist only after setupUi(), so the connections have to follow it. The last call
    // sets the button's first state, since no textChanged signal has reached the dialog yet.
    m_ui->setupUi(this);
    makeConnections();
    onCoeffFileTextChanged();
}

// Defined here because destroying the form needs its complete type, which comes from the generated
// header included above.
CCUConfiguration::~CCUConfiguration() = default;

void CCUConfiguration::makeConnections() {
    const struct {
        QPushButton* button;
        void (CCUConfiguration::*handler)();
    } files[] = {
        {m_ui->redDSNUCoeffFileBtn, &CCUConfiguration::on_redDSNUCoeffFileBtn_clicked},
        {m_ui->redPRNUCoeffFileBtn, &CCUConfiguration::on_redPRNUCoeffFileBtn_clicked},
        {m_ui->green1DSNUCoeffFileBtn, &CCUConfiguration::on_green1DSNUCoeffFileBtn_clicked},
        {m_ui->green1PRNUCoeffFileBtn, &CCUConfiguration::on_green1PRNUCoeffFileBtn_clicked},
        {m_ui->green2DSNUCoeffFileBtn, &CCUConfiguration::on_green2DSNUCoeffFileBtn_clicked},
        {m_ui->green2PRNUCoeffFileBtn, &CCUConfiguration::on_green2PRNUCoeffFileBtn_clicked},
        {m_ui->blueDSNUCoeffFileBtn, &CCUConfiguration::on_blueDSNUCoeffFileBtn_clicked},
        {m_ui->bluePRNUCoeffFileBtn, &CCUConfiguration::on_bluePRNUCoeffFileBtn_clicked},
    };
    for (const auto& file : files) connect(file.button, &QPushButton::clicked, this, file.handler);
    connect(m_ui->setDSNUPRNUBtn, &QPushButton::clicked, this, &CCUConfiguration::on_setDSNUPRNUBtn_clicked);
    for (QLineEdit* edit : pathEdits()) {
        connect(edit, &QLineEdit::textChanged, this, &CCUConfiguration::onCoeffFileTextChanged);
    }
}

// The order must match kPathFeatures entry for entry, and the lengths must be equal. Index 4, for
// example, pairs the red PRNU field with "RedPRNUCoeffFilepath"; swapping two fields here would
// send files to the wrong channel without any error.
QList<QLineEdit*> CCUConfiguration::pathEdits() const {
    return {m_ui->redDSNUCoeffFileEdit,    m_ui->green1DSNUCoeffFileEdit, m_ui->green2DSNUCoeffFileEdit,
            m_ui->blueDSNUCoeffFileEdit,   m_ui->redPRNUCoeffFileEdit,    m_ui->green1PRNUCoeffFileEdit,
            m_ui->green2PRNUCoeffFileEdit, m_ui->bluePRNUCoeffFileEdit};
}

// Nothing in this dialog depends on whether the camera is running, so the state is ignored.
void CCUConfiguration::onAcquisitionStateChange(bool /*running*/) {}

// The answer replaces the field's text even when it is empty; an emptied field then disables the
// apply button through textChanged.
void CCUConfiguration::chooseFile(QLineEdit* edit, const QString& caption) {
    edit->setText(m_services.openFileName(this, caption, QString(), QString()));
}

void CCUConfiguration::on_redDSNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->redDSNUCoeffFileEdit, QStringLiteral("Select Red Channel Coefficient file"));
}
// The caption is the same as for the red DSNU file; only the target field differs. The other
// channels follow the same pattern.
void CCUConfiguration::on_redPRNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->redPRNUCoeffFileEdit, QStringLiteral("Select Red Channel Coefficient file"));
}
void CCUConfiguration::on_green1DSNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->green1DSNUCoeffFileEdit, QStringLiteral("Select Green 1 Channel Coefficient file"));
}
void CCUConfiguration::on_green1PRNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->green1PRNUCoeffFileEdit, QStringLiteral("Select Green 1 Channel Coefficient file"));
}
void CCUConfiguration::on_green2DSNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->green2DSNUCoeffFileEdit, QStringLiteral("Select Green 2 Channel Coefficient file"));
}
void CCUConfiguration::on_green2PRNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->green2PRNUCoeffFileEdit, QStringLiteral("Select Green 2 Channel Coefficient file"));
}
void CCUConfiguration::on_blueDSNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->blueDSNUCoeffFileEdit, QStringLiteral("Select Blue Channel Coefficient file"));
}
void CCUConfiguration::on_bluePRNUCoeffFileBtn_clicked() {
    chooseFile(m_ui->bluePRNUCoeffFileEdit, QStringLiteral("Select Blue Channel Coefficient file"));
}

// Stops at the first refused path. If index 3 fails, features 0 to 2 keep their new values and 4
// to 7 are not touched.
bool CCUConfiguration::setAllPaths() {
    const QList<QLineEdit*> edits = pathEdits();
    for (int i = 0; i < edits.size(); ++i) {
        const QByteArray path = edits[i]->text().toUtf8();
        if (VYX::vyx().setFeatureString(m_device, kPathFeatures[i], path.constData(), kLocalDevice) != 0) return false;
    }
    return true;
}

QString CCUConfiguration::refusedPath() const {
    // The producer reads each file whole: a FIFO would hold it for ever, a folder or a
    // missing file fails somewhere the user cannot see.
    for (QLineEdit* edit : pathEdits()) {
        // QFileInfo follows symbolic links, so a link to a regular file passes and a dangling one
        // counts as missing. Only the first bad path in field order is reported.
        const QFileInfo file(edit->text());
        if (!file.exists()) return QStringLiteral("%1 does not exist.").arg(edit->text());
        if (!file.isFile()) return QStringLiteral("%1 is not a regular file.").arg(edit->text());
    }
    return {};
}

void CCUConfiguration::on_setDSNUPRNUBtn_clicked() {
    if (const QString refused = refusedPath(); !refused.isEmpty()) {
        m_services.message(this, QMessageBox::Warning, names::kCcuPathsTitle,
                           refused + QStringLiteral(" No path was handed to the transport layer."), QMessageBox::Ok,
                           QMessageBox::NoButton);
        return;
    }
    if (!setAllPaths()) {
        m_services.message(this, QMessageBox::Warning, names::kCcuPathsTitle, names::kCcuPathsText, QMessageBox::Ok,
                           QMessageBox::NoButton);
        return;
    }
    // Reached only once all eight paths have been accepted. Success shows no message.
    if (VYX::vyx().executeCommand(m_device, names::kCcuCommand, kLocalDevice) != 0) {
        m_services.message(this, QMessageBox::Warning, names::kCcuCommandTitle, names::kCcuCommandText, QMessageBox::Ok,
                           QMessageBox::NoButton);
    }
}

// Only emptiness is tested: a single space counts as filled and enables the button, and such a
// path is then judged by refusedPath() on the click.
void CCUConfiguration::onCoeffFileTextChanged() {
    bool filled = true;
    for (QLineEdit* edit : pathEdits()) {
        if (edit->text().isEmpty()) {
            filled = false;
            break;
        }
    }
    m_ui->setDSNUPRNUBtn->setEnabled(filled);
}
