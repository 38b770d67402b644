// GLSL sources of the image view: one vertex shader, a fragment shader per pixel
// format and the plain background shader. Names the view sets are listed here.
#pragma once

#include <cstdint>
#include <string>

namespace brindle::display::shaders {

// Uniform and attribute names shared with the image view.
inline constexpr const char* kMvp = "MVP";
inline constexpr const char* kVertex = "vertex";
inline constexpr const char* kTexCoord = "texCoord";
inline constexpr const char* kTexId = "texId";
inline constexpr const char* kTextures = "textures";
inline constexpr const char* kGamma = "gamma";
inline constexpr const char* kTexelWidth = "twidth";
inline constexpr const char* kImageWidth = "iwidth";
inline constexpr const char* kImageHeight = "iheight";
inline constexpr const char* kLineStride = "istride";
inline constexpr int kMaxTextures = 16;

const std::string& vertexSource();
// Uniform grey, for formats that have no shader of their own.
const std::string& backgroundSource();
// The fragment source for a displayable format drawn from `textures` strips (1 to
// kMaxTextures); empty for any other code or count.
std::string fragmentSource(std::uint32_t pixelFormat, bool withGamma, int textures = kMaxTextures);
// Mono8, RGB8 or BGR8 read from one buffer of 8-bit texels over the frame's own bytes, rows
// kLineStride bytes apart: where the view lets the driver read the frame itself. Empty for
// any other format.
std::string byteBufferSource(std::uint32_t pixelFormat, bool withGamma);

}  // namespace brindle::display::shaders
