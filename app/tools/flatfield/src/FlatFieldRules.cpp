/*
 * Computes the numbers and pixels behind a flat-field reference from an image, its pixel format
 * code and the band fields the user typed. Clamping turns the fields into valid values and
 * rectangles; measuring takes the brightest column mean of each channel, after unpacking a packed
 * image; that maximum yields a proposed target and is later compared with the targets in use. The
 * preview functions share one index formula for sizing up the calculated buffer and for reading it
 * into a QImage. The functions keep no state between calls, and measuring clamps the band itself,
 * so it does not depend on an earlier clamping call.
 */
#include "flatfield/FlatFieldRules.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

namespace brindle::flatfield {

namespace {

// Pairs a pixel format code with the number of significant bits in a sample, which can be less
// than the bits it is stored in.
struct FormatDepth {
    std::uint32_t code;
    std::uint32_t depth;
};

// A code that is missing here counts as 8 bits deep, and maxPixelValue then reads one byte a
// sample. A new format with deeper samples therefore needs a row.
constexpr FormatDepth kDepths[] = {
    {0x01080001, 8},  {0x02180014, 8},  {0x02180015, 8},  {0x02200016, 8},  {0x02200017, 8},
    {0x01100003, 10}, {0x010A0046, 10}, {0x02300018, 10}, {0x02300019, 10}, {0x0220001D, 10},
    {0x0240005F, 10}, {0x01100005, 12}, {0x010C0047, 12}, {0x0230001A, 12}, {0x0230001B, 12},
    {0x02400061, 12}, {0x01100007, 16}, {0x02300033, 16}, {0x02400064, 16},
};

// Narrower than kDepths on purpose of use: a format can have a known depth, such as the 16-bit
// rows, and still not be accepted from the camera.
constexpr std::uint32_t kCameraFormats[] = {0x01080001, 0x01100003, 0x01100005, 0x02180014, 0x02200016,
                                            0x02300018, 0x0230001A, 0x0240005F, 0x02400061};

// A packed image unpacked by the model's conversion into 16-bit samples at the format's own
// depth, one line after the other without padding.
struct Unpacked {
    std::vector<std::uint16_t> samples;
    // Its data pointer refers to the samples above, so it is valid only while that vector lives
    // and is not resized. A copy of the struct would still point into the source's vector.
    ImageBytes image;
};

// The 16-bit format the conversion unpacks a packed format into; 0 for unpacked formats.
std::uint32_t unpackedFormat(std::uint32_t pixelFormat) {
    namespace pf = VYX::PixelFormat;
    // The 0 doubles as the sign that no conversion is needed; maxPixelValue checks it before it
    // calls unpack.
    switch (pixelFormat) {
        case pf::Mono10p:
        case pf::Mono12p: return pf::Mono16;
        case pf::RGB10p32: return pf::RGB16;
        default: return 0;
    }
}

// False when the bytes do not hold the packed image.
bool unpack(const ImageBytes& image, Unpacked& out) {
    const std::uint32_t target = unpackedFormat(image.pixelFormat);
    // The need is compared in bits because a packed line may end inside a byte: 101 pixels of 10
    // bits take 1010 bits, so 126 bytes (1008 bits) are refused and 127 pass.
    const std::uint64_t bits = std::uint64_t(Marlo::ImageProcessing::bitsPerPixelFromFormat(image.pixelFormat));
    // The conversion reads the pixels one after the other, whatever the line size says.
    if (std::uint64_t(image.width) * image.height * bits > image.size * 8) return false;
    VYX::vyxImageInfo info{image.width, image.height, image.lineSize, image.channels, image.pixelFormat};
    VYX::vyxImageInfo wideInfo{};
    std::uint8_t* wide = nullptr;
    Marlo::ImageProcessing::convertPixelFormat(image.data, &info, &wide, &wideInfo, target);
    if (wide == nullptr) return false;
    // Takes over the buffer at once, so it is released with delete[] even if the resize below
    // throws.
    const std::unique_ptr<std::uint8_t[]> owned(wide);
    const std::uint64_t count = std::uint64_t(wideInfo.lineSize) * wideInfo.height / 2;
    out.samples.resize(count);
    // Back from the 16-bit scale to the format's own: 10-bit values were shifted up by six,
    // 12-bit ones scaled by 65535 / 4095 and truncated.
    const bool twelve = image.pixelFormat == VYX::PixelFormat::Mono12p;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t v = std::uint32_t(wide[2 * i]) | (std::uint32_t(wide[2 * i + 1]) << 8);
        // Rounding undoes the truncation: a 12-bit 100 was scaled to 1600, which scales back to
        // 99.98 and rounds to 100, where a cast would give 99. The 10-bit shift loses nothing:
        // 1023 became 65472 and returns as 1023.
        out.samples[i] = twelve ? std::uint16_t(std::lround(v * 4095.0 / 65535.0)) : std::uint16_t(v >> 6);
    }
    // The copy keeps the packed format's code although the samples are now 16 bits wide. The depth
    // looked up from it later is the original 10 or 12, which makes maxPixelValue read two bytes a
    // sample.
    out.image = image;
    out.image.data = reinterpret_cast<const std::uint8_t*>(out.samples.data());
    out.image.size = count * 2;
    out.image.lineSize = wideInfo.lineSize;
    out.image.channels = wideInfo.channels;
    return true;
}

}  // namespace

std::uint32_t bitDepthFromPixelFormat(std::uint32_t pixelFormat) {
    for (const FormatDepth& entry : kDepths) {
        if (entry.code == pixelFormat) return entry.depth;
    }
    return 8;
}

// A depth of 10 gives 1023. The deepest row is 16, so the shift stays well inside 32 bits.
std::uint32_t maxPixelValueForFormat(std::uint32_t pixelFormat) {
    return (1u << bitDepthFromPixelFormat(pixelFormat)) - 1u;
}

// A range test, not a table lookup: the packed codes 0x010A0046 and 0x010C0047 fall inside it,
// while the codes beginning with 0x02 lie above.
bool isMonoPixelFormat(std::uint32_t pixelFormat) { return pixelFormat >= 0x01080001 && pixelFormat <= 0x01100007; }

// The comparison is made in 64 bits, so a negative value matches no code instead of wrapping round
// to one.
bool isSupportedCameraPixelFormat(std::int64_t pixelFormat) {
    return std::find(std::begin(kCameraFormats), std::end(kCameraFormats), pixelFormat) != std::end(kCameraFormats);
}

QString kindName(std::int32_t kind) { return kind == kDsnu ? QStringLiteral("DSNU") : QStringLiteral("PRNU"); }

// Gives 1 and 2 for DSNU in LUT one and two, 3 and 4 for PRNU. A lut other than 2 counts as the
// first.
std::int32_t uploadMode(std::int32_t kind, int lut) { return (kind == kPrnu ? 2 : 0) + (lut == 2 ? 2 : 1); }

ShadingArea clampShadingArea(const BandFields& in, std::int64_t imageWidth, std::int64_t imageHeight,
                             std::int64_t displayWidth) {
    const std::int64_t W = imageWidth;
    const std::int64_t H = imageHeight;
    ShadingArea out;
    BandFields& f = out.fields;
    f = in;

    // A start outside the image falls back to 0 rather than to the nearest line. It must be valid
    // before the height is cut: with 100 lines, start 90 and height 20 leave 10.
    if (f.yStart < 0 || f.yStart >= H) f.yStart = 0;
    if (f.height < 0 || f.height >= H) f.height = H;
    if (f.yStart + f.height > H) f.height = H - f.yStart;

    if (f.left < 0 || f.left >= W) f.left = 0;
    // The right edge is the last column that belongs to the band, hence W - 1 as its fallback.
    if (f.right < 0 || f.right >= W) f.right = W - 1;
    if (f.width < 0 || f.width >= W) f.width = 0;

    std::int64_t leftWidth = 0;
    if (f.leftOn) {
        leftWidth = f.width;
        // Writes the cut width back, so the right side starts from it. With W = 100, left 95,
        // right 3 and width 10, the left side leaves 5 columns, the right side cuts them to the 4
        // up to column 3, and both marks become 4 wide.
        if (f.left + f.width > W) {
            leftWidth = W - f.left;
            f.width = leftWidth;
        }
    }
    std::int64_t rightWidth = 0;
    if (f.rightOn) {
        rightWidth = f.width;
        if (f.right + 1 < f.width) {
            f.width = f.right + 1;
            rightWidth = f.right + 1;
        }
    }

    // Reads the start line and height by reference, so it may only be called after both have been
    // clamped.
    const auto rect = [&](std::int64_t x, std::int64_t w) {
        return QRect(int(x), int(f.yStart), int(w), int(f.height));
    };
    if (f.leftOn && !f.rightOn) {
        f.width = leftWidth;
        out.leftMark = rect(f.left, f.width);
    } else if (f.rightOn && !f.leftOn) {
        f.width = rightWidth;
        // The mark ends on the right column itself: right 99 and width 10 start it at column 90.
        out.rightMark = rect(f.right - f.width + 1, f.width);
    } else if (f.leftOn && f.rightOn) {
        f.width = std::min(leftWidth, rightWidth);
        out.leftMark = rect(f.left, f.width);
        out.rightMark = rect(f.right - f.width + 1, f.width);
    }

    const std::int64_t x = f.leftOn ? f.left : 0;
    // With both sides on, left 10 and right 90 give x = 10 and a width of 80. Without a right side
    // the region runs to the display's width, which is passed separately from the image's.
    const std::int64_t w = f.rightOn ? f.right - x : (f.leftOn ? displayWidth - f.left : displayWidth);
    out.plotRegion = QRect(int(x), int(f.yStart), int(w), int(f.height));
    return out;
}

PixelValueInfo maxPixelValue(const ImageBytes& packedOrNot, const BandFields& band) {
    PixelValueInfo result = kNoPixelValues;
    if (!packedOrNot.data) return result;
    Unpacked unpacked;
    if (unpackedFormat(packedOrNot.pixelFormat) != 0 && !unpack(packedOrNot, unpacked)) return result;
    const ImageBytes& image = unpacked.samples.empty() ? packedOrNot : unpacked.image;
    const std::int64_t w = image.width;
    const std::int64_t h = image.height;
    const std::uint32_t n = image.channels;
    if (!image.data || w == 0 || h == 0 || n < 1 || n > 4) return result;

    const std::int64_t s = bitDepthFromPixelFormat(image.pixelFormat) > 8 ? 2 : 1;
    const std::int64_t xl = std::clamp<std::int64_t>(band.left, 0, w);
    const std::int64_t xr = std::clamp<std::int64_t>(band.right, 0, w);
    std::int64_t a = 0;
    std::int64_t b = w;
    // The two edges may come in either order. The end is exclusive here: 10 and 20 cover columns
    // 10 to 19.
    if (band.leftOn && band.rightOn) {
        a = std::min(xl, xr);
        b = std::max(xl, xr);
    } else if (band.leftOn) {
        a = xl;
    } else if (band.rightOn) {
        b = xr;
    }
    // Only the lines of the band that lie in the image count, and the mean is over them.
    const std::int64_t y0 = std::clamp<std::int64_t>(band.yStart, 0, h);
    const std::int64_t y1 = std::clamp<std::int64_t>(band.yStart + std::max<std::int64_t>(band.height, 0), 0, h);
    const std::int64_t lines = y1 - y0;
    if (lines <= 0 || a >= b) return result;

    // The end of the last sample read, as a byte count. Padding behind the last line is not
    // demanded: two lines of 300 bytes, fully used, need 600.
    const std::uint64_t lastByte =
        std::uint64_t(image.lineSize) * std::uint64_t(y1 - 1) + std::uint64_t(s * n * (b - 1) + s * n);
    if (lastByte > image.size) return result;

    const auto sample = [&](std::uint64_t offset) -> std::uint32_t {
        if (s == 1) return image.data[offset];
        return std::uint32_t(image.data[offset]) | (std::uint32_t(image.data[offset + 1]) << 8);
    };
    // Four slots a column whatever the channel count, which keeps the indexing fixed. A
    // two-channel image fills only the first.
    std::vector<std::uint64_t> sums(std::size_t(b - a) * 4, 0);
    for (std::int64_t y = y0; y < y1; ++y) {
        for (std::int64_t x = a; x < b; ++x) {
            const std::uint64_t base = std::uint64_t(image.lineSize) * std::uint64_t(y) + std::uint64_t(s * n * x);
            std::uint64_t* column = &sums[std::size_t(x - a) * 4];
            column[0] += sample(base);
            if (n == 3 || n == 4) {
                column[1] += sample(base + s);
                column[2] += sample(base + 2 * s);
            }
            if (n == 4) column[3] += sample(base + 3 * s);
        }
    }
    // All columns have the same number of lines, so the largest sum is also the largest mean. It
    // is rounded to two decimals: 100 over 3 lines gives 33.33.
    const auto mean = [&](int channel) {
        std::uint64_t largest = 0;
        for (std::size_t x = 0; x < std::size_t(b - a); ++x) largest = std::max(largest, sums[x * 4 + channel]);
        return std::round(100.0 * (double(largest) / double(lines))) / 100.0;
    };
    result[0] = mean(0);
    if (n >= 3) {
        result[1] = mean(1);
        result[2] = mean(2);
    }
    if (n == 4) result[3] = mean(3);
    return result;
}

// Rounds up to a whole value, 200.01 to 201, but not beyond what the format can hold.
std::int64_t targetForMaximum(double channelMaximum, std::uint32_t pixelFormat) {
    return std::min<std::int64_t>(std::int64_t(std::ceil(channelMaximum)), maxPixelValueForFormat(pixelFormat));
}

// A target has to lie above its maximum; an equal one is reported too. Channels with a negative
// maximum are skipped, and an empty result means there is nothing to report.
QString targetValueProblems(const PixelValueInfo& maxima, const std::array<std::int64_t, 4>& targets) {
    static const char* const kHeads[] = {
        "Maximum pixel value in red channel: ", "Maximum pixel value in green channel: ",
        "Maximum pixel value in blue channel: "};
    QString text;
    for (int c = 0; c < 3; ++c) {
        if (maxima[c] >= 0.0 && double(targets[c]) <= maxima[c]) {
            text += QString::fromLatin1(kHeads[c]) + QString::asprintf("%f", maxima[c]) +
                    ", target value: " + QString::number(targets[c]) + ".\n";
        }
    }
    if (maxima[3] >= 0.0 && double(targets[3]) <= maxima[3]) {
        text += "Maximum pixel value in 4th channel: " + QString::asprintf("%f", maxima[3]) +
                ", target value for 4th channel: " + QString::number(targets[3]) + ".";
    }
    return text;
}

// Counts byte positions, yet unpackPreview uses the result as an element index: each element holds
// a whole sample at the place of its first byte. With a line size of 12, 3 channels and 2 bytes, x
// = 1, y = 1, c = 2 gives 12 + 5 * 2 = 22.
std::uint64_t previewIndex(const PreviewLayout& layout, std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return std::uint64_t(y) * layout.lineSize +
           (std::uint64_t(x) * layout.channels + c) * std::uint64_t(layout.bytesPerSample);
}

std::uint32_t previewBytesPerSample(const QImage& preview, const QImage& display) {
    return preview.depth() == 64 || display.format() == QImage::Format_Grayscale16 ? 2 : 1;
}

// The refusals come before the first write, so false leaves the preview untouched. The preview may
// be larger than the layout; pixels outside it keep their content.
bool unpackPreview(const std::vector<std::uint32_t>& buffer, const PreviewLayout& layout, bool mono, QImage& preview) {
    if (layout.width == 0 || layout.height == 0) return false;
    if (preview.isNull() || std::uint32_t(preview.width()) < layout.width ||
        std::uint32_t(preview.height()) < layout.height)
        return false;
    const std::uint32_t n = layout.channels;
    const bool readable = n == 1 || n == 3 || n == 4;
    // The highest index the loop reads: every other one lies below it.
    if (readable && previewIndex(layout, layout.width - 1, layout.height - 1, n - 1) >= buffer.size()) return false;

    // A channel the buffer lacks reads as 0, and so does everything when the channel count is not
    // 1, 3 or 4; the size check is skipped then because nothing is read.
    const auto value = [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) -> std::uint32_t {
        return readable && c < n ? buffer[previewIndex(layout, x, y, c)] : 0u;
    };
    // Saturates instead of wrapping: 300 becomes 255, where a bare cast would give 44.
    const auto byte = [](std::uint32_t v) { return std::uint8_t(std::min<std::uint32_t>(v, 255u)); };
    const auto word = [](std::uint32_t v) { return std::uint16_t(std::min<std::uint32_t>(v, 65535u)); };
    const int depth = preview.depth();
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        // Fetched for each line because QImage may pad its lines, so the next one does not have to
        // start at width times pixel size.
        uchar* line = preview.scanLine(int(y));
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            if (mono) {
                const std::uint32_t v = value(x, y, 0);
                if (layout.bytesPerSample == 2 && depth == 16) {
                    reinterpret_cast<std::uint16_t*>(line)[x] = word(v);
                } else if (depth == 8) {
                    line[x] = std::uint8_t(v & 0xFF);
                } else if (layout.bytesPerSample == 2) {
                    preview.setPixelColor(int(x), int(y),
                                          QColor(QRgba64::fromRgba64(word(v), word(v), word(v), 0xFFFF)));
                } else {
                    preview.setPixel(int(x), int(y), qRgb(v & 0xFF, v & 0xFF, v & 0xFF));
                }
                continue;
            }
            const std::uint32_t r = value(x, y, 0), g = value(x, y, 1), b = value(x, y, 2), a = value(x, y, 3);
            if (depth == 64) {
                reinterpret_cast<QRgba64*>(line)[x] = QRgba64::fromRgba64(word(r), word(g), word(b), word(a));
            } else if (preview.format() == QImage::Format_RGB888) {
                uchar* p = line + 3 * x;
                p[0] = byte(r);
                p[1] = byte(g);
                p[2] = byte(b);
            } else if (preview.format() == QImage::Format_RGBA8888) {
                uchar* p = line + 4 * x;
                p[0] = byte(r);
                p[1] = byte(g);
                p[2] = byte(b);
                p[3] = byte(a);
            } else if (depth == 24) {
                // Other byte orders of the same depth go through setPixel, which converts to the
                // image's own format; the direct writes above are tied to one layout.
                preview.setPixel(int(x), int(y), qRgba(byte(r), byte(g), byte(b), 255));
            } else if (depth == 32) {
                preview.setPixel(int(x), int(y), qRgba(byte(r), byte(g), byte(b), byte(a)));
            }
        }
    }
    return true;
}

}  // namespace brindle::flatfield
