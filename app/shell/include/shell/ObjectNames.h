// Names and texts of the main window that other code and the tests refer to. The form's
// own object names live in widgets/MarloMainWindow.ui.
#pragma once

namespace brindle::shell {

inline constexpr const char* kOrganizationName = "Brindlemar";
inline constexpr const char* kOrganizationDomain = "brindlemar.example";
inline constexpr const char* kApplicationName = "Marlo2";
inline constexpr const char* kStyleName = "Fusion";

inline constexpr const char* kProductName = "Marlo Tool (Marlo)";
inline constexpr const char* kWindowIcon = ":/brindlemarHallwick_32x32.png";
inline constexpr const char* kCentralSplitterName = "centralSplitterViewWidget";
inline constexpr const char* kCheckmarkIcon = ":/checkmark.png";
inline constexpr const char* kMessageLogIcon = ":/outputlog.png";
inline constexpr const char* kMessageLogButtonTip = "Show message log window";

// The adapter wizard's menu entry and program, beside this program.
inline constexpr const char* kIveltonObjectName = "ivelton";
inline constexpr const char* kIveltonText = "ivelton";
inline constexpr const char* kIveltonProgram = "ivelton";

// The online documentation; one address, opened by Help > Open Brindlemar Docs.
inline constexpr const char* kDocumentationUrl = "https://docs.brindlemar.example/marlo2/";

// Registry value that says the real-time kit is installed (non-zero).
inline constexpr const char* kRealTimeKitKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kithara\\Drivers\\Corsivane";
inline constexpr const char* kRealTimeKitValue = "KitharaInstalled";

// Window state file and its groups.
inline constexpr const char* kWindowStateFileName = "windowDispState.ini";
inline constexpr const char* kDefaultWindowStateGroup = "DefaultWindowState";
inline constexpr const char* kModifiedWindowStateGroup = "ModifiedWindowState";
inline constexpr const char* kGeometryKey = "geometry";
inline constexpr const char* kWindowStateKey = "windowState";
// Further things the window remembers in windowDispState.ini: the discovery dialog's
// time-out and the folder the image Open dialog starts in.
inline constexpr const char* kRememberedGroup = "Remembered";
inline constexpr const char* kDiscoveryTimeoutKey = "discoveryTimeoutMs";
inline constexpr const char* kOpenImageFolderKey = "openImageFolder";

// Discovery closes every camera and view: asked first when there is something to lose.
inline constexpr const char* kDiscoveryQuestionTitle = "Discovery";
inline constexpr const char* kDiscoveryQuestionText =
    "Discovery closes the open cameras and every image view, loaded images included.\n\nContinue?";

inline constexpr const char* kLogFileName = "log.txt";
inline constexpr const char* kPsWriteLogTag = "MarloMainWindow::psWriteLog";

}  // namespace brindle::shell
