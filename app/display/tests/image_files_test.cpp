// ImgFileUtil: the TIFF writer read back through libtiff against its tag table, failed
// writes that keep the old file, the Qt writer and loaders, sample alignment, the free
// space test and the save dialog's names.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include "TiffTestFiles.h"
#include "display/ImgFileUtil.h"
#include "display/TiffImageContainer.h"
#include "display/ViewerSave.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

namespace fs = std::filesystem;
namespace PF = VYX::PixelFormat;
using namespace brindle::display::test;

namespace {

// A fixture that gives each test a fresh folder of its own. Tests compare the whole folder listing
// with the files they expect, so a leftover temporary or an unexpected output fails them as well
// as a wrong result code.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template must sit in a writable
        // string and not in a literal.
        std::string t = (fs::temp_directory_path() / "imgfilesXXXXXX").string();
        m_dir = ::mkdtemp(t.data());
    }
    void TearDown() override {
        // The free space query is set through a static call and outlives a test. The FreeSpace
        // test installs a lambda that refers to its own locals, so an empty function goes back in
        // before another test can call it.
        ImgFileUtil::setFreeSpaceQuery({});
        // With the error_code overload a failed cleanup is ignored instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    QString path(const char* name) const { return QString::fromStdString((m_dir / name).string()); }
    // directory_iterator gives entries in no fixed order. Sorting lets callers compare the result
    // with a literal list in alphabetical order.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path m_dir;
};

// A file that cannot be opened reads as an empty string, so comparing with known non-empty
// contents also fails when the file is gone.
std::string readFile(const QString& p) {
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// One image layout and what its tags should say. The fields up to lzw feed the writer; bits and
// photometric are the expected tag values. bits counts one stored sample, so Mono12 expects 16.
struct TagCase {
    const char* name;
    std::uint32_t format;
    std::uint32_t channels;
    std::uint32_t width;
    std::uint32_t lineSize;  // may exceed the packed row
    bool lzw;
    std::uint16_t bits;
    std::uint16_t photometric;
};

class WriterTags : public ImageFiles, public ::testing::WithParamInterface<TagCase> {};

TEST_P(WriterTags, ReadBackThroughLibtiff) {
    const auto& c = GetParam();
    const std::uint32_t height = 3;
    // Bytes of pixel data in a row, rounded down to whole bytes. For rgb8 this is 5 * 24 / 8 = 15;
    // for mono10p it is 50 / 8 = 6, with two bits left over.
    const std::uint64_t packed = std::uint64_t{c.width} * ImgFileUtil::bitsPerPixel(c.format) / 8;
    std::vector<std::uint8_t> data(std::uint64_t{c.lineSize} * height);
    // Pixel bytes depend on their offset in the whole buffer, so a wrong stride shows. In
    // rgb8PaddedLzw row 1 starts at offset 16 with 1 + 16 * 7 = 113; a writer that ignored
    // lineSize would start that row with the 0xEE at offset 15.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i % c.lineSize < packed ? 1 + i * 7 : 0xEE);  // 0xEE: padding
    const VYX::vyxImageInfo info{c.width, height, c.lineSize, c.channels, c.format};

    ASSERT_EQ(ImgFileUtil::saveTiffImage(data.data(), info, path("a.tif"), c.lzw, "Mono12,msb"), 0);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"a.tif"});

    TIFF* tif = TIFFOpen((m_dir / "a.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t w = 0, h = 0, rows = 0;
    std::uint16_t spp = 0, bps = 0, orientation = 0, planar = 0, photometric = 0, sampleFormat = 0, unit = 0,
                  compression = 0;
    // libtiff hands back pointers to strings held by the TIFF handle. They must be compared before
    // TIFFClose and must not be freed here.
    char* software = nullptr;
    char* description = nullptr;
    // TIFFGetField does not fill in the standard's default for an absent tag. A tag the writer
    // left out, such as the sample format, therefore fails here instead of reading as its default.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SOFTWARE, &software), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description), 1);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(spp, c.channels);
    EXPECT_EQ(bps, c.bits);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(sampleFormat, SAMPLEFORMAT_UINT);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(compression, c.lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    EXPECT_STREQ(software, "Brindlemar Marlo2");
    EXPECT_STREQ(description, "Mono12,msb");

    // Every row comes from its own line, padding left out.
    std::vector<std::uint8_t> row(TIFFScanlineSize64(tif));
    // The memcmp below reads packed bytes from this buffer, so a scanline shorter than that has to
    // stop the test first. A longer one is fine, as only the first packed bytes are compared.
    ASSERT_GE(row.size(), packed);
    for (std::uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
        EXPECT_EQ(std::memcmp(row.data(), data.data() + std::uint64_t{y} * c.lineSize, packed), 0) << "row " << y;
    }
    TIFFClose(tif);
}

// The case names become part of the gtest names, so they must be unique and made of letters and
// digits. The list covers grey and colour, 8-bit, 16-bit and packed samples, both compression
// settings and rows with padding.
INSTANTIATE_TEST_SUITE_P(Tiff, WriterTags,
                         ::testing::Values(TagCase{"mono12", PF::Mono12, 1, 6, 12, false, 16, PHOTOMETRIC_MINISBLACK},
                                           TagCase{"mono16Lzw", PF::Mono16, 1, 6, 12, true, 16, PHOTOMETRIC_MINISBLACK},
                                           TagCase{"rgb8", PF::RGB8, 3, 5, 15, false, 8, PHOTOMETRIC_RGB},
                                           TagCase{"rgb8PaddedLzw", PF::RGB8, 3, 5, 16, true, 8, PHOTOMETRIC_RGB},
                                           TagCase{"mono8Padded", PF::Mono8, 1, 5, 8, false, 8, PHOTOMETRIC_MINISBLACK},
                                           TagCase{"rgba16", PF::RGBa16, 4, 3, 24, false, 16, PHOTOMETRIC_RGB},
                                           // 5 x 10 bits: libtiff's scanline (7 bytes) is longer than the row (6).
                                           TagCase{"mono10p", PF::Mono10p, 1, 5, 6, false, 10, PHOTOMETRIC_MINISBLACK}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case spoils one thing in an otherwise valid 4 x 4 Mono8 image: the data pointer, the
// channel count, the width or the height. The expected result is 8, not the 6 that failed writes
// give, and no file may appear.
TEST_F(ImageFiles, NothingToSaveWritesNothing) {
    const std::uint8_t pixels[16] = {};
    const struct {
        const std::uint8_t* data;
        VYX::vyxImageInfo info;
    } cases[] = {
        {nullptr, {4, 4, 4, 1, PF::Mono8}},
        {pixels, {4, 4, 4, 0, PF::Mono8}},  // no channels: nothing to divide by
        {pixels, {0, 4, 4, 1, PF::Mono8}},
        {pixels, {4, 0, 4, 1, PF::Mono8}},
    };
    for (const auto& c : cases) EXPECT_EQ(ImgFileUtil::saveTiffImage(c.data, c.info, path("a.tif"), false, ""), 8);
    EXPECT_EQ(ImgFileUtil::saveWithQImage(QImage(), path("a.png")), 8);
    EXPECT_TRUE(folderEntries().empty());
}

// A save that fails must leave the file already at that path as it was. The test tries a missing
// folder, an unusable format and a write that breaks off partway, then checks the old contents and
// the folder listing.
TEST_F(ImageFiles, FailedWritesKeepTheOldFile) {
    // 80000 bytes of pixels, far above the 8192-byte file limit set below, so the uncompressed
    // save cannot fit.
    std::vector<std::uint8_t> pixels(200 * 200 * 2, 0x12);
    const VYX::vyxImageInfo info{200, 200, 400, 1, PF::Mono12};
    {
        QFile old(path("a.tif"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    // A folder that does not exist, a format without bits per sample.
    EXPECT_EQ(ImgFileUtil::saveTiffImage(pixels.data(), info, path("missing/a.tif"), false, ""), 6);
    EXPECT_EQ(ImgFileUtil::saveTiffImage(pixels.data(), {200, 200, 400, 1, 0}, path("a.tif"), false, ""), 6);

    // The volume fills up after the first rows.
    struct sigaction ignore {
    }, previous{};
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write call returns an error that the writer can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit drops, because an unprivileged process can raise that again up to the
    // hard limit. 8192 bytes have room for about twenty of the 200 rows of 400 bytes, so writing
    // starts and then fails.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are only stored while the limit is in force. It applies to the whole process, so
    // a failure message going to a log file could hit it too, and an ASSERT that returned early
    // would leave the limit and the signal setting in place for later tests.
    const auto tiff = ImgFileUtil::saveTiffImage(pixels.data(), info, path("a.tif"), false, "");
    const auto shifted = ImgFileUtil::saveTiffImageShifted(pixels.data(), info, 4, path("a.tif"), false, "");
    QImage big(200, 200, QImage::Format_RGB888);
    big.fill(Qt::red);
    const auto bmp = ImgFileUtil::saveWithQImage(big, path("a.tif"));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(tiff, 6);
    EXPECT_EQ(shifted, 6);
    EXPECT_EQ(bmp, 6);
    // Four failed saves were aimed at this path by now: one with format 0 and three under the size
    // limit.
    EXPECT_EQ(readFile(path("a.tif")), "old contents");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"a.tif"});  // no temporary left
}

// At 7 pixels an RGB888 row has 21 bytes, which QImage pads to 24, so these saves also cover rows
// that are not back to back.
TEST_F(ImageFiles, QtWriterAndLoaders) {
    QImage picture(7, 5, QImage::Format_RGB888);
    picture.fill(QColor(10, 200, 30));
    // One odd pixel in the last corner, with three different channel values. A flipped image or
    // swapped red and blue would show in the check after loading; BMP usually stores its rows
    // bottom up and its channels in reverse.
    picture.setPixelColor(6, 4, QColor(1, 2, 3));
    EXPECT_EQ(ImgFileUtil::saveWithQImage(picture, path("a.png")), 0);
    EXPECT_EQ(ImgFileUtil::saveWithQImage(picture, path("a.bmp")), 0);
    // The suffix picks the format, so an unknown one fails with 6, like the missing folder on the
    // next line. Neither may leave a file, which the listing after them checks.
    EXPECT_EQ(ImgFileUtil::saveWithQImage(picture, path("a.unknownsuffix")), 6);
    EXPECT_EQ(ImgFileUtil::saveWithQImage(picture, path("missing/a.png")), 6);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"a.bmp", "a.png"}));

    for (const char* name : {"a.png", "a.bmp"}) {
        QImage loaded;
        EXPECT_EQ(ImgFileUtil::loadImage(path(name), loaded), 0);
        ASSERT_FALSE(loaded.isNull()) << name;
        EXPECT_EQ(loaded.pixelColor(6, 4), QColor(1, 2, 3)) << name;
    }
    // Unreadable files also give 0; callers test the image.
    QImage loaded(2, 2, QImage::Format_RGB888);
    EXPECT_EQ(ImgFileUtil::loadImage(path("nothing.png"), loaded), 0);
    // loaded started as a 2 x 2 image, so a null image here shows that the loader cleared it and
    // did not just leave it alone.
    EXPECT_TRUE(loaded.isNull());
}

// The loader turns 16-bit samples into 8-bit ones by keeping the high byte. Each channel count is
// tested at both depths and must give the same picture.
TEST_F(ImageFiles, LoadTiffTakesHighBytes) {
    struct Case {
        std::uint16_t samples;
        std::uint16_t bits;
        QImage::Format format;
    } cases[] = {{1, 16, QImage::Format_Grayscale8}, {1, 8, QImage::Format_Grayscale8},
                 {3, 16, QImage::Format_RGB888},     {3, 8, QImage::Format_RGB888},
                 {4, 16, QImage::Format_RGBA8888},   {4, 8, QImage::Format_RGBA8888}};
    for (const auto& c : cases) {
        TiffTags tags;
        tags.width = 5;
        tags.height = 3;
        tags.samples = c.samples;
        tags.bits = c.bits;
        // Two rows per strip with three rows in all leaves a last strip of one row, so the loader
        // has to cope with a strip that is not full.
        tags.rowsPerStrip = 2;
        // 15 is the pixel count, 5 x 3. With four samples per pixel there are 60 samples, so the
        // values 1 to 60 fit in a byte without repeating.
        const std::size_t count = 15u * c.samples;
        std::vector<std::uint8_t> bytes(count * c.bits / 8);
        for (std::size_t i = 0; i < count; ++i) {
            if (c.bits == 8) {
                bytes[i] = static_cast<std::uint8_t>(i + 1);
            } else {
                // The expected value goes in the high byte and 0x7F in the low one. Sample 0 is
                // 0x017F and must load as 1; taking the low byte would give 127, which no sample
                // expects.
                const std::uint16_t v = static_cast<std::uint16_t>((i + 1) << 8 | 0x7F);
                std::memcpy(&bytes[2 * i], &v, 2);
            }
        }
        ASSERT_TRUE(writeTiff(m_dir / "a.tif", tags, bytes));
        QImage image;
        ASSERT_EQ(ImgFileUtil::loadTiffImage(path("a.tif"), image), 0);
        ASSERT_EQ(image.format(), c.format);
        ASSERT_EQ(image.size(), QSize(5, 3));
        // Expected values run on from row to row. With four samples, row 2, sample 19 is 2 * 20 +
        // 19 + 1 = 60. Rows are fetched with constScanLine because QImage pads them to four bytes:
        // a grey row of 5 pixels takes 8.
        for (int y = 0; y < 3; ++y)
            for (int s = 0; s < 5 * c.samples; ++s)
                ASSERT_EQ(image.constScanLine(y)[s], static_cast<std::uint8_t>(y * 5 * c.samples + s + 1))
                    << c.samples << "x" << c.bits << " row " << y << " sample " << s;
    }
    QImage image;
    // A missing file gives 1 here, while loadImage returns 0 for one and leaves only the null
    // image as a sign.
    EXPECT_EQ(ImgFileUtil::loadTiffImage(path("none.tif"), image), 1);
}

// alignSamplesToBitDepth moves samples from the top of their 16 bits down to the bottom, in place.
// shift is the expected distance, 16 minus the depth for 10 and 12 bits; Mono16 and Mono8 must
// stay untouched.
TEST(AlignSamples, ShiftsEverySampleAndNothingElse) {
    struct Case {
        std::uint32_t format;
        std::uint32_t channels;
        int shift;
    } cases[] = {{PF::Mono10, 1, 6}, {PF::Mono12, 1, 4}, {PF::RGB10, 3, 6},
                 {PF::RGBa12, 4, 4}, {PF::Mono16, 1, 0}, {PF::Mono8, 1, 0}};
    for (const auto& c : cases) {
        const std::uint32_t width = 3, height = 2;
        const std::uint32_t lineSize = width * c.channels * 2 + 2;  // two padding bytes per row
        // Exactly the image's bytes: a walk past the last row shows under AddressSanitizer.
        auto buffer = std::make_unique<std::uint8_t[]>(lineSize * height);
        // With all bits set, a 16-bit sample must become 0x03FF after a shift by 6 and 0x0FFF
        // after a shift by 4. A sample that is skipped or shifted twice gives another value.
        for (std::uint32_t i = 0; i < lineSize * height; ++i) buffer[i] = 0xFF;
        ImgFileUtil::alignSamplesToBitDepth(buffer.get(), {width, height, lineSize, c.channels, c.format});
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = buffer.get() + y * lineSize;
            for (std::uint32_t s = 0; s < width * c.channels; ++s) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * s, 2);
                ASSERT_EQ(v, 0xFFFF >> c.shift) << c.format << " row " << y << " sample " << s;
            }
            // The padding must still be two 0xFF bytes. Had the walk run over the row's end, this
            // pair would have been shifted like a sample and lost its top bits.
            EXPECT_EQ(row[lineSize - 2], 0xFF);
            EXPECT_EQ(row[lineSize - 1], 0xFF);
        }
    }
}

// Exactly the requested size counts as enough. An unknown amount of free space (nullopt) also lets
// the save go ahead, even for the largest request.
TEST_F(ImageFiles, FreeSpace) {
    struct Case {
        std::optional<std::uint64_t> free;
        std::uint64_t requested;
        bool enough;
    } cases[] = {{1000, 1000, true}, {999, 1000, false}, {0, 1, false}, {std::nullopt, UINT64_MAX, true}};
    for (const auto& c : cases) {
        QString asked;
        // The lambda holds references to asked and to the current case. It is replaced in the next
        // round and cleared after the loop, before anything could call it with those gone.
        ImgFileUtil::setFreeSpaceQuery([&](const QString& p) {
            asked = p;
            return c.free;
        });
        EXPECT_EQ(ImgFileUtil::isEnoughFreeSpaceForSave(path("a.tif"), c.requested), c.enough);
        EXPECT_EQ(asked, path("a.tif"));
    }
    ImgFileUtil::setFreeSpaceQuery({});
    // Back on the built-in query: a folder that does not exist yet must not block a save.
    EXPECT_TRUE(ImgFileUtil::isEnoughFreeSpaceForSave(path("new/folder/a.tif"), 1));
    // This would be true if the free space were unknown, so it also shows that the built-in query
    // gets a real figure for an existing folder.
    EXPECT_FALSE(ImgFileUtil::isEnoughFreeSpaceForSave(path("a.tif"), UINT64_MAX));
}

TEST(SaveDialogNames, FiltersAndDefaultName) {
    // SkipEmptyParts does not drop the last entry, because it holds a space. That is why five
    // filters count as six parts.
    for (std::uint32_t format : {PF::Mono8, PF::RGB8})
        EXPECT_EQ(ImgFileUtil::imageSaveFilters(format).split(";;", Qt::SkipEmptyParts).size(), 6)
            << format;  // five filters and the trailing blank
    // Other formats, BGR8 and the invalid 0 among them, are offered only the two TIFF filters. The
    // list needs elements of one type, hence 0u.
    for (std::uint32_t format : {PF::Mono12, PF::BGR8, 0u})
        EXPECT_EQ(ImgFileUtil::imageSaveFilters(format),
                  "Uncompressed TIFF Files (*.tiff *.tif);; LZW TIFF Files (*.tiff *.tif);; ");

    const QRegularExpression stamp("_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$");
    const struct {
        VYX::vyxImageInfo info;
        // The name up to the time stamp. Its depth is in bits per whole pixel as stored: Mono12
        // gives 16 and BGR12 three times 16, or 48, while packed Mono10p gives 10.
        const char* start;
    } names[] = {{{4096, 1000, 8192, 1, PF::Mono12}, "image_4096x1000_Mono12_16bit"},
                 {{7, 3, 126, 3, PF::BGR12}, "image_7x3_Unknown_48bit"},
                 {{7, 3, 9, 1, PF::Mono10p}, "image_7x3_Mono10p_10bit"},
                 {{7, 3, 7, 1, 0x01090000}, "image_7x3_Unknown_8bit"}};
    for (const auto& n : names) {
        const QString name = ImgFileUtil::defaultImageFileName(n.info);
        EXPECT_TRUE(name.startsWith(n.start)) << name.toStdString();
        EXPECT_TRUE(stamp.match(name).hasMatch()) << name.toStdString();
        // The stamp is 20 characters long: an underscore, four year digits, five two-digit fields
        // and five hyphens. An exact length rules out extra text between the two checked parts.
        EXPECT_EQ(name.size(), qsizetype(std::strlen(n.start) + 20)) << name.toStdString();
    }
}

TEST(ViewerSave, TiffFormatAndDescription) {
    const struct {
        std::uint32_t format;
        // When false, 10-bit and 12-bit formats are written as 16-bit ones; when true, the mono
        // formats listed here keep theirs. BGR8 becomes RGB8 either way.
        bool lsb;
        std::uint32_t written;
        const char* description;
    } cases[] = {
        {PF::Mono12, false, PF::Mono16, "Mono12,msb"},    {PF::Mono12, true, PF::Mono12, "Mono12,lsb"},
        {PF::Mono10p, false, PF::Mono16, "Mono10p,msb"},  {PF::Mono12p, true, PF::Mono12p, "Mono12p,lsb"},
        {PF::BGR8, false, PF::RGB8, "BGR8,msb"},          {PF::BGR8, true, PF::RGB8, "BGR8,lsb"},
        {PF::RGB10p32, false, PF::RGB16, "RGB10p32,msb"}, {PF::RGB12, false, PF::RGB16, "RGB12,msb"},
        {PF::RGBa10, false, PF::RGBa16, "RGBa10,msb"},    {PF::RGB8, false, PF::RGB8, "RGB8,msb"},
        {PF::Mono8, false, PF::Mono8, "Mono8,msb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brindle::display::tiffSaveFormat(c.format, c.lsb), c.written) << c.description;
        // The description names the frame's own format and not the one written, so a Mono12 frame
        // saved as Mono16 can still be recognised by a reader.
        EXPECT_EQ(brindle::display::tiffSaveDescription(c.format, c.lsb), c.description);
    }
    // The text counts 1000 bytes to the KB; with 1024 it would say 2441.
    EXPECT_TRUE(brindle::display::lowDiskSpaceText(2500000).endsWith(" You need at least ~ 2500 KB."));
}

// The viewer's TIFF of each format holds what the model's conversion makes of the frame's
// rows, whether the samples are shifted on the way (unpacked 10/12-bit) or converted
// first; padding between rows is left out either way.
TEST_F(ImageFiles, ViewerTiffMatchesTheModelsConversion) {
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint32_t channels;
        std::uint32_t width;
        std::uint32_t lineSize;  // may exceed the packed row
    } cases[] = {
        {"Mono10", PF::Mono10, 1, 5, 12},    {"Mono12", PF::Mono12, 1, 5, 10},         {"RGB10", PF::RGB10, 3, 3, 20},
        {"RGB12", PF::RGB12, 3, 3, 18},      {"RGBa10", PF::RGBa10, 4, 2, 16},         {"RGBa12", PF::RGBa12, 4, 2, 20},
        {"Mono12p", PF::Mono12p, 1, 4, 6},   {"Mono12p padded", PF::Mono12p, 1, 4, 8}, {"BGR8", PF::BGR8, 3, 3, 9},
        {"BGR8 padded", PF::BGR8, 3, 3, 12},
    };
    const std::uint32_t height = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data(std::uint64_t{c.lineSize} * height);
        // Odd bytes keep only their low four bits, so a little-endian sample stays within 12 bits:
        // bytes 2 and 3 are 0x4A and 0x0F, which makes 0x0F4A.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i % 2 ? (i * 5) & 0x0F : i * 37);  // 12-bit samples
        const VYX::vyxImageInfo info{c.width, height, c.lineSize, c.channels, c.format};
        ASSERT_EQ(brindle::display::saveViewerTiff(data.data(), info, false, path("v.tif"), false), 0);

        // The model converts rows laid back to back.
        const std::uint32_t packedRow = c.width * ImgFileUtil::bitsPerPixel(c.format) / 8;
        // Copies just the pixel bytes of each row. In the padded Mono12p case that is 6 of every 8
        // bytes, which makes packed the same layout as in the case without padding.
        std::vector<std::uint8_t> packed;
        for (std::uint32_t y = 0; y < height; ++y)
            packed.insert(packed.end(), data.begin() + y * c.lineSize, data.begin() + y * c.lineSize + packedRow);
        const VYX::vyxImageInfo packedInfo{c.width, height, packedRow, c.channels, c.format};
        std::uint8_t* converted = nullptr;
        VYX::vyxImageInfo expectedInfo{};
        Marlo::ImageProcessing::convertPixelFormat(packed.data(), &packedInfo, &converted, &expectedInfo,
                                                   brindle::display::tiffSaveFormat(c.format, false));
        // The conversion hands back an array that the caller must free. Taking ownership before
        // the null check means that a later ASSERT, which returns from the test, does not leak it.
        std::unique_ptr<std::uint8_t[]> expected(converted);
        ASSERT_NE(expected, nullptr);

        TIFF* tif = TIFFOpen((m_dir / "v.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // Sized by the converted format, since a converted row can be longer than its source: four
        // Mono12p pixels take 6 bytes, but 8 as Mono16.
        const std::uint64_t rowBytes = std::uint64_t{c.width} * ImgFileUtil::bitsPerPixel(expectedInfo.pixelFormat) / 8;
        std::vector<std::uint8_t> row(TIFFScanlineSize64(tif));
        for (std::uint32_t y = 0; y < height; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
            EXPECT_EQ(std::memcmp(row.data(), expected.get() + std::uint64_t{y} * expectedInfo.lineSize, rowBytes), 0)
                << "row " << y;
        }
        TIFFClose(tif);
    }
}

// The plain form of a save: each row taken at its line size, samples shifted one by one,
// the scanline's last partial byte zero, written through libtiff's scanline writer.
bool writePlainTiff(const std::filesystem::path& file, const std::uint8_t* data, const VYX::vyxImageInfo& info,
                    int shift, bool lzw, const char* description) {
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    if (!tif) return false;
    const std::uint32_t bpp = ImgFileUtil::bitsPerPixel(info.pixelFormat);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height);
    // TIFFSetField takes variable arguments and cannot convert them, so each value must already
    // have the type that libtiff expects for its tag.
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(info.channels));
    // For RGB10p32 the integer division gives 32 / 3 = 10 bits, which drops the two spare bits of
    // each pixel.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bpp / info.channels));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, info.channels < 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Brindlemar Marlo2");
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description);
    const std::uint64_t rowBytes = std::uint64_t{info.width} * bpp / 8;
    // Either size can be the larger. Five Mono10p pixels copy 6 bytes but make a 7-byte scanline,
    // whose last byte stays zero. Four RGB10p32 pixels copy 16 bytes while the scanline has 15, so
    // the buffer needs the extra byte.
    std::vector<std::uint8_t> row(std::max<std::uint64_t>(rowBytes, TIFFScanlineSize64(tif)), 0);
    bool ok = true;
    for (std::uint32_t y = 0; y < info.height && ok; ++y) {
        // A line size smaller than the packed row is taken as the packed row, so rows never
        // overlap.
        const std::uint8_t* in = data + std::uint64_t{y} * std::max<std::uint64_t>(rowBytes, info.lineSize);
        for (std::uint64_t i = 0; i < rowBytes; ++i) row[i] = in[i];
        for (std::uint64_t i = 0; shift > 0 && i + 1 < rowBytes; i += 2) {
            // Builds the sample from its low and high byte and cuts the result to 16 bits, so bits
            // above the sample's depth fall out: 0xF059 shifted by 4 becomes 0x0590.
            const unsigned v = ((in[i] | (in[i + 1] << 8)) << shift) & 0xFFFF;
            row[i] = static_cast<std::uint8_t>(v);
            row[i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// A file that cannot be opened gives an empty string. The caller therefore checks that its first
// file is not empty, as two missing files would compare equal.
std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whichever way the writer takes a row (straight from the frame, shifted into a row of its
// own, through the compressor), the file is byte for byte the plain form's, at widths that
// end inside a block of samples or a byte, on a single row or column, with and without padding,
// and on files large enough that the disk is asked to start writing before the last row.
TEST_F(ImageFiles, SavedFilesMatchThePlainFormByteForByte) {
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint32_t channels;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t padding;  // bytes after each row
        // The left shift that moves a sample to the top of its 16 bits: 4 for 12-bit formats, 6
        // for 10-bit ones. With 0 the rows are written as they are.
        int shift;
    } cases[] = {
        {"Mono12 1x1", PF::Mono12, 1, 1, 1, 0, 4},
        {"Mono12 one row", PF::Mono12, 1, 4099, 1, 0, 4},
        {"Mono12 one column", PF::Mono12, 1, 1, 5, 0, 4},
        {"Mono12 7", PF::Mono12, 1, 7, 3, 0, 4},
        {"Mono12 8", PF::Mono12, 1, 8, 3, 0, 4},
        {"Mono12 9 padded", PF::Mono12, 1, 9, 3, 6, 4},
        {"Mono12 33 odd padding", PF::Mono12, 1, 33, 4, 3, 4},
        {"Mono12 several MB", PF::Mono12, 1, 1201, 1100, 2, 4},  // past the writer's early writeback
        {"Mono16 several MB", PF::Mono16, 1, 1200, 1100, 0, 0},
        {"Mono10 17", PF::Mono10, 1, 17, 2, 0, 6},
        {"RGB12 3", PF::RGB12, 3, 3, 2, 2, 4},
        {"RGBa10 5", PF::RGBa10, 4, 5, 2, 0, 6},
        {"Mono16 1", PF::Mono16, 1, 1, 3, 0, 0},
        {"Mono16 31 padded", PF::Mono16, 1, 31, 3, 4, 0},
        {"Mono8 1x1", PF::Mono8, 1, 1, 1, 0, 0},
        {"Mono8 13 padded", PF::Mono8, 1, 13, 3, 3, 0},
        {"RGB8 5 padded", PF::RGB8, 3, 5, 2, 1, 0},
        {"Mono10p 5", PF::Mono10p, 1, 5, 3, 0, 0},  // the scanline's last byte is half a sample
        {"Mono12p 3 padded", PF::Mono12p, 1, 3, 2, 2, 0},
        {"RGB10p32 4", PF::RGB10p32, 3, 4, 2, 0, 0},  // 32-bit pixels, 30 bits of samples
    };
    for (const auto& c : cases) {
        for (const bool lzw : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lzw ? " lzw" : ""));
            const std::uint32_t rowBytes = c.width * ImgFileUtil::bitsPerPixel(c.format) / 8;
            // For the padded case of several MB a row has 2402 bytes and the line size is 2404, so
            // 1100 rows make a buffer of 2,644,400 bytes.
            const std::uint32_t lineSize = rowBytes + c.padding;
            // Every bit pattern, the top bits too (a shift drops them).
            std::vector<std::uint8_t> data(std::uint64_t{lineSize} * c.height);
            // 151 is odd, so 256 bytes in a row take 256 different values. The first two are 0x59
            // and 0xF0, a sample with bits above its 12-bit depth.
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 151 + 89);
            const VYX::vyxImageInfo info{c.width, c.height, lineSize, c.channels, c.format};

            ASSERT_EQ(ImgFileUtil::saveTiffImageShifted(data.data(), info, c.shift, path("a.tif"), lzw, "d"), 0);
            ASSERT_TRUE(writePlainTiff(m_dir / "plain.tif", data.data(), info, c.shift, lzw, "d"));
            const std::string saved = fileBytes(m_dir / "a.tif");
            ASSERT_FALSE(saved.empty());
            // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of
            // binary data.
            EXPECT_TRUE(saved == fileBytes(m_dir / "plain.tif")) << saved.size() << " bytes";

            // And it reads back as those rows.
            TIFF* ours = TIFFOpen((m_dir / "a.tif").c_str(), "r");
            TIFF* plain = TIFFOpen((m_dir / "plain.tif").c_str(), "r");
            ASSERT_NE(ours, nullptr);
            ASSERT_NE(plain, nullptr);
            std::vector<std::uint8_t> got(TIFFScanlineSize64(ours)), want(TIFFScanlineSize64(plain));
            ASSERT_EQ(got.size(), want.size());
            for (std::uint32_t y = 0; y < c.height; ++y) {
                ASSERT_EQ(TIFFReadScanline(ours, got.data(), y, 0), 1);
                ASSERT_EQ(TIFFReadScanline(plain, want.data(), y, 0), 1);
                EXPECT_EQ(got, want) << "row " << y;
            }
            TIFFClose(ours);
            TIFFClose(plain);
        }
    }
}

// Shifting works on 16-bit samples and by less than 16 bits, since a shift of 16 would leave
// nothing of a sample. Other requests are refused with 6 and must leave no file.
TEST_F(ImageFiles, ShiftOnlyForSixteenBitSamples) {
    const std::vector<std::uint8_t> data(8, 1);
    const VYX::vyxImageInfo mono8{8, 1, 8, 1, PF::Mono8};
    const VYX::vyxImageInfo mono12{4, 1, 8, 1, PF::Mono12};
    EXPECT_EQ(ImgFileUtil::saveTiffImageShifted(data.data(), mono8, 4, path("a.tif"), false, "x"), 6);
    EXPECT_EQ(ImgFileUtil::saveTiffImageShifted(data.data(), mono12, 16, path("a.tif"), false, "x"), 6);
    EXPECT_TRUE(folderEntries().empty());
}

// What the viewer writes for a 12-bit frame comes back as the camera's samples.
TEST_F(ImageFiles, MsbTiffRoundTripsThroughTheContainer) {
    const std::uint32_t width = 9, height = 4;
    std::vector<std::uint16_t> camera(width * height), stored(width * height);
    for (std::size_t i = 0; i < camera.size(); ++i) {
        camera[i] = static_cast<std::uint16_t>((i * 113) & 0x0FFF);
        // Times 16 is a shift by 4, which puts the 12 bits at the top. Even the largest sample,
        // 4095, gives 65520 and still fits.
        stored[i] = static_cast<std::uint16_t>(camera[i] * 16);
    }
    // The pixels are declared as Mono16, so the tags say 16 bits. That the samples really have 12
    // is recorded only in the description passed to the save.
    const VYX::vyxImageInfo info{width, height, width * 2, 1, PF::Mono16};
    for (bool lzw : {false, true}) {
        ASSERT_EQ(ImgFileUtil::saveTiffImage(reinterpret_cast<const std::uint8_t*>(stored.data()), info, path("a.TIF"),
                                             lzw, "Mono12,msb"),
                  0);
        // The container has to undo the shift: sample 1 is 113 (0x0071), is stored as 0x0710 and
        // must come back as 0x0071. The upper-case suffix has to work for both writing and
        // reading.
        TiffImageContainer image((m_dir / "a.TIF").string());
        ASSERT_EQ(image.getSize(), camera.size() * 2);
        EXPECT_EQ(std::memcmp(image.getData(), camera.data(), camera.size() * 2), 0);
        // Mono12 can come only from the description, so this shows that the container reads it.
        EXPECT_EQ(image.getImageInfo().pixelFormat, PF::Mono12);
    }
}

}  // namespace
