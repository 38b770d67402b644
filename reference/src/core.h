// Internal pieces of the reference generator, shared by the exports and the tests.
#pragma once

#include "quillfen/quillfen.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillfen {

// getRequiredBufferSize.
int32_t requiredBufferWords(int32_t generation, int32_t width);

// ---- conversions -------------------------------------------------------

// Truncates toward zero. NaN and infinities give 0 (a shading target of 0
// makes its words 0); finite values beyond the range saturate.
int32_t truncToInt32(double v);

// ---- reading samples ---------------------------------------------------

enum class BuilderKind { General, Tolm, InterleavedKirt, PlaneKirt };

struct SampleReader {
    const uint8_t* pixels = nullptr;
    int64_t linePitch = 0;
    int bytesPerSample = 1;
    int step = 1;  // samples per pixel step
    int planes = 0;
    int offsets[4] = {0, 0, 0, 0};

    uint32_t sample(int64_t line, int64_t x, int plane) const {
        const uint8_t* p = pixels + line * linePitch + (x * step + offsets[plane]) * bytesPerSample;
        return bytesPerSample == 1 ? p[0] : uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    }
};

// True when General and Tolm treat the image as one plane: the line cannot
// hold three samples per pixel.
int sampleBytes(BuilderKind kind, int32_t bitsPerSample);
bool isGreyForGeneralTolm(BuilderKind kind, const quillfenImage& image);

// Planes, sample order and size for a builder. Kirt layouts other than 0..2
// give no planes.
SampleReader makeReader(BuilderKind kind, const quillfenImage& image);

// The divisor of the line sums.
float lineDivisor(BuilderKind kind, int32_t lineCount, int32_t bitsPerSample);

// Averages lines [firstLine, firstLine + lineCount): one value per pixel and
// plane, interleaved per pixel, sum / divisor rounded half up.
std::vector<int32_t> averageLines(const SampleReader& reader, int32_t width, int32_t firstLine, int32_t lineCount,
                                  float divisor);

// ---- segment table -----------------------------------------------------

struct Segment {
    uint32_t start;
    uint32_t width;
};

struct SegmentLayout {
    std::vector<Segment> enabled;  // ascending start
    int64_t effectiveWidth = 0;    // W
};

// Sorts the record's segment table, sets disabled starts to 65000 and
// rewrites the valid pixel range (all in `params`).
SegmentLayout applySegmentTable(quillfenReferenceParameters& params, int32_t imageWidth);

// Places one plane's words at their sensor positions: `blocks` holds
// planes x (W + 3) words; words for column i of plane p come from
// words[i * planes + p].
void placeBlocks(std::vector<uint16_t>& blocks, const std::vector<uint16_t>& words, int planes, int32_t imageWidth,
                 const quillfenReferenceParameters& params, const SegmentLayout& layout);

// ---- edge extrapolation and correction ---------------------------------

struct ExtrapolationWindow {
    int64_t span = 0;
    int64_t window = 0;
};
ExtrapolationWindow extrapolationWindow(int64_t span);

// QUILLFEN_OK, or QUILLFEN_BAD_EXTRAPOLATION when a switched-on side would
// read outside positions 0..width-1 or has a slope divisor of 0.
int32_t checkExtrapolation(const quillfenReferenceParameters& params, int32_t width);

void extrapolate(std::vector<int32_t>& values, int planes, int32_t width, const quillfenReferenceParameters& params);

// One factor per pixel: trimmed mean over ranks 45%..95% of each column's
// sorted samples, divided by the column's mean.
std::vector<double> trimmedMeanFactors(const SampleReader& reader, int32_t width,
                                       const quillfenReferenceParameters& params);

void applyCorrection(std::vector<int32_t>& values, int planes, const std::vector<double>& factors);

// ---- words -------------------------------------------------------------

struct ShadingFactors {
    float f[4];
};
ShadingFactors shadingFactors(const quillfenReferenceParameters& params, int32_t bitsPerSample);

// ---- orthogonal polynomial fit -----------------------------------------

class OrthoPolyFit {
public:
    static constexpr int kMaxDegree = 14;
    // Fits y(0..m) at abscissae 0..m; returns the degree reached.
    int fit(const std::vector<double>& y, int requestedDegree);
    double evaluate(double x) const;
    int degree() const { return degree_; }

private:
    double alpha_[kMaxDegree + 1] = {};
    double c_[kMaxDegree + 1] = {};
    double beta_[kMaxDegree + 1] = {};
    double tolerance_ = 0.0;
    int degree_ = 0;
    int last_ = 0;
};

class prnu_profile_t {
public:
    prnu_profile_t() = default;
    virtual ~prnu_profile_t() = default;

    // Raw means of the six planes; empty when the image has fewer than three
    // bytes per pixel or no lines.
    void measure(const quillfenImage& image);
    void fitAll(int32_t requestedDegree);
    // Three words per pixel, red, green, blue of pixel 2j, then of 2j + 1.
    std::vector<uint16_t> table() const;

    bool ready() const { return ready_; }
    const std::vector<double>& raw(int plane) const { return raw_[plane]; }
    const std::vector<double>& fitted(int plane) const { return fitted_[plane]; }

private:
    std::vector<double> raw_[6];
    std::vector<double> fitted_[6];
    const uint8_t* starts_[6] = {};
    bool ready_ = false;
};

// ---- builders ----------------------------------------------------------

// What a builder made. Nothing reaches the caller until commit().
struct Build {
    int32_t result = QUILLFEN_OK;
    int planes = 0;
    int64_t effectiveWidth = 0;
    std::vector<int32_t> values;           // profile values, interleaved
    std::vector<uint16_t> words;           // the output block(s)
    quillfenReferenceParameters record{};  // the record as the builder leaves it
    std::string dumpPath;                  // empty: no dump
    std::string dumpText;
};

Build buildGeneral(const quillfenReferenceParameters& params, const quillfenImage& image, const char* dumpFolder);
Build buildTolm(const quillfenReferenceParameters& params, const quillfenImage& image, const char* dumpFolder);
Build buildInterleavedKirt(const quillfenReferenceParameters& params, const quillfenImage& image, bool correction);
Build buildPlaneKirt(const quillfenReferenceParameters& params, const quillfenImage& image, bool correction);

// Hands a successful build to the caller: the rewritten record, the words in
// its output buffer (when it has one) and the diagnostic dump.
void commit(quillfenReferenceParameters& params, const Build& build);

// ---- data sets ---------------------------------------------------------

// SD set of generation 0 or 10, header and checksum included.
std::vector<uint8_t> sdSet(int32_t generation, const Build& build, const quillfenImage& image);
// Data words of the Tolm SD set (D); 0 when it cannot be made.
int64_t tolmSetWords(const Build& build, int32_t imageWidth);

// Plane data set of generation 11.
std::vector<uint8_t> kirtSet(const Build& build, const quillfenImage& image);
std::string kirtName(int32_t kind, int32_t dataSetNumber);

// Runs a writer: builds, then writes the set to `path` (when non-empty) or to
// `destination` (when non-null).
int32_t writeSdSet(int32_t generation, quillfenReferenceParameters& params, const quillfenImage& image,
                   const char* dumpFolder, const char* path, void* destination);
int32_t writeKirtSet(quillfenReferenceParameters& params, const quillfenImage& image, const std::string& path,
                     void* destination, bool correction);

// ---- files -------------------------------------------------------------

// ${XDG_DATA_HOME:-$HOME/.local/share}; nullopt when neither is set.
std::optional<std::string> userDataFolder();
// The setting that names the default reference file (text value).
inline constexpr const char* kReferenceFileKey = "HKCU\\SOFTWARE\\Brindlemar\\quillfen";
inline constexpr const char* kReferenceFileValue = "referenceFile";
// The setting's path, else <data folder>/Brindlemar/reference.dat.
std::optional<std::string> defaultReferenceFile();
// Replaces `path` with `bytes` only when all of them were written.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size);
// Writes a diagnostic dump; failures only suppress it.
void writeDump(const std::string& path, const std::string& text);

// ---- traces ------------------------------------------------------------

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quillfen
