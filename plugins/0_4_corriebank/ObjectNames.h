// The line trigger page's given names: features, entries and the texts the page shows
// or logs, shared by the page and its tests.
#pragma once

#include <QString>

namespace brindle::linetrigger {

// Features.
inline const QString kExposureTime = QStringLiteral("ExposureTime");
// In the camera the rate limits the exposure, so a faster rate can shorten ExposureTime without
// the page writing it.
inline const QString kLineRate = QStringLiteral("AcquisitionLineRate");
inline const QString kTriggerMode = QStringLiteral("TriggerMode");
// TriggerMode, TriggerSource, TriggerDivider and TriggerActivation refer to the trigger selected
// here, so the selector has to stand on LineStart before one of them is read or written for the
// line trigger.
inline const QString kTriggerSelector = QStringLiteral("TriggerSelector");
inline const QString kEncoderDivider = QStringLiteral("EncoderDividerFloat");
inline const QString kEncoderSourceA = QStringLiteral("EncoderSourceA");
inline const QString kEncoderSourceB = QStringLiteral("EncoderSourceB");
inline const QString kMasterSlaveMode = QStringLiteral("MasterSlaveMode");
inline const QString kEncoderAverage = QStringLiteral("EncoderAverage");
inline const QString kTriggerSource = QStringLiteral("TriggerSource");
inline const QString kTriggerDivider = QStringLiteral("TriggerDivider");
inline const QString kLineInverter = QStringLiteral("LineInverter");
inline const QString kLineFormat = QStringLiteral("LineFormat");
// LineFormat, LineInverter and LineMode belong to the line selected here; a read under the wrong
// selection returns another line's value.
inline const QString kLineSelector = QStringLiteral("LineSelector");
inline const QString kLineMode = QStringLiteral("LineMode");
inline const QString kTriggerActivation = QStringLiteral("TriggerActivation");
inline const QString kDeviceErrorCode = QStringLiteral("DeviceErrorCode");
inline const QString kDeviceErrorMessage = QStringLiteral("DeviceErrorMessage");

// Entries.
inline const QString kLineStart = QStringLiteral("LineStart");
inline const QString kFrameStart = QStringLiteral("FrameStart");
inline const QString kOn = QStringLiteral("On");
inline const QString kOff = QStringLiteral("Off");
inline const QString kEncoder0 = QStringLiteral("Encoder0");
inline const QString kInput = QStringLiteral("Input");
inline const QString kRisingEdge = QStringLiteral("RisingEdge");
// The camera's entry has no space, while the text shown in the boxes has one. Comparing one
// spelling with the other never matches.
inline const QString kLine3 = QStringLiteral("Line3");
inline const QString kLine3Text = QStringLiteral("Line 3");
// Must match the camera's entry exactly, including the space and the brackets.
inline const QString kAutoSelectMaster = QStringLiteral("AutoSelect (Master)");
inline const QString kSlave = QStringLiteral("Slave");

inline const QString kTabTitle = QStringLiteral("Line Trigger");

// Wiring pictures.
inline const QString kOneChannelDifferentialLeft = QStringLiteral(":/encoder1ChannelDifferentialLeft.svg");
inline const QString kOneChannelSingleEndedLeft = QStringLiteral(":/encoder1ChannelSingleEndedLeft.svg");
// One right half for both one-channel left halves; only the left picture differs between
// differential and single ended.
inline const QString kOneChannelRight = QStringLiteral(":/encoder1ChannelRight.svg");
inline const QString kTwoChannelDifferentialLeft = QStringLiteral(":/encoder2ChannelDifferentialLeft.svg");
inline const QString kTwoChannelSingleEndedLeft = QStringLiteral(":/encoder2ChannelSingleEndedLeft.svg");
inline const QString kTwoChannelRight = QStringLiteral(":/encoder2ChannelRight.svg");
// In pixels; the test expects a diagram of exactly this width.
constexpr int kDiagramWidth = 650;

// Texts shown.
inline const QString kConflictTitle = QStringLiteral("Marlo Failed to set data!");
// Puts source into the sentence unchanged, so "Line2" gives "The trigger source Line2 is already
// assigned to another trigger." followed by the advice.
inline QString conflictText(const QString& source) {
    return QStringLiteral("The trigger source ") + source +
           QStringLiteral(" is already assigned to another trigger. You need to use different source!");
}
// Has no exclamation mark, unlike the conflict title; the tests compare titles in full and tell
// the two boxes apart by it.
inline const QString kFailedToSetData = QStringLiteral("Failed to set data");
// The test expects title and text together as the arguments of one host notification.
inline const QString kPin3Title = QStringLiteral("IO-Pin-3 is already used by Master/Slave configuration");
inline const QString kPin3Text = QStringLiteral(
    "Please use other line inputs as the selected IO-Pin-3 is used for setting Camera role to \"Master\" by "
    "Autoselect. \n Alternatively, change Master-Slave mode from Autoselect to other option.");

// Log lines.
inline const QString kInputSignalError =
    QStringLiteral("Error in setting the input signal source in external input signal panel. Error: ");
// A complete line, whereas the input signal text above ends in "Error: " and leaves room for a
// reason.
inline const QString kEncoderModeError = QStringLiteral("Error in enabling external encoder trigger mode");
inline const QString kInputModeError = QStringLiteral("Error in enabling external input signal mode");
inline const QString kInternalModeError = QStringLiteral("Error in enabling internal line trigger mode");
// The test compares this line in full, so appending a reason to it would break that test.
inline const QString kEncoderAverageRefreshError = QStringLiteral("Error in configure encoder average value in plugin");

}  // namespace brindle::linetrigger
