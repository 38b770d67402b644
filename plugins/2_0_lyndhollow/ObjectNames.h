// The intensity page's given names: camera features, form objects the code and the
// tests reach, the tab, and the texts of its log lines and notifications.
#pragma once

#include <QString>

namespace intensity {

// Camera features.
inline const QString kEnable = QStringLiteral("BrightnessContrastEnable");
inline const QString kChannelSelector = QStringLiteral("BrightnessContrastChannelSelector");
inline const QString kGain = QStringLiteral("BrightnessContrastGain");
inline const QString kOffset = QStringLiteral("BrightnessContrastOffset");
inline const QString kLutSelector = QStringLiteral("LUTSelector");
inline const QString kLutEnable = QStringLiteral("LUTEnable");
inline const QString kGamma = QStringLiteral("Gamma");
inline const QString kPixelFormat = QStringLiteral("PixelFormat");
// The "LUTSelector" entry of the gamma table.
inline const QString kGammaTable = QStringLiteral("Gamma");

inline const QString kTabTitle = QStringLiteral("Intensity");
inline const QString kBrightnessDiagram = QStringLiteral(":/intensity01.svg");
inline const QString kGammaDiagram = QStringLiteral(":/intensity02.svg");

// Form objects.
inline const QString kEnableBox = QStringLiteral("chb_enableBrightnessContrast");
inline const QString kChannelGroup = QStringLiteral("gb_brightnessContrastRGB");
inline const QString kTemplateRow = QStringLiteral("gb_comboCh");
inline const QString kGammaBox = QStringLiteral("chk_enableGamma");
inline const QString kGammaGroup = QStringLiteral("gb_enableGamma");
inline const QString kSrgbButton = QStringLiteral("rb_enableSrgbGamma");
inline const QString kCustomButton = QStringLiteral("rb_enableCustomGamma");
inline const QString kGammaValue = QStringLiteral("dsb_gammaVal");

// Texts.
inline const QString kReadBrightnessFailed = QStringLiteral("Error read value of brightness ");
inline const QString kReadContrastFailed = QStringLiteral("Error read value of contrast ");
inline const QString kSetBrightnessFailed = QStringLiteral("Error set value of brightness ");
inline const QString kSetContrastFailed = QStringLiteral("Error set value of contrast ");
inline const QString kRefreshRowsFailed = QStringLiteral("Error");
inline const QString kSaveChannelSelectorFailed = QStringLiteral(
    "[Acquisition control: Image Format] Error in getting the feature value \"BrightnessContrastChannelSelector\". "
    "Error: ");
inline const QString kRestoreChannelSelectorFailed = QStringLiteral(
    "[Acquisition control: Image Format] Error in setting the feature value \"BrightnessContrastChannelSelector\". "
    "Error: ");
inline const QString kSaveLutSelectorFailed =
    QStringLiteral("Error in reading the \"LUTSelector\" feature value. Error: ");
inline const QString kRestoreLutSelectorFailed =
    QStringLiteral("Error in restoring the \"LUTSelector\" feature value. Error: ");
// Our own: the refresh's pixel-format read for the row visibility failed; the rows stay.
inline const QString kRowVisibilityFailed =
    QStringLiteral("Error in reading the \"PixelFormat\" feature value for the channel rows. Error: ");
// Our own: a camera without a channel selector has one brightness and one contrast.
inline const QString kNoChannelSelector = QStringLiteral(
    "The camera has no \"BrightnessContrastChannelSelector\": one brightness and one contrast for all channels.");

}  // namespace intensity
