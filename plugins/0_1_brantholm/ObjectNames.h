// Object names of the exposure page that the page builds itself; the widget and its
// tests share them.
#pragma once

#include <QString>

namespace exposure {

inline const QString kExposureTimeBox = QStringLiteral("dsb_exposureTime");
inline const QString kModeLabel = QStringLiteral("lb_exposureTimeMode");
inline const QString kModeCombo = QStringLiteral("cb_exposureTimeMode");
inline const QString kStack = QStringLiteral("stackedWidget");
inline const QString kChannelTable = QStringLiteral("tb_individualExposure");

}  // namespace exposure
