/*
 * Checks the grey ramp test on images built in memory: intact ramps must pass, and ramps with one
 * altered sample must be found. The modes differ in what they report: one position, every
 * position, or the defect flag alone. An image too small or ill-fitting to be judged is a separate
 * answer from an intact one, so tests look at both flags. Mode names and the table of bits per
 * sample are covered beside it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "ImageCheck.h"

using namespace QD::Benchmoor::VYXAPI;

namespace {

// A grey horizontal ramp: sample (x, k) of every row holds x + start, wrapping at 256.
struct Ramp {
    std::uint32_t rows, width, channels, lineSize;
    // Must stay declared after lineSize: members are initialised in this order, and the size is
    // computed from lineSize.
    std::vector<std::uint8_t> data;

    // Bytes behind each row's samples keep the fill value 0xEE, so a check that strayed into the
    // padding would meet a broken step. With start 200, pixel 55 holds 255 and pixel 56 wraps to
    // 0.
    Ramp(std::uint32_t rows_, std::uint32_t width_, std::uint32_t channels_, std::uint32_t padding = 0,
         std::uint8_t start = 0)
        : rows(rows_),
          width(width_),
          channels(channels_),
          lineSize(width_ * channels_ + padding),
          data(std::size_t{rows_} * lineSize, 0xEE) {
        for (std::uint32_t y = 0; y < rows; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::uint32_t k = 0; k < channels; ++k)
                    at(x * channels + k, y) = static_cast<std::uint8_t>(start + x);
    }
    // `sample` counts single channel values, not pixels: green of pixel 5 in an RGB row is 5 * 3 +
    // 1 = 16. The row is widened first, so the product is not limited to 32 bits.
    std::uint8_t& at(std::uint32_t sample, std::uint32_t y) { return data[std::size_t{y} * lineSize + sample]; }
    CheckResult check(std::uint32_t mode) const {
        return checkGreyRamp(rows, width, lineSize, channels, 8, data.data(), mode);
    }
};

}  // namespace

// Names are case-sensitive, so "mtstd" is refused, and an empty name selects the mode that stops
// at the first defect.
TEST(ParseCheckMode, NamesMapToModes) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"", kStopAtFirst},       {"STSISD", kStopAtFirst}, {"STSISDComplete", kAllPositions},
        {"MTSTD", kParallelRows}, {"mtstd", kNotSupported}, {"Other", kNotSupported},
    };
    for (const auto& [text, mode] : cases) EXPECT_EQ(parseCheckMode(text), mode) << text;
}

TEST(GreyRamp, IntactRampsPassInEveryMode) {
    const Ramp ramps[] = {
        Ramp(4, 256, 1),          // wraps 255 -> 0 once per row
        Ramp(3, 300, 1, 0, 200),  // starts high, wraps mid-row
        Ramp(5, 40, 3, 8),        // RGB with padded lines
        Ramp(1, 2, 1),            // the narrowest checkable image
    };
    for (const auto& ramp : ramps) {
        for (std::uint32_t mode : {kStopAtFirst, kAllPositions, kParallelRows}) {
            const CheckResult r = ramp.check(mode);
            // Checked on its own because an image that cannot be judged also reports no defect,
            // and would pass the next line unnoticed.
            EXPECT_TRUE(r.checkable);
            EXPECT_FALSE(r.defect) << "width " << ramp.width << " mode " << mode;
            EXPECT_TRUE(r.positions.empty());
        }
    }
}

TEST(GreyRamp, OneWrongInnerSampleGivesItsFiveNeighbourPositionsInCompleteMode) {
    Ramp ramp(5, 64, 1);
    ramp.at(10, 2) ^= 0x40;
    const CheckResult r = ramp.check(kAllPositions);
    ASSERT_TRUE(r.defect);
    // Sample 10 of row 2 becomes 74. Its neighbours 9 and 11 fail in their step to it, and the
    // samples above and below fail because they still hold 10. Positions are sample then row,
    // listed row by row.
    const std::vector<DefectPosition> expected = {{10, 1}, {9, 2}, {10, 2}, {11, 2}, {10, 3}};
    EXPECT_EQ(r.positions, expected);
}

TEST(GreyRamp, CorruptedFrameIsFoundByEveryMode) {
    // Corner pixels have fewer neighbours than an inner one, so the edges of the image are covered
    // too.
    struct Case {
        const char* what;
        std::uint32_t sample, row;
    } cases[] = {{"first pixel", 0, 0}, {"inner sample", 30, 3}, {"last pixel", 63, 5}};
    for (const auto& c : cases) {
        Ramp ramp(6, 64, 1);
        ramp.at(c.sample, c.row) += 7;
        const CheckResult first = ramp.check(kStopAtFirst);
        EXPECT_TRUE(first.defect) << c.what;
        EXPECT_EQ(first.positions.size(), 1u) << c.what;
        // The parallel mode tells only that there is a defect; its position list stays empty.
        const CheckResult parallel = ramp.check(kParallelRows);
        EXPECT_TRUE(parallel.defect) << c.what;
        EXPECT_TRUE(parallel.positions.empty()) << c.what;
    }
}

TEST(GreyRamp, ChannelsAreComparedWithTheirOwnNeighbours) {
    Ramp ramp(3, 16, 3);
    // Green drops from 5 to 0 at sample 16; its green neighbours are samples 13 and 19, three
    // apart. The rows above and below are the image's outermost here, and the expected list has no
    // position in them.
    ramp.at(5 * 3 + 1, 1) = 0;  // green of pixel 5 in the middle row
    const CheckResult r = ramp.check(kAllPositions);
    ASSERT_TRUE(r.defect);
    // Only green samples of pixels 4, 5 and 6 break their steps; red and blue stay intact.
    const std::vector<DefectPosition> expected = {{13, 1}, {16, 1}, {19, 1}};
    EXPECT_EQ(r.positions, expected);
}

TEST(GreyRamp, RowsNarrowerThanTwoPixelsAreNotCheckable) {
    // A one-pixel row has no right neighbour: reading one would leave the row.
    std::vector<std::uint8_t> column = {7, 7, 7};
    for (std::uint32_t mode : {kStopAtFirst, kAllPositions, kParallelRows}) {
        const CheckResult r = checkGreyRamp(3, 1, 1, 1, 8, column.data(), mode);
        EXPECT_FALSE(r.checkable);
        EXPECT_FALSE(r.defect);
    }
}

// The ramp is intact and checkable, so only the mode can cause the exception; it must not pass as
// an image without defects.
TEST(GreyRamp, UnsupportedModeThrows) {
    Ramp ramp(2, 8, 1);
    EXPECT_THROW(ramp.check(kNotSupported), std::runtime_error);
    EXPECT_THROW(ramp.check(3), std::runtime_error);
}

TEST(GreyRamp, CheckabilityFollowsTheImageGeometryAndBufferSize) {
    std::vector<std::uint8_t> buffer(1000);
    // The last line needs no padding: four lines of 300 with 100 used take 3 * 300 + 100 = 1000
    // bytes and just fit, while eleven full lines of 100 need 1100 and do not.
    struct Case {
        const char* what;
        std::uint32_t rows, width, lineSize, channels;
        std::uint64_t size;
        bool checkable;
    } cases[] = {
        {"fits", 10, 100, 100, 1, 1000, true},
        {"padded lines, last line without padding", 4, 100, 300, 1, 1000, true},
        {"one pixel wide", 10, 1, 1, 1, 1000, false},
        {"no rows", 0, 100, 100, 1, 1000, false},
        {"no channels", 10, 100, 100, 0, 1000, false},
        {"line size shorter than a row", 10, 100, 99, 1, 1000, false},
        {"buffer shorter than the lines", 11, 100, 100, 1, 1000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRampCheckable(c.rows, c.width, c.lineSize, c.channels, buffer.data(), c.size), c.checkable)
            << c.what;
    }
    // The same geometry as the fitting case, so the null pointer alone decides.
    EXPECT_FALSE(isRampCheckable(10, 100, 100, 1, nullptr, 1000));
}

TEST(BitsPerSample, TableCoversTheFormatsTheRunMeasures) {
    const auto& table = bitsPerSampleTable();
    // The table's size is fixed here, so adding or removing a format means changing this number
    // too.
    EXPECT_EQ(table.size(), 23u);
    EXPECT_EQ(table.at(0x01080001), 8u);   // Mono8
    EXPECT_EQ(table.at(0x010C0047), 12u);  // Mono12p
    // The value is per sample: three samples of 10 bits share a 32-bit pixel.
    EXPECT_EQ(table.at(0x0220001D), 10u);  // RGB10p32
    // Here the stored size counts, not the depth: each 12-bit sample takes up two bytes.
    EXPECT_EQ(table.at(0x01100013), 16u);  // BayerBG12
}
