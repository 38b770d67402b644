// How the image view lays a frame out on the GPU: texture format by pixel format,
// unpack alignment and row length for the frame's line size, strips, the vertex and
// index data, and the zoom anchor. Pure functions; the view only issues the GL calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <QMatrix4x4>
#include <QPoint>
#include <QPointF>
#include <qopengl.h>

#include "model/Frame.h"

namespace brindle::display {

inline constexpr int kMaxStrips = 16;

struct TextureFormat {
    GLenum target = 0;         // GL_TEXTURE_2D or GL_TEXTURE_BUFFER
    GLint internalFormat = 0;  // 0: the format is not uploaded
    GLenum transferFormat = 0;
    GLenum transferType = 0;
    int channels = 0;        // reported to the mouse-position display
    int bytesPerPixel = 0;   // 2-D textures only
    bool swapBytes = false;  // samples stored big-endian in a 32-bit word
    bool packed() const { return target == GL_TEXTURE_BUFFER; }
};

// By PFNC code alone.
TextureFormat textureFormatOf(std::uint32_t pixelFormat);
// By the frame's real layout: the stream's converted pictures report RGB8 but hold
// four bytes per pixel (B, G, R, X).
TextureFormat textureFormatOf(const VYX::Frame& frame);

// Formats of one byte a sample that a buffer of 8-bit texels over the frame shows with the
// rows as they lie (Mono8, RGB8, BGR8), where the driver reads the frame's own memory.
bool showsAsByteBuffer(std::uint32_t pixelFormat);

// Rows start lineSize bytes apart: GL_UNPACK_ALIGNMENT and GL_UNPACK_ROW_LENGTH (in
// pixels) that say so. ok is false when no setting can (line shorter than the pixels,
// or padding no alignment describes).
struct UnpackLayout {
    int alignment = 4;
    int rowLength = 0;
    bool ok = false;
};
UnpackLayout unpackLayout(std::uint32_t width, int bytesPerPixel, std::uint32_t lineSize);

// True when GL can read the frame's image from its bytes: rows of a 2-D format that
// some unpack setting describes and lineSize x height bytes present; any bytes at all
// for a packed format. Formats that are not uploaded pass.
bool frameHoldsItsImage(const VYX::vyxImageInfo& info, const TextureFormat& format, std::uint64_t frameBytes);

// Bytes of a packed frame the shader reads: every byte its pixels touch, but no more
// than the frame holds or a texture buffer takes.
std::uint64_t getTexelCount(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height,
                            std::uint64_t frameBytes, std::int64_t maxTextureBufferSize);

// Strips needed for `height` rows with textures of at most maxTextureSize rows.
int stripCountFor(std::uint32_t height, int maxTextureSize);

// Whether staging a frame in a pixel buffer spares the driver work: a software rasteriser
// copies from client memory as cheaply, so the buffer is one more full copy there.
bool pixelBufferHelps(std::string_view renderer);
// Rows per strip: ceil(height / n) each, the rest in the last.
std::vector<int> stripRows(std::uint32_t height, int strips);

// Four vertices per strip (x, y, z, u, v, texture index), strip 0 at the top of
// device space and holding texture n - 1; two triangles per strip.
std::vector<float> stripVertices(int strips);
std::vector<std::uint32_t> stripIndices(int strips);

// Whether the image quad (-1..1 in both axes) drawn through `mvp` covers the whole
// viewport: then every pixel is drawn and the background need not be cleared first.
bool imageCoversViewport(const QMatrix4x4& mvp);

// The virtual position after a zoom from scale `before` to `after` that keeps the
// image point under `anchor` where it is.
QPoint zoomAnchoredPosition(QPoint position, float before, float after, QPointF anchor);

}  // namespace brindle::display
