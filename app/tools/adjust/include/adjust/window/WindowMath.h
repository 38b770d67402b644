// The adjustment window's arithmetic, free of widgets: chart ranges, clamped results,
// the merge of the modulation intervals, the values each modulation chart is given and
// the single-channel plane of a colour image.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>
#include <QVariant>

#include "adjust/ChannelModulation.h"
#include "adjust/PixelInterval.h"
#include "vyx/vyxTypes.h"

namespace brindle::adjust::window {

// Marks of results that were not found.
inline constexpr double kPositionNotFound = 250.0;
inline constexpr double kDeviationNotFound = 20.0;

// The range a chart shows for the magnitude `value` against `limit`: a whole number of
// limits above the value, or 1.2 × limit when the value keeps within it. A limit of 0
// under a larger value becomes 0.01 (written back).
double displayRange(double value, double& limit);

// The deviation chart's range: 1.2 × limit, or 1.5 × the largest deviation beyond it.
double deviationDisplayRange(const std::array<double, 3>& deviation, double limit);

// Offsets beyond ±250 become 250; deviations beyond ±10 % become 20.
void clampResults(std::array<double, 4>& position, std::array<double, 3>& deviation);

// The modulation intervals with the first pattern of both sides listed twice merged into
// one interval per side. When only the first two intervals share their start the list
// keeps the first alone (the charts then show zeros for the missing side).
std::vector<PixelInterval> mergeModulationIntervals(const std::vector<PixelInterval>& intervals);

// One value handed to a modulation chart: chart 0 left, 1 middle, 2 right. A null value
// is an invalid QVariant (the chart's property is set to a null object).
struct ChartValue {
    int chart;
    QString name;
    QVariant value;
};

struct ModulationChartInput {
    std::vector<ChannelModulation> values;  // fractions, as computed
    std::vector<ChannelModulation> maxima;  // parallel to values
    bool colourFrame = false;               // the current frame has more than one channel
    int viewType = 1;
    bool barDisplay = true;
    int channel = 0;
    bool showRed = true;
    bool showBlue = true;
};

// Every value the three modulation charts get from one evaluation, in the order written.
// A list of one record gives zeros for the record it lacks.
std::vector<ChartValue> modulationChartValues(const ModulationChartInput& input);

// The chart's title for a position that was or was not found.
QString positionChartTitle(const std::array<double, 4>& position);

// Channel `channel` of a three-channel 8-bit image (rows of `lineSize` bytes) as an
// 8-bit grey image with bytes per line = width. For BGR8 the red and blue planes swap
// places when `swapBgr` is set. Null for a buffer too small or a channel outside 0..2.
QImage extractChannelPlane(const std::uint8_t* data, std::uint64_t size, const VYX::vyxImageInfo& info, int channel,
                           bool swapBgr);

// An 8-bit indexed picture with a grey colour table over `width` × `height` bytes,
// rows packed (bytes per line = width); a deep copy. Null for a buffer too small.
QImage indexedGreyImage(const std::uint8_t* data, std::uint64_t size, int width, int height);

// A loaded picture in a form the computations read: grey pictures as Grayscale8,
// colour as RGB888 (packed samples, no alpha byte).
QImage normalizeLoadedImage(const QImage& image);

// Bytes of one camera frame that a copy may take: line size × height, never more than
// the frame holds.
std::uint64_t rawCopyBytes(const VYX::vyxImageInfo& info, std::uint64_t frameSize);

// The pixel format a saved TIFF is written in (Mono10/12/10p/12p to Mono16, RGB10p32 to
// RGB16, BGR8 to RGB8); 0 when the frame is written as it is.
std::uint32_t saveConversionTarget(std::uint32_t pixelFormat);

// Whether a save name passes the suffix check (".tif" anywhere, any case).
bool isTiffFileName(const QString& path);

}  // namespace brindle::adjust::window
