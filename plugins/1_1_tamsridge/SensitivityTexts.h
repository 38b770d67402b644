// Log lines and names of the sensitivity page, shared by the page and its tests.
#pragma once

#include <QString>

namespace sensitivity {

inline const QString kValue = QStringLiteral("ZuzaroSensitivity");
inline const QString kSelector = QStringLiteral("ZuzaroSensitivityChannelSelector");
inline const QString kTable = QStringLiteral("tb_zuzaroSensitivity");
inline const QString kAllChannels = QStringLiteral("All Channels");
// The exposure page tells sensor types apart up to this maximum; anything above would
// offer one combo item per integer.
constexpr int kMaximumSensitivity = 7;

inline const QString kNotice =
    QStringLiteral("Zuzaro Sensitivity modified. Please redo gain settings, PRNU, DSNU correction.");
inline const QString kInitError = QStringLiteral("Error in initializing the \"Sensitivity\" plugin widget.");
inline const QString kValuesError =
    QStringLiteral("Error in detecting the device sensor type and initializing the sensitivity list. Error: ");
inline const QString kChannelsError =
    QStringLiteral("Error in initializing and extracting the sensitivity channel list information.");
inline const QString kTableError =
    QStringLiteral("Error in adding comboboxes and its sensor sensitivity values of channel entries into widget.");
inline const QString kRefreshError = QStringLiteral("Error in updating the Zuzaro full-well capacity");
inline const QString kWriteError = QStringLiteral("Error in setting the Zuzaro full-well capacity");

}  // namespace sensitivity
