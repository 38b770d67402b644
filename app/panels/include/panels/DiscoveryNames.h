// Names and texts of the discovery dialogs that other components and the tests reach:
// object names, window titles and fixed messages.
#pragma once

#include <QLatin1StringView>

namespace brindle::panels::names {

// Producer list dialog
inline constexpr QLatin1StringView kProducerListDialog{"ProducerList"};
// Qt matches object names exactly, case included, and findChild returns null for a name no child
// carries, so a changed spelling still compiles and shows up only at run time.
inline constexpr QLatin1StringView kProducerListWidget{"listWidget"};
inline constexpr QLatin1StringView kProducerInfoList{"tlProducerInfoList"};
inline constexpr QLatin1StringView kSearchPathList{"addsearchpaths_list"};
inline constexpr QLatin1StringView kAddSearchPathButton{"addSearchPathBtn"};
inline constexpr QLatin1StringView kRemoveSearchPathButton{"removeSearchPathBtn"};
inline constexpr QLatin1StringView kOkButton{"okButton"};
inline constexpr QLatin1StringView kCancelButton{"cancelButton"};
inline constexpr QLatin1StringView kProducerFolderCaption{"Select directory with Producer files (.cti)"};

// Discovery dialog
inline constexpr QLatin1StringView kDiscoveryButton{"discoveryButton"};
// The handler on_selectTLProducer_clicked carries this name too. Made a slot, it would also be
// matched by connectSlotsByName, and one click would run it twice; the same goes for pBForceIp
// below.
inline constexpr QLatin1StringView kSelectProducerButton{"selectTLProducer"};
inline constexpr QLatin1StringView kContinuousCheckBox{"continuousCheckBox"};
inline constexpr QLatin1StringView kIgnoreSubnetCheckBox{"ignoreSubnetCheckBox"};
inline constexpr QLatin1StringView kDiscoveryLabel{"discoveryLabel"};
inline constexpr QLatin1StringView kTimeoutEdit{"timeoutEdit"};
inline constexpr QLatin1StringView kForceIpButton{"pBForceIp"};
inline constexpr QLatin1StringView kProgressBar{"statusProgressBar"};
// DiscoveryDlg::m_accessMode tells the same two modes apart as 2 (exclusive, its initial value)
// and 3 (read only).
inline constexpr QLatin1StringView kExclusiveRadio{"exclusiveRadioButton"};
inline constexpr QLatin1StringView kReadOnlyRadio{"readOnlyRadioButton"};
inline constexpr QLatin1StringView kDeviceTree{"discoveryWidget"};
inline constexpr QLatin1StringView kOpenButton{"openButton"};
// A caption, not an object name, so it has to be compared with a button's text rather than passed
// to findChild.
inline constexpr QLatin1StringView kIveltonButtonText{"ivelton"};
inline constexpr QLatin1StringView kDiscoveryErrorTitle{"GEVDiscovery()"};
// A Latin-1 view reads each byte as one character, so these texts must stay ASCII: "é" saved as
// UTF-8 is the bytes C3 A9 and would show as "Ã©".
inline constexpr QLatin1StringView kPressDiscoverText{"Press the Discover button."};
inline constexpr QLatin1StringView kRunningText{"Discovery running, please wait..."};
inline constexpr QLatin1StringView kNoDeviceText{"Finished. No device has been found."};
// Differs from the text above in that cameras may have answered, yet none can be opened.
inline constexpr QLatin1StringView kNoSupportedDeviceText{"Finished. No supported device has been found."};
inline constexpr QLatin1StringView kCompleteText{"Device discovery is complete. Please select a device to open."};
inline constexpr QLatin1StringView kForceIpNoCameraTitle{"Set Camera IP"};
inline constexpr QLatin1StringView kForceIpNoCameraText{"Select the camera whose IP address is to be set in the list first."};

}  // namespace brindle::panels::names
