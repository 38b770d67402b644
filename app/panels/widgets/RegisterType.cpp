/*
 * Shows a byte buffer as a tree with one editable hex leaf under each byte, and writes edited
 * texts back into the dialog's own copy. loadRegister fills both the copy and the tree;
 * update_register later parses the leaves into that copy. The only link between the two is order:
 * child i of the top item stands for m_buffer[i], so sorting or removing items would break it. A
 * double click on a leaf also sets m_editPending, which makes the next close click end the edit
 * instead of the dialog.
 */
#include "panels/RegisterType.h"

#include <cstdio>

#include <QCoreApplication>
#include <QPushButton>
#include <QTreeWidget>

#include "panels/ObjectNames.h"

namespace Ui {

class RegisterType {
public:
    QTreeWidget* treeWidget;
    QPushButton* updateButton;
    QPushButton* closeButton;

    void setupUi(QDialog* dialog) {
        dialog->setObjectName("RegisterType");
        dialog->resize(280, 501);
        dialog->setWindowTitle(QCoreApplication::translate("RegisterType", "Register"));
        dialog->setWindowIcon(QIcon(QString(brindle::panels::names::kWindowIcon)));
        treeWidget = new QTreeWidget(dialog);
        treeWidget->setObjectName("treeWidget");
        treeWidget->setGeometry(10, 10, 261, 431);
        treeWidget->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        treeWidget->setHeaderLabels({"1"});
        updateButton = new QPushButton(QCoreApplication::translate("RegisterType", "Update"), dialog);
        updateButton->setObjectName("updateButton");
        updateButton->setGeometry(50, 460, 80, 27);
        updateButton->setAutoDefault(true);
        closeButton = new QPushButton(QCoreApplication::translate("RegisterType", "Close"), dialog);
        closeButton->setObjectName("closeButton");
        closeButton->setGeometry(180, 460, 80, 27);
    }
};

}  // namespace Ui

RegisterType::RegisterType(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::RegisterType>()) {
    m_ui->setupUi(this);
    connect(m_ui->updateButton, &QPushButton::clicked, this, &RegisterType::update_register);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &RegisterType::close_register);
    connect(m_ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &RegisterType::treeWidgetDoubleClicked);
}

RegisterType::~RegisterType() = default;

void RegisterType::loadRegister(const QString& ownerName, const std::vector<std::uint8_t>& bytes) {
    m_ownerName = ownerName;
    m_buffer = bytes;
    // Clearing first keeps a single top item, the only one update_register reads.
    m_ui->treeWidget->clear();
    auto* top = new QTreeWidgetItem(m_ui->treeWidget, {ownerName});
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto* byte = new QTreeWidgetItem(top, {tr("Byte %1").arg(i)});
        // Only the digits are upper-cased; the prefix stays "0x" because the sscanf format matches
        // it literally. Nothing is padded, so 10 becomes "0xA".
        auto* value = new QTreeWidgetItem(byte, {QStringLiteral("0x") + QString::number(bytes[i], 16).toUpper()});
        // Tree items are not editable by default. This flag opens the leaf for editing, and
        // treeWidgetDoubleClicked tests it to tell leaves from headings.
        value->setFlags(value->flags() | Qt::ItemIsEditable);
    }
}

void RegisterType::treeWidgetDoubleClicked(QTreeWidgetItem* item, int /*column*/) {
    if (item && (item->flags() & Qt::ItemIsEditable)) m_editPending = true;
}

void RegisterType::close_register() {
    // The first click after a double click only ends the edit it started.
    if (m_editPending) {
        m_editPending = false;
        return;
    }
    close();
}

void RegisterType::update_register() {
    QTreeWidgetItem* top = m_ui->treeWidget->topLevelItem(0);
    // Nothing has been loaded yet, so there is nothing to write back.
    if (!top) return;
    // The tree may hold more bytes than the buffer; those have nowhere to go.
    const int count = std::min(top->childCount(), static_cast<int>(m_buffer.size()));
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* value = top->child(i)->child(0);
        if (!value) continue;
        unsigned int number = 0;
        // A text that does not start with "0x" and a hex digit, such as "FF", is skipped and its
        // byte keeps the old value.
        if (std::sscanf(value->text(0).toLatin1().constData(), "0x%X", &number) != 1) continue;
        // Just the low eight bits are kept: "0x1FF" stores 0xFF.
        m_buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number & 0xFFu);
    }
}
