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

// Case-sensitive; 0 for any other text.
ViewType viewTypeFromName(const QString& name);
// Empty outside 1..7.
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
inline constexpr ZoomEntry kZoomEntries[] = {{"10%", 0.1},  {"25%", 0.25}, {"33%", 0.33},  {"50%", 0.5},
                                             {"66%", 0.66}, {"75%", 0.75}, {"100%", 1.0},  {"125%", 1.25},
                                             {"150%", 1.5}, {"200%", 2.0}, {"300%", 3.0},  {"500%", 5.0}};

}  // namespace brindle::display::central
