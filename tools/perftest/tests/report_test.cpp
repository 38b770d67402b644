/*
 * Checks the text the report functions produce: whole sections against a golden file, single rows
 * and padded cells against literals, and the path and line ends of the file to be written. The
 * section tests give a ReportWriter two string streams, one for the report and one for the
 * console, call the section functions in turn and compare what has gathered in the first. Tests
 * whose expected text contains a time run in a fixture that pins the zone to UTC.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Options.h"
#include "Report.h"

#include "scratch_folder.h"

using namespace QD::Benchmoor;
namespace fs = std::filesystem;

namespace {

// 1980-01-02 02:03:55 UTC, a Wednesday.
constexpr long long kTime = 315626635;

// Pins the process-wide time zone for one test and puts the earlier state back, so that kTime
// reads 02.03.55 on a machine in any zone. An unset TZ and an empty one are kept apart and
// restored differently.
class UtcTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The value is copied because the pointer from getenv may stop being valid once setenv
        // replaces the variable.
        m_saved = tz ? tz : "";
        m_had = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_had)
            ::setenv("TZ", m_saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_saved;
    bool m_had = false;
};

// Reads an expected report and puts BENCHMOOR_REVISION in place of the marker, at its first
// occurrence only. A file that cannot be opened gives an empty text, which shows up as a failed
// comparison.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(BENCHMOOR_GOLDEN_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::string marker = "@REVISION@";
    if (const auto at = s.find(marker); at != std::string::npos) s.replace(at, marker.size(), BENCHMOOR_REVISION);
    return s;
}

// These values are tied to report.txt: a change here needs the same change there.
MeasurementResult sampleResult() {
    MeasurementResult r;
    r.startTime = kTime;
    r.elapsedSeconds = 10.0;
    r.lineTime = 100000.0;
    r.timeFeature = "AcquisitionLineTime";
    r.exposureTime = 16.25;
    r.gbitRate = 0.8192;
    r.frames = 1000.0;
    r.finalStatistics = {1, 2, 1000, 123456, 3};
    r.corruptImages = 2;
    r.minDefects = 5;
    r.maxDefects = 7;
    r.imageInfo = {4096, 2, 4096, 1, 0x01080001};
    r.firstImageStatistics = {0, 0, 1, 100, 4};
    r.infoEntries = {{"Number of Buffers", "5"}, {"Packet Size", "1500 (GevSCPSPacketSize)"}};
    return r;
}

}  // namespace

using ReportTest = UtcTime;

// The sections go into one buffer before the comparison, so the golden file also fixes their order
// and the rows between them.
TEST_F(ReportTest, HeaderOptionsAndMeasurementsMatchTheGolden) {
    std::ostringstream buffer, console;
    ReportWriter w(buffer, console);
    writeReportHeader(w, kTime);
    writeStartupOptions(w, {{"--x", "1"}, {"--width", "64"}});
    writeLibraryVersion(w, 0, 17, 0);
    writeMeasurements(w, {sampleResult()}, "Mono8");
    writeReportFileSection(w, "/tmp/VYX_Performance_Report_Wed_Jan_02_02.03.55_1980.csv");
    EXPECT_EQ(buffer.str(), golden("report.txt"));
}

TEST_F(ReportTest, TheConsoleGetsEveryRowFollowedByAnEmptyLine) {
    std::ostringstream buffer, console;
    ReportWriter w(buffer, console);
    w.row({"a", "b"});
    w.emptyRow();
    EXPECT_EQ(buffer.str(), "a\tb\t\n\t\n");
    EXPECT_EQ(console.str(), "a\tb\t\n\n\t\n\n");
}

// A value is filled with spaces up to the width of its title: 10.00 takes 5 characters and gets 7
// more to match the 12 of Duration [s]. A wider value is not cut, as the 21 characters under a 20
// character title in the second case show.
TEST(ReportRows, MeasurementValuesArePaddedToTheirTitles) {
    struct Case {
        const char* what;
        void (*fill)(MeasurementResult&);
        const char* expected;
    } cases[] = {
        {"10 s, 1000 frames",
         [](MeasurementResult& r) {
             r.elapsedSeconds = 10.0;
             r.frames = 1000.0;
         },
         "10.00       \t0.00                \t1000    \t0      \t0       \t-1/0/0               \t"
         "0         \t0            \t0                        \t0.00  \t"},
        {"corrupted 2/5/7, counters of another producer",
         [](MeasurementResult& r) {
             r.corruptImages = 2;
             r.minDefects = 5;
             r.maxDefects = 7;
             r.frames = 12.5;
             r.lineTime = 123456789012345678.0;
             // Counters with all bits set are printed as -1, so they read as signed numbers. The 4
             // in second place comes out under Dropped.
             r.finalStatistics = {~0ull, 4, 12, ~0ull, ~0ull};
             // The double nearest to 1.005 lies just below it, so two decimals give 1.00 and not
             // 1.01.
             r.gbitRate = 1.005;
         },
         "0.00        \t123456789012345680.00\t12.5    \t4      \t-1      \t2/5/7                \t"
         "-1        \t-1           \t0                        \t1.00  \t"},
    };
    for (const auto& c : cases) {
        MeasurementResult r;
        c.fill(r);
        EXPECT_EQ(measurementValueCell(r), c.expected) << c.what;
    }
    EXPECT_EQ(measurementTitleCell(),
              "Duration [s]\tLine/Frame Time [us]\tAcquired\tDropped\tUnderrun\tCorrupted "
              "(N/Min/Max)\tPackets OK\tPackets Error\tFirst Frame Packets Error\tGBit/s\t");
}

TEST(ReportSections, DevicesAndMissingMeasurements) {
    std::ostringstream buffer, console;
    ReportWriter w(buffer, console);
    auto discovery = std::make_unique<vyxDiscoveryInfo>();
    writeDetectedDevices(w, *discovery, [](std::uint32_t, vyxDeviceInfo*) { return 0; });
    EXPECT_EQ(buffer.str(), "No Device Detected\t\n");

    buffer.str("");
    discovery->numDevices = 2;
    writeDetectedDevices(w, *discovery, [](std::uint32_t i, vyxDeviceInfo* info) {
        // A device whose info cannot be read gets an error row with its index, and the listing
        // goes on with the next device.
        if (i == 0) return -104;
        std::strcpy(info->displayName, "Cam B");
        std::strcpy(info->tlName, "rookwell");
        std::strcpy(info->tlPathName, "/opt/rookwell.cti");
        info->softwarePackageConsistent = -1;
        return 0;
    });
    EXPECT_EQ(buffer.str(),
              "Number of Detected Devices\t2\t\n"
              "Error Reading Device Info\t0\t\n"
              "\t\n#############\tAvailabe Device, Index\t1\t\n\t\n"
              "Name\tCam B\t\nTL Name\trookwell\t\nFull Path\t/opt/rookwell.cti\t\n"
              "Consistent Camera Software Package\t-1\t\n");

    buffer.str("");
    writeMeasurements(w, {}, "Mono8");
    EXPECT_EQ(buffer.str(), "No Measurements Available\t\n");
}

TEST_F(ReportTest, FilePathCarriesTheTimeAndCreatesTheDirectory) {
    const ScratchFolder scratch("benchmoor_report_path");
    const fs::path& base = scratch.path();
    const fs::path nested = base / "a" / "b";
    EXPECT_EQ(makeReportFilePath(nested.string(), kTime),
              nested.string() + "/VYX_Performance_Report_Wed_Jan_02_02.03.55_1980.csv");
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(makeReportFilePath("", kTime),
              fs::current_path().string() + "/VYX_Performance_Report_Wed_Jan_02_02.03.55_1980.csv");
    // A plain file where the directory should be cannot be used.
    std::ofstream(base / "file").put('x');
    EXPECT_THROW(makeReportFilePath((base / "file" / "sub").string(), kTime), fs::filesystem_error);
}

TEST(ReportText, LineEndsBecomeCrLf) {
    // Each line feed gets its own carriage return, also where only a tab stands between two of
    // them.
    EXPECT_EQ(toCrlf("a\t\n\t\nb"), "a\t\r\n\t\r\nb");
    EXPECT_EQ(toCrlf(""), "");
}
