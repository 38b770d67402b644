// Object names and texts of the small dialogs, shared by the widgets and their tests.
#pragma once

namespace brindle::dialogs::names {

// The program's icon, which the window and its dialogs show.
inline constexpr const char* kWindowIcon = ":/brindlemarHallwick_32x32.png";

// Info
inline constexpr const char* kInfoTitle = "About";
inline constexpr const char* kInfoLogo = "label";
inline constexpr const char* kInfoVersion = "versionLabel";
inline constexpr const char* kInfoBuildDate = "buildLabel";
inline constexpr const char* kInfoBuildId = "l_build_id";
inline constexpr const char* kInfoKernelVersion = "kversionLabel";
inline constexpr const char* kInfoOsName = "osnameLabel";
inline constexpr const char* kInfoLibraries = "label_8";
inline constexpr const char* kInfoLegalNotice = "label_2";
inline constexpr const char* kInfoOkButton = "okButton";
inline constexpr const char* kInfoLibraryVersion = "ZovozudeziRovo Version: 1.2.2";

// PasswordDialog
inline constexpr const char* kPasswordLineEdit = "maintenancePW_lineEdit";
inline constexpr const char* kPasswordButtonBox = "buttonBox";

// help
inline constexpr const char* kHelp = "help";
inline constexpr const char* kHelpTextEdit = "helpTextEdit";
inline constexpr const char* kHelpTitlePrefix = "Help Window - ";

// DeveloperWindow
inline constexpr const char* kDeveloperWindow = "DeveloperWindow";

}  // namespace brindle::dialogs::names
