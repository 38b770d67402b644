/*
 * Checks how command line arguments become options, a source name and a settings record, and what
 * the built program prints for them. Most tests wrap a list of strings in Args and call the
 * parsing functions directly, while the help and program tests start the real executable through
 * the shell and look at its exit code and output. Run preparation is tested against a fake camera
 * that holds one integer feature. Parsing legacy settings also writes the global gevLibIndex, so
 * the test for it presets that variable before each call.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LegacySettings.h"
#include "Options.h"
#include "Program.h"

#include "scratch_folder.h"

using namespace QD::Benchmoor;

namespace {

// Owns the strings that argv points into, so it must outlive each use of argv. A copy would still
// point at the strings of the original.
struct Args {
    std::vector<std::string> text;
    std::vector<const char*> argv;
    explicit Args(std::vector<std::string> args) : text(std::move(args)) {
        // The program name has to go in before any pointer is taken, because inserting moves the
        // strings and can leave earlier c_str() results dangling.
        text.insert(text.begin(), "benchmoor");
        for (const auto& a : text) argv.push_back(a.c_str());
    }
    // Counts the program name too, so {"--x", "1"} gives 3. No null pointer ends argv, so this
    // count is the only bound.
    int argc() const { return static_cast<int>(argv.size()); }
};

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Runs the built program with arguments and captures its standard output.
ProgramRun runProgram(const std::string& arguments, const std::string& dir = {}) {
    // With a directory given, && keeps the program from starting if the cd fails. Standard error
    // is dropped so that golden comparisons see standard output alone.
    const std::string command = (dir.empty() ? "" : "cd '" + dir + "' && ") + "'" + BENCHMOOR_PROGRAM + "' " +
                                arguments + " 2>/dev/null </dev/null";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A file that cannot be opened yields an empty string, so a comparison with real output then
// fails.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(BENCHMOOR_GOLDEN_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::string marker = "@REVISION@";
    // Puts the build's revision in place of the first marker only, which lets the stored listing
    // stay the same from one revision to the next.
    if (const auto at = s.find(marker); at != std::string::npos) s.replace(at, marker.size(), BENCHMOOR_REVISION);
    return s;
}

}  // namespace

// An argument matches when it begins with the name, and the value is whatever follows the last
// match. In "--x 1 --x" the last match has nothing after it, so the result is empty and not "1".
// "bench" is found because it begins the program name that Args puts in front.
TEST(FindOptionValue, PrefixMatchesAndTheLastMatchDecides) {
    struct Case {
        std::vector<std::string> args;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {{"--help"}, "--help", true, ""},
        {{"--helpful", "x"}, "--help", true, "x"},
        {{"--gev_library", "VYX"}, "--gev_lib", true, "VYX"},
        {{"--x", "1", "--x", "2"}, "--x", true, "2"},
        {{"--x", "1", "--x"}, "--x", true, ""},
        {{"--width", "--help"}, "--help", true, ""},  // a value counts as an argument too
        {{"-help"}, "--help", false, ""},
        {{}, "bench", true, ""},  // the program name is looked at as well
    };
    for (const auto& c : cases) {
        Args a(c.args);
        std::string value = "unchanged";
        EXPECT_EQ(findOptionValue(a.argv.data(), a.argc(), c.name, value), c.found) << c.name;
        // The value is compared only after a match. Its preset text proves that an empty result
        // was really written.
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
}

// The option's value must match in full, unlike option names, where a prefix is enough. With the
// option given twice the later value counts, so "compat" followed by "new" is not compat.
TEST(CommandLine, CompatNeedsTheExactValue) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"--strategy", "compat"}, true},
        {{"--strategy", "compatible"}, false},
        {{"--strategy"}, false},
        {{"--strategy", "compat", "--strategy", "new"}, false},
    };
    for (const auto& [args, compat] : cases) {
        Args a(args);
        EXPECT_EQ(isCompatStrategy(a.argv.data(), a.argc()), compat);
    }
}

// Arguments are taken two at a time, and a last one without a partner is dropped: "a b c" gives
// only a=b, and a lone "--help" gives an empty map. A repeated key keeps its later value.
TEST(CommandLine, ArgumentMapTakesPairsAfterTheProgramName) {
    const std::pair<std::vector<std::string>, ArgumentMap> cases[] = {
        {{"a", "b", "c"}, {{"a", "b"}}},
        {{"--x", "1", "--x", "2"}, {{"--x", "2"}}},
        {{"start_line_time", "50", "--width", "8"}, {{"--width", "8"}, {"start_line_time", "50"}}},
        {{"--help"}, {}},
    };
    for (const auto& [args, expected] : cases) {
        Args a(args);
        EXPECT_EQ(buildArgumentMap(a.argv.data(), a.argc()), expected);
    }
}

// Without compat the requested library is ignored and VYX is used. With compat even an unknown
// name is passed through unchanged, since refusing it is left to createSource.
TEST(CommandLine, SourceNameFollowsGevLibOnlyInTheCompatStrategy) {
    struct Case {
        std::vector<std::string> args;
        const char* name;
    } cases[] = {
        {{"--gev_lib", "GevKithara"}, "VYX"},
        {{"--gev_lib", "GevKithara", "--strategy", "compat"}, "GevKithara"},
        {{"--strategy", "compat"}, "VYX"},
        {{"--gev_lib", "Nothing", "--strategy", "compat"}, "Nothing"},
    };
    for (const auto& c : cases) {
        Args a(c.args);
        EXPECT_EQ(chooseSourceName(a.argv.data(), a.argc()), c.name);
    }
}

TEST(CreateSource, VyxSourceGetsTheArgumentsWithoutTheCommonOptions) {
    auto source = createSource("VYX", {{"--help", "1"}, {"--gev_lib", "VYX"}, {"--strategy", "x"}, {"--width", "64"}});
    ASSERT_NE(source, nullptr);
    // An unknown name is reported by a null pointer, so callers must test the result before using
    // it.
    EXPECT_EQ(createSource("Unknown", {}), nullptr);
}

// These keys carry no dashes. Switches are compared as text: "0" turns one off, while "00" and
// "yes" turn it on. A key without a value leaves its default, so a bare use_filter_driver stays
// true and a bare use_swir stays false. iteration_time beats single_test_duration even when it
// comes first, giving 5 and not 9.
TEST(LegacySettings, KeysFillTheRecord) {
    struct Case {
        std::vector<std::string> args;
        // Lambdas without captures convert to this pointer type, so each row can carry its own
        // checks.
        void (*check)(const LegacySettings&);
    } cases[] = {
        {{},
         [](const LegacySettings& s) {
             EXPECT_EQ(s.libraryName, "VYX");
             EXPECT_EQ(s.singleTestDuration, 6000u);
             EXPECT_DOUBLE_EQ(s.startLineTime, 35.0);
             EXPECT_TRUE(s.useFilterDriver);
             EXPECT_FALSE(s.useSwir);
             EXPECT_EQ(s.cameraNumber, 1);
         }},
        {{"use_swir", "0"}, [](const LegacySettings& s) { EXPECT_FALSE(s.useSwir); }},
        {{"use_swir", "00"}, [](const LegacySettings& s) { EXPECT_TRUE(s.useSwir); }},
        {{"use_swir"}, [](const LegacySettings& s) { EXPECT_FALSE(s.useSwir); }},
        {{"user_managed_buffer", "yes"}, [](const LegacySettings& s) { EXPECT_TRUE(s.userManagedBuffer); }},
        {{"use_filter_driver", "0"}, [](const LegacySettings& s) { EXPECT_FALSE(s.useFilterDriver); }},
        {{"use_filter_driver"}, [](const LegacySettings& s) { EXPECT_TRUE(s.useFilterDriver); }},
        {{"iteration_time", "5", "single_test_duration", "9"},
         [](const LegacySettings& s) { EXPECT_EQ(s.singleTestDuration, 5u); }},
        {{"single_test_duration", "9"}, [](const LegacySettings& s) { EXPECT_EQ(s.singleTestDuration, 9u); }},
        {{"start_line_time", "12.5", "stop_line_time", "x", "line_time_step_width", "3"},
         [](const LegacySettings& s) {
             EXPECT_DOUBLE_EQ(s.startLineTime, 12.5);
             // Text that is not a number reads as zero and raises no error.
             EXPECT_DOUBLE_EQ(s.stopLineTime, 0.0);
             EXPECT_DOUBLE_EQ(s.lineTimeStepWidth, 3.0);
         }},
        {{"width", "640", "height", "2", "rgb10", "1", "ring_buffer_count", "12", "heart_beat_rate", "300", "camera_no",
          "2"},
         [](const LegacySettings& s) {
             EXPECT_EQ(s.width, 640u);
             EXPECT_EQ(s.height, 2u);
             EXPECT_TRUE(s.rgb10);
             EXPECT_EQ(s.ringBufferCount, 12);
             EXPECT_EQ(s.heartBeatRate, 300u);
             EXPECT_EQ(s.cameraNumber, 2);
         }},
        {{"rgb10", "0"}, [](const LegacySettings& s) { EXPECT_FALSE(s.rgb10); }},
    };
    for (const auto& c : cases) {
        Args a(c.args);
        // The first row holds only the program name, so text[1] does not exist there.
        SCOPED_TRACE(a.text.size() > 1 ? a.text[1] : "(none)");
        c.check(parseLegacySettings(a.argv.data(), a.argc()));
    }
}

// The dashed option sets both name and index, and only GevKithara gives 1. The plain gev_lib key
// changes the index but leaves the name at VYX. When both are present the dashed one wins, so
// GevDevevaLib with "gev_lib 1" ends at 0.
TEST(LegacySettings, GevLibSetsTheLibraryIndex) {
    struct Case {
        std::vector<std::string> args;
        std::uint32_t index;
        const char* name;
    } cases[] = {
        {{"--gev_lib", "GevKithara"}, 1, "GevKithara"},
        {{"--gev_lib", "GevDevevaLib"}, 0, "GevDevevaLib"},
        {{"--gev_lib", "Other"}, 0, "Other"},
        {{"--gev_lib"}, 0, ""},
        {{"gev_lib", "1"}, 1, "VYX"},
        {{"gev_lib", "0"}, 0, "VYX"},
        {{"--gev_lib", "GevDevevaLib", "gev_lib", "1"}, 0, "GevDevevaLib"},
    };
    for (const auto& c : cases) {
        Args a(c.args);
        // No row expects 7, so the parser must write the index every time; a value left by the
        // previous row can't pass.
        gevLibIndex = 7;
        const LegacySettings s = parseLegacySettings(a.argv.data(), a.argc());
        EXPECT_EQ(gevLibIndex, c.index) << a.text[1];
        EXPECT_EQ(s.libraryName, c.name) << a.text[1];
    }
}

namespace {

// A camera whose feature manager keeps GevSCPSPacketSize and may cap it.
struct FakeFeatures {
    // The value starts below the maximum, so there is something to raise. A cap under the maximum
    // would imitate a camera that accepts less than it is asked for.
    std::int64_t value = 1500, maximum = 9000, cap = 9000;
    int sets = 0;
    void getParameter(const char*, vyxFeatureParameter* p) {
        p->intValue = value;
        p->intMax = maximum;
    }
    void setInt(const char*, std::int64_t v) {
        // Counts every attempt, even one that leaves the value as it was.
        ++sets;
        value = std::min(v, cap);
    }
    void getInt(const char*, std::int64_t* v) { *v = value; }
};
// The functions under test accept this type directly, so they may use no more of a camera than
// getFeatureManager and the three feature calls above.
struct FakeCamera {
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeFeatures> getFeatureManager() { return features; }
};

}  // namespace

// A start of 120 and a stop of 110 are swapped. An exposure of 16 does not fit a line time of 10
// and comes down to 8, while at 35 it is kept. Each row gets a new camera, so the packet size
// climbs from 1500 to 9000 every time.
TEST(LegacyRun, PreparationOrdersTimesLowersExposureAndRaisesPacketSize) {
    struct Case {
        double start, stop, exposure;
        double wantStart, wantStop, wantExposure;
    } cases[] = {
        {120.0, 110.0, 16.0, 110.0, 120.0, 16.0},
        {10.0, 110.0, 16.0, 10.0, 110.0, 8.0},
        {35.0, 110.0, 16.0, 35.0, 110.0, 16.0},
    };
    for (const auto& c : cases) {
        auto camera = std::make_shared<FakeCamera>();
        LegacySettings s;
        s.startLineTime = c.start;
        s.stopLineTime = c.stop;
        s.exposureTime = c.exposure;
        EXPECT_EQ(prepareLegacyRun(camera, s), 0);
        EXPECT_DOUBLE_EQ(s.startLineTime, c.wantStart);
        EXPECT_DOUBLE_EQ(s.stopLineTime, c.wantStop);
        EXPECT_DOUBLE_EQ(s.exposureTime, c.wantExposure);
        EXPECT_EQ(camera->features->value, 9000);
    }
    auto atMaximum = std::make_shared<FakeCamera>();
    atMaximum->features->value = 9000;
    raisePacketSizeToMax(atMaximum);
    // Counting the sets is needed here, because writing 9000 over 9000 would not show in the
    // value.
    EXPECT_EQ(atMaximum->features->sets, 0) << "a packet size at its maximum is left alone";
}

// Running without arguments prints the same listing as --help. "--helpful" also asks for help
// through the prefix rule, and the compat strategy selects the other listing. The match is exact,
// down to white space.
TEST(Help, GoldenListings) {
    const std::pair<const char*, const char*> cases[] = {
        {"--help", "help.txt"},
        {"", "help.txt"},
        {"--helpful --strategy compat", "help_compat.txt"},
    };
    for (const auto& [args, file] : cases) {
        const ProgramRun run = runProgram(args);
        EXPECT_EQ(run.exitCode, 0) << args;
        EXPECT_EQ(run.out, golden(file)) << args;
    }
}

TEST(Program, UnknownOptionsStopTheVyxSourceWithoutTouchingTheLibrary) {
    const ScratchFolder scratch("benchmoor_program_test");
    const auto& dir = scratch.path();
    // Starts in the scratch folder, so the relative path "here" would be created there. Without
    // compat the undashed legacy key is not accepted, yet the program still exits with 0.
    const ProgramRun run = runProgram("start_line_time 50 --reportFileDir here", dir.string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Unsupported option: start_line_time\n\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Unsupported options: Please Use --help!"), std::string::npos);
    // Nothing was set up, so the finish step has no report to open.
    EXPECT_NE(run.out.find("Finish Failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "here"));
}

TEST(Program, MissingSourceIsReportedAndFails) {
    // The compat strategy is required, since otherwise --gev_lib is ignored and VYX would be
    // chosen.
    const ProgramRun run = runProgram("--gev_lib NoSuchSource --strategy compat");
    // An exit status keeps eight bits, so a return value of -1 also arrives as 255.
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out.find("Info: Initialise"), std::string::npos) << "no step may run";
}
