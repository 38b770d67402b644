// The five exports as a caller sees them: sizes, dispatch, result codes and
// the guarantees that bad calls leave the caller's memory alone.
#include "quillfen/quillfen.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>

using namespace quillfen_test;
namespace fs = std::filesystem;

namespace {

// Drives the exports with good and bad input and checks result codes, sizes and which memory was
// touched. Output buffers are filled with this pattern beforehand, so a word that still holds it
// was not written. The tests for refused calls also copy the parameter record beforehand and
// compare it afterwards, and the Exports fixture supplies a temporary data folder that must stay
// empty. Parameterised suites build on that fixture and take their cases from tables; the buffer
// size suite does without it.
constexpr uint16_t kSentinel = 0xA5C3;

// Keeps exports from writing dumps into the real home folder.
class Exports : public ::testing::Test {
protected:
    TempFolder data;
    // Uses data.path, so the folder member must stay declared above this one.
    ScopedEnv xdg{"XDG_DATA_HOME", data.path.c_str()};
    TempFolder settings;
    ScopedEnv registry{"BRINDLE_REGISTRY_FILE", (settings.path / "registry.reg").c_str()};

    // Looks at the data folder only. The registry file lies in the other temporary folder, so it
    // cannot make this false.
    bool dataFolderEmpty() const { return fs::is_empty(data.path); }
};

// ---- getRequiredBufferSize ----------------------------------------------

struct SizeCase {
    // The expected value is a count of 16-bit words, or -1 for a size that cannot be given.
    int32_t generation, width, expected;
};
// Lets GoogleTest print the case in a failure message. It is found by argument lookup, so it must
// stay in the namespace of SizeCase.
std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
    return os << "generation " << c.generation << " width " << c.width;
}

class RequiredBufferSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RequiredBufferSize, FollowsTheGenerationsTable) {
    EXPECT_EQ(getRequiredBufferSize(GetParam().generation, GetParam().width), GetParam().expected);
}

// The cap has to take effect before the result is narrowed: for generation 11, INT32_MAX becomes
// 99999 and gives 8 x 99999 + 78 = 800070. Generation 0 has no cap, so 3 x INT32_MAX + 20 does not
// fit 32 bits and the answer is -1. Cases on both sides of 99999 pin the cap itself.
INSTANTIATE_TEST_SUITE_P(Table, RequiredBufferSize,
                         ::testing::Values(
                             // below 10: 3w + 20, never capped
                             SizeCase{0, 2, 26}, SizeCase{5, 10, 50}, SizeCase{-3, 10, 50}, SizeCase{0, 100000, 300020},
                             SizeCase{9, 200000, 600020},
                             // 10: 3w + 20 with w capped at 99999
                             SizeCase{10, 2, 26}, SizeCase{10, 99998, 300014}, SizeCase{10, 99999, 300017},
                             SizeCase{10, 100000, 300017},
                             // 11: 8w + 78, capped
                             SizeCase{11, 100, 878}, SizeCase{11, 99999, 800070}, SizeCase{11, 100000, 800070},
                             SizeCase{11, INT32_MAX, 800070},
                             // above 11: w + 20, capped
                             SizeCase{12, 10, 30}, SizeCase{40, 100000, 100019},
                             // sizes that cannot be given
                             SizeCase{0, -1, -1}, SizeCase{11, -5, -1}, SizeCase{0, INT32_MAX, -1}));

// ---- unknown generations ------------------------------------------------

class UnknownGeneration : public Exports, public ::testing::WithParamInterface<int32_t> {};

// A size from getRequiredBufferSize does not mean that a generation can be built: 5, 9 and 12 have
// sizes but are refused here.
TEST_P(UnknownGeneration, EveryBuildingExportReturnsMinusOneAndDoesNothing) {
    const TestImage img = constantImage(16, 2, 1, 3, 8, 100);
    std::vector<uint16_t> out(200, kSentinel);
    std::vector<uint16_t> dest(200, kSentinel);
    auto p = baseParams(GetParam(), 0, 2);
    p.outputBuffer = out.data();
    // With an enabled segment in the table, a builder that touched the table before judging the
    // generation would be caught by the comparison below.
    p.segmentEnabled[0] = 1;
    p.segmentStart[0] = 40;
    p.segmentWidth[0] = 16;
    const quillfenReferenceParameters before = p;
    const std::string file = (data.path / "ref.dat").string();

    EXPECT_EQ(createReferenceData(&p, &img.record, nullptr, 1), -1);
    EXPECT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), -1);
    EXPECT_EQ(createReferenceFile(&p, &img.record, file.c_str(), nullptr, 0), -1);
    EXPECT_EQ(createReferenceFile(&p, &img.record, "", nullptr, 0), -1);
    EXPECT_EQ(createRefStaticTarget(&p, &img.record), -1);

    // Compares the raw bytes of the record, so a change to any field counts, including the
    // outputBuffer pointer.
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    EXPECT_EQ(out, std::vector<uint16_t>(200, kSentinel));
    EXPECT_EQ(dest, std::vector<uint16_t>(200, kSentinel));
    EXPECT_TRUE(dataFolderEmpty());
}

// The values sit next to the generations that other tests build: -1 and 1 around 0, 9 below 10,
// and 12 above 11.
INSTANTIATE_TEST_SUITE_P(Generations, UnknownGeneration, ::testing::Values(-1, 1, 5, 9, 12, 100));

// ---- interleaved Kirt result codes -------------------------------------

struct KirtCodeCase {
    // Doubles as the test name suffix, so it may hold only letters, digits and underscores and
    // must be unique within the table.
    const char* name;
    int32_t layout, kind, expected;
};
std::ostream& operator<<(std::ostream& os, const KirtCodeCase& c) { return os << c.name; }

class InterleavedKirtCodes : public Exports, public ::testing::WithParamInterface<KirtCodeCase> {};

// The layout is judged before the kind: layout 7 with kind 2 gives the layout code. Layout 3 is
// accepted with QUILLFEN_OK yet writes no word, whereas the download export refuses it with
// QUILLFEN_BAD_SET_LAYOUT.
TEST_P(InterleavedKirtCodes, AreReturnedBeforeAnyWordIsWritten) {
    const KirtCodeCase& c = GetParam();
    TestImage img = constantImage(8, 2, 2, 4, 8, 50);
    // Only the record's field changes; the samples behind it remain those of a valid four-plane
    // image.
    img.record.sampleLayout = c.layout;
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(11, 8)), kSentinel);
    auto p = baseParams(11, c.kind, 2);
    p.outputBuffer = out.data();
    EXPECT_EQ(createReferenceData(&p, &img.record, nullptr, 0), c.expected);
    EXPECT_EQ(out, std::vector<uint16_t>(out.size(), kSentinel));
}

INSTANTIATE_TEST_SUITE_P(Codes, InterleavedKirtCodes,
                         ::testing::Values(KirtCodeCase{"LayoutFour", 4, 0, QUILLFEN_BAD_SAMPLE_LAYOUT},
                                           KirtCodeCase{"NegativeLayout", -1, 1, QUILLFEN_BAD_SAMPLE_LAYOUT},
                                           KirtCodeCase{"LayoutBeforeKind", 7, 2, QUILLFEN_BAD_SAMPLE_LAYOUT},
                                           KirtCodeCase{"KindTwo", 1, 2, QUILLFEN_BAD_KIND},
                                           KirtCodeCase{"NegativeKind", 0, -1, QUILLFEN_BAD_KIND},
                                           KirtCodeCase{"LayoutThreeComputesNothing", 3, 1, QUILLFEN_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pixel x owns the words 4x to 4x + 3. For x = 2 and c = 3 the four lines hold 302 to 305, the
// mean is 303.5, and the word out[11] is 16 x 303.5 = 4856.
TEST_F(Exports, InterleavedKirtPutsThePlanesOfEachPixelTogether) {
    TestImage img(5, 4, 2, 4, 12, [](int y, int x, int c) { return uint32_t(100 * c + x + y); });
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(11, 5)), kSentinel);
    auto p = baseParams(11, 0, 4);
    p.outputBuffer = out.data();
    ASSERT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_OK);
    for (int x = 0; x < 5; ++x) {
        for (int c = 0; c < 4; ++c) {
            // 12 bits: 16 x the mean (100c + x + 1.5), halves rounding up.
            EXPECT_EQ(out[size_t(4 * x + c)], 16 * (100 * c + x) + 24) << x << "," << c;
        }
    }
    // Five pixels of four planes take 20 words, far fewer than the 8 x 5 + 78 = 118 of the buffer.
    EXPECT_EQ(out[20], kSentinel);
    EXPECT_TRUE(dataFolderEmpty());  // this builder writes no dump
}

// ---- bad input: nothing is written ---------------------------------------

struct BadCallCase {
    const char* name;
    int32_t generation;
    // Turns valid input into the one bad case. It may change the record, the image or both, and
    // runs once, before the snapshot is taken.
    std::function<void(quillfenReferenceParameters&, quillfenImage&)> spoil;
    int32_t expected;
};
std::ostream& operator<<(std::ostream& os, const BadCallCase& c) { return os << c.name; }

class BadCall : public Exports, public ::testing::WithParamInterface<BadCallCase> {};

// The three exports must agree on the error code for the same bad input. The base case is a valid
// grey image of 1300 pixels and 4 lines, so the spoiled part is the only reason for a refusal.
TEST_P(BadCall, GivesAnErrorAndLeavesBuffersRecordAndFilesAlone) {
    const BadCallCase& c = GetParam();
    TestImage img = constantImage(1300, 4, 0, 1, 8, 90);
    // Taken from the true width before spoil runs, so a case that zeroes the image width still
    // gets full-sized buffers.
    const int32_t size = getRequiredBufferSize(c.generation, 1300);
    // The 64 extra words catch a small overrun inside the vector, where the sentinel comparison
    // can see it.
    std::vector<uint16_t> out(size_t(size) + 64, kSentinel);
    std::vector<uint16_t> dest(size_t(size) + 64, kSentinel);
    auto p = baseParams(c.generation, 1, 4);
    p.outputBuffer = out.data();
    c.spoil(p, img.record);
    // Must follow spoil, otherwise the spoiled field itself would count as a change made by the
    // export.
    const quillfenReferenceParameters before = p;
    const std::string file = (data.path / "set.dat").string();

    EXPECT_EQ(createReferenceData(&p, &img.record, nullptr, 0), c.expected) << "data";
    EXPECT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), c.expected) << "download";
    EXPECT_EQ(createReferenceFile(&p, &img.record, file.c_str(), nullptr, 1), c.expected) << "file";

    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    EXPECT_EQ(out, std::vector<uint16_t>(out.size(), kSentinel));
    EXPECT_EQ(dest, std::vector<uint16_t>(dest.size(), kSentinel));
    EXPECT_TRUE(dataFolderEmpty());
}

// Segments (100, 300) and (400 + gap, 1000), the later one first in the table.
void twoSegmentsWithGap(quillfenReferenceParameters& p, uint32_t gap) {
    // The blocks span W = 1300 + gap positions. A gap of 0 makes the segments touch at 400; a gap
    // of 100 gives 100..399 and 500..1499.
    p.segmentEnabled[0] = 1, p.segmentStart[0] = 400 + gap, p.segmentWidth[0] = 1000;
    p.segmentEnabled[1] = 1, p.segmentStart[1] = 100, p.segmentWidth[1] = 300;
}

// The extrapolation flags are switches for "off", so setting one to 0 turns that side on. The
// right-hand case asks for a window of 50 at edge 10, more pixels than lie before the edge. The
// pitch case is one short of the 1300 samples in a line. In the Tolm gap case W is 4000, and one
// plane needs 4003 words where 3 x 1300 + 20 = 3920 were promised.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCall,
    ::testing::Values(
        // No lines to average: the divisor would be zero.
        BadCallCase{"NoLinesGeneral", 0, [](auto& p, auto&) { p.lineCount = 0; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"NoLinesTolm", 10, [](auto& p, auto&) { p.lineCount = 0; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"NoLinesKirt", 11, [](auto& p, auto&) { p.lineCount = 0; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"NegativeLinesKirt", 11, [](auto& p, auto&) { p.lineCount = -3; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"NegativeFirstLine", 10, [](auto& p, auto&) { p.firstLine = -1; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"NullPixels", 11, [](auto&, auto& i) { i.pixels = nullptr; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"NoWidth", 0, [](auto&, auto& i) { i.width = 0; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"PitchShorterThanALine", 11, [](auto&, auto& i) { i.linePitch = 1299; }, QUILLFEN_BAD_ARGUMENT},
        BadCallCase{"ExtrapolationWidthTwo", 10,
                    [](auto& p, auto&) { p.leftExtrapolationOff = 0, p.leftEdge = 50, p.extrapolationWidth = 2; },
                    QUILLFEN_BAD_EXTRAPOLATION},
        BadCallCase{"RightWindowBeforeLine", 11,
                    [](auto& p, auto&) { p.rightExtrapolationOff = 0, p.rightEdge = 10, p.extrapolationWidth = 50; },
                    QUILLFEN_BAD_EXTRAPOLATION},
        // Gaps that widen the blocks past what getRequiredBufferSize promised.
        BadCallCase{"TolmGapPastTheBuffer", 10, [](auto& p, auto&) { twoSegmentsWithGap(p, 2700); },
                    QUILLFEN_LAYOUT_TOO_LARGE}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the two set exports only; createReferenceData is not called with this gap.
TEST_F(Exports, KirtGapPastTheBufferIsRefused) {
    const TestImage img = constantImage(1300, 2, 0, 1, 8, 60);
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(11, 1300)) + 64, kSentinel);
    std::vector<uint16_t> dest(out.size(), kSentinel);
    auto p = baseParams(11, 1, 2);
    p.outputBuffer = out.data();
    twoSegmentsWithGap(p, 20000);  // W = 21300 > 8 x 1300 + 78
    const std::string file = (data.path / "set.dat").string();
    EXPECT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_LAYOUT_TOO_LARGE);
    EXPECT_EQ(createReferenceFile(&p, &img.record, file.c_str(), nullptr, 0), QUILLFEN_LAYOUT_TOO_LARGE);
    EXPECT_EQ(out, std::vector<uint16_t>(out.size(), kSentinel));
    EXPECT_EQ(dest, std::vector<uint16_t>(dest.size(), kSentinel));
    EXPECT_TRUE(dataFolderEmpty());
    // A gap that fits is built.
    p.segmentStart[0] = 400 + 9000;
    // Entry 0 can be moved like this only because the refused calls left the table unsorted. With
    // a gap of 9000, W is 10300 and stays within the 10478 words of the buffer.
    EXPECT_EQ(createReferenceFile(&p, &img.record, file.c_str(), nullptr, 0), QUILLFEN_OK);
    EXPECT_TRUE(fs::exists(file));
    // The first word past the promised size is still untouched, although this build uses nearly
    // the whole buffer.
    EXPECT_EQ(out[size_t(getRequiredBufferSize(11, 1300))], kSentinel);
}

TEST_F(Exports, ColourTolmGapPastTheBufferIsRefused) {
    // Three planes of W + 3 words: a gap of 100 already needs 4209 words of 3920.
    const TestImage img = constantImage(1300, 2, 1, 3, 8, 60);
    // The 400 spare words hold the 4209 that an unchecked build would write, so an overrun would
    // show as changed sentinels.
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(10, 1300)) + 400, kSentinel);
    auto p = baseParams(10, 0, 2);
    p.outputBuffer = out.data();
    twoSegmentsWithGap(p, 100);
    EXPECT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_LAYOUT_TOO_LARGE);
    EXPECT_EQ(out, std::vector<uint16_t>(out.size(), kSentinel));
    // A successful Tolm build sorts the table, which would put 100 here. The size check therefore
    // has to come before the sorted table is written back.
    EXPECT_EQ(p.segmentStart[0], 500u);  // the record keeps its table
    // Without the gap the same image fits.
    p.segmentStart[0] = 400;
    // Three planes of 1303 words make 3909, just inside the 3920 promised.
    EXPECT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_BUILT);
    EXPECT_EQ(out[size_t(getRequiredBufferSize(10, 1300))], kSentinel);
}

TEST_F(Exports, TolmSetLongerThanTheBlocksIsRefused) {
    // last - first beyond the width makes the set ask for words no block holds.
    const TestImage img = constantImage(100, 2, 0, 1, 8, 60);
    std::vector<uint16_t> dest(2000, kSentinel);
    auto p = baseParams(10, 0, 2);
    p.firstValidPixel = 0;
    p.lastValidPixel = 5000;
    // The set takes its range from the valid pixels in the record: 0 to 5000 asks for 5001 words
    // per plane, while the image gives blocks of 100. No output buffer is set, as this export does
    // not need one from the caller.
    EXPECT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_LAYOUT_TOO_LARGE);
    EXPECT_EQ(dest, std::vector<uint16_t>(dest.size(), kSentinel));
}

TEST_F(Exports, NullRecordsAndMissingOutputBufferAreRejected) {
    const TestImage img = constantImage(8, 1, 0, 1, 8, 1);
    auto p = baseParams(11, 0, 1);
    EXPECT_EQ(createReferenceData(nullptr, &img.record, nullptr, 0), QUILLFEN_BAD_ARGUMENT);
    // The record comes straight from baseParams without an output buffer, which is what gets
    // refused here.
    EXPECT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_BAD_ARGUMENT);
    std::vector<uint16_t> out(100, kSentinel);
    p.outputBuffer = out.data();
    EXPECT_EQ(createReferenceData(&p, nullptr, nullptr, 0), QUILLFEN_BAD_ARGUMENT);
    EXPECT_EQ(createReferenceDataForDownload(nullptr, &img.record, nullptr, nullptr), QUILLFEN_BAD_ARGUMENT);
    EXPECT_EQ(createReferenceFile(&p, nullptr, "x", nullptr, 0), QUILLFEN_BAD_ARGUMENT);
    EXPECT_EQ(createRefStaticTarget(nullptr, &img.record), QUILLFEN_BAD_ARGUMENT);
    // Generation 0 is one the static target is built for, so the null image is left as the only
    // reason to refuse.
    p.generation = 0;
    EXPECT_EQ(createRefStaticTarget(&p, nullptr), QUILLFEN_BAD_ARGUMENT);
    EXPECT_EQ(out, std::vector<uint16_t>(100, kSentinel));
}

// ---- static target -----------------------------------------------------

TEST_F(Exports, StaticTargetReplacesTheOutputBufferWithANewTable) {
    // An array on the stack, so the export must neither free nor resize the buffer it finds in the
    // record.
    uint16_t callerBuffer[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    const TestImage colour = constantImage(10, 3, 1, 3, 8, 240);
    auto p = baseParams(0, 1, 1);
    p.outputBuffer = callerBuffer;
    p.fitDegree = 60;
    ASSERT_EQ(createRefStaticTarget(&p, &colour.record), QUILLFEN_BUILT);
    ASSERT_NE(p.outputBuffer, callerBuffer);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(p.outputBuffer[i], 1023) << i;
    // The new table belongs to the caller and must be released with std::free, not delete.
    std::free(p.outputBuffer);
    EXPECT_EQ(callerBuffer[0], kSentinel);

    // A grey image gives a new, empty table.
    const TestImage grey = constantImage(10, 3, 0, 1, 8, 240);
    // Puts a valid pointer back, since the record still holds the address of the table just freed.
    p.outputBuffer = callerBuffer;
    ASSERT_EQ(createRefStaticTarget(&p, &grey.record), QUILLFEN_BUILT);
    EXPECT_NE(p.outputBuffer, nullptr);
    // Even with no colour planes to fill, the result is a real allocation that the caller has to
    // free.
    EXPECT_NE(p.outputBuffer, callerBuffer);
    std::free(p.outputBuffer);

    p.generation = 10;
    p.outputBuffer = callerBuffer;
    EXPECT_EQ(createRefStaticTarget(&p, &colour.record), QUILLFEN_UNKNOWN_GENERATION);
    // On refusal the pointer stays as it was, so there is nothing new to free.
    EXPECT_EQ(p.outputBuffer, callerBuffer);
}

}  // namespace

namespace {

// 65535 is the largest width the field can hold; 65536 would be stored as 0. The limit comes from
// the field and not from the buffer, which for generation 11 would be 8 x 65536 + 78 words.
TEST_F(Exports, SetsRefuseWidthsTheir16BitWidthFieldCannotHold) {
    // General and Kirt sets carry the width in 16 bits.
    for (int32_t width : {65535, 65536}) {
        const TestImage img = constantImage(width, 1, 1, 3, 8, 5);
        // Success has a different code per generation: General answers QUILLFEN_BUILT, Kirt
        // answers QUILLFEN_OK.
        const int32_t expectedGeneral = width > 65535 ? QUILLFEN_LAYOUT_TOO_LARGE : QUILLFEN_BUILT;
        const int32_t expectedKirt = width > 65535 ? QUILLFEN_LAYOUT_TOO_LARGE : QUILLFEN_OK;
        auto general = baseParams(0, 0, 1);
        // A null destination is accepted: the set is still checked and built, and only the code
        // comes back.
        EXPECT_EQ(createReferenceDataForDownload(&general, &img.record, nullptr, nullptr), expectedGeneral);
        auto kirt = baseParams(11, 0, 1);
        EXPECT_EQ(createReferenceDataForDownload(&kirt, &img.record, nullptr, nullptr), expectedKirt);
    }
}

}  // namespace
