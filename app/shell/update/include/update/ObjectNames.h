// Object names and texts of the update dialogs that code and tests share.
#pragma once

namespace brindle::update {

// Firmware and file update dialog.
inline constexpr const char* kUpdateDialogTitle = "Update/Download";
// The picture the shell registers (the form names a .bmp of the same picture).
inline constexpr const char* kWindowIcon = ":/brindlemarHallwick_32x32.png";
inline constexpr const char* kSelectUpdateFileButton = "selectUpdateFilePushButton";
inline constexpr const char* kStartUpdateButton = "startUpdatePushButton";
inline constexpr const char* kStopUpdateButton = "stopUpdatePushButton";
inline constexpr const char* kUpdateComboBox = "updateComboBox";
inline constexpr const char* kUpdateFileLineEdit = "updateFileLineEdit";
inline constexpr const char* kDownloadComboBox = "downloadComboBox";
inline constexpr const char* kStartDownloadButton = "startDownloadPushButton";
inline constexpr const char* kCompareChecksumBox = "checkBoxIgnoreChecksum";
inline constexpr const char* kDownloadLineEdit = "downloadLineEdit";
inline constexpr const char* kInfoBox = "infoBoxTextEdit";
inline constexpr const char* kProgressBar = "progressBar";

inline constexpr const char* kNoFileSelected = "No File Selected";
inline constexpr const char* kUserDefined = "User Defined";
inline constexpr const char* kFirmwarePackageFile = "Firmware Package File";
inline constexpr const char* kPathLogFileName = "pathLog.ini";

// Software update progress dialog.
inline constexpr const char* kProgressDialogName = "ProgressDialog";
inline constexpr const char* kProgressLabel = "label";
inline constexpr const char* kProgressBytesLabel = "label_bytes";
inline constexpr const char* kProgressCancelButton = "BtnCancel";

// The product whose updates the application looks for.
inline constexpr const char* kProductName = "Marlo2";
inline constexpr const char* kDownloadFolderName = "marloDownload";
inline constexpr const char* kIndexFileName = "QD-SoftwareIndex.xml";

}  // namespace brindle::update
