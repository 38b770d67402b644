// Given object names and texts of the plot windows, shared by the widgets and their tests.
#pragma once

namespace brindle::plots::names {

// Plot form.
inline constexpr const char* kPlot = "Plot";
// Differs from kScrollArea only by its suffix. Qt's lookup by object name compares the whole text,
// case included, so mixing up the two finds the other area instead of failing.
inline constexpr const char* kOuterScrollArea = "scrollArea_2";
inline constexpr const char* kLinePlotBox = "gb_linePlot";
inline constexpr const char* kUpperGrid = "gl_upperLinePlot";
inline constexpr const char* kScrollArea = "scrollArea";
// So general a text that it has to stay unique within the window: findChild returns one match and
// gives no hint that others exist.
inline constexpr const char* kButtonRow = "groupBox";
inline constexpr const char* kCsvButton = "pb_csv";
inline constexpr const char* kSaveButton = "pb_save";
inline constexpr const char* kXLabel = "l_x";
// Captions and values both start with l_, and l_x is the beginning of l_xValue, so a search by
// prefix finds both; only the whole name tells them apart.
inline constexpr const char* kXValue = "l_xValue";
inline constexpr const char* kYLabel = "l_y";
inline constexpr const char* kYValue = "l_yValue";
inline constexpr const char* kMeanLabel = "l_mean";
inline constexpr const char* kMeanValue = "l_meanValue";
inline constexpr const char* kStdDevLabel = "l_stdDev";
inline constexpr const char* kStdDevValue = "l_stdDevValue";
inline constexpr const char* kMinLabel = "l_min";
inline constexpr const char* kMinValue = "l_minValue";
inline constexpr const char* kMaxLabel = "l_max";
// The object name of a label, not a numeric limit to compute with.
inline constexpr const char* kMaxValue = "l_maxValue";
// The line names join the names on either side, here pb_csv and pb_save, then save and mean, and
// so on; xLine and yLine carry just one.
inline constexpr const char* kCsvSaveLine = "csvSaveLine";
inline constexpr const char* kSaveMeanLine = "saveMeanLine";
inline constexpr const char* kXLine = "xLine";
inline constexpr const char* kYLine = "yLine";
inline constexpr const char* kMeanStdDevLine = "meanStdDevLine";
inline constexpr const char* kStdDevMinLine = "stdDevMinLine";
inline constexpr const char* kMinMaxLine = "minMaxLine";
inline constexpr const char* kInfoBlock = "w_infoBlock";
inline constexpr const char* kSubViewTypeLabel = "l_subViewType";
inline constexpr const char* kSubViewType = "cb_subViewType";
inline constexpr const char* kViewOptions = "gb_viewOptions";
inline constexpr const char* kRangeYLabel = "l_rangeYaxes";
inline constexpr const char* kYMinLabel = "l_yMin";
inline constexpr const char* kYMin = "sb_yMin";
inline constexpr const char* kYMaxLabel = "l_yMax";
inline constexpr const char* kYMax = "sb_yMax";
inline constexpr const char* kRangeXLabel = "l_rangeXaxes";
inline constexpr const char* kXMinLabel = "l_xMin";
inline constexpr const char* kXMin = "sb_xMin";
inline constexpr const char* kXMaxLabel = "l_xMax";
inline constexpr const char* kXMax = "sb_xMax";
inline constexpr const char* kSelectROI = "pb_selectROI";
inline constexpr const char* kOptionButton = "pb_option";
inline constexpr const char* kResetButton = "pb_reset";
// Named by the info-block plot among the widgets it hides.
inline constexpr const char* kOptionLine = "optionLine";
inline constexpr const char* kRoiLine = "roiLine";

// Sets background and text colour together, so a dark system palette cannot leave light text on
// the light grey. Without a selector the two rules also reach the children of the widget they are
// set on.
inline constexpr const char* kValueStyle = "background-color: rgb(235, 235, 235);\ncolor: rgb(0, 0, 0);";

// Options window.
inline constexpr const char* kPlotOptions = "PlotOptions";
inline constexpr const char* kOptionsBox = "gb_plotOptions";
inline constexpr const char* kChannelLabel = "l_channel";
inline constexpr const char* kRedBox = "cb_redChannel";
inline constexpr const char* kGreenBox = "cb_greenChannel";
inline constexpr const char* kBlueBox = "cb_blueChannel";
inline constexpr const char* kAlphaBox = "cb_alphaChannel";
inline constexpr const char* kTotalBox = "cb_totalChannel";

// Log lines.
inline constexpr const char* kOpenGlDisabled = "OpenGl is disabled for a plot!";
inline constexpr const char* kEmptyInputImage = "An image for a plot is empty!";
inline constexpr const char* kNoImageToDisplay = "There is no image to display!";
// Has no exclamation mark at the end, unlike the two texts above; a comparison with the whole line
// depends on that.
inline constexpr const char* kPlotImageEmpty = "A plot image is empty";

// ROI window.
inline constexpr const char* kImageViewTitle = "Image view";
inline constexpr const char* kTopBar = "w_topBar";
inline constexpr const char* kXStart = "sb_xStart";
inline constexpr const char* kYStart = "sb_yStart";
// A size, not an end position: a start of 100 with a width of 50 covers columns 100 to 149.
inline constexpr const char* kWidth = "sb_width";
inline constexpr const char* kHeight = "sb_height";

// Info-block plot.
inline constexpr const char* kLineCount = "Line Count";

}  // namespace brindle::plots::names
