// TiffImageContainer over files written by libtiff and over files that lie: what it
// reports, when it shifts samples back, and that no layout makes it read out of bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QImage>

#include <hostile/HostileFiles.h>

#include "TiffTestFiles.h"
#include "display/ImgFileUtil.h"
#include "display/TiffImageContainer.h"

namespace fs = std::filesystem;
using namespace brindle::display::test;

namespace {

// Owns a fresh folder and deletes it with its contents. Tests declare it before any container, so
// that the containers are destroyed, and their files closed, before the folder goes.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer rather
        // than a temporary or a literal.
        std::string t = (fs::temp_directory_path() / "tiffXXXXXX").string();
        m_path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor,
        // which would end the whole test program.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Builds 16-bit samples in the machine's byte order, rising by 16. The step leaves the low four
// bits of `first` in every sample: starting at 0x0010 they stay zero, so a shift by 4 gives 1, 2,
// 3 without losing anything, while starting at 7 gives 7, 23, 39, where a wrong shift would show.
std::vector<std::uint8_t> samples16(std::size_t count, std::uint16_t first) {
    std::vector<std::uint8_t> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(first + 16 * i);
        std::memcpy(&bytes[2 * i], &v, 2);
    }
    return bytes;
}

// Copying through memcpy avoids reading a 16-bit value through a byte pointer that may not be
// aligned for it.
std::uint16_t sampleAt(const std::uint8_t* data, std::size_t i) {
    std::uint16_t v;
    std::memcpy(&v, data + 2 * i, 2);
    return v;
}

struct DescriptionCase {
    const char* name;
    // nullopt stands for a file without the description tag, which is a different case from a tag
    // holding empty text.
    std::optional<std::string> description;
    std::uint16_t samples;
    std::uint16_t bits;
    std::uint32_t format;
    // Consulted for 16-bit samples only; 8-bit data must come back byte for byte whatever the
    // description says.
    bool shifted;
};

class DescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

// Writes known samples under the case's tags, reads them back through the container and compares
// the reported format, the sizes and each sample. The stored bytes stay in memory as the
// reference, so a shift is checked against what went into the file.
TEST_P(DescriptionTest, FormatAndShift) {
    const auto& c = GetParam();
    TempDir dir;
    TiffTags tags;
    tags.samples = c.samples;
    tags.bits = c.bits;
    tags.description = c.description;
    const std::size_t count = tags.width * tags.height * tags.samples;
    const auto stored = c.bits == 16 ? samples16(count, 0x0010) : std::vector<std::uint8_t>(count, 0xF0);
    ASSERT_TRUE(writeTiff(dir / "a.tif", tags, stored));

    TiffImageContainer image((dir / "a.tif").string());
    ASSERT_FALSE(image.isEmpty());
    const auto info = image.getImageInfo();
    EXPECT_EQ(info.pixelFormat, c.format);
    EXPECT_EQ(info.width, tags.width);
    EXPECT_EQ(info.height, tags.height);
    EXPECT_EQ(info.channels, c.samples);
    // Lines are expected without padding: 8 pixels of three 16-bit samples take 8 * 3 * 16 / 8 =
    // 48 bytes.
    EXPECT_EQ(info.lineSize, tags.width * tags.samples * c.bits / 8);
    // Has to be an ASSERT, because the comparisons below index both buffers up to the stored size.
    ASSERT_EQ(image.getSize(), stored.size());
    if (c.bits == 16) {
        // The shift drops the bits below the format's depth: 16 - 10 = 6 for 0x01100003, otherwise
        // 16 - 12 = 4. The fourth sample, 0x0040, becomes 1 under the first and 4 under the
        // second.
        const int shift = c.shifted ? (c.format == 0x01100003 ? 6 : 4) : 0;
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(sampleAt(image.getData(), i), sampleAt(stored.data(), i) >> shift) << "sample " << i;
    } else {
        EXPECT_EQ(std::memcmp(image.getData(), stored.data(), stored.size()), 0);
    }
}

// The Mono10 rows separate an accepted description from an ignored one most clearly. "Mono10,msb"
// gives 0x01100003 with a shift of 6 and "Mono10,lsb" the same format unshifted, while "Mono10,
// scanned" names no bit order and falls back to 0x01100005 with a shift of 4.
INSTANTIATE_TEST_SUITE_P(
    Tiff, DescriptionTest,
    // Only a description this suite writes ("<format>,msb|lsb" fitting the samples) names the
    // format; anything else is decided from the tags, 16-bit samples of other programs
    // shown through their top 12 bits.
    ::testing::Values(DescriptionCase{"none", std::nullopt, 1, 16, 0x01100005, true},
                      DescriptionCase{"emptyText", std::string(""), 1, 16, 0x01100005, true},
                      DescriptionCase{"mono12Msb", std::string("Mono12,msb"), 1, 16, 0x01100005, true},
                      DescriptionCase{"mono10Msb", std::string("Mono10,msb"), 1, 16, 0x01100003, true},
                      DescriptionCase{"rgb12MsbMore", std::string("RGB12,msb,more"), 3, 16, 0x0230001A, true},
                      DescriptionCase{"mono12Lsb", std::string("Mono12,lsb"), 1, 16, 0x01100005, false},
                      DescriptionCase{"mono10Lsb", std::string("Mono10,lsb"), 1, 16, 0x01100003, false},
                      DescriptionCase{"mono12Alone", std::string("Mono12"), 1, 16, 0x01100005, true},
                      DescriptionCase{"trailingComma", std::string("Mono12,"), 1, 16, 0x01100005, true},
                      DescriptionCase{"rgb8Msb", std::string("RGB8,msb"), 3, 8, 0x02180014, false},
                      DescriptionCase{"bayer8Lsb", std::string("BayerRG8,lsb"), 1, 8, 0x01080009, false},
                      DescriptionCase{"freeText", std::string("Scanned by someone else"), 1, 16, 0x01100005, true},
                      DescriptionCase{"freeTextWithComma", std::string("Mono10, scanned"), 1, 16, 0x01100005, true},
                      DescriptionCase{"upperCaseMsb", std::string("Mono12,MSB"), 1, 16, 0x01100005, true},
                      // A format whose samples do not fit the file's is no description of it.
                      DescriptionCase{"mono12MsbOn8Bit", std::string("Mono12,msb"), 1, 8, 0x01080001, false},
                      DescriptionCase{"mono8OnRgb", std::string("Mono8,lsb"), 3, 8, 0x02180014, false},
                      DescriptionCase{"rgba8None", std::nullopt, 4, 8, 0x02200016, false},
                      DescriptionCase{"rgb16None", std::nullopt, 3, 16, 0x0230001A, true},
                      DescriptionCase{"rgba16None", std::nullopt, 4, 16, 0x02400061, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffContainer, ShortLastStripKeepsFullStripsAndTagSizes) {
    TempDir dir;
    TiffTags tags;
    tags.width = 5;
    tags.height = 10;
    tags.bits = 8;
    tags.rowsPerStrip = 4;  // strips of 4, 4 and 2 rows
    std::vector<std::uint8_t> pixels(50);
    // Values run from 1 to 50 and never hit zero, so pixel data cannot be mistaken for the zero
    // filling checked below.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_TRUE(writeTiff(dir / "a.tif", tags, pixels));

    TiffImageContainer image((dir / "a.tif").string());
    // The buffer counts the last strip as full: 3 strips of 4 rows of 5 bytes make 60 bytes for an
    // image of 50.
    ASSERT_EQ(image.getSize(), 3u * 4 * 5);
    EXPECT_EQ(std::memcmp(image.getData(), pixels.data(), pixels.size()), 0);
    // The 10 bytes after the last real row must be zeros, not leftover memory, while the reported
    // height stays at the 10 rows of the tag.
    for (std::size_t i = pixels.size(); i < image.getSize(); ++i) EXPECT_EQ(image.getData()[i], 0);
    EXPECT_EQ(image.getImageInfo().height, 10u);
    EXPECT_EQ(image.getImageInfo().lineSize, 5u);
}

TEST(TiffContainer, CloneOwnsPixelsAndSharesTheFile) {
    TempDir dir;
    TiffTags tags;
    // With "lsb" the samples are kept unshifted, so the second one can be compared directly with 7
    // + 16 = 23 at the end.
    tags.description = "Mono12,lsb";
    ASSERT_TRUE(writeTiff(dir / "a.tif", tags, samples16(32, 7)));

    auto original = std::make_unique<TiffImageContainer>((dir / "a.tif").string());
    // clone() hands over a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<VYX::Frame> clone(original->clone());
    ASSERT_NE(clone, nullptr);
    // Different addresses with equal sizes show that the clone has pixels of its own and does not
    // point into the first container's buffer.
    EXPECT_NE(clone->getData(), original->getData());
    EXPECT_EQ(clone->getSize(), original->getSize());

    // A clone destroyed first leaves the original's file open.
    std::unique_ptr<VYX::Frame> early(original->clone());
    early.reset();
    EXPECT_EQ(original->getImageInfo().pixelFormat, 0x01100005u);

    // From here on the clone is the only one left. Its format, its width and its pixels must still
    // be readable, so nothing it uses may belong to the destroyed container alone.
    original.reset();
    const auto info = clone->getImageInfo();
    EXPECT_EQ(info.pixelFormat, 0x01100005u);
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(sampleAt(clone->getData(), 1), 7 + 16);
    EXPECT_EQ(clone->getFrameId(), 0u);
    EXPECT_EQ(clone->getTimestamp(), 0u);
    // A frame read from a file reports id and timestamp 0, but asking it for event data throws
    // instead of returning something empty.
    EXPECT_THROW(clone->getBufferEventData(), std::runtime_error);
}

// Files the readers must refuse: the container stays empty, the loader gives its code
// and leaves the caller's image alone.
struct HostileCase {
    const char* name;
    // Puts the file in place and returns false if that failed, which stops the test before either
    // reader runs. The "missing" case returns true without writing anything.
    std::function<bool(const fs::path&)> write;
    // 1 is expected where the path cannot be taken as a TIFF file at all: absent, another format,
    // not a regular file or too large. 3 is expected where the TIFF is recognised but its layout
    // or its data is refused.
    std::int32_t loaderCode;
    std::string reason;  // how the refusal starts
};

class HostileTest : public ::testing::TestWithParam<HostileCase> {
protected:
    // A member of the fixture, so that it can call GetParam() while being run from the lambda
    // handed to runBounded.
    void refusedByBothReaders(const fs::path& path);
};

TEST_P(HostileTest, RefusedByBothReaders) {
    TempDir dir;
    const auto path = dir / "hostile.tif";
    ASSERT_TRUE(GetParam().write(path));
    // A FIFO must not make either reader wait for a writer.
    brindle::testing::runBounded(GetParam().name, [&] { refusedByBothReaders(path); });
}

// Gives the same path to the container and to the loader and expects both to refuse it for the
// same reason. The checks are EXPECTs, so a failure in one reader does not hide what the other
// does.
void HostileTest::refusedByBothReaders(const fs::path& path) {
    TiffImageContainer image(path.string());
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getSize(), 0u);
    // rfind with position 0 can only match at the very start, which makes this a "starts with"
    // test. A case may therefore list just the beginning of a longer message.
    EXPECT_EQ(image.loadError().rfind(GetParam().reason, 0), 0u) << image.loadError();
    EXPECT_EQ(image.getImageInfo().width, 0u);

    QImage untouched(3, 3, QImage::Format_Grayscale8);
    untouched.fill(0x42);
    // QImage shares its pixels until one copy is written to. A loader that drew into `loaded`
    // would detach it and leave `untouched` as it was, so the comparison below would notice.
    QImage loaded = untouched;
    QString reason;
    EXPECT_EQ(ImgFileUtil::loadTiffImage(QString::fromStdString(path.string()), loaded, &reason),
              GetParam().loaderCode);
    EXPECT_EQ(loaded, untouched);
    EXPECT_TRUE(reason.startsWith(QString::fromStdString(GetParam().reason))) << reason.toStdString();
}

// One strip of `compression`, declaring `width` x `height` 8-bit pixels, holding `bytes`.
bool writeDeclaring(const fs::path& p, std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                    std::vector<std::uint8_t> bytes) {
    RawTiff raw;
    raw.longTag(TIFFTAG_IMAGEWIDTH, {width});
    raw.longTag(TIFFTAG_IMAGELENGTH, {height});
    raw.shortTag(TIFFTAG_BITSPERSAMPLE, 8);
    raw.shortTag(TIFFTAG_COMPRESSION, compression);
    raw.shortTag(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    raw.shortTag(TIFFTAG_SAMPLESPERPIXEL, 1);
    // Rows per strip equal to the height makes the whole image one strip, which is why a single
    // offset and a single byte count are enough.
    raw.longTag(TIFFTAG_ROWSPERSTRIP, {height});
    // The size has to be read before `bytes` is moved from in the next call. It is the true length
    // of the data, however many pixels the tags declare.
    raw.strips({0}, {static_cast<std::uint32_t>(bytes.size())});
    raw.data(std::move(bytes));
    return raw.write(p);
}

// A compressed strip of varied pixels cut to its first half, as a copy broken off midway leaves it.
bool writeCutCompressed(const fs::path& p, std::uint16_t compression) {
    // The complete file lies beside the cut one in the test's temporary folder and is deleted
    // together with it.
    const fs::path whole = p.string() + ".whole";
    TiffTags tags;
    tags.width = 64;
    tags.height = 64;
    tags.bits = 8;
    // One strip for all 64 rows, so that cutting it damages the only strip and the message reads
    // "strip 1 of 1".
    tags.rowsPerStrip = 64;
    tags.compression = compression;
    std::vector<std::uint8_t> pixels(64 * 64);
    std::uint32_t x = 12345;
    // A generator with a fixed seed gives the same pixels on each run, and its unsigned overflow
    // wraps by definition. Uniform pixels would compress to so few bytes that half of them would
    // make a poor test.
    for (auto& v : pixels) v = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    if (!writeTiff(whole, tags, pixels)) return false;
    TIFF* tif = TIFFOpen(whole.c_str(), "r");
    if (!tif) return false;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(TIFFRawStripSize64(tif, 0)));
    // Reads the strip as stored, without decoding it, so the bytes can be cut and placed unchanged
    // in another file.
    const tmsize_t got = TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(tif);
    // Catches the -1 that libtiff returns on failure as well as a strip too small to be worth
    // cutting.
    if (got <= 8) return false;
    raw.resize(static_cast<std::size_t>(got) / 2);
    // Declares the full 64 x 64 image, 4096 bytes once decoded, over half of the compressed data.
    // Size and compression have to match those used above, or the file would be refused for
    // another reason.
    return writeDeclaring(p, 64, 64, compression, raw);
}

// Starts from the default tags and applies one change, so each case below spells out only what
// sets it apart.
TiffTags with(std::function<void(TiffTags&)> change) {
    TiffTags s;
    change(s);
    return s;
}

bool writeTagged(const fs::path& p, const TiffTags& s) {
    // Fills every row the tags describe, so that a case is refused because of its tags and not
    // because data runs out. The value itself does not matter.
    return writeTiff(p, s, std::vector<std::uint8_t>(rowBytes(s) * s.height, 0x33));
}

// A FIFO, a folder or a huge file in the image's place.
std::function<bool(const fs::path&)> notAFile(brindle::testing::Hostile kind) {
    // `kind` is captured by value because the returned function runs long after this call has
    // ended.
    return [kind](const fs::path& p) {
        brindle::testing::makeHostile(kind, p);
        return true;
    };
}

// A 16 x 16 image of one strip under the given colour model.
bool writeColours(const fs::path& p, std::uint16_t photometric, std::uint16_t compression, std::uint16_t samples,
                  std::uint16_t bits, std::uint16_t sampleFormat) {
    // Capturing by reference works here because `with` calls the lambda before it returns.
    return writeTagged(p, with([&](TiffTags& s) {
                           s.width = s.height = s.rowsPerStrip = 16;
                           s.photometric = photometric;
                           s.compression = compression;
                           s.samples = samples;
                           s.bits = bits;
                           s.sampleFormat = sampleFormat;
                       }));
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, HostileTest,
    ::testing::Values(
        HostileCase{"missing", [](const fs::path&) { return true; }, 1, "not a TIFF file"},
        HostileCase{"zeroBytes",
                    [](const fs::path& p) {
                        std::ofstream f(p);
                        return f.good();
                    },
                    1, "not a TIFF file"},
        HostileCase{"notTiff",
                    [](const fs::path& p) {
                        std::ofstream(p) << "just some text, not an image";
                        return true;
                    },
                    1, "not a TIFF file"},
        HostileCase{"pngNamedTif",
                    [](const fs::path& p) {
                        // A valid image under a .tif name: the content has to decide, not the
                        // extension.
                        QImage png(4, 4, QImage::Format_Grayscale8);
                        png.fill(0x10);
                        return png.save(QString::fromStdString(p.string()), "PNG");
                    },
                    1, "not a TIFF file"},
        HostileCase{"truncated", [](const fs::path& p) { return writeRawGray8(p, 64, 64, 100, 4096); }, 3,
                    "file shorter than its image"},
        HostileCase{"tiled",
                    [](const fs::path& p) {
                        return writeTagged(p, with([](TiffTags& s) {
                                               s.width = s.height = 32;
                                               s.tile = 16;
                                           }));
                    },
                    3, "tiled image"},
        HostileCase{"planar",
                    [](const fs::path& p) {
                        return writeTagged(p, with([](TiffTags& s) {
                                               s.samples = 3;
                                               s.planar = PLANARCONFIG_SEPARATE;
                                           }));
                    },
                    3, "separate sample planes"},
        HostileCase{"oneBit", [](const fs::path& p) { return writeTagged(p, with([](TiffTags& s) { s.bits = 1; })); },
                    3, "bits per sample 1"},
        HostileCase{"fourBit", [](const fs::path& p) { return writeTagged(p, with([](TiffTags& s) { s.bits = 4; })); },
                    3, "bits per sample 4"},
        HostileCase{"twelveBit",
                    [](const fs::path& p) { return writeTagged(p, with([](TiffTags& s) { s.bits = 12; })); }, 3,
                    "bits per sample 12"},
        HostileCase{"twoSamples",
                    [](const fs::path& p) { return writeTagged(p, with([](TiffTags& s) { s.samples = 2; })); }, 3,
                    "samples per pixel 2"},
        HostileCase{"fiveSamples",
                    [](const fs::path& p) { return writeTagged(p, with([](TiffTags& s) { s.samples = 5; })); }, 3,
                    "samples per pixel 5"},
        HostileCase{"halfFloat",
                    [](const fs::path& p) {
                        // Only the sample format changes. The default samples are 16 bits wide, so
                        // they would pass as integers if this tag were ignored.
                        return writeTagged(p, with([](TiffTags& s) { s.sampleFormat = SAMPLEFORMAT_IEEEFP; }));
                    },
                    3, "floating-point samples"},
        HostileCase{"signed8",
                    [](const fs::path& p) {
                        // The 2 in the expected reason is the value of SAMPLEFORMAT_INT. The width
                        // of 8 bits is accepted elsewhere, so the sign alone causes the refusal.
                        return writeTagged(p, with([](TiffTags& s) {
                                               s.bits = 8;
                                               s.sampleFormat = SAMPLEFORMAT_INT;
                                           }));
                    },
                    3, "sample format 2"},
        HostileCase{"compressedDeclaringTenGigabytes",
                    [](const fs::path& p) {
                        // 100000 * 100000 bytes do not fit in 32 bits, where the product would
                        // wrap to 1410065408. The full number in the expected reason shows that
                        // the size is computed in a wider type.
                        return writeDeclaring(p, 100000, 100000, COMPRESSION_ADOBE_DEFLATE,
                                              std::vector<std::uint8_t>(200, 0x78));
                    },
                    3, "image of 10000000000 bytes, larger than any camera frame"},
        HostileCase{"compressedDeclaringMoreThanItHolds",
                    [](const fs::path& p) {
                        // 1.6 billion bytes get past the size limit of the case above, so the
                        // amount of data has to settle it: deflate expands at most about 1032
                        // times, and 200 bytes can never fill this image.
                        return writeDeclaring(p, 40000, 40000, COMPRESSION_ADOBE_DEFLATE,
                                              std::vector<std::uint8_t>(200, 0x78));
                    },
                    3, "file shorter than its image"},
        HostileCase{"lzwCutInHalf", [](const fs::path& p) { return writeCutCompressed(p, COMPRESSION_LZW); }, 3,
                    "strip 1 of 1 could not be decoded"},
        HostileCase{"fifo", notAFile(brindle::testing::Hostile::Fifo), 1, "not a regular file (a FIFO)"},
        HostileCase{"folder", notAFile(brindle::testing::Hostile::Folder), 1, "not a regular file (a folder)"},
        HostileCase{"hugeSparseFile", notAFile(brindle::testing::Hostile::Huge), 1, "larger than 3221225472 bytes"},
        HostileCase{"palette",
                    [](const fs::path& p) {
                        return writeColours(p, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 1, 8, SAMPLEFORMAT_UINT);
                    },
                    3, "palette colours (a colour map) are not supported"},
        HostileCase{"jpegYCbCr",
                    [](const fs::path&
                           p) { return writeColours(p, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 3, 8, SAMPLEFORMAT_UINT); },
                    3, "JPEG-compressed YCbCr colours are not supported"},
        HostileCase{
            "cmyk",
            [](const fs::path& p) {
                // Four 8-bit samples are accepted in the rgba8None case, so the colour model alone
                // has to cause the refusal.
                return writeColours(p, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, 4, 8, SAMPLEFORMAT_UINT);
            },
            3, "CMYK colours are not supported"},
        HostileCase{
            "float32",
            [](const fs::path&
                   p) { return writeColours(p, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1, 32, SAMPLEFORMAT_IEEEFP); },
            3, "floating-point samples are not supported"},
        HostileCase{"deflateCutInHalf",
                    [](const fs::path& p) { return writeCutCompressed(p, COMPRESSION_ADOBE_DEFLATE); }, 3,
                    "strip 1 of 1 could not be decoded"}),
    [](const auto& info) { return std::string(info.param.name); });

// A strip that does not decode leaves nothing: half a picture is not shown as the picture.
TEST(TiffContainer, BadStripLeavesTheContainerEmpty) {
    TempDir dir;
    const auto path = dir / "lzw.tif";
    TiffTags tags;
    tags.width = 64;
    // Four rows at the default rows per strip give four strips, which the "3 of 4" in the expected
    // message depends on.
    tags.height = 4;
    tags.bits = 8;
    tags.compression = COMPRESSION_LZW;
    ASSERT_TRUE(writeTiff(path, tags, std::vector<std::uint8_t>(64 * 4, 0x77)));
    {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint64_t* offsets = nullptr;
        ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets), 1);
        // The offsets array belongs to libtiff and goes away with TIFFClose, so the value is
        // copied out first. Index 2 is the third strip.
        const auto third = offsets[2];
        TIFFClose(tif);
        // Opening for both reading and writing keeps the existing content, where a plain output
        // stream would empty the file. The enclosing block closes the stream, so the bytes are on
        // disk before the container opens the path.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(third));
        // TIFF's LZW data starts with the 9-bit clear code 256. Four bytes of ones turn the first
        // code into 511, so decoding fails at the start of this strip.
        const char garbage[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
        f.write(garbage, sizeof garbage);
    }
    TiffImageContainer image(path.string());
    EXPECT_TRUE(image.isEmpty());
    // Strips are counted from 1 in the message. The two good strips before the bad one must not
    // remain in the container either.
    EXPECT_EQ(image.loadError(), "strip 3 of 4 could not be decoded, the file is cut short or damaged");

    QImage loaded(2, 2, QImage::Format_Grayscale8);
    loaded.fill(1);
    const QImage before = loaded;
    // Called without the optional reason argument: the code and the unchanged image must be the
    // same without it.
    EXPECT_EQ(ImgFileUtil::loadTiffImage(QString::fromStdString(path.string()), loaded), 3);
    EXPECT_EQ(loaded, before);
}

}  // namespace
