/*
 * Works out how a frame is laid out as OpenGL textures, with plain calculations that make no
 * OpenGL calls. A pixel format is first turned into a TextureFormat, which the row and size checks
 * then use. Images taller than the texture limit are cut into strips: the strip count feeds the
 * row counts, the vertices and the indices, so all three must be given the same count. The rest
 * helps with drawing: whether the image covers the view, where it moves on zoom, and whether pixel
 * buffers pay off.
 */
#include "display/TextureLayout.h"

#include <algorithm>
#include <cmath>

#include <QImage>

#include "model/PixelFormats.h"
#include "model/QImageContainer.h"

namespace brindle::display {

namespace pf = VYX::PixelFormat;

TextureFormat textureFormatOf(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case pf::Mono8: return {GL_TEXTURE_2D, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1};
        case pf::Mono10:
        case pf::Mono12:
        // Samples are uploaded as they stand in their 16-bit words, so a full Mono10 sample reads
        // as 1023 / 65535, about 0.016, and not as 1.
        case pf::Mono16: return {GL_TEXTURE_2D, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1, 2};
        case pf::Mono10p:
        // Pixels share bytes here, so there is no whole number of bytes per pixel; the 0 stands
        // for that, and the texture holds raw bytes.
        case pf::Mono12p: return {GL_TEXTURE_BUFFER, GL_R8UI, GL_RED, GL_UNSIGNED_BYTE, 1, 0};
        case pf::RGB8:
        // BGR8 is uploaded like RGB8, so the texture's red component holds the frame's blue.
        case pf::BGR8: return {GL_TEXTURE_2D, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 3};
        case pf::RGBa8:
        case pf::BGRa8: return {GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4};
        // R in the top ten bits of the big-endian word: the bytes are swapped on upload.
        case pf::RGB10p32: return {GL_TEXTURE_2D, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_10_10_10_2, 4, 4, true};
        case pf::RGB10:
        case pf::RGB12: return {GL_TEXTURE_2D, GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 3, 6};
        case pf::RGBa10:
        case pf::RGBa12: return {GL_TEXTURE_2D, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, 8};
        default: return {};
    }
}

TextureFormat textureFormatOf(const VYX::Frame& frame) {
    const std::uint32_t format = frame.getImageInfo().pixelFormat;
    if (format == pf::RGB8) {
        // A picture can report RGB8 while its QImage stores 32 bits per pixel, which lie in memory
        // as blue, green, red and a fourth byte on little-endian machines. Reading those with a
        // step of 3 would shear the image.
        if (const auto* picture = dynamic_cast<const QImageContainer*>(&frame)) {
            const QImage::Format f = picture->imageFormat();
            if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32) {
                return {GL_TEXTURE_2D, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 3, 4};
            }
        }
    }
    return textureFormatOf(format);
}

bool showsAsByteBuffer(std::uint32_t pixelFormat) {
    return pixelFormat == pf::Mono8 || pixelFormat == pf::RGB8 || pixelFormat == pf::BGR8;
}

UnpackLayout unpackLayout(std::uint32_t width, int bytesPerPixel, std::uint32_t lineSize) {
    if (bytesPerPixel <= 0 || width == 0) return {};
    const std::uint64_t packedLine = static_cast<std::uint64_t>(width) * bytesPerPixel;
    if (lineSize < packedLine) return {};
    // A line size of whole pixels is given as a row length: 306 bytes at 3 per pixel are 102
    // pixels, whatever the image width.
    if (lineSize % bytesPerPixel == 0) {
        return {1, static_cast<int>(lineSize / bytesPerPixel), true};
    }
    // Padding to a multiple of 2, 4 or 8 bytes that is not a whole pixel.
    for (int alignment : {2, 4, 8}) {
        // With 100 pixels of 3 bytes and a line size of 304, alignments 2 and 4 leave 300 and 8
        // gives 304, so the result is 8 with row length 100. A line size of 305 fits none and is
        // refused.
        const std::uint64_t padded = (packedLine + alignment - 1) / alignment * alignment;
        if (padded == lineSize) return {alignment, static_cast<int>(width), true};
    }
    return {};
}

bool frameHoldsItsImage(const VYX::vyxImageInfo& info, const TextureFormat& format, std::uint64_t frameBytes) {
    // No texture format means no size to compare with, so true does not say that the image can be
    // shown.
    if (format.internalFormat == 0) return true;
    // Some bytes are enough, because getTexelCount cuts the texel count to what the frame has.
    if (format.packed()) return frameBytes > 0;
    return unpackLayout(info.width, format.bytesPerPixel, info.lineSize).ok &&
           frameBytes >= static_cast<std::uint64_t>(info.lineSize) * info.height;
}

std::uint64_t getTexelCount(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height,
                            std::uint64_t frameBytes, std::int64_t maxTextureBufferSize) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    std::uint64_t bytes = 0;
    // One texel is one byte, rounded up: three pixels of Mono12p are 36 bits and take 5 bytes,
    // three of Mono10p are 30 bits and take 4. Other formats stay at 0.
    if (pixelFormat == pf::Mono12p) bytes = (pixels * 3 + 1) / 2;
    if (pixelFormat == pf::Mono10p) bytes = (pixels * 5 + 3) / 4;
    bytes = std::min(bytes, frameBytes);
    if (maxTextureBufferSize >= 0) bytes = std::min(bytes, static_cast<std::uint64_t>(maxTextureBufferSize));
    return bytes;
}

int stripCountFor(std::uint32_t height, int maxTextureSize) {
    if (maxTextureSize <= 0 || height <= static_cast<std::uint32_t>(maxTextureSize)) return 1;
    // Rounds up: 10000 rows with a limit of 4096 need 3 strips.
    return static_cast<int>((height + maxTextureSize - 1) / maxTextureSize);
}

// Gives 3334, 3334 and 3332 for 10000 rows in 3 strips. The count should come from stripCountFor,
// which keeps the last strip above 0 for a non-empty image; 5 rows in 4 strips would leave -1.
std::vector<int> stripRows(std::uint32_t height, int strips) {
    if (strips < 1) return {};
    const int rows = static_cast<int>((height + strips - 1) / strips);
    std::vector<int> out(strips, rows);
    out.back() = static_cast<int>(height) - (strips - 1) * rows;
    return out;
}

std::vector<float> stripVertices(int strips) {
    std::vector<float> v;
    v.reserve(static_cast<std::size_t>(strips) * 24);
    const float step = 2.0f / static_cast<float>(strips);
    for (int i = 0; i < strips; ++i) {
        const float top = 1.0f - static_cast<float>(i) * step;
        const float bottom = 1.0f - static_cast<float>(i + 1) * step;
        // Texture row 0 is at the bottom of a strip, so the strips run upwards too: of two, the
        // upper quad shows strip 1 and the lower one strip 0.
        const float tex = static_cast<float>(strips - 1 - i);
        const float corners[4][5] = {
            {-1, bottom, 0, 0, 0}, {1, bottom, 0, 1, 0}, {1, top, 0, 1, 1}, {-1, top, 0, 0, 1}};
        for (const auto& c : corners) {
            v.insert(v.end(), std::begin(c), std::end(c));
            v.push_back(tex);
        }
    }
    return v;
}

std::vector<std::uint32_t> stripIndices(int strips) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < strips; ++i) {
        const std::uint32_t b = 4u * static_cast<std::uint32_t>(i);
        // Two triangles that share the diagonal; strip 1 gives 4, 5, 6 and 6, 7, 4.
        out.insert(out.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
    }
    return out;
}

bool imageCoversViewport(const QMatrix4x4& mvp) {
    QPointF quad[4];
    const QPointF corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const QVector4D p =
            mvp.map(QVector4D(static_cast<float>(corners[i].x()), static_cast<float>(corners[i].y()), 0.0f, 1.0f));
        // A corner at or behind the eye has no usable projection, so the answer is no.
        if (p.w() <= 0.0f) return false;
        quad[i] = QPointF(p.x() / p.w(), p.y() / p.w());
    }
    // Both windings: a mirrored image runs its corners the other way round.
    auto inside = [&](QPointF v, double sign) {
        for (int i = 0; i < 4; ++i) {
            const QPointF a = quad[i];
            const QPointF b = quad[(i + 1) % 4];
            const double cross = (b.x() - a.x()) * (v.y() - a.y()) - (b.y() - a.y()) * (v.x() - a.x());
            if (sign * cross < 1e-6) return false;  // on the edge or outside: clear to be safe
        }
        return true;
    };
    for (double sign : {1.0, -1.0}) {
        // The mapped image is convex, so the view is covered when its four corners are inside. An
        // exact fit gives a cross product of 0 and counts as not covered.
        if (std::all_of(std::begin(corners), std::end(corners), [&](QPointF v) { return inside(v, sign); })) {
            return true;
        }
    }
    return false;
}

QPoint zoomAnchoredPosition(QPoint position, float before, float after, QPointF anchor) {
    const double ratio = static_cast<double>(after) / static_cast<double>(before);
    // Keeps the image point under the anchor pixel's centre in place. From 10 with anchor 110 and
    // ratio 1.5 this is -100.5 * 1.5 + 110.5 = -40.25, rounded to -40. The scale before must not
    // be 0.
    const double x = (position.x() - anchor.x() - 0.5) * ratio + anchor.x() + 0.5;
    const double y = (position.y() - anchor.y() - 0.5) * ratio + anchor.y() + 0.5;
    return QPoint(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)));
}

bool pixelBufferHelps(std::string_view renderer) {
    for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"}) {
        // Matches part of the name and minds the case; an unknown or empty name counts as
        // hardware.
        if (renderer.find(software) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace brindle::display
