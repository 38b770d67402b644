/*
 * Converts camera images in various pixel formats to 8-bit mono, RGB, BGR, RGBA or BGRA pictures
 * through OpenCV. findFormat turns a pixel format code into a storage description, which drives
 * the setters as well as transform. transform checks both image descriptions first and then picks
 * a route: some mosaics are demosaiced more or less directly into the caller's buffer, while other
 * sources pass through decode to 8-bit mono or RGB and then take a second step to the wanted
 * layout. A caller describes the source, derives the destination from it, fills in both data
 * pointers and then calls transform. What persists between calls is one scratch matrix per thread,
 * used for deeper mosaics.
 */
#include "imagetransform/ImageTransform.h"

#include <exception>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <pfnc/pfnc.h>

namespace brindle::imagetransform {
namespace {

namespace pfnc = brindle::pfnc;

// How a source format is stored.
enum class Kind { Mono, MonoPacked10, MonoPacked12, Bayer, Rgb, Bgr, Rgba, Bgra, Rgb10p32 };

// Keeps the depth of one value apart from the memory taken by a whole pixel. RGB12, for example,
// has bits 12 but storedBits 48, since three 16-bit values make up the pixel. Scaling uses bits,
// line sizes use storedBits.
struct Format {
    Kind kind;
    std::uint32_t bits;        // significant bits per value
    std::uint32_t storedBits;  // bits a pixel takes in memory
    int bayerCode;             // OpenCV demosaicing code for Bayer kinds
};

// PFNC RG (R at 0,0, G at 0,1) is what OpenCV calls BG, GR is GB, GB is GR, BG is RG.
int bayerCodeOf(pfnc::Colour colour) {
    switch (colour) {
        case pfnc::Colour::BayerRG: return cv::COLOR_BayerBG2RGB;
        case pfnc::Colour::BayerGR: return cv::COLOR_BayerGB2RGB;
        case pfnc::Colour::BayerGB: return cv::COLOR_BayerGR2RGB;
        case pfnc::Colour::BayerBG: return cv::COLOR_BayerRG2RGB;
        default: return -1;
    }
}

// How this module reads a row of the table; empty for the rows it does not decode.
std::optional<Kind> kindOf(const pfnc::Format& f) {
    using pfnc::Colour;
    using pfnc::Packing;
    // Packing is tested before colour, so a line-packed mosaic ends here as unsupported instead of
    // reaching the Bayer test below, whose decoding expects whole 8- or 16-bit values.
    if (f.packing == Packing::LinePacked) {
        if (f.colour != Colour::Mono) return std::nullopt;
        if (f.bits == 10) return Kind::MonoPacked10;
        if (f.bits == 12) return Kind::MonoPacked12;
        return std::nullopt;
    }
    if (f.packing == Packing::Packed32) {
        if (f.colour == Colour::Rgb && f.bits == 10) return Kind::Rgb10p32;
        return std::nullopt;
    }
    if (pfnc::isBayer(f)) return Kind::Bayer;
    switch (f.colour) {
        case Colour::Mono: return Kind::Mono;
        case Colour::Rgb: return Kind::Rgb;
        case Colour::Bgr: return Kind::Bgr;
        case Colour::Rgba: return Kind::Rgba;
        case Colour::Bgra: return Kind::Bgra;
        default: return std::nullopt;
    }
}

// Empty both for a code the table lacks and for a row that kindOf declines, so callers see one
// kind of "unknown". bayerCode is -1 for formats that are no mosaic.
std::optional<Format> findFormat(std::uint32_t code) {
    const pfnc::Format* row = pfnc::find(code);
    if (row == nullptr) return std::nullopt;
    const std::optional<Kind> kind = kindOf(*row);
    if (!kind) return std::nullopt;
    return Format{*kind, row->bits, pfnc::bitsPerPixel(code), bayerCodeOf(row->colour)};
}

// The 0 at the end is reached by a number cast to Layout that names no enumerator; callers use it
// as their test for a bad layout.
std::uint32_t channelsOf(Layout layout) {
    switch (layout) {
        case Layout::Mono: return 1;
        case Layout::Rgb:
        case Layout::Bgr: return 3;
        case Layout::Rgba:
        case Layout::Bgra: return 4;
    }
    return 0;
}

// Gives the 8-bit format code that matches a layout. transform works from the layout and not from
// this code, so the code serves whoever reads the description later.
std::uint32_t destinationFormat(Layout layout) {
    switch (layout) {
        case Layout::Mono: return pfnc::codeOf("Mono8");
        case Layout::Rgb: return pfnc::codeOf("RGB8");
        case Layout::Bgr: return pfnc::codeOf("BGR8");
        case Layout::Rgba: return pfnc::codeOf("RGBa8");
        case Layout::Bgra: return pfnc::codeOf("BGRa8");
    }
    return 0;
}

// Maps full scale to exactly 255, which a plain shift by whole bits does not do for values in
// between: 12-bit 2048 becomes 2048 * 255 / 4095 = 127.5 and is rounded to 128 by convertTo. bits
// must stay below 32 for the shift.
double scaleTo8(std::uint32_t bits) { return 255.0 / static_cast<double>((1u << bits) - 1u); }

// Unpacks a line-packed 10- or 12-bit mono image (PFNC p order: low bits first)
// to its high 8 bits.
void unpackMono(const std::uint8_t* src, std::uint64_t stride, std::uint32_t bits, cv::Mat& out) {
    for (int y = 0; y < out.rows; ++y) {
        const std::uint8_t* line = src + static_cast<std::uint64_t>(y) * stride;
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        const int w = out.cols;
        if (bits == 12) {
            int x = 0;
            // Two pixels share three bytes. The first has its low 8 bits in line[0] and its high 4
            // in the low half of line[1]; the cast drops the other half. Bytes 01 F8 0F hold 0x801
            // and 0x0FF, giving 0x80 and 0x0F.
            for (; x + 1 < w; x += 2, line += 3) {
                o[x] = static_cast<std::uint8_t>((line[0] >> 4) | (line[1] << 4));
                o[x + 1] = line[2];
            }
            // With an odd width the last pixel takes two bytes, and reading a third would run past
            // a packed line: width 3 is 36 bits, so 5 bytes.
            if (x < w) o[x] = static_cast<std::uint8_t>((line[0] >> 4) | (line[1] << 4));
        } else {
            for (int x = 0; x < w; ++x) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * 10;
                const std::uint8_t* p = line + bit / 8;
                const unsigned shift = bit % 8;
                // The shift is 0, 2, 4 or 6, so ten bits always spill into p[1] and that byte
                // belongs to the pixel even at the end of a line. Pixel 3 starts at bit 30: byte
                // 3, shift 6, with its upper 8 bits in p[1].
                const unsigned value = (p[0] >> shift) | (static_cast<unsigned>(p[1]) << (8 - shift));
                o[x] = static_cast<std::uint8_t>(((value & 0x3FF) >> 2));
            }
        }
    }
}

// The source as 8-bit mono (CV_8UC1) or 8-bit RGB (CV_8UC3). `direct` receives
// the demosaicing code when the caller may demosaic 8 bits straight into the
// destination.
cv::Mat decode(const Format& f, const Image& s, int demosaicCode, bool& rgb) {
    // The casts to int rely on transform having refused sizes above 0x7FFFFFFF.
    const int w = static_cast<int>(s.info.width);
    const int h = static_cast<int>(s.info.height);
    const std::size_t stride = s.info.stride;
    void* data = s.data;
    cv::Mat out;
    switch (f.kind) {
        case Kind::Mono:
            rgb = false;
            // This matrix is a header over the caller's pixels, not a copy, so it must not be
            // written to and is valid just as long as the source buffer. The 8-bit RGB case below
            // returns the same kind of view.
            if (f.storedBits == 8) return cv::Mat(h, w, CV_8UC1, data, stride);
            // Deeper values are read as 16-bit integers in the machine's own byte order, with the
            // significant bits at the low end.
            cv::Mat(h, w, CV_16UC1, data, stride).convertTo(out, CV_8U, scaleTo8(f.bits));
            return out;
        case Kind::MonoPacked10:
        case Kind::MonoPacked12:
            rgb = false;
            out.create(h, w, CV_8UC1);
            // The unpackers cut off low bits where convertTo scales and rounds, so results can
            // differ by one: 12-bit 15 gives 0 here but 15 * 255 / 4095 = 0.93, hence 1, when
            // stored in 16 bits.
            unpackMono(static_cast<const std::uint8_t*>(data), stride, f.bits, out);
            return out;
        case Kind::Bayer: {
            rgb = true;
            if (f.storedBits == 8) {
                cv::cvtColor(cv::Mat(h, w, CV_8UC1, data, stride), out, demosaicCode);
                return out;
            }
            // Demosaic at full depth, then scale to 8 bits.
            cv::Mat wide;
            // demosaicCode may carry the edge-aware variant here, but not VNG, which transform
            // refuses for mosaics deeper than 8 bits.
            cv::cvtColor(cv::Mat(h, w, CV_16UC1, data, stride), wide, demosaicCode);
            wide.convertTo(out, CV_8U, scaleTo8(f.bits));
            return out;
        }
        case Kind::Rgb:
        case Kind::Bgr:
        case Kind::Rgba:
        case Kind::Bgra: {
            rgb = true;
            const int channels = f.kind == Kind::Rgb || f.kind == Kind::Bgr ? 3 : 4;
            cv::Mat src8;
            if (f.bits == 8) {
                src8 = cv::Mat(h, w, CV_8UC(channels), data, stride);
            } else {
                cv::Mat(h, w, CV_16UC(channels), data, stride).convertTo(src8, CV_8U, scaleTo8(f.bits));
            }
            // Already in the order the caller expects. The other three kinds need a reorder, and
            // the two with alpha lose it here; a destination alpha is made afresh as opaque.
            if (f.kind == Kind::Rgb) return src8;
            const int code = f.kind == Kind::Bgr    ? cv::COLOR_BGR2RGB
                             : f.kind == Kind::Rgba ? cv::COLOR_RGBA2RGB
                                                    : cv::COLOR_BGRA2RGB;
            cv::cvtColor(src8, out, code);
            return out;
        }
        case Kind::Rgb10p32:
            rgb = true;
            out.create(h, w, CV_8UC3);
            for (int y = 0; y < h; ++y) {
                const auto* line = static_cast<const std::uint8_t*>(data) + y * stride;
                auto* o = out.ptr<std::uint8_t>(y);
                for (int x = 0; x < w; ++x) {
                    // Assembling the word byte by byte, lowest first, makes the result independent
                    // of the machine's byte order. The last byte is widened before the shift by
                    // 24, since a set top bit would not fit a signed int.
                    const std::uint32_t word = line[4 * x] | (line[4 * x + 1] << 8) | (line[4 * x + 2] << 16) |
                                               (static_cast<std::uint32_t>(line[4 * x + 3]) << 24);
                    o[3 * x] = static_cast<std::uint8_t>((word & 0x3FF) >> 2);
                    o[3 * x + 1] = static_cast<std::uint8_t>(((word >> 10) & 0x3FF) >> 2);
                    o[3 * x + 2] = static_cast<std::uint8_t>(((word >> 20) & 0x3FF) >> 2);
                }
            }
            return out;
    }
    return out;
}

// The conversion from decode's result to the destination layout. A value of -1 means the pixels
// are already in that layout and transform copies them.
int encodeCode(bool rgb, Layout layout) {
    if (rgb) {
        switch (layout) {
            case Layout::Mono: return cv::COLOR_RGB2GRAY;
            case Layout::Rgb: return -1;
            case Layout::Bgr: return cv::COLOR_RGB2BGR;
            case Layout::Rgba: return cv::COLOR_RGB2RGBA;
            case Layout::Bgra: return cv::COLOR_RGB2BGRA;
        }
    } else {
        switch (layout) {
            case Layout::Mono: return -1;
            case Layout::Rgb:
            // Grey fills the three channels with the same value, so RGB and BGR can share one
            // code.
            case Layout::Bgr: return cv::COLOR_GRAY2RGB;
            case Layout::Rgba: return cv::COLOR_GRAY2RGBA;
            case Layout::Bgra: return cv::COLOR_GRAY2BGRA;
        }
    }
    return -1;
}

// OpenCV's demosaicing variants of a bilinear code.
int withMode(int code, DebayerMode mode) {
    // OpenCV lists the four mosaics in the same relative order within each family, so the distance
    // from BayerBG2RGB carries over: BayerRG2RGB lies two below it, and its edge-aware code two
    // below BayerBG2RGB_EA. Mode2x2 and Mode3x3 both keep the bilinear code.
    if (mode == DebayerMode::EdgeAware) return code - cv::COLOR_BayerBG2RGB + cv::COLOR_BayerBG2RGB_EA;
    if (mode == DebayerMode::Vng) return code - cv::COLOR_BayerBG2RGB + cv::COLOR_BayerBG2RGB_VNG;
    return code;
}

// The demosaicing code of the same mosaic for another channel order. OpenCV
// names mosaics by their second row: its "BG" to RGB is PFNC's BayerRG to RGB,
// and its "BG" to BGR that mosaic with the channels the other way round.
int bayerCodeFor(int rgbCode, Layout layout) {
    struct Codes {
        int rgb, bgr, rgba, bgra;
    };
    static const Codes table[] = {
        {cv::COLOR_BayerBG2RGB, cv::COLOR_BayerBG2BGR, cv::COLOR_BayerBG2RGBA, cv::COLOR_BayerBG2BGRA},
        {cv::COLOR_BayerGB2RGB, cv::COLOR_BayerGB2BGR, cv::COLOR_BayerGB2RGBA, cv::COLOR_BayerGB2BGRA},
        {cv::COLOR_BayerRG2RGB, cv::COLOR_BayerRG2BGR, cv::COLOR_BayerRG2RGBA, cv::COLOR_BayerRG2BGRA},
        {cv::COLOR_BayerGR2RGB, cv::COLOR_BayerGR2BGR, cv::COLOR_BayerGR2RGBA, cv::COLOR_BayerGR2BGRA},
    };
    // Expects a plain bilinear code; an edge-aware or VNG code matches no row and comes back
    // unchanged, as does a request for mono. transform therefore restricts this route to the 2x2
    // and 3x3 modes.
    for (const Codes& c : table) {
        if (c.rgb != rgbCode) continue;
        switch (layout) {
            case Layout::Rgb: return c.rgb;
            case Layout::Bgr: return c.bgr;
            case Layout::Rgba: return c.rgba;
            case Layout::Bgra: return c.bgra;
            case Layout::Mono: break;
        }
    }
    return rgbCode;
}

// Needed because a caller can cast any number to DebayerMode, and withMode would treat an unknown
// one as bilinear.
bool validMode(DebayerMode mode) {
    return mode == DebayerMode::Mode2x2 || mode == DebayerMode::Mode3x3 || mode == DebayerMode::EdgeAware ||
           mode == DebayerMode::Vng;
}

}  // namespace

bool isSupportedPixelFormat(std::uint32_t pixelFormat) { return findFormat(pixelFormat).has_value(); }

std::uint64_t packedLineSize(std::uint32_t pixelFormat, std::uint32_t width) {
    const std::optional<Format> f = findFormat(pixelFormat);
    if (!f) return 0;
    // Rounds up to whole bytes, and multiplies in 64 bits so that a large width cannot wrap. Three
    // Mono12p pixels are 36 bits, and (36 + 7) / 8 gives 5 bytes.
    return (static_cast<std::uint64_t>(width) * f->storedBits + 7) / 8;
}

int openCvBayerToRgbCode(std::uint32_t pixelFormat) {
    const std::optional<Format> f = findFormat(pixelFormat);
    return f && f->kind == Kind::Bayer ? f->bayerCode : -1;
}

// Fills in the description alone and leaves data as it was, so the pointer can be set before or
// after. Zero sizes are accepted here and refused by transform. The image stays unchanged when an
// error is returned.
Error setImageInfoFromPixelFormat(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height, Image* image) {
    if (image == nullptr) return NullPointer;
    if (image->size != sizeof(Image)) return BadStructSize;
    const std::optional<Format> f = findFormat(pixelFormat);
    if (!f) return UnknownPixelFormat;
    image->info.pixelFormat = pixelFormat;
    image->info.width = width;
    image->info.height = height;
    image->info.stride = static_cast<std::uint32_t>(packedLineSize(pixelFormat, width));
    // For a source this merely tells one value per pixel from several, so a BGR or RGBA format
    // also reports Rgb. transform reads the source by its pixelFormat and does not consult this
    // field.
    image->info.layout = f->kind == Kind::Mono || f->kind == Kind::MonoPacked10 || f->kind == Kind::MonoPacked12 ||
                                 f->kind == Kind::Bayer
                             ? Layout::Mono
                             : Layout::Rgb;
    image->info.bitsPerChannel = f->bits;
    return Ok;
}

// Takes the size from the source and packs the destination lines, so the buffer needs stride *
// height bytes. The caller allocates it and sets data afterwards.
Error setImageInfoFromInputImage(const Image* source, Layout layout, std::uint32_t bitsPerChannel, Image* destination) {
    if (source == nullptr || destination == nullptr) return NullPointer;
    if (source->size != sizeof(Image) || destination->size != sizeof(Image)) return BadStructSize;
    if (bitsPerChannel != 8 || channelsOf(layout) == 0) return BadLayout;
    destination->info.pixelFormat = destinationFormat(layout);
    destination->info.width = source->info.width;
    destination->info.height = source->info.height;
    destination->info.stride = source->info.width * channelsOf(layout);
    destination->info.layout = layout;
    destination->info.bitsPerChannel = bitsPerChannel;
    return Ok;
}

Error setDebayerMode(DebayerMode mode, TransformInfo* info) {
    if (info == nullptr) return NullPointer;
    if (!validMode(mode)) return BadDebayerMode;
    info->debayerMode = mode;
    return Ok;
}

Error transform(const Image* source, Image* destination, const TransformInfo* parameters,
                std::uint32_t parameterCount) {
    if (source == nullptr || destination == nullptr || source->data == nullptr || destination->data == nullptr ||
        (parameterCount > 0 && parameters == nullptr)) {
        return NullPointer;
    }
    if (source->size != sizeof(Image) || destination->size != sizeof(Image)) return BadStructSize;
    const std::optional<Format> f = findFormat(source->info.pixelFormat);
    if (!f) return UnknownPixelFormat;
    const ImageInfo& si = source->info;
    const ImageInfo& di = destination->info;
    const std::uint32_t channels = channelsOf(di.layout);
    if (channels == 0 || di.bitsPerChannel != 8) return BadLayout;
    // The line sizes are compared in 64 bits, so a stride that wrapped when it was stored in 32
    // bits is refused rather than trusted. The upper limit on width and height is there because
    // cv::Mat counts in int.
    if (si.width == 0 || si.height == 0 || si.width != di.width || si.height != di.height || si.width > 0x7FFFFFFF ||
        si.height > 0x7FFFFFFF || si.stride < packedLineSize(si.pixelFormat, si.width) ||
        di.stride < static_cast<std::uint64_t>(di.width) * channels) {
        return BadSize;
    }
    DebayerMode mode = DebayerMode::Mode2x2;
    // The last entry wins, and its mode is the one validated. With a count of 0 the pointer is not
    // read and 2x2 stays in force.
    for (std::uint32_t i = 0; i < parameterCount; ++i) mode = parameters[i].debayerMode;
    if (!validMode(mode)) return BadDebayerMode;
    // Modes matter for mosaics alone: VNG passes for an RGB or mono source and has no effect
    // there.
    if (mode == DebayerMode::Vng && f->kind == Kind::Bayer && f->storedBits != 8) return BadDebayerMode;

    try {
        const int w = static_cast<int>(si.width);
        const int h = static_cast<int>(si.height);
        cv::Mat target(h, w, CV_8UC(static_cast<int>(channels)), destination->data, di.stride);
        // The live path: an 8-bit mosaic demosaiced straight into the destination.
        if (f->kind == Kind::Bayer && f->storedBits == 8 && di.layout == Layout::Rgb) {
            cv::Mat out = target;
            cv::cvtColor(cv::Mat(h, w, CV_8UC1, source->data, si.stride), out, withMode(f->bayerCode, mode));
            // out starts as a second header on the destination. OpenCV keeps that memory when size
            // and type already fit; had it allocated new memory instead, the picture would have to
            // be copied back, or the caller would see nothing.
            if (out.data != target.data) out.copyTo(target);
            return Ok;
        }
        // Display pictures: the same bilinear demosaicing writes the other channel
        // orders (and an opaque alpha) itself, with no intermediate picture.
        if (f->kind == Kind::Bayer && f->storedBits == 8 && di.layout != Layout::Mono &&
            (mode == DebayerMode::Mode2x2 || mode == DebayerMode::Mode3x3)) {
            cv::Mat out = target;
            cv::cvtColor(cv::Mat(h, w, CV_8UC1, source->data, si.stride), out, bayerCodeFor(f->bayerCode, di.layout));
            if (out.data != target.data) out.copyTo(target);
            return Ok;
        }
        // Deeper mosaics: demosaic at full depth, then scale straight into the destination.
        if (f->kind == Kind::Bayer && di.layout == Layout::Rgb) {
            // Kept per thread so that frames of the same size reuse one allocation, and threads do
            // not share it. The memory stays held until the thread ends.
            thread_local cv::Mat wide;
            cv::cvtColor(cv::Mat(h, w, CV_16UC1, source->data, si.stride), wide, withMode(f->bayerCode, mode));
            cv::Mat out = target;
            wide.convertTo(out, CV_8U, scaleTo8(f->bits));
            if (out.data != target.data) out.copyTo(target);
            return Ok;
        }
        bool rgb = false;
        // Takes what the routes above leave over, such as mosaics to mono or deeper mosaics to
        // BGR. For a source that is no mosaic bayerCode is -1 and the shifted code means nothing,
        // but decode does not use it then.
        const cv::Mat work = decode(*f, *source, withMode(f->bayerCode, mode), rgb);
        const int code = encodeCode(rgb, di.layout);
        cv::Mat out = target;
        if (code < 0) {
            work.copyTo(out);
        } else {
            cv::cvtColor(work, out, code);
        }
        if (out.data != target.data) out.copyTo(target);
        return Ok;
    } catch (const std::exception&) {
        return Internal;
    }
}

}  // namespace brindle::imagetransform
