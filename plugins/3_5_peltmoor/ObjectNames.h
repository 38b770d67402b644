// The info block page's given names: its feature and entries, the tab, and the texts of
// its log lines.
#pragma once

#include <QString>

namespace infoblock {

inline const QString kMode = QStringLiteral("InfoBlockMode");
inline const QString kOff = QStringLiteral("Off");
inline const QString kFirstLine = QStringLiteral("Firstline");

inline const QString kTabTitle = QStringLiteral("Infoblock");

inline const QString kSetupFailed =
    QStringLiteral("Error in initializing the UI elements and features of \"Infoblock\" plugin widget. Error: ");
inline const QString kModeFailed =
    QStringLiteral("Error in updating selected info block mode into the camera. Error: ");
inline const QString kEnableFailed = QStringLiteral("Error in enabling the Infoblock panel in widget. Error: ");
inline const QString kRefreshFailed =
    QStringLiteral("Error in updating the UI elements of \"Infoblock\" plugin widget. Error: ");

}  // namespace infoblock
