// Byte layouts of the data sets and of the output blocks.
#include "quillfen/quillfen.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace quillfen_test;
namespace fs = std::filesystem;

namespace {

// Checks, byte for byte, the sets that come out of createReferenceDataForDownload and
// createReferenceFile, and the word blocks createReferenceData leaves in the output buffer. The
// tests build a small synthetic image whose line means are easy to work out by hand, run an
// export, and read the result back at fixed offsets. Buffers are larger than the set and prefilled
// with a marker, so the first byte after the set shows whether its length is right. The fixture
// points the data folder and the registry file at temporary folders, which have to be declared
// before the ScopedEnv members that use their paths.
class DataSets : public ::testing::Test {
protected:
    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path.c_str()};
    TempFolder settings;
    // The joined path is a temporary that is gone once this initializer ends, so the pointer must
    // not be kept beyond the constructor.
    ScopedEnv registry{"BRINDLE_REGISTRY_FILE", (settings.path / "registry.reg").c_str()};
};

// Low byte first, whatever the host's own order: bytes 0x69, 0x91 read as 0x9169. There is no
// bounds check, so at + 1 must lie inside the vector.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
// Low word first. The cast before the shift keeps a high word of 0x8000 or more out of signed int
// arithmetic.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | (uint32_t(u16(b, at + 2)) << 16); }

// Stream buffer iterators copy raw bytes without skipping whitespace. A file that cannot be opened
// gives an empty vector, so it shows up as a failed comparison.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Two lines whose means give General values 10, 20, 30 (pixel 0) and 40, 50, 60.
TestImage generalWidthTwo() {
    // Pixel 0 red averages (2 + 3) / 2 = 2.5 and becomes 10, a factor of 4 for 8-bit samples. The
    // tables are static so that the lambda can use them without a capture.
    static const uint32_t line0[6] = {2, 5, 7, 10, 12, 15};
    static const uint32_t line1[6] = {3, 5, 8, 10, 13, 15};
    return TestImage(2, 2, 1, 3, 8, [](int y, int x, int c) { return (y == 0 ? line0 : line1)[3 * x + c]; });
}

TEST_F(DataSets, GeneralSetOfWidthTwoIs36Bytes) {
    const TestImage img = generalWidthTwo();
    auto p = baseParams(0, 0, 2);
    std::vector<uint8_t> dest(64, 0xEE);
    ASSERT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_BUILT);
    // The checksum can be followed by hand: the words 0x4453, 13, 0x4B32, 3, 0x0100 and 2 plus the
    // six values (210) add up to 0x9169, stored low byte first.
    const std::vector<uint8_t> golden = {'S',  'D', 13, 0, 0,  0, 0,  0, 0,  0, '2', 'K',  // header
                                         3,    0,   0,  1, 0,  0, 2,  0, 0,  0,  // format 3, offset, set 1, width 2
                                         10,   0,   20, 0, 30, 0, 40, 0, 50, 0, 60,  0,  // red, green, blue per pixel
                                         0x69, 0x91};                                    // sum of the 17 words before
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 36), golden);
    EXPECT_EQ(dest[36], 0xEE);

    // The file holds the same bytes.
    auto q = baseParams(0, 0, 2);
    const fs::path file = data.path / "general.sd";
    ASSERT_EQ(createReferenceFile(&q, &img.record, file.c_str(), nullptr, 0), QUILLFEN_BUILT);
    // Comparing the whole file also proves that it ends after the checksum, with no padding.
    EXPECT_EQ(readFile(file), golden);
}

TEST_F(DataSets, TolmSetCarriesTheBlocksWithPlaneCountAndChecksum) {
    TestImage img(4, 1, 0, 1, 8, [](int, int x, int) { return uint32_t(x + 1); });
    auto p = baseParams(10, 1, 1);
    p.dataSetNumber = 0x102;  // only the low byte is carried
    p.singlePlaneId = 3;
    std::vector<uint8_t> dest(64, 0xEE);
    ASSERT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_BUILT);
    // D = (4 + 3) x 1 words: block header (id 3, first 0, last 0), then 256 x sample.
    const std::vector<uint8_t> head = {'S', 'D', 14, 0, 0, 0, 0, 0, 0, 0, '2', 'K', 10, 0, 1, 2, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 22), head);
    const uint16_t words[7] = {3, 0, 0, 256, 512, 768, 1024};
    uint16_t sum = 0;
    // Adds the 11 header words, wrapping at 16 bits; the loop below adds the 7 block words, so the
    // stored sum covers 18 words and not itself.
    for (size_t at = 0; at < 22; at += 2) sum = uint16_t(sum + u16(dest, at));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(u16(dest, 22 + 2 * size_t(i)), words[i]) << i;
        sum = uint16_t(sum + words[i]);
    }
    EXPECT_EQ(u16(dest, 36), sum);
    EXPECT_EQ(dest[38], 0xEE);  // 24 + 2 x D bytes
}

// The length is 52 header bytes plus four planes of 8 + 2 x 100 bytes: 52 + 832 = 884. Infrared is
// the last sample of a pixel but has plane bit 1, so it comes first.
TEST_F(DataSets, KirtOffsetSetOfLayoutTwoIs884BytesInfraredFirst) {
    // Constant planes: red 1, green 2, blue 3, infrared 4; 8 bits give 256 x sample.
    TestImage img(100, 2, 2, 4, 8, [](int, int, int c) { return uint32_t(c + 1); });
    auto p = baseParams(11, 0, 2);
    p.segmentEnabled[0] = 1, p.segmentStart[0] = 0, p.segmentWidth[0] = 100;
    std::vector<uint8_t> dest(1000, 0xEE);
    ASSERT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_OK);
    EXPECT_EQ(dest[884], 0xEE);
    const std::vector<uint8_t> tag = {'B', 'R', 'E', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ' '};
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 16), tag);
    EXPECT_EQ(u16(dest, 16), 15);   // plane bits 1 + 2 + 4 + 8
    EXPECT_EQ(u16(dest, 18), 100);  // width
    const char name[33] = "BRINDLEMAR BREF DATASET 1      ";
    EXPECT_EQ(std::memcmp(&dest[20], name, 32), 0);  // 31 characters and a zero byte
    const struct {
        uint32_t bit;
        uint16_t word;
    } planes[4] = {{1, 1024}, {2, 256}, {4, 512}, {8, 768}};
    // The planes start after the 16-byte tag, two words and the 32-byte name.
    size_t at = 52;
    for (const auto& plane : planes) {
        EXPECT_EQ(u32(dest, at), plane.bit);
        EXPECT_EQ(u16(dest, at + 4), 0);   // first valid pixel
        EXPECT_EQ(u16(dest, at + 6), 99);  // last valid pixel
        at += 8;
        for (int x = 0; x < 100; ++x, at += 2) ASSERT_EQ(u16(dest, at), plane.word) << plane.bit;
    }
    EXPECT_EQ(at, 884u);
}

TEST_F(DataSets, KirtShadingSetNamesItsNumberOnlyInTheName) {
    const TestImage img = constantImage(10, 1, 1, 3, 8, 9);
    const struct {
        int32_t set;
        const char* name;
    } cases[] = {{2, "BRINDLEMAR SHC DATASET 2        "}, {4, "BRINDLEMAR SHC DATASET 4        "}};
    for (const auto& c : cases) {
        auto p = baseParams(11, 1, 1);
        p.dataSetNumber = c.set;
        std::vector<uint8_t> dest(200, 0xEE);
        ASSERT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_OK);
        // The explicit length 4 keeps the zero byte in the comparison; a plain literal would stop
        // at three characters.
        EXPECT_EQ(std::string(dest.begin(), dest.begin() + 4), std::string("SHC\0", 4));
        EXPECT_EQ(dest[15], ' ');
        EXPECT_EQ(u16(dest, 16), 14);  // bits 2 + 4 + 8
        // This name fills its 32 bytes with spaces and has no closing zero, unlike the offset
        // set's name.
        EXPECT_EQ(std::string(dest.begin() + 20, dest.begin() + 52), c.name);
        EXPECT_EQ(dest[52 + 3 * (8 + 20)], 0xEE);
    }
    for (int32_t bad : {0, 5, -1}) {
        auto p = baseParams(11, 1, 1);
        p.dataSetNumber = bad;
        std::vector<uint8_t> dest(200, 0xEE);
        EXPECT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_BAD_SET_NUMBER);
        // The number is refused before a single byte reaches the destination.
        EXPECT_EQ(dest, std::vector<uint8_t>(200, 0xEE));
    }
    TestImage layout3 = img;
    // Aims the copied record at the copy's own samples instead of whatever pointer came with the
    // copy.
    layout3.record.pixels = layout3.data.data();
    layout3.record.sampleLayout = 3;
    auto p = baseParams(11, 1, 1);
    EXPECT_EQ(createReferenceDataForDownload(&p, &layout3.record, nullptr, nullptr), QUILLFEN_BAD_SET_LAYOUT);
}

TEST_F(DataSets, KirtFileAndBufferHoldTheSameSet) {
    TestImage img(64, 3, 1, 3, 10, [](int y, int x, int c) { return uint32_t(300 + 5 * x + y + c); });
    auto p = baseParams(11, 1, 3);
    p.targetRed = 800, p.targetGreen = 900, p.targetBlue = 1000;
    // Copied before the first call, because an export may change the record it is given.
    auto q = p;
    // The required size counts 16-bit words, hence the factor 2 for bytes: 8 x 64 + 78 = 590
    // words, well above the 460 bytes of the set.
    std::vector<uint8_t> dest(2 * size_t(getRequiredBufferSize(11, 64)), 0);
    ASSERT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_OK);
    const fs::path file = data.path / "kirt.ref";
    ASSERT_EQ(createReferenceFile(&q, &img.record, file.c_str(), nullptr, 0), QUILLFEN_OK);
    const auto bytes = readFile(file);
    ASSERT_EQ(bytes.size(), 52u + 3 * (8 + 128));
    EXPECT_EQ(bytes, std::vector<uint8_t>(dest.begin(), dest.begin() + long(bytes.size())));
}

// ---- segment gaps --------------------------------------------------------

void gapSegments(quillfenReferenceParameters& p) {
    // Positions 100..399 and 500..1499 together take the 1300 image columns and span 1400
    // positions. The later segment stands first, so the builder has to order the table.
    p.segmentEnabled[0] = 1, p.segmentStart[0] = 500, p.segmentWidth[0] = 1000;
    p.segmentEnabled[1] = 1, p.segmentStart[1] = 100, p.segmentWidth[1] = 300;
}

TEST_F(DataSets, TolmBlocksFillTheGapWithZeroOrFullScale) {
    TestImage img(1300, 2, 0, 1, 8, [](int, int x, int) { return uint32_t(x % 200 + 1); });
    for (int32_t kind : {0, 1}) {
        std::vector<uint16_t> out(size_t(getRequiredBufferSize(10, 1300)), 0x1111);
        auto p = baseParams(10, kind, 2);
        p.outputBuffer = out.data();
        p.singlePlaneId = 7;
        gapSegments(p);
        ASSERT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_BUILT);
        EXPECT_EQ(p.firstValidPixel, 100);
        EXPECT_EQ(p.lastValidPixel, 1499);
        // After a successful build the caller's table is sorted by start; the third entry, which
        // gapSegments does not set, reads 65000.
        EXPECT_EQ(p.segmentStart[0], 100u);
        EXPECT_EQ(p.segmentStart[2], 65000u);
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[1], 100);
        EXPECT_EQ(out[2], 1499);
        const uint16_t* words = out.data() + 3;
        // Positions 100..399 hold columns 0..299, 400..499 the fill, 500.. columns 300..
        EXPECT_EQ(words[0], 256);
        EXPECT_EQ(words[299], 256 * 100);
        for (int i = 300; i < 400; ++i) ASSERT_EQ(words[i], kind == 0 ? 0 : 65535) << i;
        // Word 400 is position 500 and takes column 300: 300 % 200 + 1 = 101.
        EXPECT_EQ(words[400], 256 * 101);
        EXPECT_EQ(words[1399], 256 * 100);
        EXPECT_EQ(out[1403], 0x1111);  // one plane of W + 3 words
    }
}

// Each plane has its own constant, so words cut from a neighbour's block would show up at once.
// The gap makes a block longer than the image width, and plane offsets must follow the block.
TEST_F(DataSets, KirtPlanesComeFromTheirOwnBlocksAcrossAGap) {
    TestImage img(1300, 2, 1, 3, 8, [](int, int, int c) { return uint32_t(c + 1); });
    auto p = baseParams(11, 0, 2);
    gapSegments(p);
    std::vector<uint8_t> dest(2 * size_t(getRequiredBufferSize(11, 1300)), 0xEE);
    ASSERT_EQ(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr), QUILLFEN_OK);
    size_t at = 52;
    for (uint16_t word : {256, 512, 768}) {
        EXPECT_EQ(u16(dest, at + 4), 100);
        EXPECT_EQ(u16(dest, at + 6), 1499);
        at += 8;
        // A plane in the set carries 1300 words, the image width, although its first and last
        // pixel span 1400 positions.
        for (int i = 0; i < 1300; ++i, at += 2) {
            ASSERT_EQ(u16(dest, at), i >= 300 && i < 400 ? 0 : word) << "plane " << word << " word " << i;
        }
    }
}

}  // namespace
