/*
 * Dialog for reading and writing 32-bit camera registers in two ways. The fields at the top access
 * the typed address directly, while the table rows go through address and data windows in the
 * camera: the target address is written to one register, then the value passes through another.
 * Both ways end in the same history log and error field. The table is loaded from a file at
 * construction and saved in reject(), unless the user has turned saving off or the file could not
 * be read properly.
 */
#include "panels/RegisterGigE.h"

#include <cstring>

#include <QCoreApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTextCursor>
#include <QTime>
#include <QVBoxLayout>

#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "panels/ObjectNames.h"
#include "panels/RegisterText.h"

using brindle::panels::hex8;
using brindle::panels::parseHex32;
using brindle::panels::registerErrorCode;

namespace {

// The camera's register windows of the indirect access.
constexpr std::uint64_t kReadAddressRegister = 0xA18C;
// Yields the register whose address was last written to kReadAddressRegister, so readRow must
// write that one first.
constexpr std::uint64_t kReadDataRegister = 0xA190;
// Writing has its own address and data pair, used by writeRow in the same order: address first,
// then data.
constexpr std::uint64_t kWriteAddressRegister = 0xA184;
constexpr std::uint64_t kWriteDataRegister = 0xA188;

// The values are column positions and must match the header labels and widths in setupTable.
enum Column { NameColumn = 0, AddressColumn = 1, WriteColumn = 2, ReadColumn = 3 };
constexpr int kRowHeight = 12;

// Only the low 16 bits decide: 0x00010000 counts as success, 0x80000005 as a failure with code 5.
// The cast to unsigned comes first so that a negative result is masked by its bit pattern.
bool failed(VYX::vyxErr result) { return (static_cast<std::uint32_t>(result) & 0xFFFFu) != 0; }

// The new item has no owner until setItem hands it to the table, which then deletes it.
QTableWidgetItem* centred(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Used for the read column, whose text comes from register accesses and is not for the user to
// type.
QTableWidgetItem* readOnlyCentred(const QString& text) {
    QTableWidgetItem* item = centred(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

namespace Ui {

// The form, built in code with the names the tools and tests look for.
class RegisterGigE {
public:
    // These pointers own nothing and are not valid before setupUi has run. The widgets belong to
    // their Qt parents and go when the dialog is destroyed.
    QLineEdit* addressEdit;
    QLineEdit* valueEdit;
    QPushButton* readButton;
    QPushButton* writeButton;
    QPushButton* closeButton;
    QCheckBox* checkBoxSaveRegEdit;
    // Left empty by setupUi; the RegisterGigE constructor places the table in it.
    QGridLayout* gridLayout;
    QLineEdit* lineEditErrorDevevaLibReadWriteAccess;
    QPlainTextEdit* plainTextEditLogField;
    QPushButton* pushButtonClearLog;
    QPushButton* pushButton_readValueOfCurrentReg;
    QPushButton* pushButtonReadRegAll_2;
    QPushButton* pushButton_addNewRow;
    QPushButton* pushButton_writeValueToCurrentReg;
    QPushButton* pushButtonWriteRegAll_2;
    QPushButton* pushButton_deleteCurrentRow;

    void setupUi(QDialog* dialog);

private:
    // Returns the pointer it was given with its type kept, so a widget can be created, named and
    // assigned in one expression. The object names are what findChild looks up, so renaming one
    // breaks such a lookup.
    template <class T>
    static T* named(T* object, const char* name) {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    }
    // The text is the source string for translation in the "RegisterGigE" context; a changed text
    // needs a matching entry in the translations.
    static QPushButton* button(QWidget* parent, const char* name, const char* text) {
        return named(new QPushButton(QCoreApplication::translate("RegisterGigE", text), parent), name);
    }
};

// Builds an upper row with direct access and options above a group box for the table. Within the
// group box, grid cell (0,0) is for the table, (0,1) a dividing line, (0,2) the error field and
// history, and (1,0) the row buttons. Must run before anything else in the dialog touches a
// widget.
void RegisterGigE::setupUi(QDialog* dialog) {
    dialog->setObjectName("RegisterGigE");
    dialog->resize(900, 600);
    dialog->setMinimumSize(700, 300);
    dialog->setWindowTitle(QCoreApplication::translate("RegisterGigE", "Register Edit"));
    dialog->setWindowIcon(QIcon(QString(brindle::panels::names::kWindowIcon)));
    auto* verticalLayout_4 = named(new QVBoxLayout(dialog), "verticalLayout_4");

    // Layouts created without a parent, such as this one, are adopted when addLayout puts them
    // into another. Leaving out that call would leak the layout and leave its widgets unarranged.
    auto* horizontalLayout_3 = named(new QHBoxLayout(), "horizontalLayout_3");
    auto* registerBox =
        named(new QGroupBox(QCoreApplication::translate("RegisterGigE", "GV Control"), dialog), "registerBox");
    auto* horizontalLayout = named(new QHBoxLayout(registerBox), "horizontalLayout");
    // The 0x stands in the label, so the field itself holds only the digits that hex8 produces.
    horizontalLayout->addWidget(named(new QLabel("Register:      0x", registerBox), "label_7"));
    addressEdit = named(new QLineEdit(registerBox), "addressEdit");
    horizontalLayout->addWidget(addressEdit);
    horizontalLayout->addWidget(named(new QLabel("Value:    0x", registerBox), "label_8"));
    valueEdit = named(new QLineEdit(registerBox), "valueEdit");
    horizontalLayout->addWidget(valueEdit);
    readButton = button(registerBox, "readButton", "Read");
    readButton->setAutoDefault(true);
    horizontalLayout->addWidget(readButton);
    writeButton = button(registerBox, "writeButton", "Write");
    writeButton->setAutoDefault(true);
    horizontalLayout->addWidget(writeButton);
    closeButton = button(registerBox, "closeButton", "Close");
    horizontalLayout->addWidget(closeButton);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_3->addWidget(registerBox);
    auto* groupBox_3 =
        named(new QGroupBox(QCoreApplication::translate("RegisterGigE", "Options"), dialog), "groupBox_3");
    auto* horizontalLayout_2 = named(new QHBoxLayout(groupBox_3), "horizontalLayout_2");
    checkBoxSaveRegEdit = named(new QCheckBox("Save Register Config", groupBox_3), "checkBoxSaveRegEdit");
    horizontalLayout_2->addWidget(checkBoxSaveRegEdit);
    horizontalLayout_3->addWidget(groupBox_3);
    verticalLayout_4->addLayout(horizontalLayout_3);

    auto* groupBoxRW =
        named(new QGroupBox(QCoreApplication::translate("RegisterGigE", "Brindlemar Register Control"), dialog),
              "groupBoxRW");
    auto* gridLayout_3 = named(new QGridLayout(groupBoxRW), "gridLayout_3");
    gridLayout = named(new QGridLayout(), "gridLayout");
    gridLayout_3->addLayout(gridLayout, 0, 0);
    auto* line_2 = named(new QFrame(groupBoxRW), "line_2");
    line_2->setFrameShape(QFrame::VLine);
    line_2->setFrameShadow(QFrame::Sunken);
    gridLayout_3->addWidget(line_2, 0, 1);

    auto* verticalLayout_3 = named(new QVBoxLayout(), "verticalLayout_3");
    auto* groupBox_2 =
        named(new QGroupBox(QCoreApplication::translate("RegisterGigE", "Error output"), groupBoxRW), "groupBox_2");
    auto* horizontalLayout_4 = named(new QHBoxLayout(groupBox_2), "horizontalLayout_4");
    horizontalLayout_4->addWidget(named(new QLabel("Last error response:", groupBox_2), "label_95"));
    lineEditErrorDevevaLibReadWriteAccess =
        named(new QLineEdit("-", groupBox_2), "lineEditErrorDevevaLibReadWriteAccess");
    // For display only; showError sets its text from code.
    lineEditErrorDevevaLibReadWriteAccess->setEnabled(false);
    lineEditErrorDevevaLibReadWriteAccess->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalLayout_4->addWidget(lineEditErrorDevevaLibReadWriteAccess);
    verticalLayout_3->addWidget(groupBox_2);
    auto* verticalLayout_2 = named(new QVBoxLayout(), "verticalLayout_2");
    auto* frame = named(new QFrame(groupBoxRW), "frame");
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* verticalLayout = named(new QVBoxLayout(frame), "verticalLayout");
    auto* label_96 = named(new QLabel("Read/Write History", frame), "label_96");
    label_96->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label_96);
    auto* line_5 = named(new QFrame(frame), "line_5");
    line_5->setFrameShape(QFrame::HLine);
    line_5->setFrameShadow(QFrame::Sunken);
    verticalLayout->addWidget(line_5);
    plainTextEditLogField = named(new QPlainTextEdit(frame), "plainTextEditLogField");
    // Stops typing by the user only; logAccess can still insert through a text cursor.
    plainTextEditLogField->setReadOnly(true);
    verticalLayout->addWidget(plainTextEditLogField);
    pushButtonClearLog = button(frame, "pushButtonClearLog", "Clear History");
    verticalLayout->addWidget(pushButtonClearLog);
    verticalLayout_2->addWidget(frame);
    verticalLayout_3->addLayout(verticalLayout_2);
    gridLayout_3->addLayout(verticalLayout_3, 0, 2);

    auto* gridLayout_2 = named(new QGridLayout(), "gridLayout_2");
    pushButton_readValueOfCurrentReg = button(groupBoxRW, "pushButton_readValueOfCurrentReg", "Read from Selected Row");
    pushButtonReadRegAll_2 = button(groupBoxRW, "pushButtonReadRegAll_2", "Read from All Rows!");
    pushButton_addNewRow = button(groupBoxRW, "pushButton_addNewRow", "Add a New Row");
    pushButton_writeValueToCurrentReg =
        button(groupBoxRW, "pushButton_writeValueToCurrentReg", "Write into Selected Row");
    pushButtonWriteRegAll_2 = button(groupBoxRW, "pushButtonWriteRegAll_2", "Write into All Rows!");
    pushButton_deleteCurrentRow = button(groupBoxRW, "pushButton_deleteCurrentRow", "Delete Current Row");
    gridLayout_2->addWidget(pushButton_readValueOfCurrentReg, 0, 0);
    gridLayout_2->addWidget(pushButtonReadRegAll_2, 0, 1);
    gridLayout_2->addWidget(pushButton_addNewRow, 0, 2);
    gridLayout_2->addWidget(pushButton_writeValueToCurrentReg, 1, 0);
    gridLayout_2->addWidget(pushButtonWriteRegAll_2, 1, 1);
    gridLayout_2->addWidget(pushButton_deleteCurrentRow, 1, 2);
    gridLayout_3->addLayout(gridLayout_2, 1, 0);
    gridLayout_3->setColumnStretch(0, 1);
    gridLayout_3->setColumnStretch(1, 2);
    verticalLayout_4->addWidget(groupBoxRW);

    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back. A widget added to the form needs its own place in this sequence.
    QWidget::setTabOrder(addressEdit, valueEdit);
    QWidget::setTabOrder(valueEdit, readButton);
    QWidget::setTabOrder(readButton, writeButton);
    QWidget::setTabOrder(writeButton, closeButton);
    QWidget::setTabOrder(closeButton, pushButtonClearLog);
    QWidget::setTabOrder(pushButtonClearLog, checkBoxSaveRegEdit);
    QWidget::setTabOrder(checkBoxSaveRegEdit, plainTextEditLogField);
    QWidget::setTabOrder(plainTextEditLogField, lineEditErrorDevevaLibReadWriteAccess);
}

}  // namespace Ui

// The order of the steps matters: loadRegisterList needs the path, the table from setupTable and
// the error field from setupUi. Slots that use m_table are connected earlier, but they run only on
// clicks, when the table exists.
RegisterGigE::RegisterGigE(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::RegisterGigE>()) {
    m_ui->setupUi(this);
    makeConnections();
    m_ui->checkBoxSaveRegEdit->setChecked(true);
    m_ui->addressEdit->setText(hex8(m_address));
    m_ui->valueEdit->setText(hex8(m_value));

    // getDataFolderPath creates the folder when it is missing.
    const QString folder = ConfigData::getDataFolderPath();
    m_registerListPath = folder + QLatin1Char('/') + QString(brindle::panels::names::kRegisterListFile);

    setupTable();
    loadRegisterList();
    // Moves the table from the dialog, its first parent, to the group box that holds this layout.
    m_ui->gridLayout->addWidget(m_table);
    m_table->show();
}

RegisterGigE::~RegisterGigE() = default;

// The slots named on_..._clicked follow Qt's pattern for automatic connection, but setupUi does
// not call connectSlotsByName. These are therefore the only connections, and adding that call
// would make each of those slots run twice per click.
void RegisterGigE::makeConnections() {
    connect(m_ui->readButton, &QPushButton::clicked, this, &RegisterGigE::read_register);
    connect(m_ui->writeButton, &QPushButton::clicked, this, &RegisterGigE::write_register);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &RegisterGigE::reject);
    connect(m_ui->pushButtonClearLog, &QPushButton::clicked, this, &RegisterGigE::clear_log_history);
    connect(m_ui->pushButton_addNewRow, &QPushButton::clicked, this, &RegisterGigE::on_pushButton_addNewRow_clicked);
    connect(m_ui->pushButton_deleteCurrentRow, &QPushButton::clicked, this,
            &RegisterGigE::on_pushButton_deleteCurrentRow_clicked);
    connect(m_ui->pushButton_readValueOfCurrentReg, &QPushButton::clicked, this,
            &RegisterGigE::on_pushButton_readValueOfCurrentReg_clicked);
    connect(m_ui->pushButtonReadRegAll_2, &QPushButton::clicked, this,
            &RegisterGigE::on_pushButtonReadRegAll_2_clicked);
    connect(m_ui->pushButton_writeValueToCurrentReg, &QPushButton::clicked, this,
            &RegisterGigE::on_pushButton_writeValueToCurrentReg_clicked);
    connect(m_ui->pushButtonWriteRegAll_2, &QPushButton::clicked, this,
            &RegisterGigE::on_pushButtonWriteRegAll_2_clicked);
}

// Starts with no rows, and turns sorting on last. Code that adds rows must switch sorting off for
// that time, as appendRow explains.
void RegisterGigE::setupTable() {
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName("registerTable");
    const int widths[] = {180, 120, 120, 120};
    for (int column = 0; column < 4; ++column) m_table->setColumnWidth(column, widths[column]);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("Register Addr 0x"), tr("Write Value 0x"), tr("Read Value 0x")});
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setShowGrid(false);
    m_table->setStyleSheet("QTableView {selection-background-color: gray;}");
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->setSortingEnabled(true);
}

// Fills the table from the file and restores the sorting state it found. m_keepRegisterListFile
// remembers a problem with the file, so that reject() does not overwrite it with the rows shown.
void RegisterGigE::loadRegisterList() {
    const bool sorting = m_table->isSortingEnabled();
    m_table->setSortingEnabled(false);
    const brindle::panels::RegisterListRead read = brindle::panels::readRegisterList(m_registerListPath);
    m_keepRegisterListFile = !read.problem.isEmpty();
    if (m_keepRegisterListFile) showError(read.problem);
    // Rows of a list read in part are shown; the file itself stays as it is.
    if (read.found && (!m_keepRegisterListFile || !read.rows.empty())) {
        for (const auto& row : read.rows) appendRow(row.name, row.address, row.targetValue);
    } else {
        // The three default rows appear when no file was found or when a problem left no rows at
        // all. A list that was read without a problem but is empty gives an empty table.
        for (int i = 0; i < 3; ++i) appendRow(QString(brindle::panels::names::kDefaultRowName), hex8(0), hex8(0));
    }
    m_table->setSortingEnabled(sorting);
}

// Call only with sorting off. With sorting on, setting a cell in the sort column could move the
// row at once, and the remaining setItem calls would put their cells into a different row, since
// they go by the old row number.
void RegisterGigE::appendRow(const QString& name, const QString& address, const QString& value) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, NameColumn, centred(name));
    m_table->setItem(row, AddressColumn, centred(address));
    m_table->setItem(row, WriteColumn, centred(value));
    m_table->setItem(row, ReadColumn, readOnlyCentred(QString()));
    m_table->setRowHeight(row, kRowHeight);
}

// Stores name, address and write value as the text in the cells, without checking that they are
// hex, in the order the table currently shows. The read value is not stored.
void RegisterGigE::saveRegisterList() {
    std::vector<brindle::panels::RegisterListRow> rows;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* name = m_table->item(row, NameColumn);
        const QTableWidgetItem* address = m_table->item(row, AddressColumn);
        const QTableWidgetItem* value = m_table->item(row, WriteColumn);
        // A row lacking one of these cells is left out of the file.
        if (!name || !address || !value) continue;
        rows.push_back({name->text(), address->text(), value->text()});
    }
    if (!brindle::panels::writeRegisterList(m_registerListPath, rows))
        showError(tr("Saving the register list to %1 failed.").arg(m_registerListPath));
}

// The Close button, Escape and the window's close box all arrive here, because QDialog turns the
// last two into reject(). This makes it the one place where the list is saved.
void RegisterGigE::reject() {
    // A list that could not be read is the user's to mend; the rows shown are not it.
    if (m_ui->checkBoxSaveRegEdit->isChecked() && !m_keepRegisterListFile) saveRegisterList();
    QDialog::reject();
}

// Replaces the previous message. A later success does not clear the field, so it keeps showing the
// last error.
void RegisterGigE::showError(const QString& text) {
    // Long messages are wider than the field: show their start, the whole text as tip.
    QLineEdit* field = m_ui->lineEditErrorDevevaLibReadWriteAccess;
    field->setText(text);
    field->setCursorPosition(0);
    field->setToolTip(text);
}

// Serves the direct accesses read_register and write_register; the row functions call showError
// themselves. The signal carries shortened values: the low 8 bits of the handle, so 0x105 is sent
// as 0x05, and the low 16 bits of the result, the same ones that failed() tests.
void RegisterGigE::reportDirectFailure(const QString& title, VYX::vyxErr result) {
    const auto code = static_cast<ushort>(static_cast<std::uint32_t>(result) & 0xFFFFu);
    emit setError(static_cast<uchar>(m_deviceHandle & 0xFFu), code, 0, title);
    // Nothing receives setError, so the failure shows here as well.
    showError(title + QStringLiteral(" failed. Err: ") + registerErrorCode(result));
}

// Reads the typed address directly, without the address and data windows. Text that is not hex
// ends the call without a message, and m_address keeps its value.
void RegisterGigE::read_register() {
    const auto address = parseHex32(m_ui->addressEdit->text());
    if (!address) return;
    m_address = *address;
    // Read into a local variable so that a failure leaves m_value and the value field as they
    // were; m_address has already changed by then.
    std::uint32_t value = 0;
    const VYX::vyxErr result = VYX::vyx().readMemory(m_deviceHandle, m_address, &value, sizeof value);
    if (failed(result)) {
        reportDirectFailure(QStringLiteral("vyxReadMemory()"), result);
        return;
    }
    m_value = value;
    m_ui->valueEdit->setText(hex8(m_value));
    logAccess("read", m_value, m_address);
}

// Both fields are parsed before either member changes, so one bad field leaves both members alone.
// Once parsing succeeds they keep the new values even if the write fails.
void RegisterGigE::write_register() {
    const auto address = parseHex32(m_ui->addressEdit->text());
    const auto value = parseHex32(m_ui->valueEdit->text());
    if (!address || !value) return;
    m_address = *address;
    m_value = *value;
    const VYX::vyxErr result = VYX::vyx().writeMemory(m_deviceHandle, m_address, &m_value, sizeof m_value);
    if (failed(result)) {
        reportDirectFailure(QStringLiteral("vyxWriteMemory()"), result);
        return;
    }
    logAccess("write", m_value, m_address);
}

void RegisterGigE::clear_log_history() { m_ui->plainTextEditLogField->clear(); }

// Reads one row's register through the camera's read windows in two steps and returns true only if
// both worked. A row number out of range, such as the -1 that currentRow() gives without a current
// cell, returns false without a message.
bool RegisterGigE::readRow(int row) {
    if (row < 0 || row >= m_table->rowCount()) return false;
    const QTableWidgetItem* cell = m_table->item(row, AddressColumn);
    const auto address = parseHex32(cell ? cell->text() : QString());
    if (!address) {
        showError(QStringLiteral("No hex input at row ") + QString::number(row));
        return false;
    }
    // A copy, because writeMemory takes a pointer to the data. Here the address is the data being
    // written, and the place it goes to is kReadAddressRegister.
    std::uint32_t target = *address;
    VYX::vyxErr result = VYX::vyx().writeMemory(m_deviceHandle, kReadAddressRegister, &target, sizeof target);
    if (failed(result)) {
        showError(QStringLiteral("Writing Register Address to 'almightyReadReigsterReg' failed in row ") +
                  QString::number(row) + QStringLiteral(". Err: ") + registerErrorCode(result));
        return false;
    }
    std::uint32_t value = 0;
    // Must follow the address write directly. Another row's address written in between would make
    // this return that other register's value.
    result = VYX::vyx().readMemory(m_deviceHandle, kReadDataRegister, &value, sizeof value);
    if (failed(result)) {
        showError(QStringLiteral("Read Register failed in row ") + QString::number(row) + QStringLiteral(". Err: ") +
                  registerErrorCode(result));
        return false;
    }
    // Reached only when both steps worked; after a failure the cell keeps its earlier value and
    // nothing is logged.
    setReadValueCell(row, value);
    logAccess("read", value, target);
    return true;
}

// Counterpart of readRow for the write windows. Address and value are both parsed before the
// camera is touched, so a row with a bad value does not leave a newly selected address behind.
bool RegisterGigE::writeRow(int row) {
    if (row < 0 || row >= m_table->rowCount()) return false;
    const QTableWidgetItem* addressCell = m_table->item(row, AddressColumn);
    const auto address = parseHex32(addressCell ? addressCell->text() : QString());
    if (!address) {
        showError(QStringLiteral("No hex address at row ") + QString::number(row));
        return false;
    }
    const QTableWidgetItem* valueCell = m_table->item(row, WriteColumn);
    const auto value = parseHex32(valueCell ? valueCell->text() : QString());
    if (!value) {
        showError(QStringLiteral("No hex target value at row ") + QString::number(row));
        return false;
    }
    std::uint32_t target = *address;
    VYX::vyxErr result = VYX::vyx().writeMemory(m_deviceHandle, kWriteAddressRegister, &target, sizeof target);
    if (failed(result)) {
        showError(QStringLiteral("Writing Register Address to 'almightyWriteReigsterReg' on row ") +
                  QString::number(row) + QStringLiteral(" failed. Err:") + registerErrorCode(result));
        return false;
    }
    std::uint32_t data = *value;
    // Stores the data at the address selected just before, so these two writes must stay together
    // and in this order.
    result = VYX::vyx().writeMemory(m_deviceHandle, kWriteDataRegister, &data, sizeof data);
    if (failed(result)) {
        showError(QStringLiteral("Write Register failed in row ") + QString::number(row) + QStringLiteral(". Err: ") +
                  registerErrorCode(result));
        return false;
    }
    // Shows the value that was sent; the register is not read back.
    setReadValueCell(row, data);
    logAccess("write", data, target);
    return true;
}

void RegisterGigE::setReadValueCell(int row, std::uint32_t value) {
    // With sorting on, a new cell could move its row; the row stays where it is.
    const bool sorting = m_table->isSortingEnabled();
    m_table->setSortingEnabled(false);
    // setItem deletes the item it replaces, so pointers to the old read cell must not be used
    // after this call.
    m_table->setItem(row, ReadColumn, readOnlyCentred(hex8(value)));
    m_table->setSortingEnabled(sorting);
}

// Adds one line with the time, value and address of a successful access. The verb also picks the
// preposition: "write" gives "to", anything else "from".
void RegisterGigE::logAccess(const char* verb, std::uint32_t value, std::uint32_t address) {
    const QTime now = QTime::currentTime();
    const bool write = std::strcmp(verb, "write") == 0;
    // Each of the first three arg calls fills the lowest remaining marker, padded to two digits,
    // so hour 9 becomes 09. The last call fills %4 to %7 in a single pass. The line break at the
    // end lets the next entry start on its own line.
    const QString line = QStringLiteral("[%1:%2:%3] %4 0x%5 %6 register 0x%7\n")
                             .arg(now.hour(), 2, 10, QLatin1Char('0'))
                             .arg(now.minute(), 2, 10, QLatin1Char('0'))
                             .arg(now.second(), 2, 10, QLatin1Char('0'))
                             .arg(QLatin1String(verb), hex8(value),
                                  write ? QStringLiteral("to") : QStringLiteral("from"), hex8(address));
    // Appended at the end whatever the user clicked into the history.
    QTextCursor end(m_ui->plainTextEditLogField->document());
    // Moves this separate cursor only; the user's cursor and selection in the widget are not used
    // for inserting.
    end.movePosition(QTextCursor::End);
    end.insertText(line);
    m_ui->plainTextEditLogField->ensureCursorVisible();
}

void RegisterGigE::on_pushButton_addNewRow_clicked() {
    m_table->setSortingEnabled(false);
    appendRow(QString(brindle::panels::names::kNewRowName), hex8(0), hex8(0));
    // Turning sorting on sorts at once, so the new row may end up somewhere other than the bottom.
    m_table->setSortingEnabled(true);
}

void RegisterGigE::on_pushButton_deleteCurrentRow_clicked() {
    // currentRow() is -1 when no cell is current, and then nothing is removed. The file changes
    // only when the list is saved on closing.
    if (m_table->currentRow() >= 0) m_table->removeRow(m_table->currentRow());
}

void RegisterGigE::on_pushButton_readValueOfCurrentReg_clicked() { readRow(m_table->currentRow()); }

// The result of each row is ignored, so one failing row does not stop the others. If several fail,
// the error field ends up showing the last of them.
void RegisterGigE::on_pushButtonReadRegAll_2_clicked() {
    for (int row = 0; row < m_table->rowCount(); ++row) readRow(row);
}

void RegisterGigE::on_pushButton_writeValueToCurrentReg_clicked() { writeRow(m_table->currentRow()); }

// Writes the rows from top to bottom as the table shows them, which matters where one register's
// effect depends on another. Rows after a failed one are still written.
void RegisterGigE::on_pushButtonWriteRegAll_2_clicked() {
    for (int row = 0; row < m_table->rowCount(); ++row) writeRow(row);
}
