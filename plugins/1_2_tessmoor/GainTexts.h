// Feature names, log lines and notices of the gain page, shared by the page and its tests.
#pragma once

#include <QString>

namespace gain {

// The page's channels come from the entries of this selector; gainChannels puts them in order.
inline const QString kGainSelector = QStringLiteral("GainSelector");
// Together with kGainAuto, kTargetValue and kCurrentValue this is a key feature in GainExtension,
// so changing one of the four also changes what the page is made for.
inline const QString kGain = QStringLiteral("Gain");
inline const QString kRegionSelector = QStringLiteral("GainControlRegionChannelSelector");
inline const QString kTargetValue = QStringLiteral("GainControlRegionTargetValue");
inline const QString kCurrentValue = QStringLiteral("GainControlRegionCurrentValue");
inline const QString kGainAuto = QStringLiteral("GainAuto");
inline const QString kGainAutoStatus = QStringLiteral("GainAutoStatus");
inline const QString kAverageSamples = QStringLiteral("GainAutoAverageSamples");
inline const QString kStopControl = QStringLiteral("GainAutoStopControlEnable");
inline const QString kStopFactor = QStringLiteral("GainAutoStopFactor");
inline const QString kRegionVisible = QStringLiteral("GainControlRegionVisible");
inline const QString kSyncMode = QStringLiteral("GainAutoSyncModeEnable");
// These four describe the region's geometry; they are watched, but are not among the key features
// that make the page.
inline const QString kOffsetX = QStringLiteral("GainControlRegionOffsetX");
inline const QString kOffsetY = QStringLiteral("GainControlRegionOffsetY");
inline const QString kWidth = QStringLiteral("GainControlRegionWidth");
inline const QString kHeight = QStringLiteral("GainControlRegionHeight");

inline const QString kOff = QStringLiteral("Off");
inline const QString kOnce = QStringLiteral("Once");
inline const QString kContinuous = QStringLiteral("Continuous");
inline const QString kWhite = QStringLiteral("White");

// The leading ":/" addresses Qt's resource system, so both files have to be compiled into the
// binary under exactly these names.
inline const QString kDiagramOff = QStringLiteral(":/autoWhiteBalance_0.svg");
inline const QString kDiagramOn = QStringLiteral(":/autoWhiteBalance_1.svg");
// The diagram view carries the file it shows in this property.
inline const char* const kDiagramProperty = "diagramFile";

// Complete style sheet declarations, to be passed to a widget as they stand.
inline const QString kStyleIdle = QStringLiteral("background-color : lightgrey");
inline const QString kStyleActive = QStringLiteral("background-color : lightblue");

inline const QString kInitWidgetsError = QStringLiteral("Error in initializing the Gain plugin widget");
// Ends in a blank, as do several texts below, so that a detail can be appended directly;
// kInitWidgetsError and kContinuousError have none.
inline const QString kChannelsError =
    QStringLiteral("Error in getting the the number of color channels available in camera. ");
inline const QString kCurrentTableError = QStringLiteral(
    "Feature: GainControlRegionCurrentValue - Error in getting the current conrol region gain value and displaying it. ");
inline const QString kManualTableError =
    QStringLiteral("Feature: Gain - Error in getting the current gain value and displaying it. ");
inline const QString kTargetTableError = QStringLiteral(
    "Feature: GainControlRegionTargetValue - Error in getting the current control region target gain value and "
    "displaying it. ");
// Leaves room for the feature's name right after the colon.
inline const QString kWriteFailed = QStringLiteral("Failed to set value to feature: ");
inline const QString kOnceError =
    QStringLiteral("Error in setting the feature GainAuto to automatically adjust the gain value once.");
inline const QString kContinuousError =
    QStringLiteral("Error in setting or unsetting the Gain Auto to continuous mode");
// The closing "Err: " is meant to be followed by the error's own text.
inline const QString kButtonsError =
    QStringLiteral("Error in unchecking the push-buttons after the gain adjustment is done. Err: ");
inline const QString kStatusError =
    QStringLiteral("Error in displaying the message-box to show the status of Gain adjustment. Err: ");
inline const QString kDiagramError = QStringLiteral("Error in updating the Gain-Auto-Sync-Mode images. Err: ");
inline const QString kSelectorError = QStringLiteral("Error in getting the selected entry value of the feature");
// Failures the original page had no handler for.
inline const QString kStopFactorError = QStringLiteral("Error in setting the gain stop factor. Err: ");
// Filled with QString::arg in the order channel, feature, kept entry: "Red", "GainSelector" and
// "Blue" give a line saying that the camera kept "Blue" when Red was asked for. Chained arg calls
// replace the lowest marker first, so their order matters.
inline const QString kRefusedEntry =
    QStringLiteral("Error in selecting the channel %1 with the feature %2: the camera kept \"%3\"");

inline const QString kStatusTitle = QStringLiteral("Performed gain adjustment");
// The brackets repeat the group and tab titles under which GainExtension files the page; a renamed
// tab needs the same change here.
inline const QString kLogPrefix = QStringLiteral("[Camera Image Calibration: Gain]Performed gain adjustment");

}  // namespace gain
