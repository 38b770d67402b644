/*
 * Checks demosaicing, channel order, bit-depth reduction and error codes of the image transform on
 * tiny images built in memory. The helpers follow the order a real caller uses: source describes
 * an image and attaches its data, run derives an 8-bit destination, transforms and returns the
 * bytes. Mosaics come from a table of Bayer formats and their 2x2 patterns, so expected colours
 * follow from the pattern and not from OpenCV's naming. The error test instead starts from a valid
 * pair of images and spoils one property at a time.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "imagetransform/ImageTransform.h"

namespace it = brindle::imagetransform;

namespace {

// The values double as channel indices in an RGB pixel and as positions in the string "RGB", so
// their order matters.
enum Site { R, G, B };

struct BayerCase {
    std::uint32_t code;
    const char* name;
    std::array<Site, 4> pattern;  // (0,0), (0,1), (1,0), (1,1) in PFNC terms
    std::uint32_t bits;
};

// bits has to agree with the depth of the format code, because pureMosaic derives both the sample
// size and the full-scale value from it. The names appear in failure messages.
const BayerCase kBayer[] = {
    {0x01080008, "BayerGR8", {G, R, B, G}, 8},   {0x01080009, "BayerRG8", {R, G, G, B}, 8},
    {0x0108000A, "BayerGB8", {G, B, R, G}, 8},   {0x0108000B, "BayerBG8", {B, G, G, R}, 8},
    {0x0110000C, "BayerGR10", {G, R, B, G}, 10}, {0x0110000D, "BayerRG10", {R, G, G, B}, 10},
    {0x0110000E, "BayerGB10", {G, B, R, G}, 10}, {0x0110000F, "BayerBG10", {B, G, G, R}, 10},
    {0x01100010, "BayerGR12", {G, R, B, G}, 12}, {0x01100011, "BayerRG12", {R, G, G, B}, 12},
    {0x01100012, "BayerGB12", {G, B, R, G}, 12}, {0x01100013, "BayerBG12", {B, G, G, R}, 12},
    {0x0110002E, "BayerGR16", {G, R, B, G}, 16}, {0x0110002F, "BayerRG16", {R, G, G, B}, 16},
    {0x01100030, "BayerGB16", {G, B, R, G}, 16}, {0x01100031, "BayerBG16", {B, G, G, R}, 16},
};

// A mosaic in which only the sites of one colour are lit, at full scale.
std::vector<std::uint8_t> pureMosaic(const BayerCase& c, Site lit, int w, int h) {
    const int bytes = c.bits == 8 ? 1 : 2;
    const std::uint32_t full = (1u << c.bits) - 1;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(w * h * bytes), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The pattern repeats every two pixels both ways and is stored row by row: pixel (x 3,
            // y 2) falls on index 0 * 2 + 1 = 1.
            if (c.pattern[(y % 2) * 2 + (x % 2)] != lit) continue;
            const std::size_t at = static_cast<std::size_t>((y * w + x) * bytes);
            // Samples deeper than 8 bits take two bytes, low byte first. For 12 bits full is 4095,
            // stored as FF 0F.
            data[at] = static_cast<std::uint8_t>(full & 0xFF);
            if (bytes == 2) data[at + 1] = static_cast<std::uint8_t>(full >> 8);
        }
    }
    return data;
}

// The image borrows data, so the buffer passed in must outlive every use of the result.
it::Image source(std::uint32_t format, std::uint32_t w, std::uint32_t h, void* data) {
    it::Image image;
    image.size = sizeof(it::Image);
    EXPECT_EQ(it::setImageInfoFromPixelFormat(format, w, h, &image), it::Ok);
    image.data = data;
    return image;
}

std::vector<std::uint8_t> run(const it::Image& src, it::Layout layout, it::Error expected = it::Ok) {
    it::Image dst;
    dst.size = sizeof(it::Image);
    EXPECT_EQ(it::setImageInfoFromInputImage(&src, layout, 8, &dst), it::Ok);
    // Prefilled with 0xAB so that bytes transform leaves unwritten do not pass for black or for
    // full scale.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dst.info.stride) * dst.info.height, 0xAB);
    dst.data = out.data();
    it::TransformInfo info;
    EXPECT_EQ(it::setDebayerMode(it::DebayerMode::Mode2x2, &info), it::Ok);
    // With a count of 0 transform does not read info and falls back to its own 2x2 default.
    EXPECT_EQ(it::transform(&src, &dst, &info, 0), expected);
    return out;
}

// An interior pixel either is a lit site or averages lit neighbours of that colour, so its channel
// is 255 while the other two stay 0. A mosaic code with red and blue swapped would light the wrong
// channel. Full-scale samples make the same numbers hold at 8, 10, 12 and 16 bits.
TEST(Demosaic, PureColourMosaicsGiveThatColourForEveryBayerFormat) {
    const int w = 8, h = 6;
    for (const BayerCase& c : kBayer) {
        for (Site lit : {R, G, B}) {
            SCOPED_TRACE(testing::Message() << c.name << " lit "
                                            << "RGB"[lit]);
            auto mosaic = pureMosaic(c, lit, w, h);
            auto rgb = run(source(c.code, w, h, mosaic.data()), it::Layout::Rgb);
            // Every pixel away from the border.
            for (int y = 1; y < h - 1; ++y) {
                for (int x = 1; x < w - 1; ++x) {
                    const std::uint8_t* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(p[ch], ch == lit ? 255 : 0) << "at " << x << "," << y << " channel " << ch;
                    }
                }
            }
        }
    }
}

// Display pictures demosaic 8-bit mosaics straight into their own channel
// order: the same colours as the RGB picture, in that order, alpha opaque,
// for every mosaic and for noise as well as pure colours.
TEST(Demosaic, DisplayOrdersHoldTheRgbPictureInTheirOwnOrder) {
    const int w = 10, h = 6;
    const struct {
        it::Layout layout;
        // The entry at position ch tells which RGB channel output byte ch must equal. BGR has
        // three bytes, so its fourth entry is padding that the loop does not reach.
        std::array<int, 4> fromRgb;  // the RGB channel each byte holds; -1: alpha
    } layouts[] = {
        {it::Layout::Bgr, {2, 1, 0, 0}}, {it::Layout::Rgba, {0, 1, 2, -1}}, {it::Layout::Bgra, {2, 1, 0, -1}}};
    std::vector<std::uint8_t> noise(w * h);
    // A fixed formula keeps the noise the same on each run; the second term breaks the regular
    // step every eight samples. Sample 8 is 296 + 11 = 307, stored as 51.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3) * 11);
    for (const BayerCase& c : kBayer) {
        if (c.bits != 8) continue;
        // Inputs 0 to 2 are the pure red, green and blue mosaics, 3 is the noise.
        for (int input = 0; input < 4; ++input) {
            auto mosaic = input < 3 ? pureMosaic(c, static_cast<Site>(input), w, h) : noise;
            const auto rgb = run(source(c.code, w, h, mosaic.data()), it::Layout::Rgb);
            for (const auto& l : layouts) {
                SCOPED_TRACE(testing::Message()
                             << c.name << " input " << input << " layout " << static_cast<int>(l.layout));
                const auto out = run(source(c.code, w, h, mosaic.data()), l.layout);
                const int channels = l.layout == it::Layout::Bgr ? 3 : 4;
                ASSERT_EQ(out.size(), static_cast<std::size_t>(w * h * channels));
                // Borders are compared too, since the reference is the module's own RGB picture of
                // the same mosaic and not a computed ideal.
                for (int p = 0; p < w * h; ++p) {
                    for (int ch = 0; ch < channels; ++ch) {
                        const int from = l.fromRgb[static_cast<std::size_t>(ch)];
                        ASSERT_EQ(out[static_cast<std::size_t>(p * channels + ch)],
                                  from < 0 ? 255 : rgb[static_cast<std::size_t>(p * 3 + from)])
                            << "pixel " << p << " byte " << ch;
                    }
                }
            }
        }
    }
}

TEST(Demosaic, TwelveBitsScaleAfterDemosaicing) {
    // A flat 12-bit mosaic of 2048 in every site: grey 128 (2048 * 255 / 4095).
    const int w = 4, h = 4;
    std::vector<std::uint16_t> mosaic(w * h, 2048);
    auto rgb = run(source(0x01100011, w, h, mosaic.data()), it::Layout::Rgb);
    // A flat mosaic interpolates to itself, so border pixels count as well. The exact value is
    // 127.53, so cutting off the fraction instead of rounding would give 127.
    for (std::uint8_t v : rgb) EXPECT_EQ(v, 128);
}

// Covers the route through decode and encodeCode: the pixel is first turned into RGB and then into
// the asked layout, so the BGR case is a round trip. The alpha byte, which the source lacks, must
// come out as 255.
TEST(Transform, DisplayLayoutsKeepTheColourOrder) {
    // One red pixel of BGR8 (bytes B, G, R).
    std::uint8_t bgr[3] = {0, 0, 200};
    const auto src = source(0x02180015, 1, 1, bgr);
    const struct {
        it::Layout layout;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {it::Layout::Rgb, {200, 0, 0}},
        {it::Layout::Bgr, {0, 0, 200}},
        {it::Layout::Rgba, {200, 0, 0, 255}},
        {it::Layout::Bgra, {0, 0, 200, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        EXPECT_EQ(run(src, c.layout), c.bytes);
    }
}

TEST(Transform, SourceFormatsToEightBits) {
    // One line per format, converted to RGB; mono values therefore show up three times. In the
    // Mono10p row pixel 2 starts at bit 20, so it takes the upper half of byte 2 and the low bits
    // of 0x60, giving 0x200 and then 128. The alpha of RGBa8 is dropped.
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint32_t width;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> rgb;  // per pixel, after reduction to 8 bits
    } cases[] = {
        {"Mono8", 0x01080001, 2, {7, 250}, {7, 7, 7, 250, 250, 250}},
        {"Mono12", 0x01100005, 1, {0xFF, 0x0F}, {255, 255, 255}},
        {"Mono10", 0x01100003, 1, {0x00, 0x02}, {128, 128, 128}},
        // Low bits first: 0x801 and 0x0FF.
        {"Mono12p", 0x010C0047, 2, {0x01, 0xF8, 0x0F}, {128, 128, 128, 15, 15, 15}},
        // 0x3FF, 0x000, 0x200, 0x001
        {"Mono10p", 0x010A0046, 4, {0xFF, 0x03, 0x00, 0x60, 0x00}, {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0}},
        {"RGB12", 0x0230001A, 1, {0xFF, 0x0F, 0, 0, 0, 0}, {255, 0, 0}},
        {"RGBa8", 0x02200016, 1, {1, 2, 3, 4}, {1, 2, 3}},
        // R = 0x3FF in the low ten bits of the word.
        {"RGB10p32", 0x0220001D, 1, {0xFF, 0x03, 0x00, 0x00}, {255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because source takes a pointer to non-const data and the table is const.
        auto bytes = c.bytes;
        EXPECT_EQ(run(source(c.format, c.width, 1, bytes.data()), it::Layout::Rgb), c.rgb);
    }
}

TEST(Transform, BadInputGivesNonZeroCodes) {
    std::uint8_t pixels[64] = {};
    std::uint8_t out[256] = {};
    it::Image unknown;
    unknown.size = sizeof(it::Image);
    EXPECT_EQ(it::setImageInfoFromPixelFormat(0x12345678, 4, 4, &unknown), it::UnknownPixelFormat);
    EXPECT_EQ(it::setImageInfoFromPixelFormat(0x01080001, 4, 4, nullptr), it::NullPointer);
    // size is left at its default of 0, which must be reported even though the format is valid.
    it::Image unsized;
    EXPECT_EQ(it::setImageInfoFromPixelFormat(0x01080001, 4, 4, &unsized), it::BadStructSize);

    auto good = source(0x01080001, 4, 4, pixels);
    it::Image dst;
    dst.size = sizeof(it::Image);
    EXPECT_EQ(it::setImageInfoFromInputImage(&good, it::Layout::Rgba, 16, &dst), it::BadLayout);
    // An ASSERT, since the cases below build on this destination being valid.
    ASSERT_EQ(it::setImageInfoFromInputImage(&good, it::Layout::Rgba, 8, &dst), it::Ok);
    dst.data = out;
    it::TransformInfo info;
    EXPECT_EQ(it::setDebayerMode(static_cast<it::DebayerMode>(9), &info), it::BadDebayerMode);

    struct Case {
        const char* name;
        // Changes the pair in one respect. The lambdas capture nothing, which lets them convert to
        // plain function pointers.
        void (*spoil)(it::Image& src, it::Image& dst);
        it::Error expected;
    };
    // The limits are missed by one: 4 Mono8 pixels need 4 bytes a line and 4 RGBA pixels need 16.
    // The zero height is set on both images, otherwise the differing sizes alone would cause the
    // error.
    const Case cases[] = {
        {"unknown format", [](it::Image& s, it::Image&) { s.info.pixelFormat = 0x01FF0001; }, it::UnknownPixelFormat},
        {"null data", [](it::Image& s, it::Image&) { s.data = nullptr; }, it::NullPointer},
        {"size differs", [](it::Image&, it::Image& d) { d.info.width = 3; }, it::BadSize},
        {"zero height", [](it::Image& s, it::Image& d) { s.info.height = d.info.height = 0; }, it::BadSize},
        {"short source lines", [](it::Image& s, it::Image&) { s.info.stride = 3; }, it::BadSize},
        {"short target lines", [](it::Image&, it::Image& d) { d.info.stride = 15; }, it::BadSize},
        {"struct size", [](it::Image& s, it::Image&) { s.size = 56; }, it::BadStructSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so one spoiled field does not leak into the next.
        it::Image s = good, d = dst;
        c.spoil(s, d);
        EXPECT_EQ(it::transform(&s, &d, nullptr, 0), c.expected);
    }
    // A count of 1 promises an entry, so a null pointer is an error here, while the same pointer
    // with a count of 0 is accepted.
    EXPECT_EQ(it::transform(&good, &dst, nullptr, 1), it::NullPointer);
}

}  // namespace
