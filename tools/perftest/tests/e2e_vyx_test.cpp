// benchmoor as a whole, through libVYX.so and rookwell.cti, against the emulated
// line-scan camera on loopback in this test's own network namespace: one
// measurement with the ramp check, its figures read back from the CSV report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "stage.h"

namespace fs = std::filesystem;

namespace {

// The number is in host byte order with the loopback block's 127 in its top byte; e2e::ipText
// turns it into text for the emulator's command line.
constexpr std::uint32_t kCameraIp = 0x7F000002;
constexpr std::uint32_t kWidth = 1024;  // a multiple of 256, so every line starts the ramp anew
// Sixteen lines at the 250 us line time make the 4 ms frame, and with 1024 Mono8 pixels a line
// each frame holds 131072 bits.
constexpr std::uint32_t kHeight = 16;

// The exit code stays -1 when the pipe cannot be opened, and is also -1 when the shell ends by a
// signal, so the test's comparison with 0 fails in both cases.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// The program under a hard time limit, so that a hang fails the test instead of stalling it.
ProgramRun runBenchmoor(const std::string& arguments) {
    // TERM comes after 90 s and KILL 5 s later if the program is still there. Standard input is
    // /dev/null, so a prompt reads end of input instead of waiting. Only the program path is
    // quoted here: `arguments` reaches the shell as it stands, so callers must quote paths with
    // spaces themselves.
    const std::string command =
        "timeout -k 5 90 '" + std::string(BENCHMOOR_PROGRAM) + "' " + arguments + " 2>&1 </dev/null";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // The pipe has been read to its end by now; waiting before that could block for good on a
    // program stuck writing to a full pipe. When the time limit strikes, timeout itself exits with
    // a nonzero code, which is passed on as the result.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Splits a report line at its tabs and trims spaces. Empty cells between tabs are kept, so column
// numbers hold, but a tab at the end of the line adds no cell: "TL Name\trookwell.cti\t" gives
// two.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t')) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        out.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return out;
}

// The report's lines, CR LF ends taken off.
std::vector<std::string> reportLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// `found` tells a measured zero from a row that was never read, as the numbers start at 0 either
// way.
struct Measurement {
    double seconds = 0, lineTime = 0, gbit = 0;
    std::uint64_t frames = 0, corrupt = 0;
    bool found = false;
};

// The single row under the measurement titles.
Measurement measurementOf(const std::vector<std::string>& lines) {
    Measurement m;
    // Comparing i + 1 keeps lines[i + 1] in range and also copes with an empty report, where
    // size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto titles = cells(lines[i]);
        if (titles.empty() || titles[0] != "Duration [s]") continue;
        const auto values = cells(lines[i + 1]);
        // The titles are checked before the values are read by position, so a report with moved or
        // renamed columns comes back with `found` false instead of with figures from the wrong
        // cells.
        if (values.size() < 10 || titles.size() < 10 || titles[2] != "Acquired" ||
            titles[5] != "Corrupted (N/Min/Max)" || titles[9] != "GBit/s")
            return m;
        m.seconds = std::stod(values[0]);
        m.lineTime = std::stod(values[1]);
        m.frames = std::stoull(values[2]);
        // The cell holds three figures parted by slashes and only the first, the count, is wanted:
        // "16/0/1" gives 16.
        m.corrupt = std::stoull(values[5].substr(0, values[5].find('/')));
        m.gbit = std::stod(values[9]);
        m.found = true;
        return m;
    }
    return m;
}

// The program's notes on images the check found defective.
std::string defects(const std::string& out) {
    std::string found;
    // Each hit contributes up to 48 characters, starting 24 before the word: a hit at 100 gives 76
    // to 123. The test on `at` keeps the unsigned subtraction from wrapping for a hit near the
    // start, and substr clips at the end.
    for (std::size_t at = out.find("defect"); at != std::string::npos; at = out.find("defect", at + 1))
        found += out.substr(at > 24 ? at - 24 : 0, 48) + "\n";
    return found;
}

struct RampCase {
    const char* name;
    std::vector<std::string> emulatorOptions;
    bool corrupt;  // every frame carries one wrong pixel
};

class BenchmoorThroughRookwell : public testing::TestWithParam<RampCase> {};

TEST_P(BenchmoorThroughRookwell, MeasuresFramesChecksTheRampAndReportsRateAndThroughput) {
    GEV_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(gevtest::addLoopbackAddress(kCameraIp));
    const RampCase& c = GetParam();
    // Declared before the camera, so it is destroyed after it; the camera's log lies in this
    // folder.
    e2e::Stage stage(ROOKWELL_CTI_PATH, kCameraIp);
    // The camera starts at 4096 by 8, unlike the 1024 by 16 the program is told to use, so a
    // report that showed the starting size would fail the frame check below.
    std::vector<std::string> argv = {
        EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", "PERF0001", "--width", "4096", "--height", "8",
        "--seconds",      "120"};
    argv.insert(argv.end(), c.emulatorOptions.begin(), c.emulatorOptions.end());
    auto camera = e2e::startCamera(argv, kCameraIp, stage.folder() / "camera.log");

    // One paced measurement: 4 ms frames, which every layer hands on intact.
    const fs::path reports = stage.folder() / "reports";
    // Equal start and stop line times leave a single step, hence one measurement row; at 4 ms a
    // frame, its one second holds about 250 frames.
    const ProgramRun run = runBenchmoor("--deviceSelection auto --reportFileDir '" + reports.string() + "' --width " +
                                        std::to_string(kWidth) + " --height " + std::to_string(kHeight) +
                                        " --start_line_time 250 --stop_line_time 250 --single_test_duration 1"
                                        " --checkImageConsistency GreyHorizontalRamp");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Image consistency check will be used"), std::string::npos) << run.out;

    // Iterating a folder that does not exist would throw. With the list left empty instead, the
    // count check fails and shows the program's output.
    std::vector<fs::path> files;
    if (fs::is_directory(reports))
        for (const auto& entry : fs::directory_iterator(reports)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << run.out;
    EXPECT_EQ(files[0].extension(), ".csv");
    const std::string text = e2e::readText(files[0]);
    // Looked for in the raw text, because reportLines takes the CR off and would hide its absence.
    EXPECT_NE(text.find("\r\n"), std::string::npos) << "CR LF line ends";
    const auto lines = reportLines(text);
    // Whole lines are compared, trailing tab included, so a device count of 1 is not matched by 10
    // or 11.
    auto has = [&](const std::string& line) {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    };
    EXPECT_TRUE(has("Number of Detected Devices\t1\t")) << text;
    EXPECT_TRUE(has("TL Name\trookwell.cti\t")) << text;
    const std::string frame =
        "Width\t" + std::to_string(kWidth) + "\tHeight\t" + std::to_string(kHeight) + "\tChannels\t1\tPixel Format\t";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(frame, 0) == 0 && l.find("Mono8") != std::string::npos;
    })) << text;
    EXPECT_TRUE(has("#############\tPerformance Measurement Successfully Finished\t")) << text;

    const Measurement m = measurementOf(lines);
    ASSERT_TRUE(m.found) << text;
    EXPECT_EQ(m.lineTime, 250.0);
    // Ends the test before the division below if the duration reads as zero.
    ASSERT_GT(m.seconds, 0.0);
    ASSERT_GT(m.frames, 0u) << text;
    // The throughput is the measured frame rate times the bits of a frame.
    const double frameRate = double(m.frames) / m.seconds;
    const double expected = frameRate * kWidth * kHeight * 8 / 1e9;
    EXPECT_GT(m.gbit, 0.0);
    // At 250 frames a second the expected figure is 0.0328 GBit/s and the margin about 0.0063,
    // nearly all of it the fixed part. One percent alone would be 0.0003, which a figure rounded
    // to two decimals could miss.
    EXPECT_NEAR(m.gbit, expected, 0.006 + expected * 0.01) << "frame rate " << frameRate;
    if (c.corrupt)
        EXPECT_EQ(m.corrupt, m.frames) << "every frame carries a wrong pixel";
    else
        EXPECT_EQ(m.corrupt, 0u) << defects(run.out);
    camera->stop();
}

// Test names show the case's name instead of its bytes.
void PrintTo(const RampCase& c, std::ostream* out) { *out << c.name; }

const RampCase kCases[] = {
    {"IntactRamp", {}, false},
    {"CorruptedFrames", {"--corrupt", "1"}, true},
};

// The case name becomes the last part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Emulator, BenchmoorThroughRookwell, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RampCase>& info) { return info.param.name; });

}  // namespace
