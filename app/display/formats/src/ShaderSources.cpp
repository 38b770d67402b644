/*
 * Builds the GLSL 3.30 source text the image view draws with; nothing is compiled here.
 * fragmentSource checks the strip count, then picks one builder by pixel format, and that builder
 * joins a header (version, uniforms, sampler lookup) to a main() of its own. header2D serves
 * formats a sampler2D delivers ready to use, headerPacked those whose samples must be cut out of
 * raw bytes. byteBufferSource stands apart: it reads 8-bit frames from a single buffer by row
 * stride. A format or strip count that is not covered gives an empty string, which callers have to
 * test for.
 */
#include "display/formats/ShaderSources.h"

#include "model/PixelFormats.h"

namespace brindle::display::shaders {

namespace pf = VYX::PixelFormat;

namespace {

// Samplers of an array may only be indexed by constants in GLSL 3.30, hence the
// chains, only as long as the textures in use: a software rasteriser runs every
// branch of the chain for each fragment. The float index is rounded to the nearest strip.
std::string textureLookup(int textures) {
    // Needs textures >= 1, which fragmentSource ensures. With 3 the text tests id < 0.5 and id <
    // 1.5 and falls through to strip 2; with 1 there is no test at all.
    std::string s = "vec4 makeTextureFromSamplerArray(float id, vec2 tc) {\n";
    for (int k = 0; k < textures - 1; ++k) {
        s += "    if (id < " + std::to_string(k) + ".5) return texture(textures[" + std::to_string(k) + "], tc);\n";
    }
    s += "    return texture(textures[" + std::to_string(textures - 1) + "], tc);\n}\n";
    return s;
}

std::string texelFetchLookup(int textures) {
    // The id is an int here, so equality is enough. The texel stays an unnormalised uint because
    // the packed decoders shift and mask it.
    std::string s = "uint makeTexelFetchFromSamplerArray(int id, int coord) {\n";
    for (int k = 0; k < textures - 1; ++k) {
        s += "    if (id == " + std::to_string(k) + ") return texelFetch(textures[" + std::to_string(k) +
             "], coord).r;\n";
    }
    s += "    return texelFetch(textures[" + std::to_string(textures - 1) + "], coord).r;\n}\n";
    return s;
}

std::string header2D(bool withGamma, int textures) {
    std::string s =
        "#version 330\n"
        "#define MAX_TEXTURES " +
        std::to_string(textures) +
        "\n"
        "uniform sampler2D textures[MAX_TEXTURES];\n";
    if (withGamma) s += "uniform lowp float gamma;\n";
    s += "in mediump vec2 texc;\n"
         "in float v_texId;\n"
         "out vec4 fragColor;\n";
    // The lookup goes last because GLSL needs `textures` declared before the function that reads
    // it.
    return s + textureLookup(textures);
}

// Packed formats: the view attaches the frame's bytes as a buffer of 8-bit texels.
// Pixels are numbered over the whole frame because rows are not padded.
std::string headerPacked(bool withGamma, int textures) {
    std::string s =
        "#version 330\n"
        "#define MAX_TEXTURES " +
        std::to_string(textures) +
        "\n"
        "uniform usamplerBuffer textures[MAX_TEXTURES];\n";
    if (withGamma) s += "uniform lowp float gamma;\n";
    // The clamp matters at the far edge: with iwidth 640, texc.x = 1.0 gives column 640, which
    // would be the first pixel of the next row, and is held at 639.
    s += "uniform int twidth;\n"
         "uniform int iwidth;\n"
         "uniform int iheight;\n"
         "in mediump vec2 texc;\n"
         "in float v_texId;\n"
         "out vec4 fragColor;\n"
         "int pixelNumber() {\n"
         "    int column = clamp(int(texc.x * float(iwidth)), 0, iwidth - 1);\n"
         "    int row = clamp(int(texc.y * float(iheight)), 0, iheight - 1);\n"
         "    return row * iwidth + column;\n"
         "}\n";
    return s + texelFetchLookup(textures);
}

// Works on GLSL expressions, not on values. Without gamma the expression comes back unchanged, so
// the source never names a uniform it has not declared. With gamma 2.0 a sample of 0.25 becomes
// 0.5.
std::string curve(const std::string& x, bool withGamma) { return withGamma ? "pow(" + x + ", 1.0 / gamma)" : x; }

std::string curve3(const std::string& x, bool withGamma) { return withGamma ? "pow(" + x + ", vec3(1.0 / gamma))" : x; }

// `factor` is pasted straight after "s.r", so it is either empty or carries its own operator, as
// in " * 64.0". The scaling comes before the gamma curve, which expects values on a 0 to 1 scale.
std::string grey(const std::string& factor, bool withGamma, int textures) {
    return header2D(withGamma, textures) + "void main() {\n    vec4 s = makeTextureFromSamplerArray(v_texId, texc);\n" +
           "    float c = " + curve("s.r" + factor, withGamma) + ";\n    fragColor = vec4(c, c, c, 1.0);\n}\n";
}

// `swizzle` puts the sampled channels into RGB order; alpha is passed on as sampled, without the
// curve.
std::string colour(const std::string& swizzle, bool withGamma, int textures) {
    return header2D(withGamma, textures) + "void main() {\n    vec4 s = makeTextureFromSamplerArray(v_texId, texc);\n" +
           "    fragColor = vec4(" + curve3("s." + swizzle, withGamma) + ", s.a);\n}\n";
}

// Here `factor` is a bare number, unlike in grey, since the operator is written in this function.
// When `alpha` is false the output is opaque whatever the texture holds in that channel.
std::string colourScaled(const std::string& factor, bool alpha, bool withGamma, int textures) {
    const std::string a = alpha ? curve("s.a * " + factor, withGamma) : "1.0";
    return header2D(withGamma, textures) + "void main() {\n    vec4 s = makeTextureFromSamplerArray(v_texId, texc);\n" +
           "    fragColor = vec4(" + curve3("s.rgb * " + factor, withGamma) + ", " + a + ");\n}\n";
}

// The sampled alpha is dropped and 1.0 written in its place.
std::string opaqueColour(bool withGamma, int textures) {
    return header2D(withGamma, textures) + "void main() {\n    vec4 s = makeTextureFromSamplerArray(v_texId, texc);\n" +
           "    fragColor = vec4(" + curve3("s.rgb", withGamma) + ", 1.0);\n}\n";
}

// Mono12p: the even-numbered pixel's high byte first, both low nibbles in the middle.
std::string mono12p(bool withGamma, int textures) {
    // Two pixels share three bytes, so pixel p starts at byte p + p / 2. Pixels 4 and 5 read bytes
    // 6 and 7, and 7 and 8: byte 7 gives one nibble to each. Dividing by 4095 maps the largest
    // 12-bit value to 1.0.
    return headerPacked(withGamma, textures) +
           "void main() {\n"
           "    int id = int(v_texId);\n"
           "    int p = pixelNumber();\n"
           "    int at = p + (p >> 1);\n"
           "    uint b0 = makeTexelFetchFromSamplerArray(id, at);\n"
           "    uint b1 = makeTexelFetchFromSamplerArray(id, at + 1);\n"
           "    uint v = (p & 1) == 0 ? ((b0 << 4) | (b1 & 0x0Fu)) : ((b0 >> 4) | (b1 << 4));\n"
           "    float c = " +
           curve("float(v & 0xFFFu) / 4095.0", withGamma) +
           ";\n"
           "    fragColor = vec4(c, c, c, 1.0);\n"
           "}\n";
}

// Mono10p: four pixels in five bytes, low bits first.
std::string mono10p(bool withGamma, int textures) {
    // A sample always spans two neighbouring bytes. Pixel 7 has g = 5 and k = 3, so it takes the
    // top two bits of byte 8 and puts byte 9 above them, shifted left by 2. The mask is needed for
    // the other positions: at k = 0 the second byte is shifted by 8 and brings six bits of the
    // next pixel with it.
    return headerPacked(withGamma, textures) +
           "void main() {\n"
           "    int id = int(v_texId);\n"
           "    int p = pixelNumber();\n"
           "    int g = (p >> 2) * 5;\n"
           "    int k = p & 3;\n"
           "    uint lo = makeTexelFetchFromSamplerArray(id, g + k);\n"
           "    uint hi = makeTexelFetchFromSamplerArray(id, g + k + 1);\n"
           "    uint v = (lo >> uint(2 * k)) | (hi << uint(8 - 2 * k));\n"
           "    float c = " +
           curve("float(v & 0x3FFu) / 1023.0", withGamma) +
           ";\n"
           "    fragColor = vec4(c, c, c, 1.0);\n"
           "}\n";
}

}  // namespace

std::string byteBufferSource(std::uint32_t pixelFormat, bool withGamma) {
    const bool mono = pixelFormat == pf::Mono8;
    // Only formats with whole-byte samples can be read this way; the rest get an empty string.
    if (!mono && pixelFormat != pf::RGB8 && pixelFormat != pf::BGR8) return {};
    // One buffer holds the whole frame, so index 0 is a constant and no lookup chain is needed.
    std::string s =
        "#version 330\n"
        "uniform usamplerBuffer textures[1];\n";
    if (withGamma) s += "uniform lowp float gamma;\n";
    // Rows are found through istride, in bytes, so padded rows work too. That differs from the
    // packed header, which counts pixels without gaps.
    s += "uniform int iwidth;\n"
         "uniform int iheight;\n"
         "uniform int istride;\n"
         "in mediump vec2 texc;\n"
         "in float v_texId;\n"
         "out vec4 fragColor;\n"
         "float byteAt(int at) { return float(texelFetch(textures[0], at).r) / 255.0; }\n"
         "void main() {\n"
         "    int column = clamp(int(texc.x * float(iwidth)), 0, iwidth - 1);\n"
         "    int row = clamp(int(texc.y * float(iheight)), 0, iheight - 1);\n";
    if (mono) {
        return s + "    float c = " + curve("byteAt(row * istride + column)", withGamma) +
               ";\n"
               "    fragColor = vec4(c, c, c, 1.0);\n"
               "}\n";
    }
    // The bytes in frame order; BGR8 swizzled into RGB.
    const std::string order = pixelFormat == pf::RGB8 ? "rgb" : "bgr";
    // Three bytes per pixel: column 2 of row 1 with a stride of 32 starts at byte 38. For BGR8,
    // bytes 10, 20, 30 become RGB 30, 20, 10.
    return s + "    int at = row * istride + column * 3;\n" +
           "    vec3 c = vec3(byteAt(at), byteAt(at + 1), byteAt(at + 2))." + order + ";\n" + "    fragColor = vec4(" +
           curve3("c", withGamma) + ", 1.0);\n}\n";
}

const std::string& vertexSource() {
    // Built once and kept until the program ends, so the returned reference stays valid. The
    // outputs texc and v_texId must match the inputs of the fragment sources by name and type.
    static const std::string source =
        "#version 330\n"
        "uniform mediump mat4 MVP;\n"
        "in highp vec3 vertex;\n"
        "in mediump vec2 texCoord;\n"
        "in lowp float texId;\n"
        "out mediump vec2 texc;\n"
        "out float v_texId;\n"
        "void main() {\n"
        "    gl_Position = MVP * vec4(vertex, 1.0);\n"
        "    texc = texCoord;\n"
        "    v_texId = texId;\n"
        "}\n";
    return source;
}

const std::string& backgroundSource() {
    // Uses no inputs, textures or uniforms, so it can draw before there is a frame.
    static const std::string source =
        "#version 330\n"
        "out vec4 fragColor;\n"
        "void main() {\n"
        "    fragColor = vec4(0.75, 0.75, 0.75, 1.0);\n"
        "}\n";
    return source;
}

std::string fragmentSource(std::uint32_t pixelFormat, bool withGamma, int textures) {
    // Must come before the builders: a count of 0 would make the lookups emit textures[-1].
    if (textures < 1 || textures > kMaxTextures) return {};
    switch (pixelFormat) {
        case pf::Mono8: return grey("", withGamma, textures);
        // In a normalised 16-bit texel the 10-bit maximum 1023 reads as about 0.0156; times 64 it
        // is about 0.999. Twelve-bit samples need 16 for the same result.
        case pf::Mono10: return grey(" * 64.0", withGamma, textures);
        case pf::Mono12: return grey(" * 16.0", withGamma, textures);
        case pf::Mono12p: return mono12p(withGamma, textures);
        case pf::Mono10p: return mono10p(withGamma, textures);
        case pf::RGB8:
        case pf::RGBa8: return colour("rgb", withGamma, textures);
        case pf::BGR8:
        case pf::BGRa8: return colour("bgr", withGamma, textures);
        case pf::RGB10p32: return opaqueColour(withGamma, textures);
        case pf::RGB10: return colourScaled("64.0", false, withGamma, textures);
        case pf::RGB12: return colourScaled("16.0", false, withGamma, textures);
        case pf::RGBa10: return colourScaled("64.0", true, withGamma, textures);
        case pf::RGBa12: return colourScaled("16.0", true, withGamma, textures);
        default: return {};
    }
}

}  // namespace brindle::display::shaders
