// View types of a display and the channel lists of its channel box, free of widgets.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace brindle::display::central {

enum ViewType : std::int32_t {
    kNoViewType = 0,
    kAllChannel = 1,
    kSingleChannel = 2,
    kHorizontalLinePlot = 3,
    kVerticalLinePlot = 4,
    kHistogram = 5,
    kEachLineInfoBlockPlot = 6,
    kStitchedImage = 7,
};

// What a display makes for a view type.
enum class Viewer {
    Image,     // the scrolled image view
    Stitched,  // the stitched image view
    HorizontalLinePlot,
    VerticalLinePlot,
    Histogram,
    EachLineInfoBlockPlot,
};

// An image view, with zoom and the mouse readout, rather than a plot.
constexpr bool showsImage(Viewer viewer) { return viewer == Viewer::Image || viewer == Viewer::Stitched; }

// One view type: its value (kept in settings, handed between windows), its name (the
// display's view-type box and tab titles) and what the display makes for it.
struct ViewTypeRow {
    ViewType type;
    const char* name;
    Viewer viewer;
};

// Every view type, in the order of the display's view-type box: a new one is a row here.
inline constexpr ViewTypeRow kViewTypes[] = {
    {kAllChannel, "All Channel", Viewer::Image},
    {kSingleChannel, "Single Channel", Viewer::Image},
    {kStitchedImage, "Stitched Image", Viewer::Stitched},
    {kHorizontalLinePlot, "Horizontal Line Plot", Viewer::HorizontalLinePlot},
    {kVerticalLinePlot, "Vertical Line Plot", Viewer::VerticalLinePlot},
    {kHistogram, "Histogram", Viewer::Histogram},
    {kEachLineInfoBlockPlot, "Each Line Info Block Plot", Viewer::EachLineInfoBlockPlot},
};

// The row of a view type; null for 0 and any other value outside the table.
const ViewTypeRow* viewTypeRow(int viewType);
// Case-sensitive; 0 for any other text.
ViewType viewTypeFromName(const QString& name);
// Empty for a value outside the table.
QString viewTypeToName(int viewType);
// The entries of the display's view-type box, in the form's order.
QStringList displayViewTypeNames();

// "red" 0, "green" 1, "blue" 2 (any case), anything else 0.
int channelIndexFromName(const QString& name);
QString channelNameFromIndex(int index);

// From the camera's PixelFormat text: "mono" gives Grey, "rgba"/"bgra" four channels,
// "rgb"/"bgr" three (any case). Empty when the text names none of them.
std::optional<QStringList> channelNamesFromPixelFormat(const QString& pixelFormat);
// 1, 3 or 4 channels of a frame; empty for other counts.
std::optional<QStringList> channelNamesFromCount(int channels);
// The four entries offered when the camera has no PixelFormat feature.
QStringList allChannelNames();

struct ZoomEntry {
    const char* text;
    double factor;
};
inline constexpr ZoomEntry kZoomEntries[] = {{"10%", 0.1},  {"25%", 0.25}, {"33%", 0.33}, {"50%", 0.5},
                                             {"66%", 0.66}, {"75%", 0.75}, {"100%", 1.0}, {"125%", 1.25},
                                             {"150%", 1.5}, {"200%", 2.0}, {"300%", 3.0}, {"500%", 5.0}};

}  // namespace brindle::display::central
