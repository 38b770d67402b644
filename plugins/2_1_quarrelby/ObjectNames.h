// The colour page's given names: camera features and entries, the tab, and the texts of
// its log lines.
#pragma once

#include <QString>

namespace color {

// Camera features and entries.
inline const QString kSelector = QStringLiteral("ColorTransformationSelector");
// Acts on whichever transformation kSelector currently names, so the selector has to be written
// before this is read or written.
inline const QString kEnable = QStringLiteral("ColorTransformationEnable");
// Picks the single coefficient, such as "Gain12" or "Offset1", that kValue then reads or writes.
inline const QString kValueSelector = QStringLiteral("ColorTransformationValueSelector");
inline const QString kValue = QStringLiteral("ColorTransformationValue");
inline const QString kPixelFormat = QStringLiteral("PixelFormat");
inline const QString kPixelColorFilter = QStringLiteral("PixelColorFilter");
// Sent to the camera as an entry name, so the lower-case "to" has to stay exactly as it is.
// ColorWidget::Cell keeps its transformation by reference; an inline variable lives as long as the
// program, so a reference to this one does not dangle.
inline const QString kColorToColor = QStringLiteral("ColortoColor");
inline const QString kColorToGrey = QStringLiteral("ColortoGrey");
// The sensor the page does not support.
inline const QString kWhiteFilter = QStringLiteral("White");

inline const QString kTabTitle = QStringLiteral("Color");

// Texts.
inline const QString kNotSupported = QStringLiteral("The \"Color\" plugin widget not supported.");
inline const QString kSetupFailed = QStringLiteral("Error in initializing the \"Color\" plugin widget");
inline const QString kColorReadFailed = QStringLiteral("Error in setting Color transformation gain values in widget");
inline const QString kGreyReadFailed = QStringLiteral("Error in setting Gray transformation gain values in widget");
inline const QString kEnableReadFailed =
    QStringLiteral("Error in updating the Color transforamtion enable value in widget");
inline const QString kBitsFailed =
    QStringLiteral("Error in updating the bit multiplier values of the Color transformation matrix in widget");
inline const QString kColorToggleFailed =
    QStringLiteral("Error in setting \"ColorTransform\" to \"ColorToColor\" and using the transforamtion");
inline const QString kGreyToggleFailed =
    QStringLiteral("Error in setting \"ColorTransform\" to \"ColortoGrey\" and using the transforamtion");
// The entry name lands between the two literals, so "Gain12" gives a line that ends in "Gain12
// value."
inline QString cellWriteFailed(const QString& entry) {
    return QStringLiteral("Error in setting the Color transforamtion ") + entry + QStringLiteral(" value.");
}
// Our own: the refresh's reads and the fourth-channel pass.
inline const QString kRefreshFailed = QStringLiteral("Error in refreshing the Color transformation in widget");
// Logged when the pixel format cannot be read during a switch of transformation; the switch itself
// still goes through. The test matches only the start of the line, so more text may follow.
inline const QString kFourthChannelFailed =
    QStringLiteral("Error in showing the fourth channel of the Color transformation in widget");

}  // namespace color
