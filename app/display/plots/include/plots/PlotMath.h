// The numbers behind the plots: bins per pixel format, pixel sampling, histogram and
// profile filling and statistics. Pure functions over QImage, driven by the workers,
// the tests and the benchmark.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QRect>

#include "model/Frame.h"
#include "plots/PlotChannel.h"

namespace brindle::plots {

// Grey levels of a PFNC pixel format: 256, 1024 or 4096 (256 for any unknown code, 0 too).
int binCountForFormat(std::uint32_t pixelFormat);

// Whether pixels of this format are read as 16-bit components (2, 6 or 8 bytes per pixel).
bool readsWideComponents(std::uint32_t pixelFormat);

// Every pixel up to 262144 pixels, fewer above: the step of both coordinates.
int histogramStep(int width, int height);

// The part of the image a ROI covers. An empty ROI means the whole image; a ROI reaching
// past the image is cut at its border, so no padding enters the data.
QImage cropToROI(const QImage& image, const QRect& roi);

// Zero-filled histogram lists: RED alone for one channel (a grey image has one distribution),
// else RED, GREEN, BLUE and TOTAL (and ALPHA for 4 channels).
ChannelMap emptyHistogram(int bins, std::uint32_t channels);
// Counts the sampled pixels into the lists of `counts` (each sample weighs the step).
// Values at or above the list length count in the last bin. Returns the highest count.
int fillHistogram(const QImage& image, std::uint32_t channels, std::uint32_t pixelFormat, ChannelMap& counts);

// Channel lists of a profile of `points` points: RED (1 channel), RED GREEN BLUE (3) or
// RED GREEN BLUE ALPHA (4); false for any other channel count.
bool emptyProfile(int points, std::uint32_t channels, ChannelMap& out);
// Column means into the lists of `profile`.
void fillHorizontalProfile(const QImage& image, std::uint32_t channels, std::uint32_t pixelFormat, ChannelMap& profile);
// Row means into the lists of `profile`.
void fillVerticalProfile(const QImage& image, std::uint32_t channels, std::uint32_t pixelFormat, ChannelMap& profile);

// Keys first, first + 1, ...
QList<double> consecutiveKeys(int count, int first);

// Mean, population standard deviation, minimum and maximum of each channel's values.
void valueStatistics(PlotStatistics& out, const ChannelMap& data);
// Statistics of the grey-level distribution behind histogram counts: min and max are the
// lowest and highest occupied levels.
void histogramStatistics(PlotStatistics& out, const ChannelMap& counts);

// One figure of each kind for the whole plot: the statistics of the colour channels' values
// taken together (alpha and the histogram's total left out; every channel holds as many
// values). For one channel these are its own.
struct StatisticsSummary {
    double mean = 0.0;
    double stdDev = 0.0;
    double min = 0.0;
    double max = 0.0;
};
StatisticsSummary summarise(const PlotStatistics& statistics);

// The samples of a frame as a picture the maths above read. Formats whose samples lie in
// memory as a picture's do (Mono8, Mono10/12, RGB8, RGBa8, RGBa10/12 and the stream's RGB32
// pictures) are read in place: the picture borrows the frame's bytes and must not outlive
// the frame (`borrowed` says so). The stream's RGB32 picture is shared as it is (not
// borrowed). Other formats are converted into a picture of their own.
// Null when the frame's bytes do not hold the image it describes.
QImage frameSamples(const std::shared_ptr<const VYX::Frame>& frame, bool* borrowed);

// Copies `source` into `target`, reusing target's memory when it is unshared and of the
// same size and format (a fresh allocation per frame costs more in page faults than the copy).
void copyPicture(QImage& target, const QImage& source);

}  // namespace brindle::plots
