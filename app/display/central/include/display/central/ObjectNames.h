// Given object names and texts of the viewer area (tabs, splitter, configure dialog and the
// display), shared by the widgets and their tests.
#pragma once

namespace brindle::display::central::names {

// Tabs
inline constexpr const char* kTabMimeType = "application/dragTabItemData";
inline constexpr const char* kNewTabTip = "New tab";
inline constexpr const char* kHorizontalSplitTip = "Horizontal split-view";
inline constexpr const char* kVerticalSplitTip = "Vertical split-view";
inline constexpr const char* kCombineTip = "Combine tabs to the immediate left tab-widget";
inline constexpr const char* kCombineAllTip = "Combine all tabs";
// Borderless, and the alpha of 0 makes the background fully transparent, so what is painted
// beneath the editor stays visible around its text.
inline constexpr const char* kTabEditStyle = "border: none; background-color: rgba(0,0,0,0);";

// Pictures
inline constexpr const char* kPlusPicture = ":/plus.png";
// The ":/" prefix makes Qt read the picture from its resource system instead of the disk; a path
// that matches no resource entry still compiles and only gives an empty picture at run time.
inline constexpr const char* kMinusPicture = ":/minus.png";
inline constexpr const char* kNewTabPicture = ":/new_tab.png";

// Splitter
inline constexpr const char* kTabWidgetPrefix = "customTabWidget-";
inline constexpr const char* kPlaceholder = "AddTabIcon";
inline constexpr const char* kPlaceholderTip = "Click to configure and create a new viewer tab";

// Configure dialog
inline constexpr const char* kConfigureTitle = "Configure a tab widget";
// Qt compares object names exactly, case included, so a name changed on one side only still
// compiles, but a lookup by it finds nothing.
inline constexpr const char* kDeviceBox = "cb_device";
inline constexpr const char* kSourceBox = "cb_source";
inline constexpr const char* kViewTypeBox = "cb_viewType";
inline constexpr const char* kChannelBox = "cb_selChannel";
inline constexpr const char* kCreateButton = "pb_create";
inline constexpr const char* kCancelButton = "pb_cancel";

// Display: names other components look up, and its log texts
inline constexpr const char* kDisplayForm = "centralDisplay";
inline constexpr const char* kFrameburstLabel = "l_frameburst";
inline constexpr const char* kFrameburstSlider = "s_frameburst";
inline constexpr const char* kFrameburstSpinBox = "sb_frameburst";
inline constexpr const char* kControlBar = "scrollArea_3";
inline constexpr const char* kZoomBox = "cb_zoom";
inline constexpr const char* kNotAvailable = "N/A";
// Both rates at zero, in the order fpsText gives them: the viewer's frame rate, then the drawing
// rate in brackets.
inline constexpr const char* kFpsAtStart = "0.0(0.0)";
inline constexpr const char* kUnknownViewType = "Unknown View Type!";
inline constexpr const char* kNoViewer = "Central Viewer cannot be empty!";
inline constexpr const char* kNoPixelFormat = "Can not get pixel format from device!";
inline constexpr const char* kUnparsedPixelFormat = "Can not parse pixel format: ";
// The channel count belongs between head and tail, whose inner spaces set it apart: 2 gives
// "Number of channels 2 are not supported!", while channelNamesFromCount has lists for 1, 3 and 4.
inline constexpr const char* kChannelsUnsupportedHead = "Number of channels ";
inline constexpr const char* kChannelsUnsupportedTail = " are not supported!";
inline constexpr const char* kNoMouseWidget = "Mouse widget is empty!";

}  // namespace brindle::display::central::names
