/*
 * Runs VYXSrc through Init, Process and Finish against a fake camera library and a fake operator
 * console. A test first sets the fields of the fake, such as its devices, features, frames and
 * error results, then makes a source with the options under test and calls the steps in that
 * order. Afterwards it compares the results, the captured console text or the written report, and
 * several tests read the counters of the fake to see that streams, events and buffers were given
 * back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakeConsole.h"
#include "VyxSource.h"

using namespace QD::Benchmoor;
using namespace QD::Benchmoor::VYXAPI;
using namespace benchmoor_test;
namespace fs = std::filesystem;

namespace {

// Holds the fake library, the fake console, the captured streams and the report folder of one
// test. A source made here keeps using them, so it has to go before the fixture does; the tests
// hold it in a local variable for that.
class VyxSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name keeps different tests apart. The folder is only cleared, not made, so a
        // report in it shows that the source created the folder.
        dir = fs::temp_directory_path() /
              ("benchmoor_vyx_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A source over the fake; the report goes to `dir` unless the options say otherwise.
    std::unique_ptr<VYXSrc> makeSource(ArgumentMap options) {
        auto source = std::make_unique<VYXSrc>(console);
        source->setConsoleStreams(out, err);
        source->setRunTick(std::chrono::milliseconds(1));
        source->setClock([] { return 315626635LL; });
        SystemPaths paths;
        // Neither path exists, so no card or driver of the host gets into the report.
        paths.netClass = (dir / "no-net").string();
        source->setSystemPaths(paths, (dir / "no-driver").string());
        // emplace keeps an entry that is already there, so a folder given by the test wins over
        // this one.
        options.emplace("--reportFileDir", dir.string());
        source->setOptionValues(std::move(options));
        return source;
    }

    // Init, Process and Finish; the report text when one was written.
    std::string runAll(VYXSrc& source) {
        std::string path;
        // These are EXPECT and not ASSERT because a fatal assertion cannot be used in a function
        // that returns a value. A failed step therefore does not stop the later ones, and Finish
        // is still called.
        EXPECT_TRUE(source.Init()) << err.str();
        EXPECT_TRUE(source.Process(path)) << err.str();
        EXPECT_TRUE(source.Finish()) << err.str();
        return readReport();
    }

    std::string readReport() {
        // With an error code a missing folder gives an empty loop instead of an exception, and the
        // result is an empty text.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            // The first report found is returned, and the order of a folder is not fixed, so this
            // suits tests that write a single report.
            if (entry.path().extension() != ".csv") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
        return {};
    }

    FakeVyx vyx;
    FakeConsole console{vyx};
    std::ostringstream out, err;
    fs::path dir;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ParseInteger, LeadingNumberInThe32BitRange) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"42", true, 42},
        {"  -7", true, -7},
        {"+3x", true, 3},
        {"64abc", true, 64},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
    };
    // Blanks and a sign may come first and text may follow the number: +3x gives 3. A number
    // outside the 32-bit range is refused and not clipped, so 2147483647 passes and 2147483648
    // fails. The value is compared only after success.
    for (const auto& c : cases) {
        std::int64_t v = 0;
        EXPECT_EQ(parseInteger(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// With one device, or with an index or auto given, no question is asked. With several devices and
// no option, or with manual, the list is printed and a word is read. Text without digits falls
// back to device 0, but a typed index past the end makes Init fail with no device opened.
TEST_F(VyxSourceTest, DeviceChoice) {
    struct Case {
        const char* what;
        int devices;
        std::optional<std::string> selection;
        std::deque<std::string> typed;
        bool initOk;
        const char* opened;
        const char* message;
    } cases[] = {
        {"one device, no question", 1, std::nullopt, {}, true, "dev0", "Used Device: 0 Cam0 user0\n\n"},
        {"index option", 2, "1", {}, true, "dev1", "Used Device: 1 Cam1 user1"},
        {"auto", 2, "auto", {}, true, "dev0", "Used Device: 0"},
        {"index without digits", 2, "abc", {}, true, "dev0", "Wrong input index. Default is used."},
        {"manual asks", 2, "manual", {"1"}, true, "dev1", "Enter Device:"},
        {"typed word without digits", 3, std::nullopt, {"x"}, true, "dev0", "Wrong input mode. Default is used."},
        {"typed index beyond the list", 3, std::nullopt, {"7"}, false, "", "Error Getting Device Info"},
        {"no device at all", 0, std::nullopt, {}, true, "", "Initialise Measurement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes live through all cases, so what the previous one left behind is reset first.
        vyx.deviceNames.clear();
        for (int i = 0; i < c.devices; ++i) vyx.deviceNames.push_back("Cam" + std::to_string(i));
        vyx.openedDevice.clear();
        console.words = c.typed;
        out.str("");
        err.str("");
        ArgumentMap options;
        if (c.selection) options["--deviceSelection"] = *c.selection;
        auto source = makeSource(options);
        EXPECT_EQ(source->Init(), c.initOk);
        EXPECT_EQ(vyx.openedDevice, c.opened);
        EXPECT_TRUE(contains(out.str() + err.str(), c.message)) << out.str() << err.str();
        const bool listed =
            contains(out.str(), "Device 0 Cam0 user0, Producer fake.cti\n\nFull GenTL Path /opt/fake.cti");
        EXPECT_EQ(listed, c.devices >= 2 && (!c.selection || *c.selection == "manual"));
    }
}

TEST_F(VyxSourceTest, UnknownOptionsStopBeforeTheLibrary) {
    VYXSrc source(console);
    source.setConsoleStreams(out, err);
    // start_line_time is refused because its dashes are missing, while --width is accepted and not
    // named. Init stops before the library is opened but still returns true; it is Finish that
    // fails, as no report file can be opened.
    source.setOptionValues({{"--bogus", "1"}, {"--width", "8"}, {"start_line_time", "50"}});
    EXPECT_TRUE(source.Init());
    EXPECT_EQ(vyx.count("init"), 0);
    EXPECT_TRUE(contains(out.str(),
                         "Unsupported option: --bogus\n\nUnsupported option: start_line_time\n\n"
                         "Please use --help, or consult documentation\n\n"
                         "Unsupported options: Please Use --help!\n\n"));
    EXPECT_FALSE(source.Finish());
    EXPECT_TRUE(contains(err.str(), "Error opening Report File"));
}

// The first case gives the defaults: filter driver on, 5 buffers, line times from 100000 to 200000
// in steps of 50000, and a test duration of 2. The parameters come from the options alone, so no
// Init is needed here.
TEST_F(VyxSourceTest, AcquisitionParameters) {
    struct Case {
        ArgumentMap options;
        const char* error;  // empty: valid
        VYXSrc::AcquisitionParams expected;
    } cases[] = {
        {{}, "", {true, 5, 100000, 200000, 50000, 2}},
        {{{"--use_filter_driver", "0"},
          {"--ring_buffer_count", "12"},
          {"--start_line_time", "10"},
          {"--stop_line_time", "30"},
          {"--line_time_step_width", "5"},
          {"--single_test_duration", "1"}},
         "",
         {false, 12, 10, 30, 5, 1}},
        {{{"--use_filter_driver", "on"}}, "Error Invalid Filter Activation", {}},
        {{{"--ring_buffer_count", ""}}, "Error Invalid Buffer Count", {}},
        {{{"--start_line_time", "fast"}}, "Error Invalid Start", {}},
        {{{"--stop_line_time", "x"}}, "Error Invalid Stop", {}},
        {{{"--line_time_step_width", "x"}}, "Error Invalid Step", {}},
        {{{"--single_test_duration", "x"}}, "Error Invalid Test Duration", {}},
    };
    for (const auto& c : cases) {
        auto source = makeSource(c.options);
        if (*c.error != '\0') {
            try {
                source->getAcquisitionParams();
                ADD_FAILURE() << c.error;
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), c.error);
                EXPECT_EQ(e.code(), 1);
            }
            continue;
        }
        const auto p = source->getAcquisitionParams();
        EXPECT_EQ(p.useFilterDriver, c.expected.useFilterDriver);
        EXPECT_EQ(p.bufferCount, c.expected.bufferCount);
        EXPECT_EQ(p.start, c.expected.start);
        EXPECT_EQ(p.stop, c.expected.stop);
        EXPECT_EQ(p.step, c.expected.step);
        EXPECT_EQ(p.testDuration, c.expected.testDuration);
    }
}

TEST_F(VyxSourceTest, ImageSizeOptionsSetTheCamera) {
    {
        // The inner scope ends this source before the fake loses its features below. The 128px
        // shows that text after the number is ignored.
        auto source = makeSource({{"--width", "128px"}, {"--height", "2"}, {"--pixelFormat", "Mono8"}});
        ASSERT_TRUE(source->Init()) << err.str();
        EXPECT_EQ(vyx.ints["Width"], 128);
        EXPECT_EQ(vyx.ints["Height"], 2);
        EXPECT_EQ(vyx.enumWrites.back(), (std::pair<std::string, std::string>{"PixelFormat", "Mono8"}));
    }
    const std::pair<ArgumentMap, const char*> failures[] = {
        {{{"--width", "wide"}}, "Error Setting Width"},
        {{{"--height", "1"}, {"--width", "1"}}, "Error Setting Width"},  // Width first
        {{{"--pixelFormat", "Mono99"}}, "Error Setting Pixel Format"},
    };
    // Without these features the fake has nothing to set, so the options fail. The third case
    // gives no width, so the missing Width cannot hide the pixel format error.
    vyx.enums.erase("PixelFormat");
    vyx.ints.erase("Width");
    for (const auto& [options, message] : failures) {
        err.str("");
        auto source = makeSource(options);
        EXPECT_FALSE(source->Init());
        EXPECT_TRUE(contains(err.str(), message)) << err.str();
    }
}

// The first four cases offer one feature each, and each can carry the time alone. The last has
// both ExposureTime and AcquisitionLineTime, and the line time is chosen. Its exposure cannot go
// below 120000, so the requested 100000 is raised to 120000 as well.
TEST_F(VyxSourceTest, TimeFeatureFallsBackInOrder) {
    struct Case {
        const char* what;
        std::map<std::string, double> floats;
        std::map<std::string, double> mins;
        double requested, wantTime, wantLineTime, wantExposure;
        const char* wantFeature;
    } cases[] = {
        {"line time", {{"AcquisitionLineTime", 0}}, {}, 100, 100, 100, 0, "AcquisitionLineTime"},
        {"line rate", {{"AcquisitionLineRate", 0}}, {}, 200, 200, 200, 0, "AcquisitionLineRate"},
        {"exposure", {{"ExposureTime", 50}}, {{"ExposureTime", 10}}, 300, 300, 300, 10, "ExposureTime"},
        {"frame rate", {{"AcquisitionFrameRate", 0}}, {}, 400, 400, 400, 0, "AcquisitionFrameRate"},
        {"nothing to set", {}, {}, 500, 500, 500, 0, ""},
        {"exposure minimum raises the time",
         {{"ExposureTime", 130000}, {"AcquisitionLineTime", 0}},
         {{"ExposureTime", 120000}},
         100000,
         120000,
         120000,
         120000,
         "AcquisitionLineTime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vyx.floats = c.floats;
        vyx.floatMins = c.mins;
        // Cleared for each case, so the check after the loop sees the output of the last case
        // alone; the case with the raised time has to stay last.
        out.str("");
        auto source = makeSource({});
        ASSERT_TRUE(source->Init());
        double time = c.requested, lineTime = 0, exposure = 0;
        // This must be overwritten even when no feature is found; the name is then empty.
        std::string feature = "stale";
        source->setupDeviceAcquisitionFeatures(time, lineTime, exposure, feature);
        EXPECT_DOUBLE_EQ(time, c.wantTime);
        // A rate is the reciprocal of the time, 5000 per second for 200 us, so a small rounding
        // error is allowed.
        EXPECT_NEAR(lineTime, c.wantLineTime, 1e-6);
        EXPECT_DOUBLE_EQ(exposure, c.wantExposure);
        EXPECT_EQ(feature, c.wantFeature);
    }
    EXPECT_TRUE(
        contains(out.str(), "Proposed Measure Time 100000 to Small, Reset to Smallest Available Value 120000."));
}

TEST_F(VyxSourceTest, RampRunCountsCorruptFramesAndWritesTheReport) {
    vyx.floats = {{"AcquisitionLineTime", 0}, {"ImageCalibrationLineDistance", 3.0}};
    vyx.enums["TestPattern"] = "Off";
    vyx.enums["ImageCalibrationMode"] = "On";
    vyx.testPatterns = {"Off", "GreyHorizontalRamp"};
    // One bit is flipped in row 2, column 30, both counted from zero, so one of the three frames
    // is defective.
    std::vector<std::uint8_t> corrupted = rampFrame(64, 4);
    corrupted[2 * 64 + 30] ^= 0x10;
    vyx.frames = {rampFrame(64, 4), corrupted, rampFrame(64, 4)};
    // Line times 100 to 200 in steps of 100 make two runs. A test duration of 0 still takes in all
    // three frames of the fake.
    auto source = makeSource({{"--checkImageConsistency", "GreyHorizontalRamp"},
                              {"--checkImageConsistencyOption", "STSISDComplete"},
                              {"--start_line_time", "100"},
                              {"--stop_line_time", "200"},
                              {"--line_time_step_width", "100"},
                              {"--single_test_duration", "0"}});
    const std::string report = runAll(*source);

    EXPECT_EQ(vyx.enums["TestPattern"], "GreyHorizontalRamp");
    EXPECT_EQ(vyx.floats["ImageCalibrationLineDistance"], 0.0);
    const auto results = source->getMeasurementResults();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        EXPECT_EQ(r.frames, 3.0);
        EXPECT_EQ(r.corruptImages, 1.0);
        // Rows 1, 2 and 3 break, row 3 only horizontally: the last row has none below it.
        EXPECT_EQ(r.minDefects, 4u);
        EXPECT_EQ(r.maxDefects, 4u);
        EXPECT_EQ(r.timeFeature, "AcquisitionLineTime");
        EXPECT_EQ(r.imageInfo.width, 64u);
        EXPECT_GT(r.elapsedSeconds, 0.0);
        EXPECT_GT(r.gbitRate, 0.0);
        EXPECT_EQ(r.infoEntries.at("Number of Buffers"), "5");
    }
    EXPECT_DOUBLE_EQ(results[0].lineTime, 100.0);
    EXPECT_DOUBLE_EQ(results[1].lineTime, 200.0);
    // The size read before the first raise, then the raised one.
    EXPECT_EQ(results[0].infoEntries.at("Packet Size"), "1500 (GevSCPSPacketSize)");
    EXPECT_EQ(results[1].infoEntries.at("Packet Size"), "9000 (GevSCPSPacketSize)");
    EXPECT_EQ(vyx.packetSize, 9000);
    EXPECT_EQ(vyx.openStreams, 0);
    EXPECT_EQ(vyx.registeredEvents, 0);
    // Each of the two runs releases its three counted frames and one further buffer, 8 in all. A
    // smaller number would mean that a buffer was kept.
    EXPECT_EQ(vyx.releases, 2 * (3 + 1));
    EXPECT_TRUE(contains(out.str(), "Image 1...ok..."));
    EXPECT_TRUE(contains(out.str(), "Image 2...defect...N = 4"));
    // The check's set-up is undone when the source finishes.
    EXPECT_EQ(vyx.enums["ImageCalibrationMode"], "OFF");

    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.find("\n"), report.find("\r\n") + 1) << "every line ends with CR LF";
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), std::count(report.begin(), report.end(), '\r'));
    EXPECT_TRUE(contains(report, "Name\tCam0\t\r\nTL Name\tfake.cti\t\r\n"));
    EXPECT_TRUE(contains(report, "Firmware Version\t1.2.3\t\r\n"));
    EXPECT_TRUE(contains(report, "FPGA Version\tn.n.\t\r\n"));
    EXPECT_TRUE(contains(report, "Width\t64\tHeight\t4\tChannels\t1\tPixel Format\tMono8\t\r\n"));
    // Part of a measurement row: 3 frames acquired, 1 dropped, no underrun, 1 corrupted with a
    // minimum and maximum of 4 defects, 500 good packets and 2 bad ones.
    EXPECT_TRUE(contains(report, "\t3       \t1      \t0       \t1/4/4                \t500       \t2            \t"));
    EXPECT_TRUE(contains(report, "Performance Measurement Successfully Finished\t\r\n"));
}

TEST_F(VyxSourceTest, PacketSizeBelowMaximumIsLoggedAndNotRecorded) {
    vyx.floats = {{"AcquisitionLineTime", 0}};
    // The packet size stops at 4000 while the maximum is 9000. Each step is then given up with a
    // warning before the acquisition starts, yet the series goes on to the next time, and Process,
    // which runAll checks, succeeds.
    vyx.packetCap = 4000;
    vyx.frames = {rampFrame(64, 4)};
    auto source = makeSource({{"--start_line_time", "100"},
                              {"--stop_line_time", "200"},
                              {"--line_time_step_width", "100"},
                              {"--single_test_duration", "0"}});
    const std::string report = runAll(*source);
    EXPECT_TRUE(source->getMeasurementResults().empty());
    EXPECT_TRUE(contains(out.str(), "Cannot raise GevSCPSPacketSize to its maximum 9000 (it stays 4000)"));
    EXPECT_TRUE(contains(out.str(), "Warning: Measurement for Line/Frame Time 200 not recorded"));
    EXPECT_EQ(vyx.openStreams, 0) << "the stream of the step is closed";
    EXPECT_EQ(vyx.starts, 0) << "nothing was acquired";
    EXPECT_TRUE(contains(report, "No Measurements Available"));
}

// In the second case 64 by 8 pixels need 512 bytes but the buffer has 256. In the third, 4 rows of
// 64 bytes fit the 256 exactly, so it is the twelve bit format that stops the check and not the
// size.
TEST_F(VyxSourceTest, CheckedImagesThatCannotBeJudgedAreNotCorrupt) {
    struct Case {
        const char* what;
        VYX::vyxImageInfo info;
        std::int64_t pixelFormat;
        std::uint32_t frameBytes;
        const char* text;
    } cases[] = {
        {"one pixel wide", {1, 4, 1, 1, kMono8}, kMono8, 4, "Image 1...not checkable..."},
        {"image info larger than the buffer", {64, 8, 64, 1, kMono8}, kMono8, 256, "Image 1...not checkable..."},
        {"twelve bits", {32, 4, 64, 1, kMono12}, kMono12, 256, "Image 1...Error: Wait for new buffer event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vyx.enums["TestPattern"] = "GreyHorizontalRamp";
        vyx.imageInfo = c.info;
        vyx.pixelFormatValue = c.pixelFormat;
        vyx.frames = {std::vector<std::uint8_t>(c.frameBytes, 1)};
        // Set again for each case, because a source changes features when it sets up the check.
        vyx.floats = {{"AcquisitionLineTime", 0}, {"ImageCalibrationLineDistance", 3.0}};
        out.str("");
        auto source = makeSource({{"--checkImageConsistency", "GreyHorizontalRampMoving"},
                                  {"--start_line_time", "100"},
                                  {"--stop_line_time", "100"},
                                  {"--single_test_duration", "0"}});
        std::string path;
        ASSERT_TRUE(source->Init());
        ASSERT_TRUE(source->Process(path)) << err.str();
        const auto results = source->getMeasurementResults();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].frames, 1.0);
        // 0 means that the check was on and found no defect; a run without the check has -1. The
        // frame is counted although it was not judged.
        EXPECT_EQ(results[0].corruptImages, 0.0);
        EXPECT_TRUE(contains(out.str(), c.text)) << out.str();
    }
}

TEST_F(VyxSourceTest, WithoutCheckEveryResultHasMinusOneCorrupt) {
    vyx.floats = {{"AcquisitionLineTime", 0}};
    vyx.frames = {rampFrame(64, 4), rampFrame(64, 4)};
    // The start is left at its default of 100000, so an equal stop gives a single run.
    auto source = makeSource(
        {{"--checkImageConsistency", "None"}, {"--stop_line_time", "100000"}, {"--single_test_duration", "0"}});
    std::string path;
    ASSERT_TRUE(source->Init());
    ASSERT_TRUE(source->Process(path));
    const auto results = source->getMeasurementResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].corruptImages, -1.0);
    EXPECT_EQ(results[0].frames, 2.0);
    EXPECT_FALSE(contains(out.str(), "ok..."));
    EXPECT_EQ(path, source->reportPath());
}

// The answer E ends the series and drops the interrupted run, so nothing is recorded. With C the
// interrupted run counts and the next one starts, which gives two results.
TEST_F(VyxSourceTest, AKeyDuringARunAsksWhetherToGoOn) {
    const std::pair<const char*, std::size_t> cases[] = {{"E", 0}, {"C", 2}};
    for (const auto& [answer, recorded] : cases) {
        vyx.floats = {{"AcquisitionLineTime", 0}};
        vyx.frames = {rampFrame(64, 4)};
        console.keyPressed = true;
        // With C the key interrupts both runs, so an answer is needed for each.
        console.words = {answer, answer};
        out.str("");
        auto source = makeSource({{"--start_line_time", "100"},
                                  {"--stop_line_time", "200"},
                                  {"--line_time_step_width", "100"},
                                  {"--single_test_duration", "5"}});
        std::string path;
        ASSERT_TRUE(source->Init());
        ASSERT_TRUE(source->Process(path));
        EXPECT_EQ(source->getMeasurementResults().size(), recorded) << answer;
        EXPECT_TRUE(contains(out.str(), "Continue (C) with Next Integration Time or Skip All (E): "));
    }
}

TEST_F(VyxSourceTest, NoImageForTheImageInfoEndsTheSeries) {
    vyx.floats = {{"AcquisitionLineTime", 0}};
    vyx.frames = {rampFrame(64, 4)};
    vyx.imageInfoFails = true;
    auto source = makeSource({{"--single_test_duration", "0"}});
    std::string path;
    ASSERT_TRUE(source->Init());
    // Unlike a packet size that stays too small, this error makes Process return false and ends
    // the series. The stream and the events opened for the run are given back all the same.
    EXPECT_FALSE(source->Process(path));
    EXPECT_TRUE(contains(err.str(), "Error: -108, Error Starting Acquisition"));
    EXPECT_TRUE(contains(out.str(), "Cannot get image info"));
    EXPECT_EQ(vyx.openStreams, 0);
    EXPECT_EQ(vyx.registeredEvents, 0);
}

TEST_F(VyxSourceTest, AFailedStartUndoesTheRunAndEndsTheSeries) {
    vyx.floats = {{"AcquisitionLineTime", 0}};
    vyx.startResult = -106;
    auto source = makeSource({{"--single_test_duration", "0"}});
    std::string path;
    ASSERT_TRUE(source->Init());
    EXPECT_FALSE(source->Process(path));
    EXPECT_TRUE(contains(out.str(), "Cannot start acquisition"));
    // The result of the failed start, -106, is passed on in the error line.
    EXPECT_TRUE(contains(err.str(), "Error: -106, Error Starting Acquisition"));
    EXPECT_EQ(vyx.openStreams, 0);
    EXPECT_EQ(vyx.registeredEvents, 0);
    EXPECT_TRUE(source->getMeasurementResults().empty());
}

TEST_F(VyxSourceTest, NoDeviceStillGivesAReport) {
    vyx.deviceNames.clear();
    auto source = makeSource({});
    const std::string report = runAll(*source);
    EXPECT_TRUE(contains(report, "No Device Detected\t\r\n"));
    EXPECT_TRUE(contains(report, "VYX Version\t0.17.0.0.0\t\r\n"));
    EXPECT_FALSE(contains(report, "Tested Device"));
    // This also rules out the row No Measurements Available: without a device the section is left
    // out, not written as empty.
    EXPECT_FALSE(contains(report, "Measurements"));
}

TEST_F(VyxSourceTest, AReportThatCannotBeWrittenFullyIsRemovedAndTheStepFails) {
    // A child process with a tiny file-size limit: the report write fails part-way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child works on its own copy of the fixture and tells its outcome by the exit code, since
    // a failed expectation in it would not reach the parent.
    if (child == 0) {
        // Without this the signal would kill the child at the limit; ignored, it lets the write
        // fail with an error.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 64 bytes, and an ordinary process cannot raise the hard one
        // again, so this must not be set in the test process itself.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // No camera is needed: the report without a device is already longer than 64 bytes.
        vyx.deviceNames.clear();
        auto source = makeSource({});
        std::string path;
        const bool init = source->Init();
        source->Process(path);
        const bool finished = source->Finish();
        const bool reported = contains(err.str(), "Error writing Report File");
        // Both the folder and the path the source names are looked at. Leaving by _exit then skips
        // destructors, TearDown and the flushing of inherited output buffers, so the parent alone
        // prints results and clears the folder.
        const bool leftover = !readReport().empty() || fs::exists(source->reportPath());
        ::_exit(init && !finished && reported && !leftover ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
