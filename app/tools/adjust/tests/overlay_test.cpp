/*
 * Exercises how AdjustmentCalculator::showImage paints a band of tinted column intervals and black
 * bar markers over the top rows of an image frame and moves the picture down beneath it. The frame
 * tests wrap bytes and an image info in a testframes::Buffer, pass its frame with a
 * LiveEvaluationInput to showImage, and read the result from the same buffer, since the drawing
 * happens in place. Frames whose bytes do not match their info have to come back untouched. The
 * last test calls the static drawing helpers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QStringList>

#include "LogCapture.h"
#include "TestFrames.h"
#include "adjust/AdjustmentCalculator.h"
#include "model/PixelFormats.h"

namespace {

using brindle::adjust::AdjustmentCalculator;
using brindle::adjust::LiveEvaluationInput;
namespace pf = VYX::PixelFormat;

QStringList g_messages;

constexpr int kWidth = 200;
constexpr int kHeight = 400;

// Bar search 10 ... 40, modulation 60 ... 80 and 35 ... 45 (overlapping), bars at 100 and 1.
LiveEvaluationInput overlayInput() {
    LiveEvaluationInput in;
    in.bandHeight = 50;
    in.imageRows = 3;  // showImage keeps the frame's height whatever this says
    in.markerWidth = 8;
    in.barSearchIntervals = {{10, 40}};
    in.modulationIntervals = {{60, 80}, {35, 45}};
    // With width 8 a marker at p blackens columns p - 4 to p + 2: 96 to 102 for 100, and -3 to 3
    // for 1, of which 0 to 3 remain.
    in.barPositions = {100.0, 1.0};
    return in;
}

// Image row r holds the value r % 200 + 20 in every byte, so rows can be told apart.
std::vector<std::uint8_t> rowCoded(int bytesPerPixel) {
    // Values run from 20 to 219, so none wraps in a byte and none equals the black 0 of a marker;
    // rows 200 apart share a value, for instance 0 and 200 both hold 20.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * bytesPerPixel);
    for (int r = 0; r < kHeight; ++r) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(r) * kWidth * bytesPerPixel, kWidth * bytesPerPixel,
                    static_cast<std::uint8_t>(r % 200 + 20));
    }
    return bytes;
}

TEST(AdjustOverlay, SingleChannelGreyLevels) {
    testframes::Buffer b(rowCoded(1), testframes::info(kWidth, kHeight, kWidth, 1, pf::Mono8));
    AdjustmentCalculator().showImage(b.frame(), overlayInput());
    const auto at = [&](int row, int col) { return int(b.bytes[static_cast<std::size_t>(row) * kWidth + col]); };
    // A single channel cannot show hue, so the intervals darken the band instead. The plain band
    // is 0.85 × 255 = 216.75, rounded to 217; bar search leaves about 0.8 of it (174), modulation
    // about half (108), and where both lie 174 × 0.5 = 87.
    const struct {
        int column;
        int level;
    } cases[] = {
        {0, 0},    {3, 0},    {4, 217},   // marker of the bar at 1.0 clamped to column 0
        {9, 217},  {10, 174}, {34, 174},  // bar search: 0-based columns 10 ... 40
        {40, 87},  {41, 108}, {46, 217},  // both kinds multiply; modulation only
        {60, 108}, {80, 108}, {81, 217}, {95, 217}, {96, 0}, {102, 0}, {103, 217},  // marker of the bar at 100.0
    };
    for (int row : {0, 25, 49}) {
        for (const auto& c : cases) EXPECT_EQ(at(row, c.column), c.level) << row << " " << c.column;
    }
    // Under the band: image rows 0 ... 349; the last 50 rows fall off.
    for (int row : {50, 51, 200, 399}) EXPECT_EQ(at(row, 150), (row - 50) % 200 + 20) << row;
}

TEST(AdjustOverlay, ColourBand) {
    g_messages.clear();
    testframes::Buffer b(rowCoded(3), testframes::info(kWidth, kHeight, kWidth * 3, 3, pf::RGB8));
    {
        const testlog::LogCapture capture([](const std::string& m) { g_messages << QString::fromStdString(m); });
        AdjustmentCalculator().showImage(b.frame(), overlayInput());
    }
    // 400 is the frame's height, not the 3 in imageRows.
    EXPECT_EQ(g_messages, QStringList{"showImage 400"});

    const auto px = [&](int row, int col) {
        const std::uint8_t* p = &b.bytes[(static_cast<std::size_t>(row) * kWidth + col) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Tints multiply per channel: green keeps only G and magenta only R and B, so column 38, lying
    // in 10 ... 40 and 35 ... 45, ends black just like the marker at 99, while column 5 lies
    // between marker and interval and keeps the plain band.
    const struct {
        int column;
        std::array<int, 3> rgb;
    } cases[] = {
        {5, {217, 217, 217}}, {20, {0, 217, 0}}, {70, {217, 0, 217}}, {38, {0, 0, 0}}, {99, {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(px(10, c.column), c.rgb) << c.column;
    // Row 60 lies 10 rows below the band's end at 50 and shows image row 10, value 10 + 20 = 30.
    EXPECT_EQ(px(60, 150), (std::array<int, 3>{30, 30, 30}));
}

TEST(AdjustOverlay, PackedFormatsAndKeepPixelFormat) {
    const struct {
        const char* name;
        std::uint32_t format;
        // Bytes of one pixel, repeated over the frame. The RGB10p32 ones form the big-endian word
        // 0x0080000C: the top ten bits give 2, the next ten 0, the next ten 3, and the lowest two
        // are unused.
        std::vector<std::uint8_t> pixel;
        bool keep;
        std::array<int, 3> underBand;
    } cases[] = {
        {"BGR8 converted", pf::BGR8, {1, 2, 3}, false, {3, 2, 1}},
        {"BGR8 kept", pf::BGR8, {1, 2, 3}, true, {1, 2, 3}},
        // R 2, G 0, B 3 in ten bits each: × 64 as RGB16, then saturated to eight bits.
        {"RGB10p32", pf::RGB10p32, {0x00, 0x80, 0x00, 0x0C}, false, {128, 0, 192}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 64;
        const int h = 60;
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < w * h; ++i) bytes.insert(bytes.end(), c.pixel.begin(), c.pixel.end());
        const std::vector<std::uint8_t> before = bytes;
        testframes::Buffer b(bytes, testframes::info(w, h, w * static_cast<int>(c.pixel.size()), 3, c.format));
        LiveEvaluationInput in;
        in.bandHeight = 10;
        in.barSearchIntervals = {{5, 8}};
        in.keepPixelFormat = c.keep;
        AdjustmentCalculator().showImage(b.frame(), in);
        EXPECT_EQ(b.bytes[0], 217);
        const std::size_t under = static_cast<std::size_t>(20) * w * 3;  // row 20 in 8-bit RGB layout
        EXPECT_EQ((std::array<int, 3>{b.bytes[under], b.bytes[under + 1], b.bytes[under + 2]}), c.underBand);
        // Whatever lies past the 8-bit picture stays as it was.
        const std::size_t drawn = static_cast<std::size_t>(w) * h * 3;
        // For BGR8 this range is empty, as 64 × 60 × 3 = 11520 bytes are the whole buffer;
        // RGB10p32 has 15360, and the last 3840 must keep their old contents.
        EXPECT_TRUE(std::equal(b.bytes.begin() + static_cast<std::ptrdiff_t>(drawn), b.bytes.end(),
                               before.begin() + static_cast<std::ptrdiff_t>(drawn)));
    }
}

// Rows further apart than their pixels: drawn as the same rows packed are, the padding left
// alone. A frame that is converted first is written back packed, as a packed one is.
TEST(AdjustOverlay, PaddedRowsAreDrawnLikePackedOnes) {
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint32_t channels;
        int bytesPerPixel;
        int padding;
        bool writtenPacked;
    } cases[] = {
        {"Mono8", pf::Mono8, 1, 1, 5, false},
        {"RGB8", pf::RGB8, 3, 3, 7, false},
        {"RGB10p32, converted", pf::RGB10p32, 3, 4, 8, true},
    };
    // Above the 219 that rowCoded reaches and different from the band's 217 and 0, so an
    // overwritten padding byte shows.
    constexpr std::uint8_t kPad = 0xEE;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t row = static_cast<std::size_t>(kWidth) * c.bytesPerPixel;
        const std::size_t line = row + static_cast<std::size_t>(c.padding);
        const std::vector<std::uint8_t> packedBytes = rowCoded(c.bytesPerPixel);
        std::vector<std::uint8_t> paddedBytes;
        for (int r = 0; r < kHeight; ++r) {
            const auto from = packedBytes.begin() + static_cast<std::ptrdiff_t>(r * row);
            paddedBytes.insert(paddedBytes.end(), from, from + static_cast<std::ptrdiff_t>(row));
            paddedBytes.insert(paddedBytes.end(), static_cast<std::size_t>(c.padding), kPad);
        }
        testframes::Buffer packed(
            packedBytes, testframes::info(kWidth, kHeight, static_cast<std::uint32_t>(row), c.channels, c.format));
        testframes::Buffer padded(
            paddedBytes, testframes::info(kWidth, kHeight, static_cast<std::uint32_t>(line), c.channels, c.format));
        AdjustmentCalculator().showImage(packed.frame(), overlayInput());
        AdjustmentCalculator().showImage(padded.frame(), overlayInput());
        // Bytes per row after drawing: one channel stays one byte, the rest come out as 8-bit RGB,
        // so an RGB10p32 row shrinks from 800 to 600.
        const std::size_t drawnRow = static_cast<std::size_t>(kWidth) * (c.channels == 1 ? 1 : 3);
        // Rows written back packed run over the old padding, so the pictures are compared as one
        // block and the padding check below does not apply.
        if (c.writtenPacked) {
            const std::size_t drawn = drawnRow * kHeight;
            EXPECT_TRUE(std::equal(padded.bytes.begin(), padded.bytes.begin() + static_cast<std::ptrdiff_t>(drawn),
                                   packed.bytes.begin()));
            continue;
        }
        for (int r = 0; r < kHeight; ++r) {
            const auto got = padded.bytes.begin() + static_cast<std::ptrdiff_t>(r * line);
            const auto want = packed.bytes.begin() + static_cast<std::ptrdiff_t>(r * row);
            ASSERT_TRUE(std::equal(got, got + static_cast<std::ptrdiff_t>(drawnRow), want)) << "row " << r;
            ASSERT_TRUE(std::all_of(got + static_cast<std::ptrdiff_t>(row), got + static_cast<std::ptrdiff_t>(line),
                                    [](std::uint8_t b) { return b == kPad; }))
                << "padding of row " << r;
        }
    }
}

TEST(AdjustOverlay, FramesThatDoNotFitStayUnchanged) {
    LiveEvaluationInput in = overlayInput();
    const struct {
        const char* name;
        // Actual buffer size, at odds with what info describes. RGB10p32 has 7996 of 8000 bytes:
        // enough for the 6000 of an 8-bit picture, yet the frame is left alone because the source
        // does not fit.
        std::size_t bytes;
        VYX::vyxImageInfo info;
    } cases[] = {
        {"RGB8 one byte short", kWidth * 10 * 3 - 1, testframes::info(kWidth, 10, kWidth * 3, 3, pf::RGB8)},
        {"RGB10p32 one pixel short", (kWidth * 10 - 1) * 4, testframes::info(kWidth, 10, kWidth * 4, 3, pf::RGB10p32)},
        {"RGB16 kept, 8-bit sized", kWidth * 10 * 3, testframes::info(kWidth, 10, kWidth * 6, 3, pf::RGB16)},
        {"Mono8 short", kWidth * 10 - 1, testframes::info(kWidth, 10, kWidth, 1, pf::Mono8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testframes::Buffer b(std::vector<std::uint8_t>(c.bytes, 33), c.info);
        AdjustmentCalculator().showImage(b.frame(), in);
        EXPECT_EQ(b.bytes, std::vector<std::uint8_t>(c.bytes, 33));
    }
    testframes::Buffer none({}, testframes::info(kWidth, 10, kWidth, 1, pf::Mono8));
    EXPECT_NO_THROW(AdjustmentCalculator().showImage(none.frame(), in));
    EXPECT_NO_THROW(AdjustmentCalculator().showImage(nullptr, in));
}

TEST(AdjustOverlay, BadBarSearchIntervalsThrowAndLeaveTheFrame) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(20) * 10 * 3, 7);
    std::vector<std::uint8_t> bgr = pixels;
    // One odd byte makes the first pixel 1, 7, 7. With equal channels a BGR frame swapped to RGB
    // before the throw would look unchanged.
    bgr[0] = 1;
    for (std::uint32_t format : {pf::RGB8, pf::BGR8}) {
        testframes::Buffer b(bgr, testframes::info(20, 10, 60, 3, format));
        LiveEvaluationInput in;
        // The image has 20 columns, so an end of 21 is out of range; a bar search interval throws
        // here, where tintIntervals below can cut one to the band.
        in.barSearchIntervals = {{15, 21}};
        EXPECT_THROW(AdjustmentCalculator().showImage(b.frame(), in), std::invalid_argument);
        EXPECT_EQ(b.bytes, bgr);
    }
}

TEST(AdjustOverlay, BuildingBlocks) {
    cv::Mat band = AdjustmentCalculator::makeSolidBand({0.85, 0.85, 0.85}, 2, 10);
    EXPECT_EQ(band.at<cv::Vec3b>(1, 9), cv::Vec3b(217, 217, 217));
    // Called directly, the interval is 1-based, whereas showImage maps its {10, 40} to columns 10
    // ... 40. Tinting changes the band in place.
    AdjustmentCalculator::tintIntervals(band, {0, 1, 0}, {{3, 4}}, false);  // 0-based 2 ... 3
    EXPECT_EQ(band.at<cv::Vec3b>(0, 1), cv::Vec3b(217, 217, 217));
    EXPECT_EQ(band.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 217, 0));
    EXPECT_EQ(band.at<cv::Vec3b>(0, 3), cv::Vec3b(0, 217, 0));
    EXPECT_EQ(band.at<cv::Vec3b>(0, 4), cv::Vec3b(217, 217, 217));
    AdjustmentCalculator::tintIntervals(band, {1, 0, 1}, {{8, 30}}, true);  // clamped to the band
    EXPECT_EQ(band.at<cv::Vec3b>(1, 9), cv::Vec3b(217, 0, 217));

    const cv::Mat gray(3, 10, CV_8UC1, cv::Scalar(9));
    const cv::Mat colour = AdjustmentCalculator::mergeGrayToColor(gray);
    EXPECT_EQ(colour.at<cv::Vec3b>(2, 2), cv::Vec3b(9, 9, 9));
    // The last argument limits the image rows under the band: 5 is cut to the 3 that exist, and 1
    // below gives 2 + 1 = 3.
    const cv::Mat stacked = AdjustmentCalculator::stackBandOverImage(band, colour, 5);
    EXPECT_EQ(stacked.rows, 2 + 3);
    EXPECT_EQ(AdjustmentCalculator::stackBandOverImage(band, colour, 1).rows, 3);
}

}  // namespace
