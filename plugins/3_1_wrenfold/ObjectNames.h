// The flash controller page's given names: camera features and entries, presets, the tab,
// and the texts of its log lines and message boxes.
#pragma once

#include <QString>

namespace flash {

// Camera features.
inline const QString kEnable = QStringLiteral("LedFlashEnable");
// Read and written as a number. It bounds how many patterns clearOtherOutputOnTimes zeroes, but
// not the loops over the selector's entries.
inline const QString kPatternCount = QStringLiteral("LedFlashNumberOfPattern");
// Decides which pattern the on-time, off delay and duration features address, so it must be
// written before them. Code that moves it saves the old entry and puts it back.
inline const QString kPatternSelector = QStringLiteral("LedFlashPatternSelector");
// One value per pattern, reached through the selector. The basic mode keeps it equal in all
// patterns, the advanced mode lets it differ.
inline const QString kOffDelay = QStringLiteral("LedFlashPatternOffDelay");
// One value per pattern like the off delay, but shown as a result in boxes that stay disabled.
inline const QString kDuration = QStringLiteral("LedFlashPatternDuration");
inline const QString kSequenceTime = QStringLiteral("LedFlashSequenceTime");
// Takes kImageFrame when the flash signals box is checked and kContinuous when it is unchecked.
inline const QString kFrameControl = QStringLiteral("LedFlashFrameControl");
// The trigger mode is read for the trigger selected here, so this selector also has to be put back
// after use.
inline const QString kTriggerSelector = QStringLiteral("TriggerSelector");
inline const QString kTriggerMode = QStringLiteral("TriggerMode");
// Compared with kTriggerDelayLimit before the basic mode is switched on.
inline const QString kTriggerDelayLines = QStringLiteral("TriggerDelayLines");
// Zero stands for no error, in which case a failed write is logged without a message box.
inline const QString kDeviceErrorCode = QStringLiteral("DeviceErrorCode");
inline const QString kDeviceErrorMessage = QStringLiteral("DeviceErrorMessage");
// "LedFlashOut1OnTime" to "LedFlashOut4OnTime".
inline QString onTime(int output) { return QStringLiteral("LedFlashOut%1OnTime").arg(output); }
// "LedFlashPattern1" to "LedFlashPattern4".
inline QString patternEntry(int pattern) { return QStringLiteral("LedFlashPattern%1").arg(pattern); }
// Entry of the trigger selector whose mode decides whether the sequence time can be edited.
inline const QString kLineStart = QStringLiteral("LineStart");
inline const QString kTriggerOff = QStringLiteral("Off");
// The two frame control entries; they are sent to the camera as text, so the spelling has to match
// its entries exactly.
inline const QString kImageFrame = QStringLiteral("ImageFrame");
inline const QString kContinuous = QStringLiteral("Continuous");

// The largest trigger delay, in lines, under which the flash may be switched on.
inline constexpr long long kTriggerDelayLimit = 16382;

// Controller presets of cb_flashCtrl and their off delays.
inline const QString kPresetLong = QStringLiteral("RQ005918");
// Compared with the combo's whole text. The long preset's name is the beginning of this one, so a
// prefix test would confuse the two.
inline const QString kPresetShort = QStringLiteral("RQ005918-1A/1FA");
// Shown when the off delay equals neither preset value, for example 20.5. The edit handler does
// not test for it: it treats any text other than the two presets this way.
inline const QString kPresetCustom = QStringLiteral("Custom");
// Written to the patterns when the long preset is chosen; in the other direction, an off delay of
// exactly 20.0 makes the page show that preset.
inline constexpr double kPresetLongOffDelay = 20.0;
inline constexpr double kPresetShortOffDelay = 1.0;

inline const QString kTabTitle = QStringLiteral("Flash controller");
// The leading colon marks a path in Qt's resource system, so the image has to be compiled into a
// resource and is not looked up on disk.
inline const QString kBasicDiagram = QStringLiteral(":/flash_basic.svg");
inline const QString kAdvancedDiagram = QStringLiteral(":/flash_advanced.svg");
inline const QString kSequenceTimeInfo =
    QStringLiteral("If the external line trigger is activated, this parameter has no influence.");

// Message boxes.
inline const QString kTriggerDelayTitle = QStringLiteral("Failed to enable led flash.");
// The number is spelled out in the text, so a new kTriggerDelayLimit needs the same change here.
inline const QString kTriggerDelayText =
    QStringLiteral("The trigger delay value exceeds the limit: \"16382\". Reduce the value to turn on the led flash.");
// Title and text of the notice that unifyBasicOffDelays shows each time it has written the common
// value.
inline const QString kUnifiedTitle = QStringLiteral("Led flash pattern's off delay value in basic mode");
inline const QString kUnifiedText =
    QStringLiteral("In Basic mode, the off delay values of all the led flash patterns is set to the same value");

// Log texts; each is followed by the error's text.
inline const QString kSaveSelectorFailed = QStringLiteral("Error in saving the flash pattern selector value. Error: ");
// The trailing blank after the colon separates the text from the error appended to it.
inline const QString kRestoreSelectorFailed =
    QStringLiteral("Error in restoring the saved flash pattern selector value. Error: ");
inline const QString kSetupFailed =
    QStringLiteral("Error in setting up the internal elements of Flash controller widget. Error: ");
inline const QString kSvgFailed = QStringLiteral("Error in setting SVG images. Error: ");
inline const QString kAdvancedLoadFailed = QStringLiteral(
    "Error in initializing the On-Time of all channels in widgets for different LED flash patterns. Error: ");
inline const QString kBasicLoadFailed = QStringLiteral(
    "Error in initializing the On-Time of channels in widgets for different LED flash patterns: Basic Mode. "
    "Error: ");
inline const QString kDurationLoadFailed = QStringLiteral(
    "Error in initializing the pattern duration time in widgets for different LED flash patterns. Error: ");
inline const QString kPanelsFailed =
    QStringLiteral("Error in initializing the flash controller setting panels. Error: ");
inline const QString kCountCombosFailed = QStringLiteral("Error in initializing the number of . Error: ");
inline const QString kSequenceInitFailed =
    QStringLiteral("Error in initializing the accesibility property of the LED Flash Seq Time widget. Error: ");
inline const QString kSequenceAccessFailed =
    QStringLiteral("Error in configuring the accesability property of the LEDFlashSeqTime widget. Error: ");
inline const QString kRefreshFailed =
    QStringLiteral("Error in enabling the Flash controller: Advanced setup mode group. Error: ");
inline const QString kBasicCountFailed =
    QStringLiteral("Error in configuring the number of flash controller value in combobox of basic panel. Error: ");
inline const QString kAdvancedCountFailed = QStringLiteral(
    "Error in configuring the number of flash controller value in combobox of Flash control: advanced panel. Error: ");
inline const QString kFlashControlFailed =
    QStringLiteral("Error in updating flash control Pattern off delay value: Basic setup mode group. Error: ");
inline const QString kBasicOffDelayFailed =
    QStringLiteral("Error in updating channel's Pattern off delay value: Basic setup mode group. Error: ");
inline const QString kAdvancedOffDelayFailed =
    QStringLiteral("Error in updating channel's Pattern off delay value: Advanced setup mode group. Error: ");
inline const QString kFrameControlFailed =
    QStringLiteral("Error in configuring the LED flash frame control value: Basic setup mode group. Error: ");
inline const QString kDurationFailed = QStringLiteral(
    "Error in configuring the flash pattern duration value in widgets of Flash control: advanced panel. Error: ");
// A function rather than a constant because the output number, 1 to 4, replaces %1 in the text.
inline QString advancedOnTimeFailed(int output) {
    return QStringLiteral(
               "Error in configuring the Channel %1 out-time value in widgets of Flash control: advanced "
               "panel. Error: ")
        .arg(output);
}
inline QString basicOnTimeFailed(int output) {
    return QStringLiteral(
               "Error in configuring the Channel %1 out-time value in widgets of Flash control: Basic "
               "panel. Error: ")
        .arg(output);
}
inline const QString kEnableConfigFailed =
    QStringLiteral("Error in initializing the number of flash controller value in combobox of basic panel. Error: ");
inline const QString kActivateFailed =
    QStringLiteral("Error in activating the number of channel out related widgets in basic setup mode panel. Error: ");
inline const QString kDeviceErrorFailed =
    QStringLiteral("Error in getting the error message code and displaying the device error message. Error: ");
// Edits.
inline const QString kCellOnTimeFailed =
    QStringLiteral("Error in setting the channel out on time of flash pattern in Advanced setup mode panel. Error: ");
// Logged by the handler that serves all four off delay cells, so the text does not say which
// pattern failed.
inline const QString kCellOffDelayFailed = QStringLiteral(
    "Error in setting the channel Off Delay time of flash pattern in Advanced setup mode panel. Error: ");
inline const QString kBasicOnTimeFailed =
    QStringLiteral("Error in setting the channel out on time of flash pattern in Basic setup mode panel. Error: ");
inline const QString kBasicOffDelayEditFailed =
    QStringLiteral("Error in setting the off delay values of all flash patterns in Basic setup mode panel. Error: ");
inline const QString kPresetFailed =
    QStringLiteral("Error in setting flash control Pattern off delay value: Basic setup mode group. Error: ");
// onPatternCountChanged picks this text or the next one by its basic flag, which tells in the log
// which combo was used.
inline const QString kBasicCountEditFailed =
    QStringLiteral("Error in setting the flash pattern value in basic setup mode panel. Error: ");
inline const QString kAdvancedCountEditFailed =
    QStringLiteral("Error in setting the flash pattern value in Advanced setup mode panel. Error: ");
inline const QString kFrameControlEditFailed =
    QStringLiteral("Error in setting the LED flash frame control value: Basic setup mode group. Error: ");
inline const QString kAdvancedEnableFailed =
    QStringLiteral("Error in enabling the Flash controller: Advanced setup mode group. Error: ");
inline const QString kBasicEnableFailed =
    QStringLiteral("Error in enabling the Flash controller: Basic setup mode group. Error: ");
// Shares its text with kFlashControlFailed, so the log does not tell the two apart. It copies that
// string during start-up and therefore has to stay below it.
inline const QString kUnifyFailed = kFlashControlFailed;
inline const QString kClearOthersFailed =
    QStringLiteral("Error in setting the remaining channel out time values to zero in basic setup mode panel. Error: ");
// Covers the whole load of the basic boxes: the loop over the outputs ends at the first error, so
// this appears at most once per load.
inline const QString kLoadBasicFailed =
    QStringLiteral("Error in updating the channel out time of all flash patterns in basic setup mode. Error: ");
// Belongs to the loop over all patterns; an error inside one pattern is logged with
// loadAdvancedPatternFailed instead.
inline const QString kLoadAdvancedFailed =
    QStringLiteral("Error in updating the channel out time of all flash patterns in advanced setup mode. Error: ");
// Takes the pattern number as counted on the page, 1 to 4, not an array index.
inline QString loadAdvancedPatternFailed(int pattern) {
    return QStringLiteral("Error in updating the channel out time of flash pattern %1 in advanced setup mode. Error: ")
        .arg(pattern);
}

}  // namespace flash
