/*
 * Pins the exact bytes and colours that pixel conversion produces in three forms: raw buffer to
 * raw buffer, frame to a picture of its own, and frame into an existing display image. They report
 * failure differently: the first sets the target pointer to null, the second returns a null
 * picture, the third throws. Inputs are mostly tiny hand-packed lines whose results can be worked
 * out on paper; the packed 12-bit test computes its expectations for larger shapes.
 */
#include <gtest/gtest.h>

#include <QColor>

#include "TestFrames.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

namespace {

namespace pf = VYX::PixelFormat;
using Marlo::ImageProcessing::convertPixelFormat;
using Marlo::ImageProcessing::frameToQImage;
using testframes::Buffer;
using testframes::info;

// Writes each value as two bytes, low byte first: 0x3FF becomes 0xFF, 0x03. Bits above the
// sixteenth are dropped by the cast.
std::vector<std::uint8_t> le16(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> out;
    for (auto v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

TEST(ConvertPixelFormat, ByteTable) {
    // Unpacked 10-bit and 12-bit values are masked, then shifted to the top of 16 bits: 0xFC01
    // counts as 1 and gives 64. Mono12p is stretched instead, so 4095 reaches 65535 and 0x801
    // gives 32791, where a shift by four would give 32784. RGB10p32 has its high bits first: in
    // 0xFF, 0xC0, 0x18, 0x00 red is 0xFF followed by the top two bits of 0xC0, green is the next
    // ten bits and blue the ten after that.
    const struct {
        const char* name;
        std::uint32_t source;
        std::uint32_t width;
        std::vector<std::uint8_t> in;
        std::uint32_t target;
        std::vector<std::uint8_t> out;
        std::uint32_t channels;
    } cases[] = {
        {"Mono10", pf::Mono10, 2, {0xFF, 0x03, 0x01, 0xFC}, pf::Mono16, le16({1023 * 64, 1 * 64}), 1},
        {"Mono12", pf::Mono12, 2, {0xFF, 0x0F, 0x34, 0xF2}, pf::Mono16, le16({0xFFF0, 0x234 * 16}), 1},
        // Four pixels 0x3FF, 0x000, 0x200, 0x001 in one group, low bits first.
        {"Mono10p", pf::Mono10p, 4, {0xFF, 0x03, 0x00, 0x60, 0x00}, pf::Mono16, le16({1023 * 64, 0, 512 * 64, 64}), 1},
        {"Mono12p full", pf::Mono12p, 2, {0xFF, 0xFF, 0xFF}, pf::Mono16, le16({65535, 65535}), 1},
        // First pixel: b0 << 4 | low nibble of b1 = 0x801; second: b1 >> 4 | b2 << 4 = 0x0FF.
        {"Mono12p",
         pf::Mono12p,
         2,
         {0x80, 0xF1, 0x0F},
         pf::Mono16,
         le16({static_cast<std::uint32_t>(0x801 / 4095.0 * 65535.0),
               static_cast<std::uint32_t>(0x0FF / 4095.0 * 65535.0)}),
         1},
        {"BGR8", pf::BGR8, 1, {1, 2, 3}, pf::RGB8, {3, 2, 1}, 3},
        {"RGB10", pf::RGB10, 1, le16({0x3FF, 0x001, 0xFC00}), pf::RGB16, le16({0xFFC0, 64, 0}), 3},
        {"RGB12", pf::RGB12, 1, le16({0xFFF, 0x001, 0xF000}), pf::RGB16, le16({0xFFF0, 16, 0}), 3},
        // R = 0x3FF, G = 0x001, B = 0x200.
        {"RGB10p32", pf::RGB10p32, 1, {0xFF, 0xC0, 0x18, 0x00}, pf::RGB16, le16({0xFFC0, 64, 0x8000}), 3},
        {"RGBa10", pf::RGBa10, 1, le16({0x3FF, 0, 1, 0x200}), pf::RGBa16, le16({0xFFC0, 0, 64, 0x8000}), 4},
        {"RGBa12", pf::RGBa12, 1, le16({0xFFF, 0, 1, 0x800}), pf::RGBa16, le16({0xFFF0, 0, 16, 0x8000}), 4},
        {"Mono8 copy", pf::Mono8, 3, {9, 8, 7}, pf::Mono8, {9, 8, 7}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input states one channel even for the RGB rows, so the expected 3 or 4 must follow
        // from the formats.
        const VYX::vyxImageInfo in{c.width, 1, static_cast<std::uint32_t>(c.in.size()), 1, c.source};
        VYX::vyxImageInfo out{};
        std::uint8_t* target = nullptr;
        convertPixelFormat(c.in.data(), &in, &target, &out, c.target);
        ASSERT_NE(target, nullptr);
        // The converter leaves its new[] array to the caller. Taking it over at once frees it even
        // when a later ASSERT returns early.
        std::unique_ptr<std::uint8_t[]> owned(target);
        EXPECT_EQ(out.pixelFormat, c.target);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.width, c.width);
        // This has to stop the test on a mismatch, because the next check reads lineSize bytes;
        // with a height of 1 that is the whole output.
        ASSERT_EQ(out.lineSize, c.out.size());
        EXPECT_EQ(std::vector<std::uint8_t>(target, target + out.lineSize), c.out);
    }
}

TEST(ConvertPixelFormat, UnsupportedPairsGiveNothing) {
    const std::uint8_t in[4] = {};
    const VYX::vyxImageInfo info{2, 1, 2, 1, pf::Mono8};
    // The sevens show whether the output record is touched: a refused conversion must clear the
    // target pointer but leave this alone.
    VYX::vyxImageInfo out{7, 7, 7, 7, 7};
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(&out);  // must be reset
    convertPixelFormat(in, &info, &target, &out, pf::Mono16);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(out.width, 7u);
    convertPixelFormat(nullptr, &info, &target, &out, pf::Mono8);
    EXPECT_EQ(target, nullptr);
}

// The bit count sits in the third byte from the right: 0x02300033 holds 0x30, which is 48.
// 0x012C0001 holds 0x2C, or 44, yet must give 8.
TEST(BitsPerPixel, FromCode) {
    EXPECT_EQ(Marlo::ImageProcessing::bitsPerPixelFromFormat(0x01080001), 8);
    EXPECT_EQ(Marlo::ImageProcessing::bitsPerPixelFromFormat(0x02300033), 48);
    EXPECT_EQ(Marlo::ImageProcessing::bitsPerPixelFromFormat(0x012C0001), 8);
    EXPECT_EQ(Marlo::ImageProcessing::bitsPerPixelFromFormat(0x010C0047), 12);
}

TEST(FrameToQImage, Formats) {
    // Packed formats are shown in 8 bits. Mono12p takes bytes 0xAB and 0x77, the high eight bits
    // of its two pixels, and skips the shared 0x0C. RGB10p32 cuts each ten-bit part, so green 0x28
    // becomes 0x0A and blue 0x20 becomes 0x08. Mono12 and RGBa12 words go to 16-bit pictures,
    // where full brightness is 0xFFFF.
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint32_t width, lineSize;
        std::vector<std::uint8_t> bytes;
        QImage::Format qt;
        QRgb firstPixel;
    } cases[] = {
        {"Mono8", pf::Mono8, 2, 2, {10, 20}, QImage::Format_Grayscale8, qRgb(10, 10, 10)},
        {"Mono12", pf::Mono12, 1, 2, le16({0xFFFF}), QImage::Format_Grayscale16, qRgb(255, 255, 255)},
        {"Mono12p", pf::Mono12p, 2, 3, {0xAB, 0x0C, 0x77}, QImage::Format_Grayscale8, qRgb(0xAB, 0xAB, 0xAB)},
        {"RGB8", pf::RGB8, 1, 3, {200, 10, 0}, QImage::Format_RGB888, qRgb(200, 10, 0)},
        {"BGR8", pf::BGR8, 1, 3, {0, 10, 200}, QImage::Format_RGB888, qRgb(200, 10, 0)},
        {"RGB10p32", pf::RGB10p32, 1, 4, {0xC8, 0x02, 0x80, 0x80}, QImage::Format_RGB888, qRgb(0xC8, 0x0A, 0x08)},
        {"RGBa8", pf::RGBa8, 1, 4, {200, 10, 0, 255}, QImage::Format_RGBA8888, qRgba(200, 10, 0, 255)},
        {"RGBa12", pf::RGBa12, 1, 8, le16({0xFFFF, 0, 0, 0xFFFF}), QImage::Format_RGBA64, qRgba(255, 0, 0, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buffer(c.bytes, info(c.width, 1, c.lineSize, 1, c.format));
        auto frame = buffer.frame();
        QImage image = frameToQImage(frame);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), c.qt);
        EXPECT_EQ(image.pixel(0, 0), c.firstPixel);
        // A deep copy: the buffer is reused by the next image.
        std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0x55);
        EXPECT_EQ(image.pixel(0, 0), c.firstPixel);
    }
    // Odd second pixel of Mono12p is the third byte.
    Buffer packed({0xAB, 0x0C, 0x77}, info(2, 1, 3, 1, pf::Mono12p));
    EXPECT_EQ(qGray(frameToQImage(packed.frame()).pixel(1, 0)), 0x77);
}

// Mono12p rows are not padded, so with an odd width a row can start inside a
// three-byte group; every consumer must take even and odd by pixel number.
TEST(Mono12p, OddAndEvenWidthsUnpackEveryValue) {
    // At width 3 the second row starts with pixel 3, the odd half of a three-byte group, so a
    // reader that restarts at even on each line would go wrong there.
    const struct {
        std::uint32_t width;
        std::uint32_t height;
    } shapes[] = {{1, 3},
                  {3, 2},
                  {3, 3},
                  {5, 2},
                  {5, 3},
                  {4, 3},
                  // Long enough for the sixteen-pixel steps, with every 12-bit value and odd tails.
                  {4096, 1},
                  {4099, 3},
                  {37, 5},
                  {18, 1},
                  {19, 2}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
        std::vector<std::uint16_t> values;
        for (std::uint32_t p = 0; p < shape.width * shape.height; ++p) {
            // The step 0x2F1 is odd, so 4096 pixels run through each 12-bit value exactly once:
            // 0x123, 0x414, 0x705 and so on.
            values.push_back(static_cast<std::uint16_t>((0x123 + p * 0x2F1) & 0xFFF));
        }
        // The line size is 0, and both conversions must work without it: with an odd width a line
        // has no whole number of bytes, as three pixels take 4.5.
        Buffer buffer(testframes::packMono12p(values), info(shape.width, shape.height, 0, 1, pf::Mono12p));
        const VYX::vyxImageInfo in = buffer.record.imageInfo;
        VYX::vyxImageInfo out{};
        std::uint8_t* target = nullptr;
        convertPixelFormat(buffer.bytes.data(), &in, &target, &out, pf::Mono16);
        ASSERT_NE(target, nullptr);
        std::unique_ptr<std::uint8_t[]> owned(target);
        const QImage image = frameToQImage(buffer.frame());
        ASSERT_FALSE(image.isNull());
        for (std::uint32_t p = 0; p < values.size(); ++p) {
            const int x = static_cast<int>(p % shape.width);
            const int y = static_cast<int>(p / shape.width);
            // The 16-bit output has no gaps between rows, so the pixel number indexes it directly,
            // low byte first. QImage pads its lines and must be read by scan line.
            const std::uint32_t unpacked = target[2 * p] | (target[2 * p + 1] << 8);
            EXPECT_EQ(unpacked, static_cast<std::uint32_t>(values[p] / 4095.0 * 65535.0)) << "pixel " << p;
            EXPECT_EQ(image.constScanLine(y)[x], values[p] >> 4) << "pixel " << p;
        }
    }
}

TEST(FrameToQImage, Rgb12IsRgba64WithZeroAlpha) {
    Buffer buffer(le16({0xFFF, 0x800, 0x001, 0, 0, 0}), info(2, 1, 12, 3, pf::RGB12));
    QImage image = frameToQImage(buffer.frame());
    ASSERT_EQ(image.format(), QImage::Format_RGBA64);
    // Read as 16-bit components, since pixel() would reduce them to eight bits and lose 0x001. The
    // 12-bit values are expected unscaled, so 0xFFF stays 0xFFF.
    const QRgba64 p = image.pixelColor(0, 0).rgba64();
    EXPECT_EQ(p.red(), 0xFFF);
    EXPECT_EQ(p.green(), 0x800);
    EXPECT_EQ(p.blue(), 0x001);
    EXPECT_EQ(p.alpha(), 0);
    EXPECT_EQ(image.pixelColor(1, 0).rgba64().alpha(), 0);
}

TEST(FrameToQImage, LinesThatAreNotWordAlignedAreReadWhereTheyLie) {
    // 3 × 2 Mono8: lines of 3 bytes, which QImage would otherwise read as 4.
    Buffer buffer({1, 2, 3, 4, 5, 6}, info(3, 2, 3, 1, pf::Mono8));
    QImage image = frameToQImage(buffer.frame());
    ASSERT_FALSE(image.isNull());
    // Pixel (0, 1) lies at byte 3 and is 4; with lines taken as four bytes it would be read at
    // byte 4 and give 5.
    EXPECT_EQ(qGray(image.pixel(0, 1)), 4);
    EXPECT_EQ(qGray(image.pixel(2, 1)), 6);
}

TEST(FrameToQImage, NullUnknownAndShortFramesGiveNullPictures) {
    EXPECT_TRUE(frameToQImage(nullptr).isNull());
    Buffer unknown({1, 2}, info(1, 1, 2, 1, 0x01100007));  // Mono16 is not shown here
    EXPECT_TRUE(frameToQImage(unknown.frame()).isNull());
    // A 4 x 4 Mono8 picture needs 16 bytes and the buffer has two, so the frame must be refused.
    Buffer shortBuffer({1, 2}, info(4, 4, 4, 1, pf::Mono8));
    EXPECT_TRUE(frameToQImage(shortBuffer.frame()).isNull());
}

TEST(FrameToDisplayImage, ARedFrameDisplaysRed) {
    // Red in three source formats: RGB8, BGR8 and a BayerRG8 mosaic lit on its red sites.
    std::vector<std::uint8_t> mosaic(8 * 4, 0);
    for (int y = 0; y < 4; y += 2)
        for (int x = 0; x < 8; x += 2) mosaic[y * 8 + x] = 255;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        VYX::vyxImageInfo info;
    };
    const Case cases[] = {
        {"RGB8", {255, 0, 0, 255, 0, 0}, info(2, 1, 6, 3, pf::RGB8)},
        {"BGR8", {0, 0, 255, 0, 0, 255}, info(2, 1, 6, 3, pf::BGR8)},
        {"BayerRG8", mosaic, info(8, 4, 8, 1, pf::BayerRG8)},
    };
    // An invalid start format leaves the image null, so the function has to create one, in RGB32.
    // An image that already has the right size keeps its format.
    for (const QImage::Format start : {QImage::Format_Invalid, QImage::Format_RGB32, QImage::Format_RGBX8888}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " into format " << start);
            Buffer buffer(c.bytes, c.info);
            auto frame = buffer.frame();
            QImage image;
            if (start != QImage::Format_Invalid) {
                image = QImage(static_cast<int>(c.info.width), static_cast<int>(c.info.height), start);
            }
            Marlo::ImageProcessing::frameToDisplayImage(image, frame.get());
            ASSERT_EQ(image.width(), static_cast<int>(c.info.width));
            EXPECT_EQ(image.format(), start == QImage::Format_Invalid ? QImage::Format_RGB32 : start);
            // The modulo keeps the row inside one-line frames. In the mosaic it gives (1, 1), a
            // blue site, whose red has to be interpolated from its neighbours.
            EXPECT_EQ(image.pixel(1, 1 % image.height()), qRgb(255, 0, 0));
        }
    }
}

TEST(FrameToDisplayImage, FailuresRaise) {
    Buffer unknown({1, 2, 3, 4}, info(2, 1, 2, 1, 0x01FF0099));
    QImage image;
    try {
        Marlo::ImageProcessing::frameToDisplayImage(image, unknown.frame().get());
        FAIL();
    } catch (const std::runtime_error& e) {
        // rfind with position 0 tests for a prefix; the detail after it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Image conversion failed! Err: ", 0), 0u);
    }
}

}  // namespace
