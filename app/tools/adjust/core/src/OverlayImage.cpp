// The analysis band drawn over the adjustment image: a light-grey strip with the
// bar-search and modulation intervals tinted and every bar found marked black,
// written back into the frame's own buffer.
#include "adjust/AdjustmentCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QDebug>

#include "FrameImage.h"
#include "model/Frame.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

namespace brindle::adjust {

namespace {

namespace pf = VYX::PixelFormat;

// Builds a tinted band on top of the image and copies the upper part of that stack back over the
// frame, so the frame keeps its size and the image appears shifted down. showImage first brings
// either kind of frame to 8-bit three channels, through mergeGrayToColor or colourImage8, because
// renderIntervalOverlay joins band and image into one matrix. Drawing order matters: the tints
// multiply the band, and the bar markers then overwrite them. The frame's bytes are written in the
// last step, so an early return leaves them as they were.
constexpr std::array<double, 3> kBandColour{0.85, 0.85, 0.85};

// Factors per channel that are multiplied into the band, not painted over it, so overlapping
// intervals combine: with the colour pair 0, 1, 0 and 1, 0, 1 an overlap turns black.
struct Tints {
    std::array<double, 3> barSearch;
    std::array<double, 3> modulation;
};
constexpr Tints kColourTints{{0.0, 1.0, 0.0}, {1.0, 0.0, 1.0}};
// Only channel 0 is written back to a single-channel frame, so the two tints must differ there:
// the band's grey 217 becomes about 174 for bar search and about 108 for modulation.
constexpr Tints kGreyTints{{0.8, 1.0, 0.0}, {0.5, 0.0, 1.0}};

// The format showImage converts a packed colour frame to; 0: none.
std::uint32_t unpackedFormat(std::uint32_t format) {
    switch (format) {
        case pf::BGR8: return pf::RGB8;
        case pf::RGB10p32: return pf::RGB16;
        case pf::Mono10:
        case pf::Mono12:
        case pf::Mono10p:
        case pf::Mono12p: return pf::Mono16;
        default: return 0;
    }
}

// A colour frame as 8-bit three channels, read from a converted copy where the format
// asks for one. Empty when the conversion declines or the bytes do not cover the layout.
cv::Mat colourImage8(VYX::Frame& frame, bool keepPixelFormat) {
    const VYX::vyxImageInfo info = frame.getImageInfo();
    if (info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFF || info.height > 0x7FFFFFFF) return {};
    const std::uint8_t* bytes = frame.getData();
    std::uint64_t available = frame.getSize();
    std::uint32_t format = info.pixelFormat;

    // Declared outside the branch so that the converted buffer lives until convertTo has copied
    // from it; every return path frees it.
    std::unique_ptr<std::uint8_t[]> converted;
    const std::uint32_t target = keepPixelFormat ? 0 : unpackedFormat(format);
    if (target != 0) {
        std::uint8_t* out = nullptr;
        VYX::vyxImageInfo outInfo{};
        // The converter reads the whole source image; refuse a buffer shorter than that.
        const std::uint64_t sourceBytes = static_cast<std::uint64_t>(info.width) * info.height *
                                          Marlo::ImageProcessing::bitsPerPixelFromFormat(format) / 8;
        if (available < sourceBytes) return {};
        Marlo::ImageProcessing::convertPixelFormat(bytes, &info, &out, &outInfo, target);
        if (out == nullptr) return {};
        converted.reset(out);
        bytes = out;
        available = static_cast<std::uint64_t>(outInfo.lineSize) * outInfo.height;
        format = outInfo.pixelFormat;
    }
    const int rows = static_cast<int>(info.height);
    const int cols = static_cast<int>(info.width);
    const bool wide = format == pf::RGB16;
    // The matrix below reads rows without padding, so the whole layout must be present: 4 x 2
    // pixels of RGB16 need 4 * 2 * 3 * 2 = 48 bytes.
    if (available < packedBytes(info, 3, wide ? 2 : 1)) return {};
    cv::Mat image8;
    const cv::Mat view(rows, cols, wide ? CV_16UC3 : CV_8UC3, const_cast<std::uint8_t*>(bytes));
    view.convertTo(image8, CV_8UC3);  // no scaling: values above 255 saturate
    return image8;
}

}  // namespace

cv::Mat AdjustmentCalculator::mergeGrayToColor(const cv::Mat& gray) {
    const cv::Mat planes[3] = {gray, gray, gray};
    cv::Mat colour;
    cv::merge(planes, 3, colour);
    return colour;
}

cv::Mat AdjustmentCalculator::makeSolidBand(const std::array<double, 3>& colour, int rows, int columns) {
    return cv::Mat(rows, columns, CV_8UC3, cv::Scalar(colour[0] * 255, colour[1] * 255, colour[2] * 255));
}

void AdjustmentCalculator::tintIntervals(cv::Mat& band, const std::array<double, 3>& factors,
                                         const std::vector<PixelInterval>& intervals, bool endInclusive) {
    const cv::Scalar scale(factors[0], factors[1], factors[2]);
    for (const PixelInterval& interval : intervals) {
        const int shift = endInclusive ? 0 : 1;
        const int first = std::max(interval.start - shift, 0);
        const int last = std::min(interval.end - shift, band.cols - 1);
        // An interval wholly outside the band comes out of the clamping reversed, and colRange
        // would throw on it.
        if (first > last) continue;
        cv::Mat columns = band.colRange(first, last + 1);
        cv::multiply(columns, scale, columns);
    }
}

cv::Mat AdjustmentCalculator::stackBandOverImage(const cv::Mat& band, const cv::Mat& image, int rows) {
    const int k = std::clamp(rows, 0, image.rows);
    cv::Mat stacked;
    cv::vconcat(band, image.rowRange(0, k), stacked);
    return stacked;
}

cv::Mat AdjustmentCalculator::renderIntervalOverlay(const cv::Mat& image,
                                                    const std::vector<PixelInterval>& barSearchIntervals,
                                                    const std::vector<double>& barPositions,
                                                    const std::vector<PixelInterval>& modulationIntervals,
                                                    int bandHeight, int imageRows, int markerWidth,
                                                    bool singleChannelColours) {
    validateIntervals(barSearchIntervals, image);
    cv::Mat band = makeSolidBand(kBandColour, bandHeight, image.cols);
    const Tints& tints = singleChannelColours ? kGreyTints : kColourTints;
    tintIntervals(band, tints.barSearch, barSearchIntervals, true);
    tintIntervals(band, tints.modulation, modulationIntervals, true);
    for (double x : barPositions) {
        // The bounds stay double until they are clamped, so a far-off position cannot overflow the
        // cast to int. With x = 100 and width 8 the marker covers columns 96 to 102; x = 2 gives
        // -2 to 4, cut to 0 to 4.
        const double s = std::round(x - markerWidth * 0.5);
        const double e = std::round(x + markerWidth * 0.5 - 2.0);
        const double first = std::max(s, 0.0);
        const double last = std::min(e, static_cast<double>(band.cols - 1));
        // The negated comparison also skips a NaN position, which passes through max and min
        // unchanged, besides markers that lie outside the band.
        if (!(first <= last)) continue;
        band.colRange(static_cast<int>(first), static_cast<int>(last) + 1).setTo(cv::Scalar::all(0));
    }
    return stackBandOverImage(band, image, imageRows);
}

void AdjustmentCalculator::showImage(const std::shared_ptr<VYX::Frame>& frame, LiveEvaluationInput input) const {
    if (!frame || frame->getData() == nullptr) return;
    const VYX::vyxImageInfo info = frame->getImageInfo();
    // input is a copy, so replacing its row count with the full frame height does not reach the
    // caller.
    input.imageRows = static_cast<std::int32_t>(std::min<std::uint32_t>(info.height, 0x7FFFFFFF));
    const bool single = info.channels == 1;

    cv::Mat result;
    if (single) {
        const cv::Mat gray = wrapFrame8(*frame);
        if (gray.empty()) return;
        result = renderIntervalOverlay(mergeGrayToColor(gray), input.barSearchIntervals, input.barPositions,
                                       input.modulationIntervals, input.bandHeight, input.imageRows,
                                       input.markerWidth, true);
    } else {
        // Drawn on a copy: the frame keeps its bytes until the band is complete.
        const cv::Mat image = colourImage8(*frame, input.keepPixelFormat);
        if (image.empty()) return;
        qDebug().noquote() << "showImage" << image.rows;
        result = renderIntervalOverlay(image, input.barSearchIntervals, input.barPositions, input.modulationIntervals,
                                       input.bandHeight, input.imageRows, input.markerWidth, false);
    }

    // The stack is taller than the frame by the band, so it is cut at the frame's height: 150 rows
    // with a band of 50 stack to 200, of which the band and the top 100 image rows are written.
    const int rows = std::min(result.rows, static_cast<int>(input.imageRows));
    std::uint8_t* target = frame->getData();
    if (single) {
        cv::Mat planes[3];
        cv::split(result, planes);
        const std::size_t bytes = static_cast<std::size_t>(result.cols) * rows;
        std::memcpy(target, planes[0].data, bytes);  // the band's grey is channel 0
    } else {
        const std::size_t bytes = static_cast<std::size_t>(result.cols) * rows * 3;
        // colourImage8 measured the bytes it read, which may be a converted copy, so the frame's
        // own buffer is checked before three bytes per pixel go into it.
        if (frame->getSize() < bytes) return;
        std::memcpy(target, result.data, bytes);
    }
}

}  // namespace brindle::adjust
