// The analysis band drawn over the adjustment image: a light-grey strip with the
// bar-search and modulation intervals tinted and every bar found marked black,
// written back into the frame's own buffer.
#include "adjust/AdjustmentCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <brindle/log/log.h>

#include "FrameImage.h"
#include "model/Frame.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

namespace brindle::adjust {

namespace {

namespace pf = VYX::PixelFormat;

constexpr std::array<double, 3> kBandColour{0.85, 0.85, 0.85};

struct Tints {
    std::array<double, 3> barSearch;
    std::array<double, 3> modulation;
};
constexpr Tints kColourTints{{0.0, 1.0, 0.0}, {1.0, 0.0, 1.0}};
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

// A colour frame as 8-bit three channels: a view of the frame's own bytes (rows at the
// frame's line size) where they already are that, otherwise of a converted copy held here.
// Empty when the conversion declines or the bytes do not cover the layout; never a view
// larger than its buffer.
struct ColourImage {
    cv::Mat image;
    std::unique_ptr<std::uint8_t[]> converted;
};

ColourImage colourImage8(VYX::Frame& frame, bool keepPixelFormat) {
    ColourImage out;
    const VYX::vyxImageInfo info = frame.getImageInfo();
    if (info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFF || info.height > 0x7FFFFFFF) return out;
    std::uint8_t* bytes = frame.getData();
    std::uint64_t available = frame.getSize();
    std::uint32_t format = info.pixelFormat;
    std::uint64_t step = 0;  // 0: packed rows

    const std::uint32_t target = keepPixelFormat ? 0 : unpackedFormat(format);
    if (target != 0) {
        const std::uint64_t sourceRow =
            static_cast<std::uint64_t>(info.width) * Marlo::ImageProcessing::bitsPerPixelFromFormat(format) / 8;
        const std::uint64_t sourceStep = rowStep(info, sourceRow);
        if (!holdsRows(available, sourceStep, sourceRow, info.height)) return out;
        // The converter reads the rows one after the other: padded rows are closed up first.
        std::vector<std::uint8_t> closed;
        VYX::vyxImageInfo sourceInfo = info;
        const std::uint8_t* source = bytes;
        if (sourceStep != sourceRow) {
            closed.resize(static_cast<std::size_t>(sourceRow * info.height));
            for (std::uint32_t y = 0; y < info.height; ++y) {
                std::memcpy(closed.data() + y * sourceRow, bytes + y * sourceStep, static_cast<std::size_t>(sourceRow));
            }
            source = closed.data();
            sourceInfo.lineSize = static_cast<std::uint32_t>(sourceRow);
        }
        std::uint8_t* converted = nullptr;
        VYX::vyxImageInfo convertedInfo{};
        Marlo::ImageProcessing::convertPixelFormat(source, &sourceInfo, &converted, &convertedInfo, target);
        if (converted == nullptr) return out;
        out.converted.reset(converted);
        bytes = converted;
        available = static_cast<std::uint64_t>(convertedInfo.lineSize) * convertedInfo.height;
        format = convertedInfo.pixelFormat;
    }
    const int rows = static_cast<int>(info.height);
    const int cols = static_cast<int>(info.width);
    const bool wide = format == pf::RGB16;
    const std::uint64_t row = static_cast<std::uint64_t>(info.width) * 3 * (wide ? 2 : 1);
    if (!out.converted) step = rowStep(info, row);
    if (!holdsRows(available, step == 0 ? row : step, row, info.height)) return out;
    out.image = cv::Mat(rows, cols, wide ? CV_16UC3 : CV_8UC3, bytes,
                        step == 0 ? cv::Mat::AUTO_STEP : static_cast<std::size_t>(step));
    if (wide) out.image.convertTo(out.image, CV_8UC3);  // no scaling: values above 255 saturate
    return out;
}

// Band over the first image rows, written into `target` (rows of the frame): rows 0 ... band
// rows - 1 get the band (its channel 0 for grey frames), the rest the image moved down.
// `image` may view the same bytes at the same line size; the move runs last row first and
// before the band overwrites them.
void writeBandAndImage(cv::Mat& target, const cv::Mat& band, const cv::Mat& image) {
    const int rows = target.rows;
    const std::size_t rowBytes = static_cast<std::size_t>(image.cols) * image.elemSize();
    const int bandRows = std::min(band.rows, rows);
    for (int r = rows - 1; r >= bandRows; --r) std::memmove(target.ptr(r), image.ptr(r - bandRows), rowBytes);
    if (bandRows == 0) return;
    cv::Mat destination = target.rowRange(0, bandRows);
    if (target.channels() == 1) {
        cv::extractChannel(band.rowRange(0, bandRows), destination, 0);
    } else {
        band.rowRange(0, bandRows).copyTo(destination);
    }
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

cv::Mat AdjustmentCalculator::renderBand(const cv::Mat& image, const std::vector<PixelInterval>& barSearchIntervals,
                                         const std::vector<double>& barPositions,
                                         const std::vector<PixelInterval>& modulationIntervals, int bandHeight,
                                         int markerWidth, bool singleChannelColours) {
    validateIntervals(barSearchIntervals, image);
    cv::Mat band = makeSolidBand(kBandColour, bandHeight, image.cols);
    const Tints& tints = singleChannelColours ? kGreyTints : kColourTints;
    tintIntervals(band, tints.barSearch, barSearchIntervals, true);
    tintIntervals(band, tints.modulation, modulationIntervals, true);
    for (double x : barPositions) {
        const double s = std::round(x - markerWidth * 0.5);
        const double e = std::round(x + markerWidth * 0.5 - 2.0);
        const double first = std::max(s, 0.0);
        const double last = std::min(e, static_cast<double>(band.cols - 1));
        if (!(first <= last)) continue;
        band.colRange(static_cast<int>(first), static_cast<int>(last) + 1).setTo(cv::Scalar::all(0));
    }
    return band;
}

cv::Mat AdjustmentCalculator::renderIntervalOverlay(const cv::Mat& image,
                                                    const std::vector<PixelInterval>& barSearchIntervals,
                                                    const std::vector<double>& barPositions,
                                                    const std::vector<PixelInterval>& modulationIntervals,
                                                    int bandHeight, int imageRows, int markerWidth,
                                                    bool singleChannelColours) {
    return stackBandOverImage(renderBand(image, barSearchIntervals, barPositions, modulationIntervals, bandHeight,
                                         markerWidth, singleChannelColours),
                              image, imageRows);
}

void AdjustmentCalculator::showImage(std::shared_ptr<VYX::Frame> frame, LiveEvaluationInput input) const {
    if (!frame || frame->getData() == nullptr) return;
    const VYX::vyxImageInfo info = frame->getImageInfo();
    // The band's rows push the image's last rows out of the frame, whatever imageRows held.
    const int rows = static_cast<int>(std::min<std::uint32_t>(info.height, 0x7FFFFFFF));

    if (info.channels == 1) {
        cv::Mat gray = wrapFrame8(*frame);
        if (gray.empty()) return;
        // The grey band in colour, of which channel 0 is kept; the image rows are the frame's own.
        const cv::Mat band = renderBand(mergeGrayToColor(gray.row(0)), input.barSearchIntervals, input.barPositions,
                                        input.modulationIntervals, input.bandHeight, input.markerWidth, true);
        writeBandAndImage(gray, band, gray);
        return;
    }
    // Drawn from a view or a converted copy; the frame is written only once the band is complete:
    // at its line size where the view is of its own bytes, else in packed rows.
    const ColourImage colour = colourImage8(*frame, input.keepPixelFormat);
    if (colour.image.empty()) return;
    const std::uint64_t row = static_cast<std::uint64_t>(info.width) * 3;
    const bool ownBytes = colour.image.data == frame->getData();
    const std::uint64_t step = ownBytes ? colour.image.step[0] : row;
    if (!holdsRows(frame->getSize(), step, row, info.height)) return;
    BLOG_DEBUG << "showImage " << colour.image.rows;
    const cv::Mat band = renderBand(colour.image, input.barSearchIntervals, input.barPositions,
                                    input.modulationIntervals, input.bandHeight, input.markerWidth, false);
    cv::Mat target(rows, colour.image.cols, CV_8UC3, frame->getData(), static_cast<std::size_t>(step));
    writeBandAndImage(target, band, colour.image);
}

}  // namespace brindle::adjust
