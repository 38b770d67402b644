// The data sets that go to the camera: the SD set (General, Tolm) and the
// plane set (Kirt), and the writers that put them into buffers and files.
#include "core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quillfen {
namespace {

// Appends the low 16 bits of v, low byte first, so 0x1234 becomes 34 12. Higher bits are dropped
// silently, which is why the writers check the width against 65535 before a set stores it in 16
// bits.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// Low word first, so together with put16 the whole value is little-endian: 0x00010002 becomes 02
// 00 01 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Reads a pair in the byte order put16 writes, whatever the host's order. There is no bounds
// check: at + 1 must lie inside the vector.
uint16_t word16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); }

// Planes of a Kirt set in file order: (plane bit, block index).
struct PlaneRef {
    // Written as the plane's own code and added into the code of the set header.
    uint32_t bit;
    // Zero-based position of the plane's block in Build::words, where blocks follow each other W +
    // 3 words apart.
    int block;
};

// With four planes the one stored last, block 3, is written first, so file order and block order
// differ. writeKirtSet lets just layouts 0 to 2 through, so on that path the default case means
// layout 2.
std::vector<PlaneRef> kirtPlanes(int32_t sampleLayout) {
    switch (sampleLayout) {
        case 0: return {{1, 0}};
        case 1: return {{2, 0}, {4, 1}, {8, 2}};
        default: return {{1, 3}, {2, 0}, {4, 1}, {8, 2}};
    }
}

}  // namespace

// Gives the number of data words of a Tolm set, or 0 if the build holds fewer than that. Width
// 1000 with valid pixels 100 to 1200 and 3 planes gives n = 1100 and (1100 + 3) * 3 = 3309 words.
int64_t tolmSetWords(const Build& build, int32_t imageWidth) {
    const int64_t n =
        std::max<int64_t>(imageWidth, int64_t(build.record.lastValidPixel) - build.record.firstValidPixel);
    const int64_t d = (n + 3) * build.planes;
    // The set carries only words the builder made.
    return d <= int64_t(build.words.size()) ? d : 0;
}

// Serialises a finished build in memory: 22 header bytes, the data words, then a 16-bit sum. An
// empty vector signals failure, which writeSdSet reports as QUILLFEN_LAYOUT_TOO_LARGE.
std::vector<uint8_t> sdSet(int32_t generation, const Build& build, const quillfenImage& image) {
    const bool general = generation == QUILLFEN_GENERATION_GENERAL;
    const int64_t dataWords = general ? int64_t(3) * image.width : tolmSetWords(build, image.width);
    std::vector<uint8_t> set;
    // Zero is also how tolmSetWords refuses. The upper bound keeps the copy loop below inside
    // build.words for the General set, whose size comes from the image width alone.
    if (dataWords == 0 || dataWords > int64_t(build.words.size())) {
        return set;
    }
    set.reserve(size_t(24 + 2 * dataWords));
    set.push_back('S');
    set.push_back('D');
    // The count runs from the '2', 'K' pair to the end of the set: six header words, the data and
    // the closing sum.
    put32(set, uint32_t(dataWords + 7));
    put16(set, 0);
    put16(set, 0);
    set.push_back('2');
    set.push_back('K');
    put16(set, general ? 3 : 10);
    set.push_back(build.record.kind != 0 ? 1 : 0);
    set.push_back(uint8_t(build.record.dataSetNumber & 0xFF));
    // Both branches must write six bytes, so that the data starts at byte 22 for either generation
    // and the count above stays right.
    if (general) {
        put16(set, 0);
        put16(set, uint32_t(image.width));
        put16(set, 0);
    } else {
        put32(set, 0);
        put16(set, uint32_t(build.planes));
    }
    for (int64_t i = 0; i < dataWords; ++i) {
        put16(set, build.words[size_t(i)]);
    }
    // Adds up the words written so far, header included, modulo 65536. It has to run after the
    // last data word and before the sum itself is appended. The set has an even length here, so
    // word16 stays inside it.
    uint16_t sum = 0;
    for (size_t at = 0; at < set.size(); at += 2) {
        sum = uint16_t(sum + word16(set, at));
    }
    put16(set, sum);
    return set;
}

// Returns exactly 32 bytes, the fixed name field of the Kirt header. That length relies on a
// one-digit number, which the 1 to 4 check in writeKirtSet guarantees.
std::string kirtName(int32_t kind, int32_t dataSetNumber) {
    char name[40];
    if (kind == 0) {
        std::snprintf(name, sizeof name, "BRINDLEMAR BREF DATASET %01X      ", unsigned(dataSetNumber));
        return std::string(name, 32);  // 31 characters and the terminator
    }
    // The shorter tag is made up by two more spaces, so here the text fills all 32 bytes and no
    // terminator is included.
    std::snprintf(name, sizeof name, "BRINDLEMAR SHC DATASET %01X        ", unsigned(dataSetNumber));
    return std::string(name, 32);
}

// Lays out a 52-byte header, then for each plane 8 bytes of plane header and image.width words.
// Nothing is checked here: writeKirtSet has to validate layout, width and set number first.
std::vector<uint8_t> kirtSet(const Build& build, const quillfenImage& image) {
    const auto& r = build.record;
    const std::vector<PlaneRef> planes = kirtPlanes(image.sampleLayout);
    std::vector<uint8_t> set;
    set.reserve(52 + planes.size() * (8 + 2 * size_t(image.width)));
    const char* tag = r.kind == 0 ? "BREF" : "SHC";
    // Zero bytes pad the tag to 15, and the space after the loop completes a 16-byte field.
    for (int i = 0; i < 15; ++i) {
        set.push_back(i < int(std::strlen(tag)) ? uint8_t(tag[i]) : 0);
    }
    set.push_back(0x20);
    // The bits are distinct, so adding them equals OR: 1 for one plane, 14 for three, 15 for four.
    uint32_t code = 0;
    for (const PlaneRef& p : planes) code += p.bit;
    put16(set, code);
    put16(set, uint32_t(image.width));
    const std::string name = kirtName(r.kind, r.dataSetNumber);
    set.insert(set.end(), name.begin(), name.end());
    // Blocks are spaced by the effective width, not the image width, because gaps between segments
    // widen them.
    const int64_t W = build.effectiveWidth;
    for (const PlaneRef& p : planes) {
        put32(set, p.bit);
        put16(set, uint32_t(r.firstValidPixel));
        put16(set, uint32_t(r.lastValidPixel));
        // Each plane's words come from its own block, wherever gaps put it.
        const size_t from = size_t(p.block * (W + 3) + 3);
        // The start skips the earlier blocks and the three leading words of this one: with W =
        // 1000, block 2 begins at 2 * 1003 + 3 = 2009.
        for (int32_t x = 0; x < image.width; ++x) {
            put16(set, build.words[from + size_t(x)]);
        }
        trace("# wrote header for color plane, %u,%d,%d \n", p.bit, r.firstValidPixel, r.lastValidPixel);
    }
    return set;
}

// Builds, serialises, checks the size, writes the file, commits and then fills the buffer, in that
// order. Success is returned as QUILLFEN_BUILT, unlike writeKirtSet, which returns QUILLFEN_OK.
int32_t writeSdSet(int32_t generation, quillfenReferenceParameters& params, const quillfenImage& image,
                   const char* dumpFolder, const char* path, void* destination) {
    const bool tolm = generation == QUILLFEN_GENERATION_TOLM;
    if (tolm) {
        trace("shadingTolm:firstValidPixel:%d,lastValidPixel:%d,roipos:%d,roiwidth:%d\n", params.firstValidPixel,
              params.lastValidPixel, int(params.segmentStart[0]), int(params.segmentWidth[0]));
        trace("shadingTolm:top:%d,left:%d,height:%d,width:%d\n", params.firstLine, params.leftEdge, params.lineCount,
              params.extrapolationWidth);
    }
    if (!tolm && image.width > 65535) {  // the General set carries the width in 16 bits
        return QUILLFEN_LAYOUT_TOO_LARGE;
    }
    const Build b = tolm ? buildTolm(params, image, dumpFolder) : buildGeneral(params, image, dumpFolder);
    if (b.result != QUILLFEN_BUILT) {
        return b.result;
    }
    if (tolm) {
        trace("# endcreateShadingDataTolm ");
    }
    const std::vector<uint8_t> set = sdSet(generation, b, image);
    if (set.empty()) {
        return QUILLFEN_LAYOUT_TOO_LARGE;
    }
    // A Tolm set may take one word more than getRequiredBufferSize gives.
    if (destination != nullptr && int64_t(set.size() / 2) > int64_t(requiredBufferWords(generation, image.width)) + 1) {
        return QUILLFEN_LAYOUT_TOO_LARGE;
    }
    if (tolm) {
        trace("# write result %lx %lx", static_cast<unsigned long>(set.size() / 2),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(set.data())));
    }
    if (path != nullptr && path[0] != '\0') {
        if (tolm) trace("# write result file");
        if (!writeFileAtomically(path, set.data(), set.size())) {
            return QUILLFEN_FILE_ERROR;
        }
    }
    // Reached after the file is in place, so a failed write returns without committing the build
    // to params.
    commit(params, b);
    if (destination != nullptr) {
        if (tolm) trace("# write result buffer");
        std::memcpy(destination, set.data(), set.size());
    }
    return b.result;
}

// A non-empty path takes precedence: the set then goes to the file and destination is ignored.
// With neither given, the build is still made and committed.
int32_t writeKirtSet(quillfenReferenceParameters& params, const quillfenImage& image, const std::string& path,
                     void* destination, bool correction) {
    trace("shadingKirt:firstValidPixel:%d,lastValidPixel:%d,roipos:%d,roiwidth:%d\n", params.firstValidPixel,
          params.lastValidPixel, int(params.segmentStart[0]), int(params.segmentWidth[0]));
    trace("refpt: %llx, imgpt: %llx\n",
          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(params.outputBuffer)),
          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(image.pixels)));
    // Everything is checked before a file is touched: a bad call must not
    // destroy an existing reference file.
    if (params.dataSetNumber < 1 || params.dataSetNumber > 4) {
        return QUILLFEN_BAD_SET_NUMBER;
    }
    if (image.sampleLayout < 0 || image.sampleLayout > 2) {
        return QUILLFEN_BAD_SET_LAYOUT;
    }
    if (image.width > 65535) {  // the set carries the width in 16 bits
        return QUILLFEN_LAYOUT_TOO_LARGE;
    }
    // Used for the traces; the set itself takes its planes from kirtPlanes, so the two must agree.
    const int planes = image.sampleLayout == 0 ? 1 : image.sampleLayout == 1 ? 3 : 4;
    trace(
        "# generated header and plane objects and calculated download file "
        "size(%lld),kindofref:%d\n",
        static_cast<long long>(planes) * (2LL * image.width + 8) + 54, params.kind);
    const Build b = buildPlaneKirt(params, image, correction);
    // The Kirt builders report success as QUILLFEN_OK, where the General and Tolm builders use
    // QUILLFEN_BUILT.
    if (b.result != QUILLFEN_OK) {
        return b.result;
    }
    const std::vector<uint8_t> set = kirtSet(b, image);
    trace(" # created SHC/BREF data (po:%d)\n", planes);
    if (!path.empty()) {
        if (!writeFileAtomically(path, set.data(), set.size())) {
            return QUILLFEN_FILE_ERROR;
        }
        trace("# wrote header to file %s (%d)\n", path.c_str(), 52);
    } else if (destination != nullptr) {
        std::memcpy(destination, set.data(), set.size());
    }
    commit(params, b);
    trace("# file written\n");
    return QUILLFEN_OK;
}

}  // namespace quillfen
