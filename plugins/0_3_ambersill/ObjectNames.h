// The frame trigger page's given names: features, entries, object names and the texts
// the page shows or logs, shared by the page and its tests.
#pragma once

#include <QString>

namespace brindle::frametrigger {

// Features.
inline const QString kTriggerSelector = QStringLiteral("TriggerSelector");
// An inline const gives one shared object across the files that include this header, and
// QStringLiteral lays the text out at compile time instead of converting it at startup.
inline const QString kTriggerSource = QStringLiteral("TriggerSource");
inline const QString kTriggerMode = QStringLiteral("TriggerMode");
inline const QString kTriggerActivation = QStringLiteral("TriggerActivation");
inline const QString kTriggerDelayLines = QStringLiteral("TriggerDelayLines");
inline const QString kFrameActiveExtendLines = QStringLiteral("FrameActiveExtendLines");
// The camera's name for this feature starts with Trigger, which the constant leaves out.
inline const QString kSignalDetectionMode = QStringLiteral("TriggerSignalDetectionMode");
inline const QString kBurstFrameCount = QStringLiteral("AcquisitionBurstFrameCount");
inline const QString kHeight = QStringLiteral("Height");
inline const QString kMasterSlaveMode = QStringLiteral("MasterSlaveMode");
inline const QString kLineSelector = QStringLiteral("LineSelector");
inline const QString kLineFormat = QStringLiteral("LineFormat");
inline const QString kEncoderSourceA = QStringLiteral("EncoderSourceA");
inline const QString kEncoderSourceB = QStringLiteral("EncoderSourceB");
inline const QString kLedFlashEnable = QStringLiteral("LedFlashEnable");

// Entries.
inline const QString kFrameStart = QStringLiteral("FrameStart");
inline const QString kFrameActive = QStringLiteral("FrameActive");
inline const QString kFrameBurstStart = QStringLiteral("FrameBurstStart");
inline const QString kLineStart = QStringLiteral("LineStart");
// checkFrameStartSource() lets every frame-start source through unless the line trigger's mode
// equals this entry exactly.
inline const QString kOn = QStringLiteral("On");
inline const QString kOff = QStringLiteral("Off");
// As the line trigger's source this stands for two inputs, so checkFrameStartSource() then
// compares with both encoder sources instead of with this name.
inline const QString kEncoder0 = QStringLiteral("Encoder0");
// The tests expect "AutoSelect (Slave)" to lock the page just as "Slave" does, so comparing for
// equality with this text alone would miss the first.
inline const QString kSlave = QStringLiteral("Slave");

// Extension.
inline const QString kTabTitle = QStringLiteral("Frame Trigger");

// Selector items by index, activation items by index.
constexpr int kFrameStartItem = 0;
constexpr int kFrameActiveItem = 1;
// The burst item comes last because it is offered only on some cameras; without it the other two
// keep indexes 0 and 1.
constexpr int kFrameBurstStartItem = 2;
constexpr int kRisingEdgeItem = 0;
constexpr int kFallingEdgeItem = 1;
// The two edges come before the two levels: with a frame start shown, the tests expect rows 0 and
// 1 enabled, with a frame active shown rows 2 and 3.
constexpr int kLevelHighItem = 2;
constexpr int kLevelLowItem = 3;

// Diagram pictures and their keys.
inline const QString kSingleEnded = QStringLiteral("Single-Ended");
// lineFormatKeyOfText() returns this key for a text that contains rs422, so it need not resemble
// the text on the page.
inline const QString kDifferential = QStringLiteral("Differential");
inline const QString kSingleEndedPicture = QStringLiteral(":/singleEndedTrigger.svg");
inline const QString kDifferentialPicture = QStringLiteral(":/differentialTrigger.svg");
inline const QString kFrameStartPicture = QStringLiteral(":/frameStart.svg");
inline const QString kFrameActivePicture = QStringLiteral(":/frameActive.svg");
inline const QString kFrameBurstStartPicture = QStringLiteral(":/frameBurstStart.svg");

// Texts shown.
inline const QString kSourceToolTip = QStringLiteral("Each trigger source has a corresponding IO pin combination");
inline const QString kConflictTitle = QStringLiteral("Marlo Failed to set data!");
inline QString conflictText(const QString& source) {
    return QStringLiteral("The trigger source ") + source +
           QStringLiteral(" is already assigned to another trigger. You need to use different source!");
}
inline const QString kDelayLimitTitle = QStringLiteral("Failed to set trigger delay lines.");
inline const QString kDelayLimitText =
    QStringLiteral("The trigger delay value exceeds the limit: \"16382\". Turn of the led flash to raise it.");
inline const QString kExternalFailedTitle = QStringLiteral("Error enabling external tigger");
// The largest delay allowed while the LED flash is on: 16382 passes without a warning, 16383 is
// stored as 16382. kDelayLimitText spells the same number out, so change both together.
constexpr int kLedDelayLimit = 16382;

// Log lines.
inline const QString kDelayMessage = QStringLiteral(
    "[Acquisition control: Frame Trigger] The \"Trigger Delay Lines\" value of the \"Acquisiton Control's\" "
    "\"Image Format\" tab is also changed.");

}  // namespace brindle::frametrigger
