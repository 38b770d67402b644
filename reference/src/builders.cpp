// The five builders: calibration image -> profile -> words -> output blocks,
// plus the diagnostic dump each of them describes.
#include "core.h"

#include <algorithm>
#include <cstring>

namespace quillfen {
namespace {

// Shared precondition check. It needs a finished reader, because the bytes a line must hold depend
// on the step and sample size; the extrapolation check comes last, once the width is known to be
// at least 1.
int32_t checkInput(const quillfenReferenceParameters& r, const quillfenImage& image, const SampleReader& reader) {
    if (image.pixels == nullptr || image.width < 1 || r.firstLine < 0 || r.lineCount < 1) {
        return QUILLFEN_BAD_ARGUMENT;
    }
    // A line must hold every sample that is read from it.
    if (int64_t(image.linePitch) < int64_t(image.width) * reader.step * reader.bytesPerSample) {
        return QUILLFEN_BAD_ARGUMENT;
    }
    return checkExtrapolation(r, image.width);
}

// Wraps instead of saturating: -1 becomes 65535 and 65536 becomes 0.
uint16_t low16(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu); }

// Saturates at both ends. hi must lie in 0..65535, or the cast would cut it.
uint16_t clampWord(int32_t v, int32_t hi) { return static_cast<uint16_t>(std::clamp(v, 0, hi)); }

// The record's flags are "off" switches, so 0 means that the side is in use.
bool extrapolationUsed(const quillfenReferenceParameters& r) {
    return r.leftExtrapolationOff == 0 || r.rightExtrapolationOff == 0;
}

std::string extrapolationHead(const quillfenReferenceParameters& r) {
    if (!extrapolationUsed(r)) {
        return "Extrapolation was disabled\n";
    }
    // With one side on, both lines are written, and the unused side shows 0.
    return format("Left Extrapolation used:%d;Position %d; Width: %d\n", r.leftExtrapolationOff == 0 ? 1 : 0,
                  r.leftEdge, r.extrapolationWidth) +
           format("Right Extrapolation used:%d;Position %d; Width: %d\n", r.rightExtrapolationOff == 0 ? 1 : 0,
                  r.rightEdge, r.extrapolationWidth);
}

// Kind 1, grey, set 2 gives "Shading_reference_GREY_2.csv".
std::string dumpFileName(int32_t kind, bool grey, int32_t dataSetNumber) {
    return std::string(kind == 0 ? "Offset_reference" : "Shading_reference") + "_" + (grey ? "GREY_" : "COLOR_") +
           format("%d.csv", dataSetNumber);
}

// Dump folder: the caller's text, else the per-user data folder.
std::string dumpFolderFor(const char* callerFolder, const char* sub) {
    // The caller's folder is used as it stands, without sub, and the file name is appended
    // directly to it.
    if (callerFolder != nullptr && callerFolder[0] != '\0') {
        return callerFolder;
    }
    const auto base = userDataFolder();
    // An empty result tells the builders to make no dump.
    return base ? *base + sub : std::string();
}

// The words a plane gets from its profile values.
std::vector<uint16_t> planeWords(const std::vector<int32_t>& values, int planes, const quillfenReferenceParameters& r,
                                 int32_t bits, BuilderKind kind) {
    std::vector<uint16_t> words(values.size());
    const ShadingFactors f = shadingFactors(r, bits);
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t v = values[i];
        // Values are interleaved per pixel, so the remainder is the plane, and with it the shading
        // factor to use.
        const int p = static_cast<int>(i % size_t(planes));
        if (r.kind == 0) {
            switch (kind) {
                // Negative values become 0 first, then only the low 16 bits stay: 70000 gives
                // 4464.
                case BuilderKind::General: words[i] = low16(std::max(v, 0)); break;
                case BuilderKind::InterleavedKirt: words[i] = clampWord(v, 65535); break;
                // Tolm and plane Kirt keep the low 16 bits without a clamp, so -1 becomes 65535.
                default: words[i] = low16(v); break;
            }
            continue;
        }
        // The fraction is dropped, not rounded: 99.9 gives 99.
        const int32_t s = truncToInt32(static_cast<float>(v) * f.f[p]);
        switch (kind) {
            case BuilderKind::General: words[i] = clampWord(s, 1023); break;
            case BuilderKind::InterleavedKirt: words[i] = clampWord(s, 65535); break;
            // Only the upper end is limited here; a negative product still wraps in low16.
            default: words[i] = low16(std::min(s, 65535)); break;
        }
    }
    return words;
}

// Output blocks of Tolm and plane Kirt: a 3-word header, then W words per plane.
std::vector<uint16_t> makeBlocks(const std::vector<uint16_t>& words, int planes, int32_t width,
                                 const quillfenReferenceParameters& r, const SegmentLayout& layout) {
    const int64_t W = layout.effectiveWidth;
    // The fill value is what remains at any position placeBlocks does not write: 0 for offsets,
    // 65535 for shading.
    std::vector<uint16_t> blocks(size_t(planes * (W + 3)), r.kind == 0 ? 0 : 65535);
    static constexpr uint16_t kIds3[3] = {0, 1, 2};
    // With four planes the second and third blocks swap identifiers: block 1 carries 2 and block 2
    // carries 1.
    static constexpr uint16_t kIds4[4] = {0, 2, 1, 3};
    for (int p = 0; p < planes; ++p) {
        // With W = 100, the block of plane 2 starts at word 206.
        uint16_t* header = &blocks[size_t(p * (W + 3))];
        header[0] = planes == 1 ? low16(r.singlePlaneId) : planes == 3 ? kIds3[p] : kIds4[p];
        // r must be the record after applySegmentTable, since that call rewrites the valid pixel
        // range.
        header[1] = low16(r.firstValidPixel);
        header[2] = low16(r.lastValidPixel);
    }
    placeBlocks(blocks, words, planes, width, r, layout);
    return blocks;
}

// Dump table of Tolm and plane Kirt: one row per sensor position, gap rows
// filled with 65535.
std::string segmentDumpTable(const Build& b, int32_t width, const SegmentLayout& layout,
                             const std::vector<uint16_t>& words) {
    const auto& r = b.record;
    const auto& segs = layout.enabled;
    const int planes = b.planes;
    const int shown = std::min(planes, 3);
    std::string text = "Index;Red;Green;Blue\n";
    // Two counters run here: i walks the image columns, while position is the sensor position,
    // which also jumps across gaps.
    int64_t position = r.firstValidPixel;
    size_t seg = 0;
    int64_t segmentEnd = segs.size() >= 2 ? int64_t(segs[0].start) + segs[0].width : width;
    for (int64_t i = 0; i < width; ++i) {
        text += format("%lld;", static_cast<long long>(position));
        for (int p = 0; p < (r.kind == 0 ? planes : shown); ++p) {
            const size_t k = size_t(i * planes + p);
            // Offsets are shown as profile values, so a negative one stays visible although its
            // word has wrapped.
            text += format("%d;", r.kind == 0 ? b.values[k] : int32_t(words[k]));
        }
        text += "\n";
        ++position;
        // With a first valid pixel of 0 and segments 0..99 and 150..199, position reaches 100
        // after column 99. Rows 100 to 149 are then filled, and column 100 is listed as position
        // 150.
        if (position >= segmentEnd && seg + 1 < segs.size()) {
            const Segment& next = segs[seg + 1];
            for (int64_t x = position; x < int64_t(next.start); ++x) {
                text += format("%lld;", static_cast<long long>(x));
                for (int p = 0; p < (planes == 1 ? 1 : 3); ++p) text += "65535;";
                text += "\n";
            }
            position = next.start;
            segmentEnd = int64_t(next.start) + next.width;
            ++seg;
        }
    }
    return text;
}

// Takes the rewritten record, so it shows the new valid range and the effective width. Plane Kirt
// dumps carry the same "Version: Tolm" line.
std::string segmentDumpHead(const Build& b, const quillfenImage& image) {
    const auto& r = b.record;
    return format(
               "\nVersion: Tolm \nWidth: %lld;height:%d \nFirst valid Pixel:%d ;last valid "
               "pixel: %d\nReference No.%d\nThreshold:%d\n",
               static_cast<long long>(b.effectiveWidth), image.height, r.firstValidPixel, r.lastValidPixel,
               r.dataSetNumber, r.targetRed) +
           extrapolationHead(r);
}

// Shared by Tolm and plane Kirt.
Build buildSegmented(const quillfenReferenceParameters& params, const quillfenImage& image, BuilderKind kind,
                     bool correction, int32_t generation, const char* dumpFolder) {
    Build b;
    // All changes go to this copy; the caller's record stays untouched until commit().
    b.record = params;
    const SampleReader reader = makeReader(kind, image);
    // Must come before checkInput, so that an unsupported layout gets its own result code.
    if (reader.planes == 0) {
        b.result = QUILLFEN_BAD_SET_LAYOUT;
        return b;
    }
    if ((b.result = checkInput(params, image, reader)) != QUILLFEN_OK) {
        return b;
    }
    b.planes = reader.planes;
    // From here on b.record holds the sorted table and new valid range, while params still holds
    // the caller's values.
    const SegmentLayout layout = applySegmentTable(b.record, image.width);
    b.effectiveWidth = layout.effectiveWidth;
    // The caller sized its buffer with getRequiredBufferSize: a layout with
    // wide gaps must not run past it.
    const int64_t blockWords = int64_t(b.planes) * (layout.effectiveWidth + 3);
    // For Tolm with width 1000 the limit is 3020 words. Three planes fit with W = 1003 (3018
    // words) but not with W = 1004 (3021 words).
    if (blockWords > requiredBufferWords(generation, image.width)) {
        b.result = QUILLFEN_LAYOUT_TOO_LARGE;
        return b;
    }
    trace("# vorbereitung fertig (t:%d,h:%d)\n", params.firstLine, params.lineCount);
    // Values, extrapolation and correction all work on image columns; gaps between segments enter
    // only in makeBlocks.
    b.values = averageLines(reader, image.width, params.firstLine, params.lineCount,
                            lineDivisor(kind, params.lineCount, image.bitsPerSample));
    if (extrapolationUsed(params)) {
        extrapolate(b.values, b.planes, image.width, params);
    }
    if (correction) {
        // The factors come from the image samples, not from b.values, so extrapolation does not
        // influence them; they are applied to the extrapolated values.
        applyCorrection(b.values, b.planes, trimmedMeanFactors(reader, image.width, params));
    }
    const std::vector<uint16_t> words = planeWords(b.values, b.planes, params, image.bitsPerSample, kind);
    b.words = makeBlocks(words, b.planes, image.width, b.record, layout);
    if (kind == BuilderKind::Tolm) {
        trace("# planes ready\n");
    }
    // Used only for the dump's file name.
    const bool grey = kind == BuilderKind::Tolm ? b.planes == 1 : image.sampleLayout == 0;
    const std::string folder = dumpFolderFor(dumpFolder, "/Brindlemar/");
    if (!folder.empty()) {
        b.dumpPath = folder + dumpFileName(params.kind, grey, params.dataSetNumber);
        // The text is only composed here; commit() writes it, so a build that is never committed
        // leaves no dump.
        b.dumpText = segmentDumpHead(b, image) + segmentDumpTable(b, image.width, layout, words);
    }
    // Success is 1 for Tolm but 0 for Kirt, so callers cannot test for zero alone.
    b.result = generation == QUILLFEN_GENERATION_TOLM ? QUILLFEN_BUILT : QUILLFEN_OK;
    return b;
}

}  // namespace

// Unlike the segmented builders, this one ignores the segment table and writes no block headers:
// the output is three interleaved words per pixel, even for a grey image.
Build buildGeneral(const quillfenReferenceParameters& params, const quillfenImage& image, const char* dumpFolder) {
    Build b;
    b.record = params;
    const SampleReader reader = makeReader(BuilderKind::General, image);
    if ((b.result = checkInput(params, image, reader)) != QUILLFEN_OK) {
        return b;
    }
    b.planes = 3;
    b.effectiveWidth = image.width;
    b.values = averageLines(reader, image.width, params.firstLine, params.lineCount,
                            lineDivisor(BuilderKind::General, params.lineCount, image.bitsPerSample));
    if (extrapolationUsed(params)) {
        extrapolate(b.values, 3, image.width, params);
    }
    b.words = planeWords(b.values, 3, params, image.bitsPerSample, BuilderKind::General);

    const std::string folder = dumpFolderFor(dumpFolder, "/Brindlemar/Shading/");
    if (!folder.empty()) {
        b.dumpPath =
            folder + dumpFileName(params.kind, isGreyForGeneralTolm(BuilderKind::General, image), params.dataSetNumber);
        std::string& t = b.dumpText;
        t = format("\nVersion: General \nWidth: %d;height:%d \nReference No.%d\nThreshold:%d\n", image.width,
                   image.height, params.dataSetNumber, params.targetRed);
        t += extrapolationHead(params);
        t += "Index;Red;Green;Blue\n";
        for (int32_t x = 0; x < image.width; ++x) {
            const size_t k = size_t(x) * 3;
            // Printed before the cut to 16 bits: a value of 70000 appears as such here, while its
            // word is 4464.
            if (params.kind == 0) {
                t += format("%d;%d;%d;%d\n", x, std::max(b.values[k], 0), std::max(b.values[k + 1], 0),
                            std::max(b.values[k + 2], 0));
            } else {
                t += format("%d;%d;%d;%d\n", x, b.words[k], b.words[k + 1], b.words[k + 2]);
            }
        }
    }
    b.result = QUILLFEN_BUILT;
    return b;
}

Build buildTolm(const quillfenReferenceParameters& params, const quillfenImage& image, const char* dumpFolder) {
    // Correction is off, so the trimmed-mean factors are not computed for Tolm.
    return buildSegmented(params, image, BuilderKind::Tolm, false, QUILLFEN_GENERATION_TOLM, dumpFolder);
}

Build buildPlaneKirt(const quillfenReferenceParameters& params, const quillfenImage& image, bool correction) {
    trace("# start tolmkirttest\n");
    trace("# start data tolm kirt");
    // The null folder sends the dump to the per-user data folder; this builder takes no folder
    // from its caller.
    return buildSegmented(params, image, BuilderKind::PlaneKirt, correction, QUILLFEN_GENERATION_KIRT, nullptr);
}

// Gives pixel-interleaved words without block headers, leaves the segment table alone and makes no
// dump. Layout is checked before kind, so when both are bad the layout code is returned.
Build buildInterleavedKirt(const quillfenReferenceParameters& params, const quillfenImage& image, bool correction) {
    Build b;
    b.record = params;
    if (image.sampleLayout < 0 || image.sampleLayout > 3) {
        b.result = QUILLFEN_BAD_SAMPLE_LAYOUT;
        return b;
    }
    if (params.kind != 0 && params.kind != 1) {
        b.result = QUILLFEN_BAD_KIND;
        return b;
    }
    // Succeeds with no words, before the pixels, lines or pitch are checked; commit() then copies
    // nothing into the buffer.
    if (image.sampleLayout == 3) {  // nothing to compute
        b.result = QUILLFEN_OK;
        return b;
    }
    const SampleReader reader = makeReader(BuilderKind::InterleavedKirt, image);
    if ((b.result = checkInput(params, image, reader)) != QUILLFEN_OK) {
        return b;
    }
    b.planes = reader.planes;
    b.effectiveWidth = image.width;
    b.values = averageLines(reader, image.width, params.firstLine, params.lineCount,
                            lineDivisor(BuilderKind::InterleavedKirt, params.lineCount, image.bitsPerSample));
    if (extrapolationUsed(params)) {
        extrapolate(b.values, b.planes, image.width, params);
    }
    if (correction) {
        applyCorrection(b.values, b.planes, trimmedMeanFactors(reader, image.width, params));
    }
    b.words = planeWords(b.values, b.planes, params, image.bitsPerSample, BuilderKind::InterleavedKirt);
    b.result = QUILLFEN_OK;
    return b;
}

// Check build.result first: a segmented build refused as too large already carries a rewritten
// segment table, which this would copy to the caller.
void commit(quillfenReferenceParameters& params, const Build& build) {
    // Saved because the next assignment overwrites the whole record, including this pointer.
    uint16_t* out = params.outputBuffer;
    params = build.record;
    params.outputBuffer = out;
    // The buffer must have room for build.words.size() words; its size is not known here.
    if (out != nullptr && !build.words.empty()) {
        std::memcpy(out, build.words.data(), build.words.size() * sizeof(uint16_t));
    }
    if (!build.dumpPath.empty()) {
        writeDump(build.dumpPath, build.dumpText);
    }
}

}  // namespace quillfen
