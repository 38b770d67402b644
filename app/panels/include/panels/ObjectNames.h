// Names and texts of the panels, the discovery dialogs and the device tools (register editor,
// register type, test functions, camera options, system report) that other components and the
// tests reach: object names, window titles, fixed messages and resource paths.
#pragma once

#include <QLatin1StringView>

namespace brindle::panels::names {

// Feature tree panel
inline constexpr QLatin1StringView kTreeView{"treeView"};
// Each constant is a view of a string literal: it owns nothing, needs no construction at start-up
// and stays valid for the whole run. The bytes are read as Latin-1, so a character outside that
// set would come out wrong.
inline constexpr QLatin1StringView kContextMenuTitle{"Main Context"};
inline constexpr QLatin1StringView kDetailActionText{"Display Feature Detail"};
inline constexpr QLatin1StringView kDetailBoxTitle{"Feature Detail"};
// A bare file name without a folder. Group and key together address FeatureTree/ExpandedItems in a
// settings file; after a change to any of the three, a state saved earlier is no longer found.
inline constexpr QLatin1StringView kStateFileName{"featureTreeState.ini"};
inline constexpr QLatin1StringView kStateGroup{"FeatureTree"};
inline constexpr QLatin1StringView kStateKey{"ExpandedItems"};

// Feature tree model
inline constexpr QLatin1StringView kRootName{"Root"};
inline constexpr QLatin1StringView kPropertyHeader{"Property"};
inline constexpr QLatin1StringView kValueHeader{"Value"};
inline constexpr QLatin1StringView kUserSetBoxTitle{"User Set Control"};
inline constexpr QLatin1StringView kUserSetLoadText{"Load User Setting successful!"};
inline constexpr QLatin1StringView kUserSetSaveText{"Save User Setting successful!"};

// Feature tree delegate
inline constexpr QLatin1StringView kExecuteText{"Execute"};
// Qt property names are case-sensitive, and setProperty() with a misspelt name creates a new
// dynamic property instead of reporting an error, so writer and reader should both take the name
// from here.
inline constexpr QLatin1StringView kClickedProperty{"Clicked"};
inline constexpr QLatin1StringView kSelectedIndexProperty{"SelectedIndex"};

// Edit widgets and balloon
inline constexpr QLatin1StringView kInvalidValueTitle{"Invalid Value"};

// Search field
inline constexpr QLatin1StringView kSearchPlaceholder{"Search for feature...."};
// The prefix ":/" selects Qt's resource system, not the disk. The resources belong to a static
// library, so initialize() from PanelsSetup.h has to run before the first panel; an unregistered
// path gives an empty icon.
inline constexpr QLatin1StringView kSearchIcon{":/discovery.png"};
inline constexpr QLatin1StringView kClearIcon{":/search_line_edit_clear.png"};

// Producer list dialog
inline constexpr QLatin1StringView kProducerListDialog{"ProducerList"};
// Object names are matched exactly and follow no single pattern, so search a form for the text,
// not for the constant's name. If a widget is renamed without its constant, findChild() returns
// null.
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
inline constexpr QLatin1StringView kSelectProducerButton{"selectTLProducer"};
inline constexpr QLatin1StringView kContinuousCheckBox{"continuousCheckBox"};
inline constexpr QLatin1StringView kIgnoreSubnetCheckBox{"ignoreSubnetCheckBox"};
inline constexpr QLatin1StringView kDiscoveryLabel{"discoveryLabel"};
inline constexpr QLatin1StringView kTimeoutEdit{"timeoutEdit"};
inline constexpr QLatin1StringView kForceIpButton{"pBForceIp"};
inline constexpr QLatin1StringView kProgressBar{"statusProgressBar"};
inline constexpr QLatin1StringView kExclusiveRadio{"exclusiveRadioButton"};
inline constexpr QLatin1StringView kReadOnlyRadio{"readOnlyRadioButton"};
inline constexpr QLatin1StringView kDeviceTree{"discoveryWidget"};
inline constexpr QLatin1StringView kOpenButton{"openButton"};
inline constexpr QLatin1StringView kIveltonButtonText{"ivelton"};
inline constexpr QLatin1StringView kDiscoveryErrorTitle{"GEVDiscovery()"};
inline constexpr QLatin1StringView kPressDiscoverText{"Press the Discover button."};
inline constexpr QLatin1StringView kRunningText{"Discovery running, please wait..."};
// Differs from the next text only by the word "supported": here the list is empty, there devices
// answered but none can be used. A check has to compare more than the leading "Finished."
inline constexpr QLatin1StringView kNoDeviceText{"Finished. No device has been found."};
inline constexpr QLatin1StringView kNoSupportedDeviceText{"Finished. No supported device has been found."};
inline constexpr QLatin1StringView kCompleteText{"Device discovery is complete. Please select a device to open."};
inline constexpr QLatin1StringView kForceIpNoCameraTitle{"Set Camera IP"};
inline constexpr QLatin1StringView kForceIpNoCameraText{
    "Select the camera whose IP address is to be set in the list first."};

// Device tools
inline constexpr QLatin1StringView kWindowIcon{":/brindlemarHallwick_32x32.bmp"};

// Register editor
inline constexpr QLatin1StringView kRegisterListFile{"RegisterList.ini"};
inline constexpr QLatin1StringView kDefaultRowName{"Default Name"};
// Lacks the space of kDefaultRowName, so the two are not interchangeable. This is the spelling
// writeRegisterList() saves for a row with an empty name.
inline constexpr QLatin1StringView kNewRowName{"DefaultName"};

// Test functions
inline constexpr QLatin1StringView kPacketSizeFeature{"GevSCPSPacketSize"};
inline constexpr QLatin1StringView kTestFunctionsBoxTitle{"MarloMainWindow"};

// Camera options
inline constexpr QLatin1StringView kHeartbeatFeature{"GevHeartbeatTimeout"};
inline constexpr QLatin1StringView kDefaultStreamName{"Default data stream"};

}  // namespace brindle::panels::names
