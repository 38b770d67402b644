// Given texts of the display's widgets, shared by the widgets and their tests.
#pragma once

namespace brindle::display::names {

inline constexpr const char* kSaveDialogTitle = "Save Image File";
inline constexpr const char* kLowSpaceTitle = "Unable to save file - insufficient disk space available.";
inline constexpr const char* kSaveImageTitle = "Save image";
inline constexpr const char* kSaveTiffFailed = "[ERROR] - Save tiff image failed.";
inline constexpr const char* kSaveImageFailed = "[ERROR] - Save image failed.";
// Our own: the viewer holds no frame yet.
inline constexpr const char* kNoImageToSave = "There is no image to save.";

// Mouse position strip: the first value label by channel count.
inline constexpr const char* kGreyLabel = "Grey ";
inline constexpr const char* kRedLabel = " R ";

// The display's button whose clicks the image options dialog takes over.
inline constexpr const char* kImageOptionsButton = "pb_imageOptions";

}  // namespace brindle::display::names
