// Column profiles: line averaging, segment table, edge extrapolation,
// trimmed-mean correction and shading factors.
#include "core.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillfen {

// Cuts towards zero, so -2.7 becomes -2. Converting a double outside the int32 range is undefined
// in C++, hence the limits; NaN and the infinities give 0.
int32_t truncToInt32(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// Counts words. Generation 11 with width 1000 needs 8 * 1000 + 78 = 8078. From generation 10 on,
// widths above 99999 are counted as 99999.
int32_t requiredBufferWords(int32_t generation, int32_t width) {
    if (width < 0) {
        return -1;
    }
    // 64 bits keep the products from overflowing, so the final comparison can still see a count
    // that does not fit and return -1.
    int64_t w = width;
    if (generation >= 10 && w >= 99999) {
        w = 99999;
    }
    int64_t words;
    if (generation <= 10) {
        words = 3 * w + 20;
    } else if (generation == 11) {
        words = 8 * w + 78;
    } else {
        words = w + 20;
    }
    return words > INT32_MAX ? -1 : static_cast<int32_t>(words);
}

// The kinds differ below 8 bits: General reads everything except exactly 8 bits as two bytes,
// while the others use one byte up to 8.
int sampleBytes(BuilderKind kind, int32_t bits) {
    switch (kind) {
        case BuilderKind::General: return bits == 8 ? 1 : 2;
        case BuilderKind::Tolm: return bits < 9 ? 1 : 2;
        default: return bits <= 8 ? 1 : 2;
    }
}

// A 16-bit grey line of 1000 pixels has a pitch of 2000, below 3 * 1000 * 2 = 6000, and so counts
// as grey.
bool isGreyForGeneralTolm(BuilderKind kind, const quillfenImage& image) {
    // Colour needs three samples per pixel in a line; comparing with the bytes
    // per sample keeps 16-bit grey images from being read as colour.
    const int64_t bytes = sampleBytes(kind, image.bitsPerSample);
    return int64_t(image.linePitch) < 3 * int64_t(image.width) * bytes;
}

// Describes how to find plane p of a pixel; averageLines and trimmedMeanFactors both read through
// the result. General and Tolm decide between grey and colour by the line pitch, the other kinds
// by sampleLayout alone.
SampleReader makeReader(BuilderKind kind, const quillfenImage& image) {
    SampleReader r;
    r.pixels = image.pixels;
    r.linePitch = image.linePitch;
    r.bytesPerSample = sampleBytes(kind, image.bitsPerSample);
    if (kind == BuilderKind::General || kind == BuilderKind::Tolm) {
        if (isGreyForGeneralTolm(kind, image)) {
            r.step = 1;
            r.planes = kind == BuilderKind::General ? 3 : 1;  // General reads sample 0 three times
        } else if (image.sampleLayout == 1) {
            r.step = 3;
            r.planes = 3;
            r.offsets[0] = 0, r.offsets[1] = 1, r.offsets[2] = 2;
        } else {
            // In colour, each layout other than 1 is read with the outer samples swapped, so plane
            // 0 is the third sample.
            r.step = 3;
            r.planes = 3;
            r.offsets[0] = 2, r.offsets[1] = 1, r.offsets[2] = 0;
        }
        return r;
    }
    switch (image.sampleLayout) {
        case 0: r.step = 1, r.planes = 1; break;
        case 1:
            r.step = 3, r.planes = 3;
            r.offsets[0] = 0, r.offsets[1] = 1, r.offsets[2] = 2;
            break;
        case 2:
            r.step = 4, r.planes = 4;
            r.offsets[0] = 0, r.offsets[1] = 1, r.offsets[2] = 2, r.offsets[3] = 3;
            break;
        // An unknown layout gives no planes, and averageLines then returns an empty profile.
        default: r.step = 1, r.planes = 0; break;
    }
    return r;
}

// Dividing a column's sum by this gives the mean times a scale. General scales by 4: 64 lines of
// value 100 sum to 6400, and 6400 / 16 = 400.
float lineDivisor(BuilderKind kind, int32_t lineCount, int32_t bits) {
    const float n = static_cast<float>(lineCount);
    switch (kind) {
        case BuilderKind::General: {
            const float d = n * 0.25f;
            // No lines would mean a division by zero, so the divisor falls back to 1.
            return d <= 0.0f ? 1.0f : d;
        }
        case BuilderKind::Tolm: return bits < 9 ? n * (1.0f / 256.0f) : n;
        default:
            // These scales bring the samples to a 16-bit range: times 256, 64 or 16 for 8, 10 or
            // 12 bits, so 1023 at 10 bits becomes 65472. Other depths keep the plain mean.
            if (bits == 8) return n * (1.0f / 256.0f);
            if (bits == 10) return n * (1.0f / 64.0f);
            if (bits == 12) return n * (1.0f / 16.0f);
            return n;
    }
}

// Returns the planes interleaved, with plane p of column x at x * planes + p, the order
// extrapolate and applyCorrection expect. The line range is not checked here and must lie inside
// the image.
std::vector<int32_t> averageLines(const SampleReader& reader, int32_t width, int32_t firstLine, int32_t lineCount,
                                  float divisor) {
    const int planes = reader.planes;
    // 64-bit sums: long 16-bit line ranges must not wrap.
    std::vector<uint64_t> sums(size_t(width) * planes, 0);
    for (int64_t y = firstLine; y < int64_t(firstLine) + lineCount; ++y) {
        uint64_t* s = sums.data();
        for (int64_t x = 0; x < width; ++x) {
            for (int p = 0; p < planes; ++p) {
                *s++ += reader.sample(y, x, p);
            }
        }
    }
    std::vector<int32_t> values(sums.size());
    for (size_t i = 0; i < sums.size(); ++i) {
        const float q = static_cast<float>(sums[i]) / divisor;
        // Adding one half before the cut rounds to the nearest integer: 10.6 becomes 11.
        values[i] = truncToInt32(static_cast<double>(q) + 0.5);
    }
    return values;
}

// ---- segment table -----------------------------------------------------

SegmentLayout applySegmentTable(quillfenReferenceParameters& r, int32_t imageWidth) {
    // Works on the caller's record: it sorts the segment table in place and, if a segment is
    // enabled, sets the first and last valid pixel. The layout returned lists the enabled segments
    // in order of their start.
    SegmentLayout layout;
    for (int k = 0; k < 4; ++k) {
        if (r.segmentEnabled[k] == 0) {
            // Moves disabled segments behind every enabled one that starts below 65000. The
            // enabled ones then fill the lowest slots, and the code below relies on that when it
            // reads slot k - 1 and slot 0.
            r.segmentStart[k] = 65000;
        }
    }
    // A bubble sort of four entries needs three passes. Flag, start and width have to move
    // together, or a segment would take on another one's width.
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 3 - pass; ++i) {
            if (r.segmentStart[i] > r.segmentStart[i + 1]) {
                std::swap(r.segmentEnabled[i], r.segmentEnabled[i + 1]);
                std::swap(r.segmentStart[i], r.segmentStart[i + 1]);
                std::swap(r.segmentWidth[i], r.segmentWidth[i + 1]);
            }
        }
    }
    uint64_t last = static_cast<uint32_t>(r.lastValidPixel);
    bool any = false;
    uint64_t runningFirst = 0;
    int64_t total = 0;
    int64_t gaps = 0;
    for (int k = 0; k < 4; ++k) {
        if (r.segmentEnabled[k] == 0) {
            continue;
        }
        const uint64_t start = r.segmentStart[k];
        const uint64_t width = r.segmentWidth[k];
        const uint32_t end = static_cast<uint32_t>(start + width - 1);
        last = std::max<uint64_t>(last, end);
        if (!any) {
            any = true;
            runningFirst = start;
            total = int64_t(width);
        } else {
            const uint64_t previousEnd = uint64_t(r.segmentStart[k - 1]) + r.segmentWidth[k - 1];
            // Counts the pixels between two neighbours; touching or overlapping segments give 0.
            // With 100 + 50 followed by 200 + 50 the gap is 50.
            const int64_t gap = previousEnd < start ? int64_t(start - previousEnd) : 0;
            total += int64_t(width) + gap;
            gaps += gap;
        }
        layout.enabled.push_back({r.segmentStart[k], r.segmentWidth[k]});
    }
    // Without segments the valid pixels in the record stay as the caller set them.
    if (!any) {
        layout.effectiveWidth = imageWidth;
        return layout;
    }
    r.firstValidPixel = static_cast<int32_t>(r.segmentStart[0]);
    // Takes the largest candidate, so the blocks hold the image as well as the gaps. For an image
    // of 1000 pixels and segments 0 + 500 and 700 + 500, the total is 1200 and the image plus gaps
    // is also 1200, so W = 1200.
    layout.effectiveWidth =
        std::max({int64_t(imageWidth), total, int64_t(last) - int64_t(runningFirst), int64_t(imageWidth) + gaps});
    // The valid range must reach the end of the effective width: 0 + 1200 - 1 = 1199 in that
    // example. The limit that follows wins over it.
    last = std::max<uint64_t>(last, uint64_t(r.segmentStart[0]) + layout.effectiveWidth - 1);
    // 99998 is the last index of a 99999-pixel line, the width at which requiredBufferWords also
    // stops for generations from 10 on.
    last = std::min<uint64_t>(last, 99998);
    r.lastValidPixel = static_cast<int32_t>(last);
    return layout;
}

// Sorts interleaved words into one block per plane, W + 3 words each. The three leading words and
// the words in gaps are not written here and keep what the caller put there.
void placeBlocks(std::vector<uint16_t>& blocks, const std::vector<uint16_t>& words, int planes, int32_t imageWidth,
                 const quillfenReferenceParameters& r, const SegmentLayout& layout) {
    const int64_t W = layout.effectiveWidth;
    const auto& segs = layout.enabled;
    // Matches the start of the first segment only after applySegmentTable has run on the same
    // record.
    int64_t position = r.firstValidPixel;
    size_t seg = 0;
    // With fewer than two segments there is nothing to jump over, and the columns land one after
    // another.
    int64_t segmentEnd = segs.size() >= 2 ? int64_t(segs[0].start) + segs[0].width : imageWidth;
    int64_t index = 0;
    for (int64_t i = 0; i < imageWidth; ++i) {
        // Columns that a jump has moved outside the block are dropped, so no word lands in a
        // neighbouring block.
        if (index >= 0 && index < W) {
            for (int p = 0; p < planes; ++p) {
                blocks[size_t(p * (W + 3) + 3 + index)] = words[size_t(i * planes + p)];
            }
        }
        ++index;
        ++position;
        if (position >= segmentEnd && seg + 1 < segs.size()) {
            const Segment& cur = segs[seg];
            const Segment& next = segs[seg + 1];
            // Skips the gap in the output while the input goes on without one: for segments 0 +
            // 500 and 700 + 500, image column 500 lands at index 700. Overlapping segments make
            // the step negative and move the index back.
            index += int64_t(next.start) - (int64_t(cur.start) + cur.width);
            position = next.start;
            segmentEnd = int64_t(next.start) + next.width;
            ++seg;
        }
    }
}

// ---- edge extrapolation ------------------------------------------------

ExtrapolationWindow extrapolationWindow(int64_t span) {
    // Picks the half length of the stretches that are averaged: a quarter of the span up to 40,
    // and 20 beyond, so 40 gives 10 and 41 gives 20. Both values are at least 1, which keeps the
    // means from covering no pixels.
    ExtrapolationWindow w;
    w.span = std::max<int64_t>(span, 1);
    w.window = w.span <= 40 ? std::max<int64_t>(w.span / 4, 1) : 20;
    return w;
}

// Both ends are inclusive, and an empty range fails.
static bool inLine(int64_t first, int64_t last, int64_t width) {
    return first >= 0 && last <= width - 1 && first <= last;
}

// Tests the pixels that extrapolate will read, for each side that is switched on. It has to
// succeed first, because extrapolate and planeMean index without checks.
int32_t checkExtrapolation(const quillfenReferenceParameters& r, int32_t width) {
    const int64_t ew = r.extrapolationWidth;
    if (r.leftExtrapolationOff == 0) {
        const int64_t a = r.leftEdge;
        const int64_t b = a + ew;
        const ExtrapolationWindow w = extrapolationWindow(b - a);
        // The last condition keeps the slope's divisor in extrapolate from being zero, which
        // happens at a span of 2, where the window is 1.
        if (ew < 0 || !inLine(a, a, width) || !inLine(a, a + 2 * w.window - 1, width) ||
            !inLine(b - 2 * w.window, b - 1, width) || w.span == 2 * w.window) {
            return QUILLFEN_BAD_EXTRAPOLATION;
        }
    }
    if (r.rightExtrapolationOff == 0) {
        // Mirrors the left side: the span ends just before rightEdge, but the edge pixel itself
        // must also lie in the line, as its value anchors the extrapolation.
        const int64_t d = r.rightEdge;
        const int64_t c = d - ew;
        const ExtrapolationWindow w = extrapolationWindow(d - c);
        if (ew < 0 || !inLine(d, d, width) || !inLine(c, c + 2 * w.window - 1, width) ||
            !inLine(d - 2 * w.window, d - 1, width) || w.span == 2 * w.window) {
            return QUILLFEN_BAD_EXTRAPOLATION;
        }
    }
    return QUILLFEN_OK;
}

// Averages one plane of the interleaved values over count columns. count must be positive; the
// callers pass twice a window, so at least 2.
static float planeMean(const std::vector<int32_t>& values, int planes, int p, int64_t from, int64_t count) {
    int64_t sum = 0;
    for (int64_t x = from; x < from + count; ++x) {
        sum += values[size_t(x * planes + p)];
    }
    return static_cast<float>(sum) / static_cast<float>(count);
}

// Replaces the values from each active edge outwards by a straight line through the edge value,
// separately for each plane. The slope comes from two averaged stretches inside the edge, which
// dampens the noise of single pixels.
void extrapolate(std::vector<int32_t>& values, int planes, int32_t width, const quillfenReferenceParameters& r) {
    const int64_t ew = r.extrapolationWidth;
    for (int p = 0; p < planes; ++p) {
        if (r.leftExtrapolationOff == 0) {
            const int64_t a = r.leftEdge;
            const int64_t b = a + ew;
            const ExtrapolationWindow w = extrapolationWindow(b - a);
            const float m1 = planeMean(values, planes, p, a, 2 * w.window);
            const float m2 = planeMean(values, planes, p, b - 2 * w.window, 2 * w.window);
            // The centres of the two stretches lie span - 2 * window apart. With a span of 100
            // they cover 40 pixels each and are 60 apart, so means of 500 and 560 give a slope of
            // 1 per pixel.
            const float slope = (m2 - m1) / static_cast<float>(w.span - 2 * w.window);
            const float v = static_cast<float>(values[size_t(a * planes + p)]);
            // x - a is zero or negative here, so a rising slope lowers the values towards column
            // 0. They are not limited and can fall below zero.
            for (int64_t x = a; x >= 0; --x) {
                values[size_t(x * planes + p)] = truncToInt32(v + static_cast<float>(x - a) * slope);
            }
        }
        if (r.rightExtrapolationOff == 0) {
            const int64_t d = r.rightEdge;
            const int64_t c = d - ew;
            const ExtrapolationWindow w = extrapolationWindow(d - c);
            // The left side is already replaced by now, so if this stretch reaches to leftEdge or
            // beyond, it averages extrapolated values.
            const float m1 = planeMean(values, planes, p, c, 2 * w.window);
            const float m2 = planeMean(values, planes, p, d - 2 * w.window, 2 * w.window);
            const float slope = (m2 - m1) / static_cast<float>(w.span - 2 * w.window);
            const float v = static_cast<float>(values[size_t(d * planes + p)]);
            for (int64_t x = d; x < width; ++x) {
                values[size_t(x * planes + p)] = truncToInt32(v + static_cast<float>(x - d) * slope);
            }
        }
    }
}

// ---- trimmed-mean correction -------------------------------------------

std::vector<double> trimmedMeanFactors(const SampleReader& reader, int32_t width,
                                       const quillfenReferenceParameters& r) {
    // One factor per column, shared by its planes: the mean of the kept samples divided by the
    // mean of all. Columns beyond an active edge keep 1.0, since extrapolate replaces their
    // values.
    std::vector<double> factors(size_t(width), 1.0);
    const int64_t first = r.leftExtrapolationOff == 0 ? r.leftEdge : 0;
    const int64_t last = r.rightExtrapolationOff == 0 ? r.rightEdge : int64_t(width) - 1;
    const int64_t n = r.lineCount;
    // Both limits are inclusive positions in the sorted column: 100 lines keep positions 45 to 95,
    // which drops the 45 darkest and the 4 brightest samples.
    const int64_t lo = (n * 45) / 100;
    const int64_t hi = (n * 95) / 100;
    std::vector<uint32_t> column(static_cast<size_t>(n));
    for (int64_t x = std::max<int64_t>(first, 0); x <= last && x < width; ++x) {
        double sum = 0.0, trimmedSum = 0.0;
        int64_t count = 0, trimmedCount = 0;
        for (int p = 0; p < reader.planes; ++p) {
            for (int64_t i = 0; i < n; ++i) {
                column[size_t(i)] = reader.sample(r.firstLine + i, x, p);
            }
            // Each plane is sorted and trimmed on its own; otherwise a dark plane would be cut
            // away as a whole. The sums are then pooled over the planes.
            std::sort(column.begin(), column.end());
            for (int64_t i = 0; i < n; ++i) {
                sum += column[size_t(i)];
                ++count;
                if (i >= lo && i <= hi) {
                    trimmedSum += column[size_t(i)];
                    ++trimmedCount;
                }
            }
        }
        // A column of zeros has no mean to compare with: keep it.
        if (sum > 0.0 && trimmedCount > 0) {
            // Dark outliers raise the factor: in one plane with ten lines, nine samples of 100 and
            // one of 0 have a mean of 90 and a trimmed mean of 100, so the factor is 1.11.
            factors[size_t(x)] = (trimmedSum / double(trimmedCount)) / (sum / double(count));
        }
    }
    return factors;
}

// i / planes turns an interleaved index into its column, so factors needs one entry per column.
// Results are cut, not rounded.
void applyCorrection(std::vector<int32_t>& values, int planes, const std::vector<double>& factors) {
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = truncToInt32(double(values[i]) * factors[i / size_t(planes)]);
    }
}

// ---- shading factors ---------------------------------------------------

ShadingFactors shadingFactors(const quillfenReferenceParameters& r, int32_t bits) {
    // The largest value of the given depth, for example 255 for 8 bits.
    const double maxD = std::trunc(std::pow(2.0, double(bits)) - 1.0);
    const float maxF = static_cast<float>(maxD);
    ShadingFactors s;
    s.f[0] = maxF / static_cast<float>(r.targetRed);
    const int32_t others[3] = {r.targetGreen, r.targetBlue, r.targetInfrared};
    for (int i = 0; i < 3; ++i) {
        const int32_t t = others[i];
        // A target outside 1 to the largest value takes over the red factor. At 8 bits with a red
        // target of 200, a green target of 0 or 300 gets 255 / 200 = 1.275 as well, while 100 gets
        // 2.55.
        s.f[i + 1] = (t > 0 && double(t) <= maxD) ? maxF / static_cast<float>(t) : s.f[0];
    }
    return s;
}

}  // namespace quillfen
