// Given object names and texts of the flat-field wizard and the coefficient file upload
// dialog, shared by the widgets and their tests.
#pragma once

namespace brindle::flatfield::names {

// Wizard form
inline constexpr const char* kForm = "flatFieldDialog";
// A lookup by object name matches these strings whole and case-sensitively, and a wrong one is no
// compile error: the lookup just finds nothing. Change a value here together with the widget that
// carries the name.
inline constexpr const char* kGenerateGroup = "gb_generateImage";
inline constexpr const char* kLoadGroup = "gb_loadImage";
inline constexpr const char* kRoiGroup = "gb_roiSelection";
inline constexpr const char* kExtrapolationGroup = "gb_extrapolation";
inline constexpr const char* kActivateGroup = "gb_activateReferenceData";
inline constexpr const char* kContrastGroup = "gb_adjustImageContrast";
inline constexpr const char* kInfo = "l_info";
inline constexpr const char* kStatus = "l_infoActivateStatus";
inline constexpr const char* kAcquire = "pb_acquireImage";
inline constexpr const char* kLoadDisk = "pb_loadDiskImage";
inline constexpr const char* kImagePath = "le_openImagePath";
inline constexpr const char* kOpenImage = "pb_openImage";
inline constexpr const char* kPixelOffset = "le_offsetPixelRoiData";
inline constexpr const char* kPreviousStep = "pb_previousStep";
inline constexpr const char* kTwoClick = "pb_twoClickSelection";
inline constexpr const char* kYStart = "le_yStart";
inline constexpr const char* kHeight = "le_height";
inline constexpr const char* kOutlierLabel = "l_enableCalcImprove";
// The constant speaks of outliers where the string says calcImprove, so a text search for one does
// not find the other. kLeftStart and kResultingMax differ from their strings in the same way.
inline constexpr const char* kOutlier = "chk_calcImprove";
inline constexpr const char* kLeft = "chk_left";
inline constexpr const char* kRight = "chk_right";
inline constexpr const char* kLeftStart = "le_extrapolationLeft";
inline constexpr const char* kRightEnd = "le_extrapolationRight";
inline constexpr const char* kExtrapolationWidth = "le_extrapolationWidth";
inline constexpr const char* kFindChannelMax = "pb_findChannelMax";
inline constexpr const char* kTargetR = "sb_targetValueR";
inline constexpr const char* kTargetG = "sb_targetValueG";
inline constexpr const char* kTargetB = "sb_targetValueB";
inline constexpr const char* kTarget4 = "sb_targetValue4thChannel";
inline constexpr const char* kLutOne = "rb_lutOne";
inline constexpr const char* kLutTwo = "rb_lutTwo";
inline constexpr const char* kSend = "pb_sendData2Camera";
inline constexpr const char* kStore = "pb_storeDataOnDisk";
inline constexpr const char* kClose = "pb_close";
inline constexpr const char* kActivateContrast = "chk_activateContrast";
inline constexpr const char* kContrast = "sb_contrast";
inline constexpr const char* kBrightness = "sb_brightness";
inline constexpr const char* kResultingMax = "le_targetValue";
inline constexpr const char* kOptions = "pb_options";
inline constexpr const char* kDone = "pb_done";
inline constexpr const char* kTabs = "tabWidget";
inline constexpr const char* kImageViewGroup = "gb_imageView";
inline constexpr const char* kLinePlotGroup = "gb_linePlot";
inline constexpr const char* kImageViewCalculatedGroup = "gb_imageViewCalculated";
inline constexpr const char* kLinePlotCalculatedGroup = "gb_linePlotCalculated";
// This and the next are readable labels with spaces, not object names like the lines above, so a
// lookup by object name cannot use them.
inline constexpr const char* kPreviewTab = "Applied PRNU reference";
inline constexpr const char* kRawTab = "Raw image";

// Window titles the opener sets
inline constexpr const char* kDsnuTitle = "Generate DSNU Reference";
inline constexpr const char* kPrnuTitle = "Generate PRNU Reference";

// Camera features
inline constexpr const char* kPixelFormat = "PixelFormat";
// Carries the suffix because kHeight already names the form's height field. Mixing the two up
// still compiles, as both are plain C strings.
inline constexpr const char* kHeightFeature = "Height";
inline constexpr const char* kCalibrationMode = "ImageCalibrationMode";
// Off stands alone, while the DSNU and PRNU strings repeat the feature's name in front. So these
// strings cannot be built by one prefix rule and are spelled out.
inline constexpr const char* kModeOff = "Off";
inline constexpr const char* kModeDsnu = "ImageCalibrationModeDSNU";
inline constexpr const char* kModePrnu = "ImageCalibrationModePRNU";
inline constexpr const char* kContrastEnable = "BrightnessContrastEnable";
inline constexpr const char* kChannelSelector = "BrightnessContrastChannelSelector";
inline constexpr const char* kGain = "BrightnessContrastGain";
inline constexpr const char* kOffset = "BrightnessContrastOffset";

// Box titles and texts
inline constexpr const char* kUnsupportedTitle = "Unsupported pixel format enabled in camera";
// Lists nine formats, as many as kCameraFormats in FlatFieldRules.cpp has codes. A format added to
// or taken from that table has to be changed in this text too.
inline constexpr const char* kUnsupportedText =
    "The pixel format enabled in camera is not supported yet. Supported pixel formats are \"RGB8\", \"RGBA8\", "
    "\"RGB10\", \"RGBA10\", \"RGB12\", \"RGBA12\", \"Mono8\", \"Mono10\", \"Mono12\" are supported.Loading images "
    "from local disc are still possible";
inline constexpr const char* kWarningTitle = "Warning";
// Adjacent literals are joined with nothing between them, so the space before the closing quote is
// what separates the last word of one piece from the first of the next.
inline constexpr const char* kSameConditionsText =
    "Make sure that the image you are using was taken under the same conditions as the camera is right now, i.e. "
    "with same gain values, sensitivity ... and an active image calibration mode!";
inline constexpr const char* kNoLutTitle = "Lookup table has not been checked.";
inline constexpr const char* kNoLutText = "Please check which LUT you want to update";
inline constexpr const char* kNoImageTitle = "No image!";
inline constexpr const char* kNoImageText = "You can require an image or load an image from disk.";
// Begins with a space so that it can directly follow a finished sentence such as
// kSameConditionsText, which ends without one.
inline constexpr const char* kProceedSuffix = " Do you really want to proceed?";
inline constexpr const char* kFileCreatedTitle = "File is created!";
// The line break falls inside the sentence, so a comparison with the box's text has to contain it
// as well.
inline constexpr const char* kFileCreatedText =
    "If this shall be applied, please update \nthis file to camera and enable it in LUT Control";
inline constexpr const char* kWaitText = "Generating applied PRNU reference image......";

// Coefficient file upload dialog
inline constexpr const char* kCcuForm = "CCUConfiguration";
// The tests expect this button to be disabled as long as one of the path fields is empty, and
// enabled again once the last gap is filled.
inline constexpr const char* kCcuUpload = "setDSNUPRNUBtn";
// Heads two different boxes: the one with kCcuPathsText after a refused write, and the one that
// names a chosen path which is missing or no regular file.
inline constexpr const char* kCcuPathsTitle = "Could not set all file paths";
inline constexpr const char* kCcuPathsText =
    "Failed to set all file path to the local transport layer. Please refer to the log output for more "
    "information.";
// Belongs to the later failure: the paths were all written, and then the command itself returned
// an error.
inline constexpr const char* kCcuCommandTitle = "Failed to execute feature";
inline constexpr const char* kCcuCommandText =
    "Failed to execute DSNU/PRNU upload, please refer to the log output for more information.";
// ccu_test.cpp spells this name out in its expected command instead of using the constant, so a
// change made only here fails that test.
inline constexpr const char* kCcuCommand = "ExecuteUploadDSNUPRNU";

}  // namespace brindle::flatfield::names
