// The wizard's rules as tables: depths, the band and edge clamping, the brightest column,
// the target check and the preview unpacking.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flatfield/FlatFieldRules.h"

namespace ff = brindle::flatfield;

namespace {

struct DepthCase {
    std::uint32_t format;
    std::uint32_t depth;
    std::uint32_t max;
    bool mono;
};

TEST(FlatFieldRules, BitDepthsAndMaxima) {
    const DepthCase cases[] = {
        {0x01080001, 8, 255, true},      // Mono8
        {0x02180015, 8, 255, false},     // BGR8
        {0x02200017, 8, 255, false},     // BGRa8
        {0x01100003, 10, 1023, true},    // Mono10
        {0x010A0046, 10, 1023, true},    // Mono10p
        {0x0220001D, 10, 1023, false},   // RGB10p32
        {0x0240005F, 10, 1023, false},   // RGBa10
        {0x01100005, 12, 4095, true},    // Mono12
        {0x0230001B, 12, 4095, false},   // BGR12
        {0x02400061, 12, 4095, false},   // RGBa12
        {0x01100007, 16, 65535, true},   // Mono16
        {0x02300033, 16, 65535, false},  // RGB16
        {0x02400064, 16, 65535, false},  // RGBa16
        {0x01080008, 8, 255, true},      // BayerGR8: unknown to the table, mono by its code
        {0, 8, 255, false},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        EXPECT_EQ(ff::bitDepthFromPixelFormat(c.format), c.depth);
        EXPECT_EQ(ff::maxPixelValueForFormat(c.format), c.max);
        EXPECT_EQ(ff::isMonoPixelFormat(c.format), c.mono);
    }
}

TEST(FlatFieldRules, CameraFormatsAndUploadModes) {
    for (std::int64_t ok :
         {0x01080001, 0x01100003, 0x01100005, 0x02180014, 0x02200016, 0x02300018, 0x0230001A, 0x0240005F, 0x02400061})
        EXPECT_TRUE(ff::isSupportedCameraPixelFormat(ok)) << std::hex << ok;
    for (std::int64_t refused : {0x01100007, 0x02180015, 0x010C0047, 0, -1, 10})
        EXPECT_FALSE(ff::isSupportedCameraPixelFormat(refused)) << std::hex << refused;
    EXPECT_EQ(ff::uploadMode(ff::kDsnu, 1), 1);
    EXPECT_EQ(ff::uploadMode(ff::kDsnu, 2), 2);
    EXPECT_EQ(ff::uploadMode(ff::kPrnu, 1), 3);
    EXPECT_EQ(ff::uploadMode(ff::kPrnu, 2), 4);
    EXPECT_EQ(ff::kindName(ff::kDsnu), "DSNU");
    EXPECT_EQ(ff::kindName(ff::kPrnu), "PRNU");
}

struct ClampCase {
    const char* name;
    ff::BandFields in;
    ff::BandFields out;
    QRect leftMark;
    QRect rightMark;
};

TEST(FlatFieldRules, ShadingAreaIsBroughtInsideTheImage) {
    constexpr int W = 1000;
    constexpr int H = 400;
    const ClampCase cases[] = {
        {"start at the height is reset", {H, 50, 0, 0, 0, false, false}, {0, 50, 0, 0, 0, false, false}, {}, {}},
        {"negative start", {-3, 50, 0, 0, 0, false, false}, {0, 50, 0, 0, 0, false, false}, {}, {}},
        {"height equal to the image stays", {0, H, 0, 0, 0, false, false}, {0, H, 0, 0, 0, false, false}, {}, {}},
        {"height past the image becomes the image",
         {0, H + 7, 0, 0, 0, false, false},
         {0, H, 0, 0, 0, false, false},
         {},
         {}},
        {"band running out is cut",
         {100, H - 50, 0, 0, 0, false, false},
         {100, H - 100, 0, 0, 0, false, false},
         {},
         {}},
        {"edges outside the image", {0, 10, W, W, W, false, false}, {0, 10, 0, W - 1, 0, false, false}, {}, {}},
        {"negative edges", {0, 10, -1, -1, -1, false, false}, {0, 10, 0, W - 1, 0, false, false}, {}, {}},
        {"left window", {0, 10, 20, 900, 40, true, false}, {0, 10, 20, 900, 40, true, false}, QRect(20, 0, 40, 10), {}},
        {"left window cut at the right edge",
         {0, 10, 980, 900, 40, true, false},
         {0, 10, 980, 900, 20, true, false},
         QRect(980, 0, 20, 10),
         {}},
        {"right window",
         {5, 10, 20, 900, 40, false, true},
         {5, 10, 20, 900, 40, false, true},
         {},
         QRect(861, 5, 40, 10)},
        {"right window wider than its columns",
         {0, 10, 20, 30, 40, false, true},
         {0, 10, 20, 30, 31, false, true},
         {},
         QRect(0, 0, 31, 10)},
        {"both: width above R + 1 gives R + 1",
         {0, 10, 0, 30, 40, true, true},
         {0, 10, 0, 30, 31, true, true},
         QRect(0, 0, 31, 10),
         QRect(0, 0, 31, 10)},
        {"both: the smaller window",
         {0, 10, 990, 900, 40, true, true},
         {0, 10, 990, 900, 10, true, true},
         QRect(990, 0, 10, 10),
         QRect(891, 0, 10, 10)},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ff::ShadingArea area = ff::clampShadingArea(c.in, W, H, W);
        EXPECT_EQ(area.fields.yStart, c.out.yStart);
        EXPECT_EQ(area.fields.height, c.out.height);
        EXPECT_EQ(area.fields.left, c.out.left);
        EXPECT_EQ(area.fields.right, c.out.right);
        EXPECT_EQ(area.fields.width, c.out.width);
        EXPECT_EQ(area.leftMark, c.leftMark);
        EXPECT_EQ(area.rightMark, c.rightMark);
    }
}

TEST(FlatFieldRules, PlotRegionFollowsTheEnabledEdges) {
    const auto region = [](bool left, bool right) {
        return ff::clampShadingArea({2, 5, 10, 80, 4, left, right}, 100, 20, 100).plotRegion;
    };
    EXPECT_EQ(region(false, false), QRect(0, 2, 100, 5));
    EXPECT_EQ(region(true, false), QRect(10, 2, 90, 5));
    EXPECT_EQ(region(false, true), QRect(0, 2, 80, 5));
    EXPECT_EQ(region(true, true), QRect(10, 2, 70, 5));
}

// A small image whose sample of column x, line y, channel c is value(x, y, c).
struct TestImage {
    std::vector<std::uint8_t> bytes;
    ff::ImageBytes view;

    TestImage(std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t format,
              std::uint32_t bytesPerSample, std::uint32_t (*value)(std::uint32_t, std::uint32_t, std::uint32_t)) {
        const std::uint32_t line = w * channels * bytesPerSample;
        bytes.assign(std::size_t(line) * h, 0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const std::uint32_t v = value(x, y, c);
                    std::uint8_t* p = &bytes[std::size_t(y) * line + (x * channels + c) * bytesPerSample];
                    p[0] = std::uint8_t(v);
                    if (bytesPerSample == 2) p[1] = std::uint8_t(v >> 8);
                }
        view = {bytes.data(), bytes.size(), w, h, line, channels, format};
    }
};

// Column 3 is the brightest; each channel sits c * 10 above the first, the lines add y.
std::uint32_t shaded(std::uint32_t x, std::uint32_t y, std::uint32_t c) { return (x == 3 ? 100 : 20 + x) + 10 * c + y; }
std::uint32_t shaded16(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return 1000 * (x == 3 ? 3 : 1) + 10 * c + y;
}

struct MaxCase {
    const char* name;
    std::uint32_t channels;
    std::uint32_t format;
    std::uint32_t bytesPerSample;
    std::uint32_t (*value)(std::uint32_t, std::uint32_t, std::uint32_t);
    ff::BandFields band;
    ff::PixelValueInfo expected;
};

TEST(FlatFieldRules, BrightestColumnMeanPerChannel) {
    const ff::BandFields lines0to1{0, 2, 0, 0, 0, false, false};  // mean of y = 0, 1 adds 0.5
    const MaxCase cases[] = {
        {"Mono8", 1, 0x01080001, 1, shaded, lines0to1, {100.5, -1, -1, -1}},
        {"RGB8", 3, 0x02180014, 1, shaded, lines0to1, {100.5, 110.5, 120.5, -1}},
        {"RGBa8", 4, 0x02200016, 1, shaded, lines0to1, {100.5, 110.5, 120.5, 130.5}},
        {"Mono12 as two bytes", 1, 0x01100005, 2, shaded16, lines0to1, {3000.5, -1, -1, -1}},
        {"Mono16 as two bytes", 1, 0x01100007, 2, shaded16, lines0to1, {3000.5, -1, -1, -1}},
        {"RGB16 as two bytes", 3, 0x02300033, 2, shaded16, lines0to1, {3000.5, 3010.5, 3020.5, -1}},
        {"RGBa16 as two bytes", 4, 0x02400064, 2, shaded16, lines0to1, {3000.5, 3010.5, 3020.5, 3030.5}},
        {"left edge skips the bright column",
         1,
         0x01080001,
         1,
         shaded,
         {0, 2, 4, 0, 0, true, false},
         {27.5, -1, -1, -1}},
        {"right edge keeps columns below it",
         1,
         0x01080001,
         1,
         shaded,
         {0, 2, 0, 3, 0, false, true},
         {22.5, -1, -1, -1}},
        {"both edges, given right to left", 1, 0x01080001, 1, shaded, {0, 2, 5, 2, 0, true, true}, {100.5, -1, -1, -1}},
        {"band running past the last line",
         1,
         0x01080001,
         1,
         shaded,
         {2, 50, 0, 0, 0, false, false},
         {102.5, -1, -1, -1}},
        {"band above the image", 1, 0x01080001, 1, shaded, {-2, 3, 0, 0, 0, false, false}, {100.0, -1, -1, -1}},
        {"band below the image", 1, 0x01080001, 1, shaded, {9, 3, 0, 0, 0, false, false}, {-1, -1, -1, -1}},
        {"band of no lines", 1, 0x01080001, 1, shaded, {1, 0, 0, 0, 0, false, false}, {-1, -1, -1, -1}},
        {"edges outside the image", 1, 0x01080001, 1, shaded, {0, 2, -7, 999, 0, true, true}, {100.5, -1, -1, -1}},
        {"two channels fill channel 0", 2, 0x01080001, 1, shaded, lines0to1, {100.5, -1, -1, -1}},
    };
    for (const MaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(8, 4, c.channels, c.format, c.bytesPerSample, c.value);
        const ff::PixelValueInfo got = ff::maxPixelValue(image.view, c.band);
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(got[k], c.expected[k]) << "channel " << k;
    }
}

// Packed images as the cameras send them, packed here bit by bit: the maxima come out at
// the format's own depth, as for its unpacked form.
struct PackedImage {
    std::vector<std::uint8_t> bytes;
    ff::ImageBytes view;
};

// Column 3 is the brightest; each channel sits c * 5 above the first, the lines add y.
std::uint32_t shaded10(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return (x == 3 ? 1000 : 200 + x) + 5 * c + y;
}
std::uint32_t shaded12(std::uint32_t x, std::uint32_t y, std::uint32_t c) { return (x == 3 ? 4000 : 300 + x) + y + c; }

// Mono10p: the samples' bits one after the other, lowest bit first.
PackedImage mono10p(std::uint32_t w, std::uint32_t h) {
    PackedImage out;
    out.bytes.assign((std::size_t(w) * h * 10 + 7) / 8, 0);
    std::size_t bit = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int b = 0; b < 10; ++b, ++bit)
                if ((shaded10(x, y, 0) >> b) & 1u) out.bytes[bit / 8] |= std::uint8_t(1u << (bit % 8));
    out.view = {out.bytes.data(), out.bytes.size(), w, h, w * 10 / 8, 1, 0x010A0046};
    return out;
}

// Mono12p: two samples in three bytes; the outer bytes hold each sample's high eight bits,
// the middle byte their low nibbles (the first sample's in its low half).
PackedImage mono12p(std::uint32_t w, std::uint32_t h) {
    PackedImage out;
    std::vector<std::uint32_t> samples;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) samples.push_back(shaded12(x, y, 0));
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const std::uint32_t a = samples[i];
        const std::uint32_t b = samples[i + 1];
        out.bytes.push_back(std::uint8_t(a >> 4));
        out.bytes.push_back(std::uint8_t((a & 0x0F) | ((b & 0x0F) << 4)));
        out.bytes.push_back(std::uint8_t(b >> 4));
    }
    out.view = {out.bytes.data(), out.bytes.size(), w, h, w * 12 / 8, 1, 0x010C0047};
    return out;
}

// RGB10p32: red, green and blue in the top 30 bits of a big-endian 32-bit word.
PackedImage rgb10p32(std::uint32_t w, std::uint32_t h) {
    PackedImage out;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t word = (shaded10(x, y, 0) << 22) | (shaded10(x, y, 1) << 12) | (shaded10(x, y, 2) << 2);
            for (int shift = 24; shift >= 0; shift -= 8) out.bytes.push_back(std::uint8_t(word >> shift));
        }
    out.view = {out.bytes.data(), out.bytes.size(), w, h, w * 4, 3, 0x0220001D};
    return out;
}

TEST(FlatFieldRules, PackedFormatsAreReadAtTheirOwnDepth) {
    const ff::BandFields lines0to1{0, 2, 0, 0, 0, false, false};
    struct Case {
        const char* name;
        PackedImage (*make)(std::uint32_t, std::uint32_t);
        ff::PixelValueInfo expected;
    };
    const Case cases[] = {
        {"Mono10p", mono10p, {1000.5, -1, -1, -1}},
        {"Mono12p", mono12p, {4000.5, -1, -1, -1}},
        {"RGB10p32", rgb10p32, {1000.5, 1005.5, 1010.5, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedImage image = c.make(8, 4);
        const ff::PixelValueInfo got = ff::maxPixelValue(image.view, lines0to1);
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(got[k], c.expected[k]) << "channel " << k;
        // The check then holds the target against the true maximum.
        EXPECT_NE(ff::targetValueProblems(got, {1000, 1000, 1000, 1000}), QString());
        image.view.size -= 1;
        EXPECT_EQ(ff::maxPixelValue(image.view, lines0to1), ff::kNoPixelValues) << "one byte short";
    }
}

// "Find Channel Max": the ceiling of the maximum, never past what the format can hold.
TEST(FlatFieldRules, TargetForAChannelMaximum) {
    struct Case {
        double maximum;
        std::uint32_t format;
        std::int64_t target;
    };
    const Case cases[] = {
        {200.25, 0x01080001, 201},  {255.0, 0x01080001, 255},     {255.5, 0x01080001, 255},
        {1022.5, 0x01100003, 1023}, {1023.0, 0x01100003, 1023},   {1100.5, 0x01100003, 1023},
        {4200.0, 0x010C0047, 4095}, {65535.0, 0x01100007, 65535}, {70000.0, 0x02300033, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " in 0x" << std::hex << c.format);
        EXPECT_EQ(ff::targetForMaximum(c.maximum, c.format), c.target);
    }
    // Samples of a Mono10 frame above 1023 (bits the format does not use) give a maximum above
    // the format's: the target stays at 1023.
    TestImage image(8, 4, 1, 0x01100003, 2,
                    [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x == 3 ? 1100u + y : 500u; });
    const ff::PixelValueInfo got = ff::maxPixelValue(image.view, {0, 2, 0, 0, 0, false, false});
    EXPECT_DOUBLE_EQ(got[0], 1100.5);
    EXPECT_EQ(ff::targetForMaximum(got[0], 0x01100003), 1023);
}

TEST(FlatFieldRules, ImageWhoseBytesDoNotHoldItsLayoutGivesNoResult) {
    TestImage image(8, 4, 3, 0x02180014, 1, shaded);
    image.view.size -= 1;
    EXPECT_EQ(ff::maxPixelValue(image.view, {0, 4, 0, 0, 0, false, false}), ff::kNoPixelValues);
    image.view.size += 1;
    image.view.data = nullptr;
    EXPECT_EQ(ff::maxPixelValue(image.view, {0, 4, 0, 0, 0, false, false}), ff::kNoPixelValues);
}

TEST(FlatFieldRules, TargetCheckTexts) {
    struct Case {
        const char* name;
        ff::PixelValueInfo maxima;
        std::array<std::int64_t, 4> targets;
        QString text;
    };
    const Case cases[] = {
        {"equal fails",
         {200, -1, -1, -1},
         {200, 255, 255, 255},
         "Maximum pixel value in red channel: 200.000000, target value: 200.\n"},
        {"above a fraction passes", {254.5, -1, -1, -1}, {255, 1, 1, 1}, ""},
        {"no result never fails", {-1, -1, -1, -1}, {1, 1, 1, 1}, ""},
        {"every channel in order",
         {10, 20.25, 30, 40},
         {5, 20, 30, 40},
         "Maximum pixel value in red channel: 10.000000, target value: 5.\n"
         "Maximum pixel value in green channel: 20.250000, target value: 20.\n"
         "Maximum pixel value in blue channel: 30.000000, target value: 30.\n"
         "Maximum pixel value in 4th channel: 40.000000, target value for 4th channel: 40."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ff::targetValueProblems(c.maxima, c.targets), c.text);
    }
}

TEST(FlatFieldRules, PreviewIndexRule) {
    struct Case {
        ff::PreviewLayout layout;
        std::uint32_t x, y, c;
        std::uint64_t index;
    };
    const Case cases[] = {
        {{4, 2, 4, 1, 1}, 3, 1, 0, 7},    // Mono8
        {{4, 2, 12, 3, 1}, 1, 1, 2, 17},  // RGB8
        {{4, 2, 16, 4, 1}, 2, 0, 3, 11},  // RGBa8
        {{4, 2, 8, 1, 2}, 3, 1, 0, 14},   // Mono12
        {{4, 2, 24, 3, 2}, 1, 1, 1, 32},  // RGB12
        {{4, 2, 20, 1, 1}, 0, 1, 0, 20},  // padded lines
    };
    for (const Case& c : cases) EXPECT_EQ(ff::previewIndex(c.layout, c.x, c.y, c.c), c.index);
}

TEST(FlatFieldRules, PreviewUnpacking) {
    // RGB8: every value at its byte position.
    const ff::PreviewLayout rgb{2, 2, 6, 3, 1};
    std::vector<std::uint32_t> buffer(12);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint32_t(10 * i);
    QImage colour(2, 2, QImage::Format_RGB888);
    colour.fill(Qt::black);
    ASSERT_TRUE(ff::unpackPreview(buffer, rgb, false, colour));
    EXPECT_EQ(colour.pixel(1, 1), qRgb(90, 100, 110));
    EXPECT_EQ(colour.pixel(0, 0), qRgb(0, 10, 20));

    // Mono12 into 16-bit grey.
    const ff::PreviewLayout mono{3, 1, 6, 1, 2};
    std::vector<std::uint32_t> grey(6, 0);
    grey[0] = 4095;
    grey[4] = 17;
    QImage deep(3, 1, QImage::Format_Grayscale16);
    ASSERT_TRUE(ff::unpackPreview(grey, mono, true, deep));
    const auto* row = reinterpret_cast<const std::uint16_t*>(deep.constScanLine(0));
    EXPECT_EQ(row[0], 4095);
    EXPECT_EQ(row[2], 17);

    // RGBa12 into 64-bit colour.
    const ff::PreviewLayout rgba{1, 1, 8, 4, 2};
    std::vector<std::uint32_t> four{1000, 0, 2000, 0, 3000, 0, 4000, 0};
    QImage wide(1, 1, QImage::Format_RGBA64);
    ASSERT_TRUE(ff::unpackPreview(four, rgba, false, wide));
    const QRgba64 px = reinterpret_cast<const QRgba64*>(wide.constScanLine(0))[0];
    EXPECT_EQ(px.red(), 1000);
    EXPECT_EQ(px.green(), 2000);
    EXPECT_EQ(px.blue(), 3000);
    EXPECT_EQ(px.alpha(), 4000);
}

TEST(FlatFieldRules, PreviewLayoutThatDoesNotFitLeavesThePicture) {
    struct Case {
        const char* name;
        ff::PreviewLayout layout;
        std::size_t bufferSize;
        QSize picture;
    };
    const Case cases[] = {
        {"buffer one short", {2, 2, 6, 3, 1}, 11, {2, 2}},
        {"line size larger than the buffer holds", {2, 2, 8, 3, 1}, 12, {2, 2}},
        {"two bytes a sample in a byte buffer", {2, 2, 6, 3, 2}, 12, {2, 2}},
        {"picture smaller than the layout", {2, 2, 6, 3, 1}, 12, {1, 2}},
        {"no lines", {2, 0, 6, 3, 1}, 12, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> buffer(c.bufferSize, 200);
        QImage picture(c.picture, QImage::Format_RGB888);
        picture.fill(Qt::green);
        const QImage before = picture.copy();
        EXPECT_FALSE(ff::unpackPreview(buffer, c.layout, false, picture));
        EXPECT_EQ(picture, before);
    }
}

}  // namespace
