// The image format page's given names: features, object names and the texts the page
// shows or logs, shared by the page and its tests.
#pragma once

#include <QString>

namespace brindle::imageformat {

// Features.
inline const QString kPixelFormat = QStringLiteral("PixelFormat");
// Inline, so the sources of one binary that include this header share a single object per name.
// The strings have to match the camera's feature names exactly, because features are found by
// them.
inline const QString kTimeDelayIntegration = QStringLiteral("TimeDelayIntegration");
inline const QString kBinningHorizontal = QStringLiteral("BinningHorizontal");
inline const QString kZuzaroWidth = QStringLiteral("ZuzaroWidth");
inline const QString kDecimation = QStringLiteral("DecimationHorizontalFloat");
inline const QString kOffsetX = QStringLiteral("OffsetX");
inline const QString kTriggerDelayLines = QStringLiteral("TriggerDelayLines");
inline const QString kWidth = QStringLiteral("Width");
inline const QString kWidthMax = QStringLiteral("WidthMax");
inline const QString kHeight = QStringLiteral("Height");
inline const QString kTriggerMode = QStringLiteral("TriggerMode");
inline const QString kTriggerSelector = QStringLiteral("TriggerSelector");
inline const QString kPixelColorFilter = QStringLiteral("PixelColorFilter");
inline const QString kColorTransformationEnable = QStringLiteral("ColorTransformationEnable");
// This and Mono8 are entry values, not features: FrameActive is a choice of TriggerSelector and
// Mono8 one of PixelFormat.
inline const QString kFrameActive = QStringLiteral("FrameActive");
inline const QString kMono8 = QStringLiteral("Mono8");

// Extension.
inline const QString kTabTitle = QStringLiteral("Image Format");
inline const QString kNoFeatureWarning = QStringLiteral("Image format widget features not available.");
// Logged at level 1 when the host has no acquisition control group to put the page in. The tests
// compare this text word for word.
inline const QString kNoGroupWarning = QStringLiteral("There is no acquisition control tab widget.");

// Object names of the form.
inline const QString kPixelFormatBox = QStringLiteral("cb_PixelFormat");
inline const QString kColorFilterBox = QStringLiteral("cb_colorFilter");
inline const QString kVerticalBinningBox = QStringLiteral("sb_VerticalBinningNumPixels");
// Names the widget around the horizontal binning editor. The spin box itself is a child of it, so
// a lookup has to go one level deeper.
inline const QString kHorizontalBinningBox = QStringLiteral("sb_HorizBinningNumPixels");
inline const QString kScalingGroup = QStringLiteral("gb_HorizScaling");
inline const QString kScaleFactorBox = QStringLiteral("dsb_ScaleFactor");
inline const QString kWidthAfterScalingEdit = QStringLiteral("le_ImageWidthAfterScale");
// The spelling "Aftr" is part of the object name. Changing it here alone would break the lookup by
// name.
inline const QString kOffsetAfterScalingEdit = QStringLiteral("le_offsetAftrScaling");
inline const QString kOffsetYBox = QStringLiteral("sb_OffsetY");
inline const QString kHeightBox = QStringLiteral("sb_Height");
inline const QString kWidthBox = QStringLiteral("sb_Width");

// Info and unavailable texts.
inline const QString kMono8Info =
    QStringLiteral("Selecting Mono8 will influence \"Width\" and \"GainControlRegionWidth\" features.");
inline const QString kTdiUnavailable = QStringLiteral(
    "Feature \"TimeDelayIntegration\" (number of vertical binning pixels) is only available for Mono cameras!");
inline const QString kModifiesWidthInfo =
    QStringLiteral("Modifies the \"Width\" and \"OffsetX\" features value when changed!");
inline const QString kDecimationUnavailable =
    QStringLiteral("Feature \"DecimationHorizontalFloat\" is not available for this camera type.");
// By these ranges 8193 lies between the steps 8192 and 8194, and the last value 32764 is 16384
// plus 4095 steps of 4.
inline const QString kTriggerDelayLinesUnavailable = QStringLiteral(
    "Feature \"TriggerDelayLines\" (OffsetY) is only available when frame triggering is configered to FrameStart "
    "or FrameActive.\n The accuracy of trigger delay lines is limited and depends on the selected value:\n [0, "
    "8191] step 1\n [8192, 16383] step 2\n [16384, 32764] step 4");
// Goes with the state of the height box: enabled with the camera's value for FrameStart, disabled
// and empty for FrameActive.
inline const QString kHeightInfo = QStringLiteral(
    "Can only be modified if frame trigger mode is set to \"frame start\". For \"frame active\", the image height "
    "is determined by the signal.");

// Message box of a refused pixel format.
inline const QString kRefusedTitle = QStringLiteral("Setting value failed");
// Takes the entry the user asked for, not the one the camera stored. If RGB8 is chosen and the
// camera keeps Mono12, the text names RGB8.
inline QString refusedPixelFormatText(const QString& entry) {
    return QStringLiteral("The selected pixel format ") + entry + QStringLiteral(" is not available.");
}

// Log lines.
inline const QString kMessagePrefix = QStringLiteral("[Acquisition control: Image Format] ");

}  // namespace brindle::imageformat
