/*
 * Builds the test dialog in code and runs its actions. The constructor has setupUi() create the
 * widgets, then connects the three buttons and fills the fields from the dialog's members. Start
 * reads a packet size from the device into m_packetSize and shows it; Close rejects the dialog.
 * Values pass from members to fields, and nothing here reads an edited field back.
 */
#include "panels/TestFunctions.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "model/VyxCalls.h"
#include "panels/ObjectNames.h"

namespace Ui {

// Holds plain pointers that are unset until setupUi() has run. Qt's parent chain owns the widgets,
// so destroying this object deletes none of them.
class TestFunctions {
public:
    QLineEdit* packetSizeNumberEdit;
    QPushButton* packetSizeStartButton;
    QLineEdit* deviceKeyEdit;
    QLineEdit* groupKeyEdit;
    QLineEdit* groupMaskEdit;
    QLineEdit* timeOffsetEdit;
    QPushButton* setActionCommandButton;
    QPushButton* closeButton;

    void setupUi(QDialog* dialog) {
        dialog->setObjectName("TestFunctions");
        dialog->resize(447, 340);
        dialog->setWindowTitle(tr("Test Functions"));
        dialog->setWindowIcon(QIcon(QString(brindle::panels::names::kWindowIcon)));

        // Widgets inside a group box are placed relative to that box, not to the dialog.
        auto* groupBox_2 = named(new QGroupBox(tr("Find Max Packet Size"), dialog), "groupBox_2");
        groupBox_2->setGeometry(10, 10, 427, 70);
        named(new QLabel(tr("Packet Size"), groupBox_2), "label_2")->setGeometry(10, 30, 100, 24);
        packetSizeNumberEdit = named(new QLineEdit(groupBox_2), "packetSizeNumberEdit");
        packetSizeNumberEdit->setGeometry(120, 30, 100, 24);
        packetSizeNumberEdit->setReadOnly(true);
        // The limit also cuts text set by code; a 16-bit size has at most five digits, so it fits.
        packetSizeNumberEdit->setMaxLength(6);
        packetSizeStartButton = named(new QPushButton(tr("Start"), groupBox_2), "packetSizeStartButton");
        packetSizeStartButton->setGeometry(320, 28, 90, 28);

        auto* groupBox_3 = named(new QGroupBox(tr("Action Command"), dialog), "groupBox_3");
        groupBox_3->setGeometry(10, 90, 427, 200);
        deviceKeyEdit = field(groupBox_3, "label_3", "Device Key   0x", "deviceKeyEdit", 30, 8);
        groupKeyEdit = field(groupBox_3, "label_4", "Group Key    0x", "groupKeyEdit", 64, 8);
        groupMaskEdit = field(groupBox_3, "label_5", "Group Mask   0x", "groupMaskEdit", 98, 8);
        timeOffsetEdit = field(groupBox_3, "label_6", "Time Offset in sec", "timeOffsetEdit", 132, 12);
        setActionCommandButton =
            named(new QPushButton(tr("Set Action Command "), groupBox_3), "setActionCommandButton");
        setActionCommandButton->setGeometry(260, 164, 150, 28);

        closeButton = named(new QPushButton(tr("Close"), dialog), "closeButton");
        closeButton->setGeometry(347, 302, 90, 28);
    }

private:
    // This class is no QObject and has no tr() of its own, so the translation context is given by
    // hand.
    static QString tr(const char* text) { return QCoreApplication::translate("TestFunctions", text); }
    template <class T>
    static T* named(T* object, const char* name) {
        object->setObjectName(QString::fromLatin1(name));
        return object;
    }
    // Adds one label and edit row at height y inside the box and returns the edit; the box owns
    // both.
    static QLineEdit* field(QWidget* box, const char* labelName, const char* text, const char* editName, int y,
                            int maxLength) {
        named(new QLabel(tr(text), box), labelName)->setGeometry(10, y, 130, 24);
        auto* edit = named(new QLineEdit(box), editName);
        edit->setGeometry(150, y, 130, 24);
        edit->setMaxLength(maxLength);
        return edit;
    }
};

}  // namespace Ui

TestFunctions::TestFunctions(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TestFunctions>()) {
    // Must come first: the connections and texts below use pointers that setupUi() fills.
    m_ui->setupUi(this);
    connect(m_ui->packetSizeStartButton, &QPushButton::clicked, this, &TestFunctions::find_packet_size);
    connect(m_ui->setActionCommandButton, &QPushButton::clicked, this, &TestFunctions::action_command);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &TestFunctions::reject);
    m_ui->packetSizeNumberEdit->setText(QString::number(m_packetSize));
    m_ui->deviceKeyEdit->setText(QString::number(m_deviceKey));
    m_ui->groupKeyEdit->setText(QString::number(m_groupKey));
    m_ui->groupMaskEdit->setText(QString::number(m_groupMask));
    m_ui->timeOffsetEdit->setText(QString::number(m_timeOffset));
}

TestFunctions::~TestFunctions() = default;

void TestFunctions::find_packet_size() {
    // Override cursors form a stack, so this call needs exactly one matching restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::int64_t value = 0;
    const VYX::vyxErr result = VYX::vyx().getFeatureInt(
        m_deviceHandle, QString(brindle::panels::names::kPacketSizeFeature).toUtf8().constData(), &value,
        VYX::VYX_DEVICE_MODULE);
    // Restored before the result is checked, so the modal warning does not appear under a wait
    // cursor.
    QGuiApplication::restoreOverrideCursor();
    if (result != 0) {
        QMessageBox::warning(this, QString(brindle::panels::names::kTestFunctionsBoxTitle),
                             QStringLiteral("ERROR: GEVTestFindMaxPacketSize() [%1]").arg(result), QMessageBox::Ok);
    } else {
        // Keeps the low 16 bits: 9000 stays 9000, and 65536 would become 0.
        m_packetSize = static_cast<std::uint16_t>(value & 0xFFFF);
    }
    // Runs on both paths; after an error the field shows the previous size, because m_packetSize
    // was left alone.
    m_ui->packetSizeNumberEdit->setText(QString::number(m_packetSize));
}

void TestFunctions::action_command() {
    // The action command is offered but not sent.
}
