// Reference files, the default file, and the diagnostic dumps.
#include "quillfen/quillfen.h"
#include "test_image.h"

#include "brindle/os/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace quillfen_test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string rather than an exception, so a missing dump
// shows up as a failed comparison.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that dies at the semicolon, so the text is flushed and the file closed
// before the next statement hands the path to the library. Existing content is truncated.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sorted because directory iteration has no defined order, while the tests compare with a fixed
// list. Subfolders count as entries too, so an unexpected folder also breaks a comparison.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        names.push_back(e.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built top to bottom and destroyed in reverse, so each folder must stand above the
// ScopedEnv that takes its path and thereby outlives it.
class Files : public ::testing::Test {
protected:
    // Default files and dumps land under data, explicit paths under work. Keeping them apart lets
    // a test list work without meeting the dumps.
    TempFolder data;
    TempFolder work;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path.c_str()};
    TempFolder settings;
    ScopedEnv registry{"BRINDLE_REGISTRY_FILE", (settings.path / "registry.reg").c_str()};
};

// ---- an invalid call keeps an existing file --------------------------------

struct KeepCase {
    const char* name;
    int32_t generation;
    // Applied to otherwise valid input, so the expected code can be traced to this change. It
    // takes both records because some cases break the image rather than the parameters.
    std::function<void(quillfenReferenceParameters&, quillfenImage&)> spoil;
    int32_t expected;
};
std::ostream& operator<<(std::ostream& os, const KeepCase& c) { return os << c.name; }

// WithParamInterface rather than TestWithParam, because Files already derives from ::testing::Test
// and a second copy of that base would be ambiguous.
class InvalidCallKeepsFile : public Files, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(InvalidCallKeepsFile, ExistingReferenceFileIsUntouched) {
    const KeepCase& c = GetParam();
    TestImage img = constantImage(32, 4, 1, 3, 8, 77);
    auto p = baseParams(c.generation, 1, 4);
    c.spoil(p, img.record);
    const fs::path file = work.path / "reference.dat";
    writeText(file, "the reference the camera runs with");
    EXPECT_EQ(createReferenceFile(&p, &img.record, file.c_str(), nullptr, 0), c.expected);
    EXPECT_EQ(readText(file), "the reference the camera runs with");
    EXPECT_EQ(listing(work.path), std::vector<std::string>{"reference.dat"});  // no leftovers
}

// NumberBeforeLayout breaks both fields and expects the number's code, which fixes the order of
// the two checks. BadWindowKirt starts at pixel 30 and needs 8 pixels, so it would read 30 to 37
// of a line that ends at 31. The zero line count is tried for generations 11, 10 and 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidCallKeepsFile,
    ::testing::Values(
        KeepCase{"SetNumberFive", 11, [](auto& p, auto&) { p.dataSetNumber = 5; }, QUILLFEN_BAD_SET_NUMBER},
        KeepCase{"SetNumberZero", 11, [](auto& p, auto&) { p.dataSetNumber = 0; }, QUILLFEN_BAD_SET_NUMBER},
        KeepCase{"LayoutThree", 11, [](auto&, auto& i) { i.sampleLayout = 3; }, QUILLFEN_BAD_SET_LAYOUT},
        KeepCase{"NumberBeforeLayout", 11, [](auto& p, auto& i) { p.dataSetNumber = 9, i.sampleLayout = 7; },
                 QUILLFEN_BAD_SET_NUMBER},
        KeepCase{"NoLinesKirt", 11, [](auto& p, auto&) { p.lineCount = 0; }, QUILLFEN_BAD_ARGUMENT},
        KeepCase{"BadWindowKirt", 11,
                 [](auto& p, auto&) { p.leftExtrapolationOff = 0, p.leftEdge = 30, p.extrapolationWidth = 8; },
                 QUILLFEN_BAD_EXTRAPOLATION},
        KeepCase{"NoLinesTolm", 10, [](auto& p, auto&) { p.lineCount = 0; }, QUILLFEN_BAD_ARGUMENT},
        KeepCase{"NoLinesGeneral", 0, [](auto& p, auto&) { p.lineCount = 0; }, QUILLFEN_BAD_ARGUMENT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, AValidCallReplacesTheFileWhole) {
    const TestImage img = constantImage(32, 4, 1, 3, 8, 77);
    const fs::path file = work.path / "reference.dat";
    writeText(file, std::string(5000, 'x'));  // longer than the new set
    auto p = baseParams(11, 1, 4);
    ASSERT_EQ(createReferenceFile(&p, &img.record, file.c_str(), nullptr, 0), QUILLFEN_OK);
    // Three planes of 32 two-byte words give 3 x (8 + 64) = 216, and with the 52 in front 268
    // bytes. A tail left from the 5000 old bytes would make the file larger.
    EXPECT_EQ(fs::file_size(file), 52u + 3 * (8 + 64));
    EXPECT_EQ(listing(work.path), std::vector<std::string>{"reference.dat"});
}

TEST_F(Files, ReplacingKeepsLinksDevicesAndTheFileMode) {
    const TestImage img = constantImage(32, 4, 1, 3, 8, 77);
    const uintmax_t setSize = 52 + 3 * (8 + 64);

    // A link keeps pointing at the replaced file.
    const fs::path target = work.path / "target.ref";
    const fs::path link = work.path / "link.ref";
    writeText(target, "old");
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink(target, link);
    auto p = baseParams(11, 1, 4);
    ASSERT_EQ(createReferenceFile(&p, &img.record, link.c_str(), nullptr, 0), QUILLFEN_OK);
    EXPECT_TRUE(fs::is_symlink(link));
    // The size is read from the target itself, so the data must have gone through the link and not
    // into a new file under the link's name.
    EXPECT_EQ(fs::file_size(target), setSize);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));

    // A device is written into, never replaced by a regular file.
    const fs::path device = work.path / "null-device";
    // Character device 1, 3 is the null device on Linux. Creating a node needs privileges, hence
    // the skip; the link checks above have already run by then.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot create a device node here";
    }
    auto q = baseParams(11, 1, 4);
    ASSERT_EQ(createReferenceFile(&q, &img.record, device.c_str(), nullptr, 0), QUILLFEN_OK);
    EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_EQ(listing(work.path), (std::vector<std::string>{"link.ref", "null-device", "target.ref"}));
}

// ---- a file that cannot be written is an error ------------------------------

TEST_F(Files, UnwritablePathGivesFileErrorForEveryGeneration) {
    const TestImage img = constantImage(32, 4, 1, 3, 8, 77);
    // The parent folder does not exist, so neither the file nor a temporary one beside it can be
    // created.
    const fs::path missing = work.path / "no-such-folder" / "set.dat";
    for (int32_t generation : {0, 10, 11}) {
        // The pattern must survive: comparing the whole buffer afterwards shows that a call ending
        // in a file error has stored no words.
        std::vector<uint16_t> out(size_t(getRequiredBufferSize(generation, 32)), 0x4242);
        auto p = baseParams(generation, 0, 4);
        p.outputBuffer = out.data();
        EXPECT_EQ(createReferenceFile(&p, &img.record, missing.c_str(), nullptr, 0), QUILLFEN_FILE_ERROR) << generation;
        EXPECT_EQ(out, std::vector<uint16_t>(out.size(), 0x4242)) << generation;
        // A folder in the file's place.
        EXPECT_EQ(createReferenceFile(&p, &img.record, work.path.c_str(), nullptr, 0), QUILLFEN_FILE_ERROR)
            << generation;
    }
    EXPECT_TRUE(fs::is_empty(work.path));
}

// Without a path these two generations report QUILLFEN_BUILT instead of QUILLFEN_OK, and unlike
// generation 11 they do not fall back to the default file.
TEST_F(Files, GeneralAndTolmWriteNoFileForAnEmptyPath) {
    const TestImage img = constantImage(32, 4, 1, 3, 8, 77);
    for (int32_t generation : {0, 10}) {
        // Zeroed so that a non-zero word has to come from the call. Sample 77 gives 77 x 4 = 308
        // for generation 0 and 77 x 256 = 19712 for generation 10.
        std::vector<uint16_t> out(size_t(getRequiredBufferSize(generation, 32)), 0);
        auto p = baseParams(generation, 0, 4);
        p.outputBuffer = out.data();
        EXPECT_EQ(createReferenceFile(&p, &img.record, "", nullptr, 0), QUILLFEN_BUILT);
        EXPECT_EQ(createReferenceFile(&p, &img.record, nullptr, nullptr, 0), QUILLFEN_BUILT);
        EXPECT_NE(out[3], 0);  // the words still reach the record's buffer
    }
    EXPECT_FALSE(fs::exists(data.path / "Brindlemar" / "reference.dat"));
}

// ---- the default reference file ---------------------------------------------

TEST_F(Files, KirtEmptyOrNullPathUsesTheDefaultFile) {
    const TestImage img = constantImage(16, 2, 0, 1, 8, 40);
    const size_t setSize = 52 + 8 + 32;
    // The cast gives both list elements the type const char*; with a bare nullptr the compiler
    // could not deduce one element type.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        const fs::path expected = data.path / "Brindlemar" / "reference.dat";
        // Removes the first pass's file so that the second pass has to write its own. On the first
        // pass there is nothing to remove, which is not an error.
        fs::remove(expected);
        auto p = baseParams(11, 0, 2);
        ASSERT_EQ(createReferenceFile(&p, &img.record, path, nullptr, 0), QUILLFEN_OK);
        ASSERT_TRUE(fs::exists(expected));
        EXPECT_EQ(fs::file_size(expected), setSize);
    }
    {
        // HOME stands in when XDG_DATA_HOME is not set.
        ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", work.path.c_str());
        auto p = baseParams(11, 0, 2);
        ASSERT_EQ(createReferenceFile(&p, &img.record, "", nullptr, 0), QUILLFEN_OK);
        EXPECT_EQ(fs::file_size(work.path / ".local/share/Brindlemar/reference.dat"), setSize);
    }
    {
        // The setting names the file, also when no per-user folder is known.
        const fs::path chosen = work.path / "chosen.ref";
        brindle::os::RegistryStore store(settings.path / "registry.reg");
        store.writeString("HKEY_CURRENT_USER\\SOFTWARE\\Brindlemar\\quillfen", "referenceFile", chosen.string());
        ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
        auto p = baseParams(11, 0, 2);
        ASSERT_EQ(createReferenceFile(&p, &img.record, "", nullptr, 0), QUILLFEN_OK);
        EXPECT_EQ(fs::file_size(chosen), setSize);
        // HKCU names the same key as HKEY_CURRENT_USER. The value has to go before the next block:
        // with it in place that call would write chosen.ref and succeed instead of failing.
        store.deleteValue("HKCU\\SOFTWARE\\Brindlemar\\quillfen", "referenceFile");
    }
    {
        // No per-user folder at all: nothing to write to.
        ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
        ScopedEnv noHome("HOME", nullptr);
        auto p = baseParams(11, 0, 2);
        EXPECT_EQ(createReferenceFile(&p, &img.record, "", nullptr, 0), QUILLFEN_FILE_ERROR);
    }
}

// ---- diagnostic dumps ---------------------------------------------------------

TEST_F(Files, TolmDumpShowsSensorPositionsAndGapRows) {
    TestImage img(1300, 2, 0, 1, 8, [](int, int x, int) { return uint32_t(x % 200 + 1); });
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(10, 1300)));
    auto p = baseParams(10, 0, 2);
    p.outputBuffer = out.data();
    // The later segment comes first. Sorted by start, image columns 0 to 299 lie at positions 100
    // to 399 and columns 300 to 1299 at 500 to 1499.
    p.segmentEnabled[0] = 1, p.segmentStart[0] = 500, p.segmentWidth[0] = 1000;
    p.segmentEnabled[1] = 1, p.segmentStart[1] = 100, p.segmentWidth[1] = 300;
    ASSERT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_BUILT);
    const std::string text = readText(data.path / "Brindlemar" / "Offset_reference_GREY_1.csv");
    const std::string head =
        "\nVersion: Tolm \nWidth: 1400;height:2 \nFirst valid Pixel:100 ;last valid pixel: 1499\n"
        "Reference No.1\nThreshold:255\nExtrapolation was disabled\nIndex;Red;Green;Blue\n"
        "100;256;\n101;512;\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Position 399 is column 299: 299 mod 200 + 1 = 100, times 256 = 25600. Position 400 opens the
    // gap, whose rows hold 65535 even though the kind is offset.
    EXPECT_NE(text.find("\n399;25600;\n400;65535;\n"), std::string::npos);
    EXPECT_NE(text.find("\n499;65535;\n500;25856;\n"), std::string::npos);
    EXPECT_NE(text.find("\n1499;25600;\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8 + 1400);
}

TEST_F(Files, GeneralDumpGoesToItsShadingFolderOrTheCallersFolder) {
    TestImage img(2, 2, 1, 3, 8, [](int, int x, int c) { return uint32_t(10 * x + c + 1); });
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(0, 2)));
    auto p = baseParams(0, 0, 2);
    p.outputBuffer = out.data();
    p.dataSetNumber = 2;
    p.targetRed = 200;
    ASSERT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_BUILT);
    const std::string expected =
        "\nVersion: General \nWidth: 2;height:2 \nReference No.2\nThreshold:200\n"
        "Extrapolation was disabled\nIndex;Red;Green;Blue\n0;4;8;12\n1;44;48;52\n";
    EXPECT_EQ(readText(data.path / "Brindlemar" / "Shading" / "Offset_reference_COLOR_2.csv"), expected);

    // The caller's folder text is used as given, separator included.
    const std::string folder = (work.path / "dumps").string() + "/";
    p.kind = 1;
    // Targets of 255 make the shading factor 255 / 255 = 1, so the first row equals that of the
    // offset dump.
    p.targetRed = p.targetGreen = p.targetBlue = 255;
    ASSERT_EQ(createReferenceData(&p, &img.record, folder.c_str(), 0), QUILLFEN_BUILT);
    const std::string shading = readText(folder + "Shading_reference_COLOR_2.csv");
    EXPECT_NE(shading.find("Threshold:255\nExtrapolation was disabled\nIndex;Red;Green;Blue\n0;4;8;12\n"),
              std::string::npos);
}

TEST_F(Files, KirtFileWritesItsDumpWithExtrapolationHead) {
    TestImage img(200, 2, 1, 3, 8, [](int, int, int c) { return uint32_t(c + 1); });
    auto p = baseParams(11, 1, 2);
    p.dataSetNumber = 3;
    p.leftExtrapolationOff = 0;
    p.leftEdge = 20;
    p.extrapolationWidth = 40;
    const fs::path file = work.path / "k.ref";
    ASSERT_EQ(createReferenceFile(&p, &img.record, file.c_str(), "ignored/", 0), QUILLFEN_OK);
    const std::string text = readText(data.path / "Brindlemar" / "Shading_reference_COLOR_3.csv");
    // Both sides share one width, which is printed for the right side even though that side is
    // off. The samples are constant along the line, so the slope is 0 and index 0 keeps 1, 2 and 3
    // times 256.
    EXPECT_NE(text.find("Left Extrapolation used:1;Position 20; Width: 40\n"
                        "Right Extrapolation used:0;Position 0; Width: 40\n"
                        "Index;Red;Green;Blue\n0;256;512;768;\n"),
              std::string::npos)
        << text.substr(0, 300);
    EXPECT_FALSE(fs::exists("ignored"));
}

TEST_F(Files, NoDumpWithoutAPerUserFolder) {
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    const fs::path cwd = fs::current_path();
    // A dump written to a relative path would land in the current folder; moving that to work
    // makes such a file visible in the listing.
    fs::current_path(work.path);
    const TestImage img = constantImage(16, 2, 0, 1, 8, 40);
    for (int32_t generation : {0, 10}) {
        std::vector<uint16_t> out(size_t(getRequiredBufferSize(generation, 16)));
        auto p = baseParams(generation, 1, 2);
        p.outputBuffer = out.data();
        EXPECT_EQ(createReferenceData(&p, &img.record, nullptr, 0), QUILLFEN_BUILT);
        EXPECT_EQ(createReferenceData(&p, &img.record, "", 0), QUILLFEN_BUILT);
    }
    auto p = baseParams(11, 1, 2);
    const fs::path file = work.path / "k.ref";
    EXPECT_EQ(createReferenceFile(&p, &img.record, file.c_str(), nullptr, 0), QUILLFEN_OK);
    // Restored before the fixture removes work. The checks above are EXPECT and not ASSERT, so a
    // failure does not return early and leave the process in a deleted folder.
    fs::current_path(cwd);
    EXPECT_EQ(listing(work.path), std::vector<std::string>{"k.ref"});
    EXPECT_TRUE(fs::is_empty(data.path));
}

}  // namespace

#include "brindle/log/log.h"

namespace {

TEST(Traces, GoToTheQuillfenLoggerAtDebugSeverity) {
    namespace blog = brindle::log;
    std::vector<std::string> messages;
    auto sink = std::make_shared<blog::CallbackSink>([&](blog::Severity severity, const char* text) {
        if (severity == blog::Severity::debug) messages.emplace_back(text);
    });
    blog::Logger& log = blog::logger("quillfen");
    log.addSink(sink);
    log.setMaxSeverity(blog::Severity::debug);
    const TestImage img = constantImage(16, 2, 0, 1, 8, 40);
    auto p = baseParams(11, 0, 2);
    // This segment would turn the valid pixels into 12 to 27. The first message still shows 0 and
    // 0, so it is logged before the segment table rewrites them.
    p.segmentEnabled[0] = 1, p.segmentStart[0] = 12, p.segmentWidth[0] = 16;
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(createReferenceDataForDownload(&p, &img.record, nullptr, nullptr), QUILLFEN_OK);
    // The logger outlives this test and the callback refers to the local messages, so the sink is
    // detached before the ASSERT below, which may leave the function early.
    log.setMaxSeverity(blog::Severity::none);
    log.removeSink(sink.get());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "shadingKirt:firstValidPixel:0,lastValidPixel:0,roipos:12,roiwidth:16");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "# file written"), messages.end());
}

}  // namespace
