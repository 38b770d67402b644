// File types, checksums, TIFF loading, info blocks and stitching: everything
// here works without a camera.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "FileTransfer.h"
#include "ImageFormats.h"
#include "TiffImage.h"
#include "tiff_writer.h"
#include "vyx/vyx.h"
#include "vyx_support.h"

namespace {

using namespace vyx_test;
namespace fs = std::filesystem;

// Takes exactly the characters of the string, without a terminating zero, so "KM" gives two bytes.
// The length matters because several cases test data that is cut short.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// --- File types ----------------------------------------------------------------

struct TypeCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
    // Selects which of two names is expected where one signature has an old and a new one.
    bool newNames;  // the camera lists BrefLut1, ShcLut1, UserSet1 and GammaLut
    const char* type;
};

// Fills the header with a neutral letter and puts the four signature bytes at offsets 32 to 35.
// `size` must be at least 36, or the writes go past the end. The cases show that 36 bytes, which
// hold the whole signature, are still too few and 37 are enough.
std::vector<std::uint8_t> firmwareHeader(std::size_t size) {
    std::vector<std::uint8_t> b(size, 'x');
    b[32] = 'V';
    b[33] = b[34] = b[35] = 0xEF;
    return b;
}

// Puts the two mark bytes at offsets 12 and 13 behind a freely chosen start. The 16 dots guarantee
// that those offsets exist even for an empty start: "APPL" gives 20 bytes. This lets a case carry
// two signatures at once and show which one wins.
std::vector<std::uint8_t> withZuzaroMark(std::string head) {
    auto b = bytesOf(head + std::string(16, '.'));
    b[12] = 0x60;
    b[13] = 0x82;
    return b;
}

TEST(FileType, FirstBytesTellTheCameraFile) {
    // An empty type string means that the bytes were not recognised. Some names differ in case
    // alone, such as GammaLut and GammaLUT, so the comparison has to stay exact.
    const TypeCase cases[] = {
        {"application", bytesOf("APPL0000"), false, "Application"},
        {"bitstream", bytesOf("FPGA"), false, "Bitstream"},
        {"hardware calibration", bytesOf("HWCA...."), false, "HWCalibFile"},
        {"offset table, new names", bytesOf("BREF...."), true, "BrefLut1"},
        {"offset table, old names", bytesOf("BREF...."), false, "DSNULUT1"},
        {"shading table, new names", bytesOf("SHC."), true, "ShcLut1"},
        {"shading table, old names", bytesOf("SHC."), false, "PRNULUT1"},
        {"user defined", bytesOf("KM"), false, "User Defined"},
        {"xml behind a byte-order mark", bytesOf("\xEF\xBB\xBF<?xml version"), false, "Xml"},
        {"xml text", bytesOf("XML"), false, "Xml"},
        {"xml mark cut short", bytesOf("\xEF\xBB\xBF<?xm"), false, ""},
        {"default user set", bytesOf("UserSetV1"), false, "Default"},
        {"user set, new names", bytesOf("UserSet1"), true, "UserSet1"},
        {"user set, old names", bytesOf("UserSet1"), false, "UserData"},
        {"gamma, new names", bytesOf("DD.."), true, "GammaLut"},
        {"gamma, old names", bytesOf("DD.."), false, "GammaLUT"},
        {"package", bytesOf("DevicePackage.xml"), false, "PackageDescriptionFile"},
        {"sensor file", bytesOf("SENS"), false, "ZuzaroFile"},
        {"firmware", firmwareHeader(37), false, "Firmware"},
        {"firmware one byte short", firmwareHeader(36), false, ""},
        {"mark at 12 wins over the first bytes", withZuzaroMark("APPL"), false, "ZuzaroFile"},
        {"unknown", bytesOf("ZZZZZZZZ"), false, ""},
        {"one byte", bytesOf("A"), false, ""},
        {"empty", {}, false, ""},
    };
    const std::set<std::string> newNames{"BrefLut1", "ShcLut1", "UserSet1", "GammaLut"};
    for (const auto& c : cases) {
        // Stands in for the camera's list of file names. With newNames false it denies every name,
        // which makes the detection fall back to the old one.
        auto has = [&](const std::string& name) { return c.newNames && newNames.count(name) > 0; };
        EXPECT_EQ(VYX::detectFileType(c.bytes, has), c.type) << c.label;
    }
}

TEST(FileType, ExportArgumentsAndUnreadableFiles) {
    // The text is a marker: it must survive the refused calls and the unreadable path below.
    char type[32] = "unchanged";
    EXPECT_EQ(vyxGetUpdateFileType(0, nullptr, type, sizeof type), -105);
    EXPECT_EQ(vyxGetUpdateFileType(0, "", type, sizeof type), -105);
    EXPECT_EQ(vyxGetUpdateFileType(0, "/x", nullptr, sizeof type), -105);
    EXPECT_EQ(vyxGetUpdateFileType(0, "/x", type, 0), -105);
    // A file that cannot be opened has no type and is no failure.
    EXPECT_EQ(vyxGetUpdateFileType(0, "/nonexistent/file.bin", type, sizeof type), 0);
    EXPECT_STREQ(type, "unchanged");

    TempTree tree;
    const std::string path = tree.write("fw.bin", "FPGA-bits");
    // Handle 0 is enough here, since this signature needs no list of names from a camera.
    EXPECT_EQ(vyxGetUpdateFileType(0, path.c_str(), type, sizeof type), 0);
    EXPECT_STREQ(type, "Bitstream");
    // Too small for "Bitstream" and its zero: refused, buffer untouched.
    char small[4] = {'a', 'b', 'c', '\0'};
    // "Bitstream" needs ten bytes with its zero and four are offered. Here the call refuses
    // instead of cutting the text, unlike the tree walk, which shortens a name and succeeds.
    EXPECT_EQ(vyxGetUpdateFileType(0, path.c_str(), small, sizeof small), -113);
    EXPECT_STREQ(small, "abc");
}

// Only the first bytes of a regular file are looked at; a FIFO (which would wait for a
// writer for ever), a folder or a device is refused at once without being opened.
TEST(FileType, OnlyRegularFilesAreReadAndOnlyTheirStart) {
    TempTree tree;
    const std::string fifo = tree.path("pipe.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A firmware signature past the header is not seen: the rest of the file is never read.
    std::string late(4096, 'x');
    // The signature is one that is recognised at the start of a file, placed at offset 1000, so
    // its position alone decides the outcome.
    late.replace(1000, 4, "APPL");
    const struct {
        const char* name;
        std::string path;
        vyxErr result;
        const char* type;  // after the call; "unchanged" when nothing was written
    } cases[] = {
        {"regular", tree.write("a.bin", "APPL" + std::string(1 << 20, '\0')), 0, "Application"},
        {"signature only far in", tree.write("late.bin", late), 0, "unchanged"},
        {"fifo", fifo, -105, "unchanged"},
        {"folder", tree.mkdir("folder"), -105, "unchanged"},
        {"device", "/dev/zero", -105, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew for each case, so a type reported for the first file cannot be taken for the
        // result of a later one.
        char type[32] = "unchanged";
        EXPECT_EQ(vyxGetUpdateFileType(0, c.path.c_str(), type, sizeof type), c.result);
        EXPECT_STREQ(type, c.type);
    }
    std::vector<std::uint8_t> bytes;
    // The plain file reader has to refuse the pipe as well. Opening it for reading would block the
    // test, because nothing ever writes to it.
    EXPECT_FALSE(VYX::readWholeFile(fifo, bytes));
}

// The data is summed as 32-bit little-endian words. "abc" is padded to 61 62 63 00 and gives
// 0x00636261. "abcdefgh" gives 0x64636261 + 0x68676665 = 0xCCCAC8C6, and a ninth byte "i" adds
// 0x69 as a word of its own. Two words of 0xFFFFFFFF add up to 0x1FFFFFFFE, of which the low 32
// bits remain.
TEST(Checksum, LittleEndianWordsWithZeroPaddedTail) {
    const struct {
        std::string data;
        std::uint32_t sum;
    } cases[] = {
        {"", 0},
        {"abc", 0x00636261},
        {"abcdefgh", 0xCCCAC8C6},
        {"abcdefghi", 0xCCCAC8C6 + 0x69},
        {std::string(8, '\xFF'), 0xFFFFFFFE},  // wraps modulo 2^32
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VYX::FileAccessUtils::CalculateChecksum(reinterpret_cast<const std::uint8_t*>(c.data.data()),
                                                          c.data.size()),
                  c.sum)
            << c.data.size() << " bytes";
    }
}

TEST(WholeFile, FailedWriteKeepsTheOldFileAndLeavesNoPart) {
    TempTree tree;
    const std::string path = tree.write("keep.bin", "old");
    EXPECT_TRUE(VYX::writeWholeFile(path, {'n', 'e', 'w'}));
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(VYX::readWholeFile(path, back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "new");
    // The parent folder does not exist, so the write must fail, and it must not create the folder
    // either.
    EXPECT_FALSE(VYX::writeWholeFile(tree.path("missing/dir/x.bin"), {'x'}));
    // One entry in the root means that keep.bin is alone: neither the successful write nor the
    // failed one left a temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator()), 1);
}

// --- TIFF ----------------------------------------------------------------------

TEST(TiffLoad, SamplesAndFormatsAsWritten) {
    const struct {
        const char* label;
        // The values are width, height, samples per pixel, bits per sample, depth (0 leaves it
        // out) and rows per strip. Eight rows in strips of three make strips of 3, 3 and 2 rows,
        // so a shorter last strip is covered too.
        TiffTags tags;
        // The depth decides between formats that share a sample size. Sixteen-bit grey without a
        // depth gets the same format as depth 12, and depth 10 gets another one.
        std::uint32_t format;
    } cases[] = {
        {"grey 8", {16, 8, 1, 8, 0, 3}, 0x01080001},
        {"grey 16 without depth", {16, 8, 1, 16, 0, 3}, 0x01100005},
        {"grey 16 depth 10", {16, 8, 1, 16, 10, 3}, 0x01100003},
        {"grey 16 depth 12", {16, 8, 1, 16, 12, 8}, 0x01100005},
        {"rgb 8", {10, 5, 3, 8, 0, 2}, 0x02180014},
        {"rgba 8", {10, 5, 4, 8, 0, 2}, 0x02200016},
        {"rgb 16 depth 10", {10, 5, 3, 16, 10, 1}, 0x02300018},
        {"rgb 16 without depth", {10, 5, 3, 16, 0, 4}, 0x0230001A},
        {"rgba 16 depth 10", {10, 5, 4, 16, 10, 5}, 0x0240005F},
    };
    TempTree tree;
    for (const auto& c : cases) {
        const auto pixels = tiffPixels(c.tags);
        const std::string path = tree.path(std::string(c.label) + ".tif");
        ASSERT_TRUE(writeTiff(path, c.tags, pixels)) << c.label;
        VYX::vyxNewBufferEventData image;
        ASSERT_EQ(VYX::loadTiffImage(path, image), 0) << c.label;
        EXPECT_EQ(image.imageInfo.pixelFormat, c.format) << c.label;
        EXPECT_EQ(image.imageInfo.width, c.tags.width) << c.label;
        EXPECT_EQ(image.imageInfo.height, c.tags.height) << c.label;
        EXPECT_EQ(image.imageInfo.channels, c.tags.samples) << c.label;
        // Rows are packed without padding: ten pixels of three 16-bit samples take 10 * 3 * 16 / 8
        // = 60 bytes.
        EXPECT_EQ(image.imageInfo.lineSize, c.tags.width * c.tags.samples * c.tags.bits / 8) << c.label;
        // An assertion and not an expectation, because the comparison below reads that many bytes
        // from both blocks.
        ASSERT_EQ(image.dataSize, pixels.size()) << c.label;
        EXPECT_EQ(std::memcmp(image.data, pixels.data(), pixels.size()), 0) << c.label;
    }
}

// Offset of the first IFD entry with `tag` in a little-endian classic TIFF.
std::size_t entryOffset(const std::vector<std::uint8_t>& f, std::uint16_t tag) {
    auto u16 = [&](std::size_t at) { return std::uint16_t(f[at] | f[at + 1] << 8); };
    auto u32 = [&](std::size_t at) {
        // The top byte is widened to unsigned before the shift. As a plain int a value of 0x80 or
        // more would be shifted into the sign bit.
        return std::uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t(f[at + 3]) << 24);
    };
    // In a classic TIFF the bytes 4 to 7 of the header hold the offset of the first directory.
    const std::size_t ifd = u32(4);
    const std::size_t n = u16(ifd);
    for (std::size_t i = 0; i < n; ++i) {
        // The directory starts with a two-byte entry count, followed by entries of twelve bytes:
        // tag (2), type (2), count (4) and value or offset (4). Callers therefore find the count
        // at the returned offset + 4 and the value at + 8. A return of 0 means not found, which is
        // unambiguous because offset 0 is the file header.
        const std::size_t at = ifd + 2 + 12 * i;
        if (u16(at) == tag) return at;
    }
    return 0;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::vector<std::uint8_t> b;
    VYX::readWholeFile(path, b);
    return b;
}

void writeAll(const std::string& path, const std::vector<std::uint8_t>& b) {
    // The stream is a temporary and is closed at the end of this statement, so the bytes are in
    // the file before a caller loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(TiffLoad, MalformedAndUnsupportedFilesAreRefusedWhole) {
    TempTree tree;
    // 32 rows in strips of four give eight strips, 2048 bytes of pixels in all. The changes below
    // count on these numbers.
    const TiffTags grey{64, 32, 1, 8, 0, 4};
    const std::string good = tree.path("good.tif");
    ASSERT_TRUE(writeTiff(good, grey, tiffPixels(grey)));
    const auto original = readAll(good);

    struct Case {
        const char* label;
        // Runs in the loop at the end and not while the table is built, so each file is created
        // just before it is loaded.
        std::function<std::string()> make;
        vyxErr code;
    };
    // Builds a maker that applies one change to a fresh copy of the good file. `name` and `change`
    // are captured by value because they are parameters and are gone when the maker runs.
    // `original` and `tree` live as long as the test and are captured by reference.
    auto variant = [&](const char* name, const std::function<void(std::vector<std::uint8_t>&)>& change) {
        return [&, name, change] {
            auto b = original;
            change(b);
            const std::string path = tree.path(name);
            writeAll(path, b);
            return path;
        };
    };
    // The counterpart for files that are well formed but of a kind the loader does not take: the
    // writer produces them from their tags and no byte is patched.
    auto written = [&](const char* name, TiffTags tags) {
        return [&, name, tags] {
            const std::string path = tree.path(name);
            writeTiff(path, tags, tiffPixels(tags));
            return path;
        };
    };
    const Case cases[] = {
        {"missing file", [&] { return tree.path("none.tif"); }, -200},
        {"not a tiff", [&] { return tree.write("text.tif", "hello, not an image"); }, -103},
        {"header only", variant("header.tif", [](auto& b) { b.resize(8); }), -103},
        // The IFD sits behind the pixels: cut into the pixels only.
        {"truncated strips",
         variant("cut.tif",
                 [](auto& b) {
                     // Reads the directory offset from the header. Everything from there to the
                     // end is kept as the tail.
                     const std::size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | std::size_t(b[7]) << 24;
                     std::vector<std::uint8_t> head(b.begin(), b.begin() + 8);
                     std::vector<std::uint8_t> tail(b.begin() + std::ptrdiff_t(ifd), b.end());
                     // Pixels shortened to half; strip offsets still point past them.
                     b = head;
                     // 64 * 16 = 1024 bytes, half of the 2048 that the directory describes.
                     b.insert(b.end(), 64 * 16, 0x40);
                     b.insert(b.end(), tail.begin(), tail.end());
                     // The directory now starts behind the header and the shortened pixels, at 8 +
                     // 1024 = 1032, which is 0x0408. The header gets it as 08 04 00 00. Without
                     // this patch the file would be refused for a lost directory and not for its
                     // short pixels.
                     const std::size_t moved = b.size() - tail.size();
                     b[4] = std::uint8_t(moved);
                     b[5] = std::uint8_t(moved >> 8);
                     b[6] = std::uint8_t(moved >> 16);
                     b[7] = std::uint8_t(moved >> 24);
                 }),
         -103},
        {"strip byte counts with a wrong count",
         variant("counts.tif",
                 [&](auto& b) {
                     const std::size_t at = entryOffset(b, TIFFTAG_STRIPBYTECOUNTS);
                     // An assertion inside a lambda leaves just the lambda. The test is marked as
                     // failed, and the loop goes on with the bytes unchanged.
                     ASSERT_NE(at, 0u);
                     b[at + 4] = 2;  // two counts for eight strips
                     b[at + 5] = b[at + 6] = b[at + 7] = 0;
                 }),
         -103},
        {"strip offsets with a wrong count",
         variant("offsets.tif",
                 [&](auto& b) {
                     const std::size_t at = entryOffset(b, TIFFTAG_STRIPOFFSETS);
                     ASSERT_NE(at, 0u);
                     // The count field of the entry: one offset is left for eight strips.
                     b[at + 4] = 1;
                     b[at + 5] = b[at + 6] = b[at + 7] = 0;
                 }),
         -103},
        {"image wider than its strips",
         variant("wide.tif",
                 [&](auto& b) {
                     const std::size_t at = entryOffset(b, TIFFTAG_IMAGEWIDTH);
                     ASSERT_NE(at, 0u);
                     // Patches the value field of the entry in little-endian order: 00 40 is
                     // 0x4000. The strips still hold rows of 64 bytes, so the claimed width asks
                     // for far more than there is.
                     b[at + 8] = 0;
                     b[at + 9] = 0x40;  // 16384 pixels
                 }),
         -103},
        {"separate planes", written("planar.tif", {8, 4, 3, 8, 0, 4, PLANARCONFIG_SEPARATE}), -103},
        {"two samples per pixel", written("two.tif", {8, 4, 2, 8, 0, 4}), -103},
    };
    for (const auto& c : cases) {
        const std::string path = c.make();
        VYX::vyxNewBufferEventData image;
        EXPECT_EQ(VYX::loadTiffImage(path, image), c.code) << c.label;
        // A refused file must not leave a partly filled image behind, so a caller can go by the
        // pointer. The record is new for each case, so nothing is left from an earlier one.
        EXPECT_EQ(image.data, nullptr) << c.label;
    }
}

TEST(TiffLoad, TwelveBitSamplesArePaddedRowsAndRefused) {
    TempTree tree;
    const std::string path = tree.path("twelve.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    // TIFFSetField takes variable arguments and cannot convert them, so the 32-bit tags are given
    // unsigned values here.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 5u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 12);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
    // Five samples of 12 bits are 60 bits, which are padded to 8 bytes per row. Two rows make the
    // 16 bytes.
    std::vector<std::uint8_t> rows(16, 0x11);
    TIFFWriteEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
    // Closing writes the directory, so it has to happen before the file is loaded.
    TIFFClose(t);
    VYX::vyxNewBufferEventData image;
    EXPECT_EQ(VYX::loadTiffImage(path, image), -103);
}

// --- Info blocks ---------------------------------------------------------------

// An image record over its own copy of `bytes`.
VYX::vyxNewBufferEventData imageOf(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                   std::uint32_t bytesPerPixel, const std::vector<std::uint8_t>& bytes) {
    VYX::vyxNewBufferEventData image;
    // The fields are width, height, line size, channels and format. The line size is that of a
    // packed row; a test that needs padding changes it afterwards.
    image.imageInfo = {width, height, width * bytesPerPixel, bytesPerPixel >= 3 ? 3u : 1u, format};
    // Taken from the bytes that were passed and not from width and height, so a test can build a
    // record that claims more pixels than it holds.
    image.dataSize = bytes.size();
    image.data = std::malloc(bytes.size());
    std::memcpy(image.data, bytes.data(), bytes.size());
    return image;
}

TEST(InfoBlocks, FirstLineBlockAtEveryThirdByte) {
    // 192 bytes stay below 256, so each byte equals its own offset and a value read back tells
    // where it came from.
    std::vector<std::uint8_t> rgb(32 * 3 * 2);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i);
    auto image = imageOf(32, 2, 0x02180014, 3, rgb);
    VYX::vyxInfoBlock<24> block{};
    ASSERT_EQ(VYX::vyxReadFirstInfoBlock(image, block, 77), 0);
    EXPECT_EQ(block.deviceHandle, 77u);
    // Entry i comes from byte 3 * i, so entry 23 is byte 69 of the first line.
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(block.values[i].red, 3 * i);
    EXPECT_EQ(block.values[5].green, 0u);  // only red is written

    // Mono8 of 72 pixels is just wide enough; 71 pixels are not.
    auto wide = imageOf(72, 1, 0x01080001, 1, std::vector<std::uint8_t>(72, 9));
    EXPECT_EQ(VYX::vyxReadFirstInfoBlock(wide, block, 1), 0);
    // The 24 entries lie three bytes apart and take 72 bytes, which is where the limit for one
    // byte per pixel comes from.
    auto narrow = imageOf(71, 1, 0x01080001, 1, std::vector<std::uint8_t>(71, 9));
    EXPECT_EQ(VYX::vyxReadFirstInfoBlock(narrow, block, 1), -105);
    // This image has 72 pixels as well, so the refusal is caused by its format.
    auto unknown = imageOf(72, 1, 0x01100005, 2, std::vector<std::uint8_t>(144, 9));
    EXPECT_EQ(VYX::vyxReadFirstInfoBlock(unknown, block, 1), -105);
    // A record whose block is smaller than the image it claims.
    auto lying = imageOf(64, 4, 0x02180014, 3, std::vector<std::uint8_t>(100, 1));
    EXPECT_EQ(VYX::vyxReadFirstInfoBlock(lying, block, 1), -105);
}

TEST(InfoBlocks, EachLineByChannelOrder) {
    std::vector<std::uint8_t> bytes(12 * 3 * 3);
    // Neighbouring bytes differ by 7, so a swapped channel or a shifted pixel gives a wrong value.
    // The products wrap at 256, which does no harm to the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
    const struct {
        std::uint32_t format;
        int red, green, blue;  // offsets of the first entry's channels
    } cases[] = {{0x02180015, 2, 1, 0}, {0x02180014, 0, 1, 2}};
    for (const auto& c : cases) {
        auto image = imageOf(12, 3, c.format, 3, bytes);
        // Starts with a single element for an image of three lines. The call has to grow the list
        // to one block per line and still keep the device handle already stored in the first.
        std::vector<VYX::vyxInfoBlock<10>> blocks(1);
        blocks[0].deviceHandle = 5;
        ASSERT_EQ(VYX::vyxReadEachInfoBlock(image, blocks), 0);
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[0].deviceHandle, 5u);  // kept
        for (std::size_t y = 0; y < 3; ++y) {
            // Twelve pixels of three bytes make a row of 36 bytes.
            const std::size_t row = y * 36;
            EXPECT_EQ(blocks[y].values[0].red, bytes[row + c.red]);
            EXPECT_EQ(blocks[y].values[0].green, bytes[row + c.green]);
            EXPECT_EQ(blocks[y].values[0].blue, bytes[row + c.blue]);
        }
    }
    auto mono = imageOf(10, 2, 0x01080001, 1, std::vector<std::uint8_t>(20, 4));
    std::vector<VYX::vyxInfoBlock<10>> blocks;
    EXPECT_EQ(VYX::vyxReadEachInfoBlock(mono, blocks), 0);
    // Ten entries need ten pixels in a line, with one channel as with three, so nine are refused
    // in both forms.
    auto narrowMono = imageOf(9, 2, 0x01080001, 1, std::vector<std::uint8_t>(18, 4));
    EXPECT_EQ(VYX::vyxReadEachInfoBlock(narrowMono, blocks), -105);
    auto narrowRgb = imageOf(9, 2, 0x02180014, 3, std::vector<std::uint8_t>(54, 4));
    EXPECT_EQ(VYX::vyxReadEachInfoBlock(narrowRgb, blocks), -105);
}

TEST(InfoBlocks, FromFilesInBlueGreenRedOrder) {
    TempTree tree;
    // Twelve pixels are enough for the ten entries of a line block but not for the 24 of a
    // first-line block, so one picture serves both outcomes. PNG keeps the values exactly.
    cv::Mat m(4, 12, CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y + 100));
    const std::string path = tree.path("blocks.png");
    ASSERT_TRUE(cv::imwrite(path, m));

    VYX::vyxInfoBlock<24> first{};
    EXPECT_EQ(VYX::vyxReadFirstInfoBlockFromFile(path, first), -105);  // 12 pixels < 24
    std::vector<VYX::vyxInfoBlock<10>> blocks;
    ASSERT_EQ(VYX::vyxReadEachInfoBlockFromFile(path, blocks), 0);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[2].values[3].red, 3u + 2 + 100);
    EXPECT_EQ(blocks[2].values[3].green, 2u);
    EXPECT_EQ(blocks[2].values[3].blue, 3u);

    // The scalar is in blue, green, red order, so red is 3 in each pixel.
    cv::Mat wide(1, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    const std::string widePath = tree.path("wide.png");
    ASSERT_TRUE(cv::imwrite(widePath, wide));
    ASSERT_EQ(VYX::vyxReadFirstInfoBlockFromFile(widePath, first), 0);
    EXPECT_EQ(first.values[23].red, 3u);

    // A picture that cannot be read gives -110, while one that is too narrow gives -105.
    EXPECT_EQ(VYX::vyxReadFirstInfoBlockFromFile(tree.path("none.png"), first), -110);
    EXPECT_EQ(VYX::vyxReadEachInfoBlockFromFile(tree.path("none.png"), blocks), -110);
}

TEST(InfoBlocks, VersionText) {
    VYX::vyxInfoBlock<24> block{};
    // Two bytes form each number, the high one first. The first number is padded to five digits
    // and the second is not: 1 and 0 give 00256 in front but 256 behind the dash.
    const struct {
        std::uint64_t r1, r2, r3, r4;
        const char* text;
    } cases[] = {{0, 1, 0, 23, "00001-23"}, {1, 0, 1, 0, "00256-256"}, {0xFF, 0xFF, 0, 0, "65535-0"}};
    for (const auto& c : cases) {
        block.values[1].red = c.r1;
        block.values[2].red = c.r2;
        block.values[3].red = c.r3;
        block.values[4].red = c.r4;
        EXPECT_EQ(VYX::infoBlockVersionText(block), c.text);
    }
}

TEST(InfoBlocks, FirstLineDecodeWithoutDeviceAndAllZeros) {
    VYX::vyxInfoBlock<24> block{};
    block.deviceHandle = 0;  // no device: the width read fails, value 3 stays 0
    // Read high byte first: entries 1 to 4 are the version, 6 and 7 give 0x1234, 11 to 13 give
    // 0x0186A0 = 100000, 14 to 17 give 0x01020304, and 19 to 21 give 0x000100, which the decoder
    // shifts right by two to 64.
    const std::uint64_t r[24] = {0,    0,    1,    0,    23,   0,    0x12, 0x34, 0x10, 0x00, 0, 0x01,
                                 0x86, 0xA0, 0x01, 0x02, 0x03, 0x04, 0,    0x00, 0x01, 0x00, 0, 0};
    for (std::size_t i = 0; i < 24; ++i) block.values[i].red = r[i];
    VYX::vyxDecodedInfoBlock d{};
    ASSERT_EQ(VYX::vyxDecodeFirstInfoBlock(block, d), 0);
    EXPECT_EQ(d.version, "00001-23");
    EXPECT_EQ(d.integerValue4, 0x1234u);
    EXPECT_EQ(d.integerValue3, 0u);
    // The raw count is in hundredths, so 100000 becomes a line time of 1000.
    EXPECT_DOUBLE_EQ(d.lineTime, 100000 * 0.01);
    EXPECT_EQ(d.integerValue1, 0x01020304u);
    EXPECT_EQ(d.integerValue2, 0x100u >> 2);

    VYX::vyxInfoBlock<24> zeros{};
    VYX::vyxDecodedInfoBlock z{};
    // A result in which all fields are zero is reported as an error, even though the block itself
    // could be read.
    EXPECT_EQ(VYX::vyxDecodeFirstInfoBlock(zeros, z), -105);
    // The decision is made on the output record, which the decoder does not clear first. A caller
    // that reuses a record can therefore get 0 for an empty block.
    z.lineCount = 3;  // a field the decoder leaves alone counts too
    EXPECT_EQ(VYX::vyxDecodeFirstInfoBlock(zeros, z), 0);
}

TEST(InfoBlocks, EachLineDecodeLeavesTheOtherKindsFields) {
    std::vector<VYX::vyxInfoBlock<10>> blocks(1);
    auto& v = blocks[0].values;
    // The high digit tells the channel (1 red, 2 green, 3 blue) and the low digit the entry, so
    // each decoded number shows which values went into it.
    for (std::size_t k = 0; k < 10; ++k) v[k] = {0x10 + k, 0x20 + k, 0x30 + k};
    v[2].red = 1;

    // Carries distinct values in fields that one of the two kinds does not write. What is still
    // there after a decode was left alone, and the decoder has to work on the caller's record
    // instead of starting from an empty one.
    VYX::vyxDecodedInfoBlock sentinel{};
    sentinel.lineCount = 111;
    sentinel.integerValue2 = 222;
    sentinel.integerValue5 = 555;
    sentinel.fractionalValue = 0.5;
    sentinel.speedTooHigh = false;

    std::vector<VYX::vyxDecodedInfoBlock> mono{sentinel};
    // Grey blocks are decoded from the red values alone. Entries 1 and 2 give 0x1101, and entries
    // 5 to 7 give 0x151617.
    ASSERT_EQ(VYX::vyxDecodeEachInfoBlock(blocks, {10, 1, 10, 1, 0x01080001}, mono), 0);
    EXPECT_EQ(mono[0].continuousLineCount, (v[1].red << 8) + v[2].red);
    EXPECT_EQ(mono[0].integerValue1, (0x15u << 16) + (0x16u << 8) + 0x17);
    EXPECT_EQ(mono[0].integerValue5, 0x18u);
    // Entries 3 and 4 form 0x1314 = 4884. Shifted left by five that is 156288, and in hundredths
    // 1562.88.
    EXPECT_DOUBLE_EQ(mono[0].lineTime, double(((0x13u << 8) + 0x14) << 5) * 0.01);
    EXPECT_EQ(mono[0].lineCount, 111u);
    EXPECT_EQ(mono[0].integerValue2, 222u);
    EXPECT_EQ(mono[0].fractionalValue, 0.5);
    EXPECT_FALSE(mono[0].speedTooHigh);

    std::vector<VYX::vyxDecodedInfoBlock> colour{sentinel};
    ASSERT_EQ(VYX::vyxDecodeEachInfoBlock(blocks, {10, 1, 30, 3, 0x02180014}, colour), 0);
    // In colour one entry holds a 24-bit number with red on top. Entry 2, whose red was set to 1,
    // is 0x012232 = 74290 and gives a line time of 742.90.
    auto v24 = [&](std::size_t k) { return (v[k].red << 16) + (v[k].green << 8) + v[k].blue; };
    EXPECT_EQ(colour[0].continuousLineCount, (0x20u << 8) + 0x30);
    EXPECT_EQ(colour[0].lineCount, (0x21u << 8) + 0x31);
    EXPECT_EQ(colour[0].integerValue1, v24(3));
    EXPECT_EQ(colour[0].integerValue2, v24(5) >> 2);
    EXPECT_DOUBLE_EQ(colour[0].lineTime, double(v24(2)) * 0.01);
    // The low eight bits are the fraction: 0x142434 is 5156 + 52 / 256 = 5156.203125.
    EXPECT_DOUBLE_EQ(colour[0].fractionalValue, double(v24(4)) / 256.0);
    EXPECT_TRUE(colour[0].speedTooHigh);
    EXPECT_EQ(colour[0].integerValue5, 555u);

    std::vector<VYX::vyxInfoBlock<10>> none;
    // An empty list of blocks is refused, although the output list has an element.
    EXPECT_EQ(VYX::vyxDecodeEachInfoBlock(none, {10, 1, 10, 1, 0x01080001}, mono), -105);
}

// --- Stitching -----------------------------------------------------------------

class Stitch : public ::testing::Test {
protected:
    // The stitch list belongs to the library and outlasts a single test, so it is emptied before
    // and after each one. The second time matters for lifetime too: TearDown runs before `images`
    // is destroyed, so the list does not keep references to freed images.
    void SetUp() override { VYX::ImageProcess::vyxCleanupStitchImages(); }
    void TearDown() override { VYX::ImageProcess::vyxCleanupStitchImages(); }
    // Kept alive while the stitch list refers to them.
    std::vector<std::unique_ptr<VYX::vyxNewBufferEventData>> images;
    // Each image sits behind its own pointer, so the returned reference stays valid when the
    // vector grows. The frame number starts at 1000 so that it cannot be mistaken for the one of a
    // joined image, which is the number of images in it.
    VYX::vyxNewBufferEventData& add(std::uint32_t width, std::uint32_t height, std::uint8_t fill) {
        images.push_back(std::make_unique<VYX::vyxNewBufferEventData>(
            imageOf(width, height, 0x01080001, 1, std::vector<std::uint8_t>(width * height, fill))));
        images.back()->frameId = 1000 + fill;
        return *images.back();
    }
};

TEST_F(Stitch, CountThreeOverFiveImages) {
    // The height grows with each image until three are kept. From then on the oldest is dropped
    // for each new one.
    const std::uint64_t heights[] = {1, 2, 3, 3, 3};
    for (std::uint8_t i = 0; i < 5; ++i) {
        auto& image = add(16, 4, std::uint8_t(i + 1));
        VYX::vyxNewBufferEventData out;
        ASSERT_EQ(VYX::ImageProcess::vyxStitchImages(image, out, 3), 0);
        EXPECT_EQ(out.imageInfo.height, 4 * heights[i]);
        EXPECT_EQ(out.frameId, heights[i]);
        EXPECT_EQ(out.imageInfo.width, 16u);
        // Guards the reads below, which go to the start of the last band.
        ASSERT_GE(out.dataSize, 16u * 4 * heights[i]);
        // Oldest on top: the first band holds the oldest image still kept.
        const auto* p = static_cast<const std::uint8_t*>(out.data);
        // A band is 16 * 4 = 64 bytes. For the fifth image three bands are kept, with the fill
        // values 5 - 2 = 3, 5 - 1 = 4 and 5.
        for (std::uint64_t band = 0; band < heights[i]; ++band)
            EXPECT_EQ(p[band * 64], i + 1 - (heights[i] - 1 - band)) << "image " << int(i) << " band " << band;
    }
}

TEST_F(Stitch, CountOneZeroAndAChangeOfSize) {
    VYX::vyxNewBufferEventData out;
    auto& a = add(16, 4, 1);
    // A count of zero is refused, and the call after it shows that the refused image was not added
    // to the list.
    EXPECT_EQ(VYX::ImageProcess::vyxStitchImages(a, out, 0), -105);
    ASSERT_EQ(VYX::ImageProcess::vyxStitchImages(a, out, 1), 0);
    EXPECT_EQ(out.imageInfo.height, 4u);
    EXPECT_EQ(out.frameId, 1u);

    ASSERT_EQ(VYX::ImageProcess::vyxStitchImages(add(16, 4, 2), out, 5), 0);
    ASSERT_EQ(VYX::ImageProcess::vyxStitchImages(add(16, 4, 3), out, 5), 0);
    // The image from the call with count 1 is still in the list, so raising the count to 5
    // continues it and does not start over.
    EXPECT_EQ(out.frameId, 3u);
    ASSERT_EQ(VYX::ImageProcess::vyxStitchImages(add(24, 4, 4), out, 5), 0);
    // Images of another width cannot be joined, so the list starts again with the new one, as
    // height and fill value confirm.
    EXPECT_EQ(out.frameId, 1u);
    EXPECT_EQ(out.imageInfo.height, 4u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(out.data)[0], 4);

    auto& unknown = add(16, 4, 5);
    // Changed after the image was built, so its size is ordinary and the format is what gets it
    // refused.
    unknown.imageInfo.pixelFormat = 0x01100005;
    EXPECT_EQ(VYX::ImageProcess::vyxStitchImages(unknown, out, 5), -105);
}

TEST(StitchSize, CountsPast32Bits) {
    const struct {
        std::uint64_t count;
        VYX::vyxImageInfo info;
        std::uint64_t bytes;
    } cases[] = {
        {5, {16, 4, 16, 1, 0x01080001}, 320},
        {3, {65536, 8192, 65536 * 6, 3, 0x02300033}, 3ull * 8192 * 65536 * 6},  // 9.7 GB
        {2, {65535, 65535, 65535 * 8, 4, 0x02400064}, 2ull * 65535 * 65535 * 8},
    };
    for (const auto& c : cases) {
        // The matrix type supplies channels and sample size, so the joined size can be worked out
        // for a packed row.
        const int type = VYX::pixelFormatToMatType(c.info.pixelFormat);
        EXPECT_EQ(VYX::stitchedImageBytes(c.count, c.info, type), c.bytes) << c.count;
    }
}

TEST_F(Stitch, RowsWithPaddingAreJoinedPacked) {
    // lineSize larger than the packed row: the joined image is packed and the
    // copy never reads past the joined pixels.
    auto& a = add(8, 2, 7);
    // The record now claims 64 bytes for a row that has 8, while its block holds 16 bytes in all.
    // Copying whole lines by this size would run past it.
    a.imageInfo.lineSize = 64;
    VYX::vyxNewBufferEventData out;
    ASSERT_EQ(VYX::ImageProcess::vyxStitchImages(a, out, 2), 0);
    // The same image may be added twice and counts as two, which makes 2 * 2 = 4 rows.
    ASSERT_EQ(VYX::ImageProcess::vyxStitchImages(a, out, 2), 0);
    EXPECT_EQ(out.imageInfo.height, 4u);
    EXPECT_GE(out.dataSize, 8u * 4);
}

}  // namespace
