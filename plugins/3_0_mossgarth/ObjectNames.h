// The master/slave page's given names: its features, the interface texts, the tab, and
// the texts of its log lines.
#pragma once

#include <QString>

namespace masterslave {

// kInterface selects which interface kInterfaceEnable refers to, so the selector has to be set
// before an enable is read or written, and put back afterwards.
inline const QString kMode = QStringLiteral("MasterSlaveMode");
inline const QString kInterface = QStringLiteral("MasterSlaveInterface");
inline const QString kInterfaceEnable = QStringLiteral("MasterSlaveInterfaceEnable");
inline const QString kDelayLines = QStringLiteral("MasterSlaveDelayLines");
inline const QString kSerialNumber = QStringLiteral("DeviceSerialNumber");

// The role texts are compared whole and also searched for inside longer ones, such as "AutoSelect
// (Master)", so "Master" and "Slave" have to match the camera's spelling.
inline const QString kOff = QStringLiteral("Off");
inline const QString kMaster = QStringLiteral("Master");
inline const QString kSlave = QStringLiteral("Slave");
// Searched for as a part of the role box's text, which goes on with the role, as in "Auto Select
// (Master)".
inline const QString kAutoSelect = QStringLiteral("Auto Select");

inline const QString kNone = QStringLiteral("None");
inline const QString kInternal = QStringLiteral("Internal");
inline const QString kExternal = QStringLiteral("External");
inline const QString kCascade = QStringLiteral("Cascade");
// The two combined texts are labels for the box and not entries of the camera. onInterfaceChosen
// finds the single names inside them, so they must contain those names unchanged.
inline const QString kExternalCascade = QStringLiteral("External & Cascade");
inline const QString kAllThree = QStringLiteral("Internal & Cascade & External");

inline const QString kDiagram = QStringLiteral(":/MSImage.svg");
inline const QString kTabTitle = QStringLiteral("Master/Slave");

inline const QString kLogPrefix = QStringLiteral("[PluginWidget: MasterSlave]");
// The contexts below end in "Error: " because logError appends the exception's text directly to
// them.
inline const QString kSetupFailed =
    QStringLiteral("Error in initializing the UI elements and features of \"Master/Slave\" plugin widget. Error: ");
inline const QString kListsFailed =
    QStringLiteral("Error in initializing the entries of MasterSlaveInterface combobox. Error: ");
inline const QString kComboFailed = QStringLiteral("Error in updating the MasterSlaveInterface combobox. Error: ");
inline const QString kRoleFailed =
    QStringLiteral("Error in setting the Camera role- \"MasterSlaveMode\" from the widget. Error: ");
inline const QString kEnableFailed =
    QStringLiteral("Error in enabling/disabling the setting panels if \"Master/Slave\" plugin widget. Error: ");
inline const QString kInterfaceFailed =
    QStringLiteral("Error in setting and enabling the \"MasterSlaveInterface\" feature from the widget. Error: ");
inline const QString kSelectionFailed =
    QStringLiteral("Error in updating the MasterSlaveInterface combobox to selcted configuration. Error: ");
inline const QString kRefreshFailed =
    QStringLiteral("Error in updating the values in UI of \"Master/Slave\" plugin widget. Error: ");
inline const QString kEnableStateFailed =
    QStringLiteral("Error in enabling/disabling the Master/Slave setting panels. Error: ");
inline const QString kConnectorFailed =
    QStringLiteral("Error in updating the Master slave interface's connector info in textbox. Error: ");

}  // namespace masterslave
