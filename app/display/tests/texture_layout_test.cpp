/*
 * Checks the arithmetic that turns an image's size, line size and pixel format into texture
 * uploads and strip geometry, and the decisions built on it, such as whether a frame holds enough
 * bytes or the picture covers the viewport. The tests share no state, create no GL context and can
 * run in any order. Most feed literal numbers to free functions and compare the results. Tables of
 * named cases carry the edge values, and one test wraps real QImage objects to see which layout is
 * picked for them.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "display/TextureLayout.h"
#include "model/PixelFormats.h"
#include "model/QImageContainer.h"

namespace {

using namespace brindle::display;
namespace pf = VYX::PixelFormat;

// GL steps rows by row length x bytes per pixel, rounded up to the alignment.
TEST(TextureLayout, UnpackSettingsStepRowsByTheLineSize) {
    // The table fixes only the resulting line size, not which pair of row length and alignment
    // reaches it: 3 RGB8 pixels in 12 bytes work as row length 3 with alignment 4 or as row length
    // 4 with alignment 1. An 11-byte line must fail, since 11 is odd and no multiple of 3.
    const struct {
        const char* name;
        std::uint32_t width;
        int bytesPerPixel;
        std::uint32_t lineSize;
        bool ok;
    } cases[] = {
        {"Mono8 odd width, packed", 1001, 1, 1001, true},
        {"Mono8 padded to 4", 1001, 1, 1004, true},
        {"RGB8 width 3, packed", 3, 3, 9, true},
        {"RGB8 width 3, padded to 4", 3, 3, 12, true},
        {"RGB8 width 1001, padded to 4", 1001, 3, 3004, true},
        {"Mono12 width 3", 3, 2, 6, true},
        {"Mono12 width 3, padded to 8", 3, 2, 8, true},
        {"RGB12 width 1, padded to 8", 1, 6, 8, true},
        {"converted RGB32 width 3", 3, 4, 12, true},
        {"line shorter than the pixels", 4, 3, 11, false},
        {"padding no alignment gives", 3, 3, 11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UnpackLayout l = unpackLayout(c.width, c.bytesPerPixel, c.lineSize);
        ASSERT_EQ(l.ok, c.ok);
        if (!c.ok) continue;
        // A row length below the width would make successive rows overlap in the source.
        EXPECT_GE(l.rowLength, static_cast<int>(c.width));
        const int bytes = l.rowLength * c.bytesPerPixel;
        // Integer division does the rounding up: 9 bytes at alignment 4 give (9 + 3) / 4 * 4 = 12.
        EXPECT_EQ((bytes + l.alignment - 1) / l.alignment * l.alignment, static_cast<int>(c.lineSize));
    }
}

TEST(TextureLayout, FramesMustHoldTheImageTheyDescribe) {
    // The info fields run width, height, line size, channels, format. The RGB8 case has the 6
    // bytes its two pixels need, yet fails because a line of 2 bytes cannot hold them. Packed
    // formats only need some bytes, as getTexelCount cuts its count to what the frame has.
    const struct {
        const char* name;
        VYX::vyxImageInfo info;
        std::uint64_t bytes;
        bool holds;
    } cases[] = {
        {"Mono8 2 x 2 in 4 bytes", {2, 2, 2, 1, pf::Mono8}, 4, true},
        {"Mono8 2 x 2 in 3 bytes", {2, 2, 2, 1, pf::Mono8}, 3, false},
        {"RGB8 with a line shorter than its pixels", {2, 1, 2, 3, pf::RGB8}, 6, false},
        {"Mono12p, any bytes", {3, 1, 5, 1, pf::Mono12p}, 5, true},
        {"Mono12p without bytes", {3, 1, 5, 1, pf::Mono12p}, 0, false},
        {"Bayer is not uploaded", {2, 2, 2, 1, pf::BayerRG8}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameHoldsItsImage(c.info, textureFormatOf(c.info.pixelFormat), c.bytes), c.holds);
    }
}

TEST(TextureLayout, StripsSplitRowsEvenlyWithTheRestLast) {
    // The strip count is rounded up, so a single row over the limit costs another strip: 32769
    // rows at 16384 each need 3.
    EXPECT_EQ(stripCountFor(16384, 16384), 1);
    EXPECT_EQ(stripCountFor(32769, 16384), 3);
    EXPECT_EQ(stripCountFor(16 * 16384 + 1, 16384), 17);
    EXPECT_EQ(stripRows(32769, 3), (std::vector<int>{10923, 10923, 10923}));
    EXPECT_EQ(stripRows(10, 3), (std::vector<int>{4, 4, 2}));
    EXPECT_EQ(stripRows(7, 1), (std::vector<int>{7}));
}

TEST(TextureLayout, StripZeroIsTheTopOfDeviceSpaceWithTheLastTexture) {
    const std::vector<float> v = stripVertices(2);
    // Two strips of four vertices, each x, y, z, u, v and texture index, make 48 floats. The
    // iterator ranges below rely on that size.
    ASSERT_EQ(v.size(), 48u);
    // Strip 0: y from 0 to 1, texture index 1; its first vertex (-1, bottom, u 0, v 0).
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 6), (std::vector<float>{-1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(v.begin() + 12, v.begin() + 18), (std::vector<float>{1, 1, 0, 1, 1, 1}));
    // Strip 1: y from -1 to 0, texture 0.
    EXPECT_EQ(std::vector<float>(v.begin() + 24, v.begin() + 30), (std::vector<float>{-1, -1, 0, 0, 0, 0}));
    // Each strip is two triangles sharing a diagonal, and the next strip's indices are offset by
    // 4.
    EXPECT_EQ(stripIndices(2), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
}

TEST(TextureLayout, PackedFramesReadEveryByteTheirPixelsTouch) {
    // Three Mono12p pixels end in the low nibble of byte 4: five bytes, not 4.5.
    EXPECT_EQ(getTexelCount(pf::Mono12p, 3, 1, 5, 1 << 27), 5u);
    // The fourth argument is the bytes the frame has, the last an upper limit: 8 pixels of 12 bits
    // fill exactly 12 bytes.
    EXPECT_EQ(getTexelCount(pf::Mono12p, 4, 2, 12, 1 << 27), 12u);
    EXPECT_EQ(getTexelCount(pf::Mono10p, 3, 1, 4, 1 << 27), 4u);
    EXPECT_EQ(getTexelCount(pf::Mono10p, 4, 1, 5, 1 << 27), 5u);
    EXPECT_EQ(getTexelCount(pf::Mono12p, 1000, 1000, 1500000, 65536), 65536u);
    EXPECT_EQ(getTexelCount(pf::Mono12p, 4, 2, 6, 1 << 27), 6u);  // short frame
}

TEST(TextureLayout, ConvertedPicturesUploadByTheirRealLayout) {
    QImage rgb32(3, 2, QImage::Format_RGB32);
    QImageContainer converted(rgb32, nullptr, 0);
    // The reported format is RGB8 although RGB32 stores four bytes per pixel, so the layout has to
    // come from the container, not from this field.
    ASSERT_EQ(converted.getImageInfo().pixelFormat, pf::RGB8);
    const TextureFormat f = textureFormatOf(converted);
    EXPECT_EQ(f.transferFormat, static_cast<GLenum>(GL_BGRA));
    EXPECT_EQ(f.bytesPerPixel, 4);
    EXPECT_EQ(f.channels, 3);

    QImage rgb888(3, 2, QImage::Format_RGB888);
    QImageContainer plain(rgb888, nullptr, 0);
    EXPECT_EQ(textureFormatOf(plain).transferFormat, static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(textureFormatOf(plain).bytesPerPixel, 3);
}

TEST(TextureLayout, FormatsWithoutTransferAreNotUploaded) {
    // An internal format of 0 marks a format that is not uploaded, and unknown format values get
    // it too.
    EXPECT_EQ(textureFormatOf(pf::BayerRG8).internalFormat, 0);
    EXPECT_EQ(textureFormatOf(0u).internalFormat, 0);
    EXPECT_TRUE(textureFormatOf(pf::Mono12p).packed());
    EXPECT_TRUE(textureFormatOf(pf::RGB10p32).swapBytes);
}

TEST(TextureLayout, ZoomKeepsThePointUnderTheAnchor) {
    // Doubling about (100, 100) from position 0: the pixel centre under the anchor
    // (100.5) would move to 201, so the picture moves by -100.5, rounded away from zero.
    EXPECT_EQ(zoomAnchoredPosition(QPoint(0, 0), 1.0f, 2.0f, QPointF(100, 100)), QPoint(-101, -101));
    // Halving about pixel centre 0.5 puts the picture at -4.75 and 10.25, which round to -5 and
    // 10.
    EXPECT_EQ(zoomAnchoredPosition(QPoint(-10, 20), 2.0f, 1.0f, QPointF(0, 0)), QPoint(-5, 10));
    EXPECT_EQ(zoomAnchoredPosition(QPoint(5, 5), 1.0f, 1.0f, QPointF(50, 60)), QPoint(5, 5));
}

// The background is left uncleared only where the image quad holds every viewport corner.
TEST(TextureLayout, ImageCoversTheViewportOnlyWhenItHoldsEveryCorner) {
    // QMatrix4x4 multiplies on the right, so points are scaled first, then turned, then moved.
    // Scale 3 moved by 3.5 spans x from 0.5 to 6.5 and misses the corners at -1. Turned by 45
    // degrees, a corner lies 1.414 along the quad's axis, beyond a half side of 1.2 but within 3.
    auto scaled = [](float sx, float sy, float dx = 0, float dy = 0, float angle = 0) {
        QMatrix4x4 m;
        m.translate(dx, dy);
        m.rotate(angle, 0, 0, 1);
        m.scale(sx, sy);
        return m;
    };
    const struct {
        const char* name;
        QMatrix4x4 mvp;
        bool covers;
    } cases[] = {
        {"larger than the widget", scaled(3, 2), true},
        {"mirrored vertically", scaled(3, -2), true},
        {"exactly the widget", scaled(1, 1), false},
        {"smaller", scaled(0.5f, 0.5f), false},
        {"wide but too low", scaled(20, 0.05f), false},
        {"scrolled off to one side", scaled(3, 3, 3.5f, 0), false},
        {"scrolled, still over every corner", scaled(3, 3, 1.5f, -1.5f), true},
        {"turned 45 degrees, large", scaled(3, 3, 0, 0, 45), true},
        {"turned 45 degrees, corners outside", scaled(1.2f, 1.2f, 0, 0, 45), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageCoversViewport(c.mvp), c.covers);
    }
}

}  // namespace

TEST(TextureLayout, PixelBuffersOnlyWhereTheDriverGainsFromThem) {
    const struct {
        const char* renderer;
        bool helps;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {"softpipe", false},
        {"Software Rasterizer", false},
        {"Google SwiftShader", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", true},
        {"", true},
    };
    // An empty renderer name counts as hardware, and "Mesa" alone must not be taken for software
    // rendering.
    for (const auto& c : cases) EXPECT_EQ(brindle::display::pixelBufferHelps(c.renderer), c.helps) << c.renderer;
}
