/*
 * Turns camera pixel data into forms that can be processed or shown. convertPixelFormat finds the
 * wanted pair in a table, allocates a target and fills it; its Mono12p path is shared with
 * unpackMono12pToMono16, which writes to a buffer the caller supplies. frameToQImage builds an
 * independent image by hand, while debayerToRgb8 and frameToDisplayImage hand the work to the
 * transform library through runTransform. Failures are told differently: the first two return
 * without a result, frameToQImage returns a null image and the library route throws
 * std::runtime_error.
 */
#include "vyx/vyxPixelFormat.h"
#include "model/PixelFormatConversion.h"

#include <immintrin.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <imagetransform/ImageTransform.h>

#include "model/PixelFormats.h"

namespace Marlo::ImageProcessing {

namespace pf = VYX::PixelFormat;
namespace it = brindle::imagetransform;

int bitsPerPixelFromFormat(std::uint32_t code) { return static_cast<int>(VYX::pfncBitsPerPixel(code)); }

namespace {

// Stores the low byte first whatever the alignment of the address; bits above the sixteenth are
// dropped.
inline void put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Reads a sample stored low byte first in two bytes and masks the unused upper bits, so stray bits
// there cannot spill into the result: 0xFF, 0x07 gives 0x3FF.
inline std::uint32_t low10(const std::uint8_t* w) { return ((w[1] & 0x03u) << 8) | w[0]; }
inline std::uint32_t low12(const std::uint8_t* w) { return ((w[1] & 0x0Fu) << 8) | w[0]; }

struct Pair {
    std::uint32_t source;
    std::uint32_t target;
};

// Each entry needs code in convertPixelFormat that writes its target: the output array is not
// cleared, so a pair without a case would return uninitialised bytes. A pair that is not listed
// yields no target at all.
constexpr Pair kPairs[] = {
    {pf::Mono10, pf::Mono16}, {pf::Mono12, pf::Mono16}, {pf::Mono10p, pf::Mono16}, {pf::Mono12p, pf::Mono16},
    {pf::BGR8, pf::RGB8},     {pf::RGB10, pf::RGB16},   {pf::RGB12, pf::RGB16},    {pf::RGB10p32, pf::RGB16},
    {pf::RGBa10, pf::RGBa16}, {pf::RGBa12, pf::RGBa16},
};

// 12-bit value to 16 bits, truncate(v / 4095.0 × 65535.0).
struct Scale12To16 {
    // Indexed by the 12-bit value itself, so callers mask with 0xFFF first. The ends map to the
    // ends: 0 stays 0 and 4095 becomes 65535.
    std::uint16_t table[4096];
    Scale12To16() {
        for (std::uint32_t v = 0; v < 4096; ++v) table[v] = static_cast<std::uint16_t>(v / 4095.0 * 65535.0);
    }
};

// Mono12p as the cameras pack it: pixels follow each other without line padding,
// two in three bytes. The first byte of a group holds the high eight bits of the
// even-numbered pixel, the third byte those of the odd one; the middle byte holds
// their low nibbles. Even and odd go by pixel number, not by column: with an odd
// width a row may start in the middle of a group.
//
// With AVX2, sixteen pixels a step: each 128-bit half shuffles twelve bytes into
// 16-bit lanes, (b0, b1) for an even pixel and (b1, b2) for an odd one, and the
// scaling is computed: truncate(v × 65535 / 4095) = 16 v + v / 273, and v / 273 is
// (v × 3841) >> 20 for every 12-bit v, so the result equals the table's.
__attribute__((target("avx2"))) std::uint64_t unpackMono12pAvx2(const std::uint8_t*& b, std::uint64_t pixels,
                                                                std::uint8_t*& out) {
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                             0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    // Picks the lower 16-bit lane of each 32 bits, which is where the shuffle puts the even pixel
    // of a pair.
    const __m256i evenLanes = _mm256_set1_epi32(0x0000FFFF);
    const __m256i highBits = _mm256_set1_epi16(0x0FF0), lowNibble = _mm256_set1_epi16(0x000F);
    const __m256i twelve = _mm256_set1_epi16(0x0FFF), reciprocal = _mm256_set1_epi16(3841);
    // Each step reads 28 bytes (16 from its second group of twelve): it stops while 28 remain.
    const std::uint64_t bytes = pixels / 2 * 3 + (pixels % 2) * 2;
    std::uint64_t p = 0;
    // With 32 pixels there are 48 bytes: the first step needs 28 and runs, the second would need
    // 24 + 28 = 52 and is left to the caller's scalar loop. Since b and out are references, they
    // stand at the first unconverted pixel afterwards.
    for (; p + 16 <= pixels && p / 2 * 3 + 28 <= bytes; p += 16, b += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 12));
        // The byte shuffle cannot cross the 128-bit halves, so the second twelve bytes are loaded
        // into the upper half separately. The last four bytes of each load are ignored.
        const __m256i x = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuffle);
        // An even lane holds b0 in its low byte and b1 in its high byte. For 0xAB and 0xCD the
        // lane is 0xCDAB; the left shift and mask give 0xAB0, the right shift adds 0xD, and the
        // pixel is 0xABD.
        const __m256i even = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(x, 4), highBits),
                                             _mm256_and_si256(_mm256_srli_epi16(x, 8), lowNibble));
        // An odd lane holds b1 low and b2 high, so dropping the lowest nibble is enough: 0xCD and
        // 0xEF form 0xEFCD, which gives 0xEFC.
        const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(x, 4), twelve);
        const __m256i v = _mm256_or_si256(_mm256_and_si256(evenLanes, even), _mm256_andnot_si256(evenLanes, odd));
        // mulhi already shifts right by 16, and the further 4 make up the 20. For 4095 it gives
        // 240, then 15, and 65520 + 15 = 65535, so the 16-bit sum does not overflow.
        const __m256i scaled =
            _mm256_add_epi16(_mm256_slli_epi16(v, 4), _mm256_srli_epi16(_mm256_mulhi_epu16(v, reciprocal), 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), scaled);
    }
    // A multiple of 16, hence even: the scalar loop goes on at the start of a three-byte group.
    return p;
}

// Converts a run of packed pixels without regard to rows. The caller guarantees the lengths: three
// source bytes for two pixels, two for a single last one, and two target bytes per pixel. The
// table and the CPU check are set up once, on the first call.
void unpackMono12p(const std::uint8_t* source, std::uint64_t pixels, std::uint8_t* out) {
    static const Scale12To16 scale;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const std::uint8_t* b = source;
    std::uint64_t p = avx2 ? unpackMono12pAvx2(b, pixels, out) : 0;
    for (; p + 1 < pixels; p += 2, b += 3, out += 4) {
        put16(out, scale.table[((b[0] << 4) | (b[1] & 0x0Fu)) & 0xFFF]);
        put16(out + 2, scale.table[((b[1] >> 4) | (b[2] << 4)) & 0xFFF]);
    }
    // A last pixel without a partner is an even one and takes two bytes; reading the third could
    // pass the end of the source.
    if (p < pixels) put16(out, scale.table[((b[0] << 4) | (b[1] & 0x0Fu)) & 0xFFF]);
}

}  // namespace

// On success *target is an array from new[] that the caller must delete[]. With an unlisted pair
// or a missing info it is null and targetInfo stays unchanged; when source is null, *target is not
// touched either. The source length is not passed in, so the caller answers for it matching
// sourceInfo.
void convertPixelFormat(const std::uint8_t* source, const VYX::vyxImageInfo* sourceInfo, std::uint8_t** target,
                        VYX::vyxImageInfo* targetInfo, std::uint32_t targetFormat) {
    if (target == nullptr || source == nullptr) return;
    *target = nullptr;
    if (sourceInfo == nullptr || targetInfo == nullptr) return;
    const std::uint32_t sourceFormat = sourceInfo->pixelFormat;
    if (sourceFormat == targetFormat) {
        // The same format is copied line by line size, so padding at the line ends is kept and the
        // source info still fits the copy.
        const std::uint64_t size = static_cast<std::uint64_t>(sourceInfo->lineSize) * sourceInfo->height;
        *target = new std::uint8_t[size];
        std::memcpy(*target, source, size);
        *targetInfo = *sourceInfo;
        return;
    }
    const Pair* pair = nullptr;
    for (const Pair& p : kPairs) {
        if (p.source == sourceFormat && p.target == targetFormat) pair = &p;
    }
    if (pair == nullptr) return;

    VYX::vyxImageInfo info = *sourceInfo;
    info.channels = brindle::pfnc::find(targetFormat)->channels;
    info.pixelFormat = targetFormat;
    // The source line size is replaced, because the target is written without padding: 1920 pixels
    // at 48 bits make 11520 bytes.
    info.lineSize = static_cast<std::uint32_t>(static_cast<float>(info.width) *
                                               static_cast<float>(bitsPerPixelFromFormat(targetFormat)) * 0.125f);
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * info.height;
    const std::uint64_t size = static_cast<std::uint64_t>(info.lineSize) * info.height;
    auto* out = new std::uint8_t[size];  // every pixel is written below
    // Whole bytes only: the 10 bits of Mono10p come out as 1, which does no harm because its case
    // works out its own address from the pixel number.
    const std::uint64_t sourceBytes = static_cast<std::uint64_t>(bitsPerPixelFromFormat(sourceFormat)) / 8;
    const std::uint64_t outBytes = static_cast<std::uint64_t>(bitsPerPixelFromFormat(targetFormat)) / 8;

    if (sourceFormat == pf::Mono12p) {
        unpackMono12p(source, pixels, out);
        *target = out;
        *targetInfo = info;
        return;
    }
    for (std::uint64_t p = 0; p < pixels; ++p) {
        // Pixels are found by their number in the whole image and not by row, so the source lines
        // must follow each other without padding.
        const std::uint8_t* s = source + p * sourceBytes;
        std::uint8_t* o = out + p * outBytes;
        switch (sourceFormat) {
            // The 10-bit and 12-bit samples are only shifted up, so full scale becomes 1023 × 64 =
            // 65472 or 4095 × 16 = 65520. Mono12p differs: its table stretches 4095 to 65535.
            case pf::Mono10: put16(o, low10(s) * 64); break;
            case pf::Mono12: put16(o, low12(s) * 16); break;
            // Four pixels share five bytes, lowest bits first. Pixel 5 lies in the group at byte 5
            // as number 1: its low six bits come from g[1] and its high four from g[2].
            case pf::Mono10p: {
                const std::uint8_t* g = source + 5 * (p / 4);
                std::uint32_t v = 0;
                switch (p % 4) {
                    case 0: v = g[0] | ((g[1] & 0x03u) << 8); break;
                    case 1: v = (g[1] >> 2) | ((g[2] & 0x0Fu) << 6); break;
                    case 2: v = (g[2] >> 4) | ((g[3] & 0x3Fu) << 4); break;
                    case 3: v = (g[3] >> 6) | (static_cast<std::uint32_t>(g[4]) << 2); break;
                }
                put16(o, v * 64);
                break;
            }
            case pf::BGR8:
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
                break;
            case pf::RGB10:
                for (int c = 0; c < 3; ++c) put16(o + 2 * c, low10(s + 2 * c) * 64);
                break;
            case pf::RGB12:
                for (int c = 0; c < 3; ++c) put16(o + 2 * c, low12(s + 2 * c) * 16);
                break;
            // Three 10-bit components run from the highest bit of s[0] downwards, and the lowest
            // two bits of s[3] are unused. Bytes 0xFF, 0xC0, 0, 0 give 1023, 0, 0 before scaling.
            case pf::RGB10p32:
                put16(o, ((s[0] << 2) | (s[1] >> 6)) * 64u);
                put16(o + 2, (((s[1] & 0x3Fu) << 4) | (s[2] >> 4)) * 64u);
                put16(o + 4, (((s[2] & 0x0Fu) << 6) | (s[3] >> 2)) * 64u);
                break;
            case pf::RGBa10:
                for (int c = 0; c < 4; ++c) put16(o + 2 * c, low10(s + 2 * c) * 64);
                break;
            case pf::RGBa12:
                for (int c = 0; c < 4; ++c) put16(o + 2 * c, low12(s + 2 * c) * 16);
                break;
        }
    }
    *target = out;
    *targetInfo = info;
}

// Allocates nothing: target must have room for width × height × 2 bytes. Source rows follow each
// other without padding, even when an odd width makes a row start inside a byte group.
void unpackMono12pToMono16(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                           std::uint8_t* target) {
    if (source == nullptr || target == nullptr) return;
    unpackMono12p(source, static_cast<std::uint64_t>(width) * height, target);
}

namespace {

// Wraps the frame's bytes with its own line size so that lines that are not a
// multiple of four bytes long are read where they are.
QImage wrap(const VYX::Frame& frame, const VYX::vyxImageInfo& info, QImage::Format format, int bytesPerPixel) {
    const std::uint64_t packed = static_cast<std::uint64_t>(info.width) * bytesPerPixel;
    // A line size of zero means that the lines are packed.
    const std::uint64_t line = info.lineSize != 0 ? info.lineSize : packed;
    // A line shorter than its pixels, or a frame shorter than its lines, gives a null image
    // instead of a read past the data.
    if (line < packed || frame.getSize() < line * info.height) return {};
    // This constructor only borrows the memory; copy() gives the image its own pixels, so it can
    // outlive the frame.
    return QImage(frame.getData(), static_cast<int>(info.width), static_cast<int>(info.height),
                  static_cast<qsizetype>(line), format)
        .copy();
}

}  // namespace

// Returns a null image for a missing frame, zero or oversized dimensions, too little data or a
// format without a case. The results own their pixels, so the frame may go afterwards.
QImage frameToQImage(const std::shared_ptr<const VYX::Frame>& frame) {
    if (!frame || frame->getData() == nullptr) return {};
    const VYX::vyxImageInfo info = frame->getImageInfo();
    // QImage takes int dimensions; larger values would turn negative in the casts below.
    if (info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFF || info.height > 0x7FFFFFFF) {
        return {};
    }
    const int w = static_cast<int>(info.width);
    const int h = static_cast<int>(info.height);
    const std::uint8_t* data = frame->getData();
    const std::uint64_t size = frame->getSize();
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;

    switch (info.pixelFormat) {
        case pf::Mono8: return wrap(*frame, info, QImage::Format_Grayscale8, 1);
        // The 16-bit words are taken over as they are, without scaling: a Mono10 sample of 1023
        // stays 1023.
        case pf::Mono10:
        case pf::Mono12: return wrap(*frame, info, QImage::Format_Grayscale16, 2);
        case pf::RGB8: return wrap(*frame, info, QImage::Format_RGB888, 3);
        case pf::RGBa8: return wrap(*frame, info, QImage::Format_RGBA8888, 4);
        case pf::RGBa10:
        case pf::RGBa12: return wrap(*frame, info, QImage::Format_RGBA64, 8);
        case pf::Mono12p: {
            // Rounded up for an odd pixel count: three pixels need five bytes.
            if (size < (pixels * 3 + 1) / 2) return {};
            QImage image(w, h, QImage::Format_Grayscale8);
            for (int y = 0; y < h; ++y) {
                // The target line is fetched for each row because QImage pads its lines to four
                // bytes, while the source pixels run on without a gap.
                uchar* line = image.scanLine(y);
                for (int x = 0; x < w; ++x) {
                    const std::uint64_t p = static_cast<std::uint64_t>(y) * w + x;
                    const std::uint64_t at = (3 * p) >> 1;
                    // Keeps the high eight bits, which fill a byte of their own. Pixel 2 is at
                    // byte 3; for pixel 3, at is 4 and the byte after it, 5, is the third of the
                    // same group.
                    line[x] = data[p % 2 == 0 ? at : at + 1];
                }
            }
            return image;
        }
        case pf::BGR8: {
            if (size < pixels * 3) return {};
            QImage image(w, h, QImage::Format_RGB888);
            for (int y = 0; y < h; ++y) {
                uchar* line = image.scanLine(y);
                const std::uint8_t* s = data + static_cast<std::uint64_t>(y) * w * 3;
                for (int x = 0; x < w; ++x) {
                    line[3 * x] = s[3 * x + 2];
                    line[3 * x + 1] = s[3 * x + 1];
                    line[3 * x + 2] = s[3 * x];
                }
            }
            return image;
        }
        case pf::RGB10p32: {
            if (size < pixels * 4) return {};
            QImage image(w, h, QImage::Format_RGB888);
            for (int y = 0; y < h; ++y) {
                uchar* line = image.scanLine(y);
                const std::uint8_t* s = data + static_cast<std::uint64_t>(y) * w * 4;
                for (int x = 0; x < w; ++x, s += 4) {
                    // Takes the upper eight of each component's ten bits. The second one has six
                    // bits in s[1] and two in s[2], the third has four in s[2] and four in s[3].
                    line[3 * x] = s[0];
                    line[3 * x + 1] = static_cast<uchar>(((s[1] << 2) | (s[2] >> 6)) & 0xFF);
                    line[3 * x + 2] = static_cast<uchar>(((s[2] << 4) | (s[3] >> 4)) & 0xFF);
                }
            }
            return image;
        }
        case pf::RGB10:
        case pf::RGB12: {
            const std::uint64_t line = info.lineSize != 0 ? info.lineSize : static_cast<std::uint64_t>(w) * 6;
            // This case honours the line size of the frame, so it must cover at least six bytes
            // per pixel.
            if (line < static_cast<std::uint64_t>(w) * 6 || size < line * h) return {};
            QImage image(w, h, QImage::Format_RGBA64);
            for (int y = 0; y < h; ++y) {
                auto* out = reinterpret_cast<quint16*>(image.scanLine(y));
                const std::uint8_t* s = data + y * line;
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        std::uint16_t v;
                        // Copied bytewise because the frame's address need not be aligned for
                        // 16-bit access.
                        std::memcpy(&v, s + 6 * x + 2 * c, 2);
                        out[4 * x + c] = v;
                    }
                    out[4 * x + 3] = 0;
                }
            }
            return image;
        }
        default: return {};
    }
}

namespace {

[[noreturn]] void conversionFailed(int code) {
    throw std::runtime_error("Image conversion failed! Err: " + std::to_string(code));
}

// Describes source and destination to the library, then runs the transform. The destination
// description is derived from the source, so the source must be set up first. The caller provides
// enough destination memory for the layout and stride.
void runTransform(std::uint32_t pixelFormat, const void* source, std::uint32_t width, std::uint32_t height,
                  std::uint32_t sourceLineSize, void* destination, it::Layout layout, std::uint32_t destinationStride) {
    it::Image src;
    src.size = sizeof(it::Image);
    if (auto e = it::setImageInfoFromPixelFormat(pixelFormat, width, height, &src); e != it::Ok) {
        conversionFailed(e);
    }
    // The line sizes given by the caller replace the computed ones and are therefore set after the
    // info calls; zero keeps the computed value.
    if (sourceLineSize != 0) src.info.stride = sourceLineSize;
    src.data = const_cast<void*>(source);
    it::Image dst;
    dst.size = sizeof(it::Image);
    if (auto e = it::setImageInfoFromInputImage(&src, layout, 8, &dst); e != it::Ok) conversionFailed(e);
    if (destinationStride != 0) dst.info.stride = destinationStride;
    dst.data = destination;
    it::TransformInfo parameter;
    it::setDebayerMode(it::DebayerMode::Mode2x2, &parameter);
    if (auto e = it::transform(&src, &dst, &parameter, 0); e != it::Ok) conversionFailed(e);
}

}  // namespace

// Throws std::runtime_error on failure. The destination stride is left to the library, and the
// caller must provide the memory for it.
void debayerToRgb8(std::uint32_t pixelFormat, const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                   std::uint32_t sourceLineSize, std::uint8_t* destination) {
    runTransform(pixelFormat, source, width, height, sourceLineSize, destination, it::Layout::Rgb, 0);
}

// Draws the frame into image and reuses its memory where possible. The checks on the frame run
// before image is touched; a failure inside the transform can come after image was replaced.
void frameToDisplayImage(QImage& image, const VYX::Frame* frame) {
    if (frame == nullptr) conversionFailed(it::NullPointer);
    const VYX::vyxImageInfo info = frame->getImageInfo();
    const std::uint64_t line = info.lineSize != 0 ? info.lineSize : it::packedLineSize(info.pixelFormat, info.width);
    if (frame->getData() == nullptr || frame->getSize() < line * info.height) conversionFailed(it::BadSize);

    const bool sameSize = !image.isNull() && image.width() == static_cast<int>(info.width) &&
                          image.height() == static_cast<int>(info.height);
    const QImage::Format format = image.format();
    // These four formats have four bytes per pixel in an order that a layout below can produce; a
    // picture in another format is replaced by an RGB32 one.
    const bool ownOrder = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                          format == QImage::Format_RGBX8888 || format == QImage::Format_RGBA8888;
    // A picture someone else still holds (a queued container) would be copied
    // whole by bits() before being overwritten: a fresh one costs less.
    if (!sameSize || !ownOrder) {
        image = QImage(static_cast<int>(info.width), static_cast<int>(info.height), QImage::Format_RGB32);
    } else if (!image.isDetached()) {
        image = QImage(image.width(), image.height(), image.format());
    }
    // RGB32 keeps each pixel as the 32-bit value 0xffRRGGBB, which lies in memory as
    // B, G, R, A on this (little-endian) machine.
    const it::Layout layout = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                                  ? it::Layout::Bgra
                                  : it::Layout::Rgba;
    // The stride passed is the image's own. At this point nobody shares the image, so bits() does
    // not copy it.
    runTransform(info.pixelFormat, frame->getData(), info.width, info.height, static_cast<std::uint32_t>(line),
                 image.bits(), layout, static_cast<std::uint32_t>(image.bytesPerLine()));
}

}  // namespace Marlo::ImageProcessing
