/*
 * Shows a report passed in as text in a read-only view and offers one button that closes the
 * dialog and saves to a file. The layout is built by hand here, and the constructor must run it
 * before it can wire the button or fill the view.
 */
#include "dialogs/SystemInformation.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Ui {

// The pointers don't own their widgets: the dialog is the Qt parent and deletes them.
class SystemInformation {
public:
    QTextEdit* te_SystemInfo;
    QPushButton* okButton;

    void setupUi(QDialog* dialog) {
        dialog->setObjectName("SystemInformation");
        dialog->resize(629, 678);
        dialog->setWindowTitle(QCoreApplication::translate("SystemInformation", "Dialog"));
        auto* verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName("verticalLayout");
        te_SystemInfo = new QTextEdit(dialog);
        te_SystemInfo->setObjectName("te_SystemInfo");
        te_SystemInfo->setReadOnly(true);
        te_SystemInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        te_SystemInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        te_SystemInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        verticalLayout->addWidget(te_SystemInfo);
        // Made without a parent; addLayout below hands it to the dialog's layout.
        auto* hboxLayout = new QHBoxLayout();
        hboxLayout->setObjectName("hboxLayout");
        hboxLayout->setSpacing(6);
        hboxLayout->setContentsMargins(0, 0, 0, 0);
        // The expanding spacer takes the spare width and so keeps the button at the far end of the
        // row.
        hboxLayout->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
        okButton = new QPushButton(QCoreApplication::translate("SystemInformation", "Export"), dialog);
        okButton->setObjectName("okButton");
        hboxLayout->addWidget(okButton);
        verticalLayout->addLayout(hboxLayout);
    }
};

}  // namespace Ui

SystemInformation::SystemInformation(QString report)
    : QDialog(nullptr), m_ui(std::make_unique<Ui::SystemInformation>()) {
    m_ui->setupUi(this);
    connect(m_ui->okButton, &QPushButton::clicked, this, &SystemInformation::accept);
    // Slots run in connection order, so accept comes before savetoFile on the same click.
    connect(m_ui->okButton, &QPushButton::clicked, this, &SystemInformation::savetoFile);
    // Plain text: the report is not markup.
    m_ui->te_SystemInfo->setPlainText(report);
}

SystemInformation::~SystemInformation() = default;
