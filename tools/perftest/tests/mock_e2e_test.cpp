// benchmoor as a whole over libVYX.so and the mock GenTL producer. Skipped while
// the library lacks discovery, opening or feature access.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Looks up each name with dlsym; a single absent symbol, or a library that cannot be loaded, gives
// false. RTLD_NOW resolves all of the library's own references at load time, so a dependency that
// cannot be bound also shows up here.
bool libraryHas(std::initializer_list<const char*> names) {
    void* library = ::dlopen(VYX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    bool all = true;
    for (const char* name : names) all = all && ::dlsym(library, name) != nullptr;
    ::dlclose(library);
    return all;
}

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Hands one line to the shell. The paths are quoted here, but arguments goes in as it stands, so
// callers must quote values that may hold spaces.
ProgramRun runBenchmoor(const fs::path& producerDir, const std::string& arguments) {
    const std::string command = "GENICAM_GENTL64_PATH='" + producerDir.string() + "' '" + BENCHMOOR_PROGRAM + "' " +
                                arguments + " 2>&1 </dev/null";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // Death by a signal has no exit status and stays -1, which can't pass for success.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(BenchmoorOverMockProducer, ReportNamesTheDiscoveredAndTestedCamera) {
    if (!libraryHas({"vyxDiscoverDevices", "vyxGetDeviceInfo", "vyxOpenDevice", "vyxCloseDevice", "vyxGetFeatureEnum",
                     "vyxSetFeatureEnum", "vyxSetFeatureInt", "vyxGetFeatureString"}))
        GTEST_SKIP() << "libVYX.so has no discovery, opening or feature access yet";

    const ScratchFolder scratch("benchmoor_mock_e2e");
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "cti");
    // Only the generic copy, so that exactly one camera is found.
    fs::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, dir / "cti" / "mockproducer.cti");

    // A stop time below the start: the camera is opened and set up, nothing is measured.
    const ProgramRun run =
        runBenchmoor(dir / "cti", "--reportFileDir '" + (dir / "rep").string() + "' --width 128 --stop_line_time 1");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Used Device: 0 MockCam"), std::string::npos) << run.out;
    // Standard error is merged into out, so the word in either stream fails the test.
    EXPECT_EQ(run.out.find("Failed"), std::string::npos) << run.out;

    std::string report;
    // Each entry replaces the text of the one before, so the checks below rely on a single report.
    // With an empty folder the text stays empty and they fail.
    for (const auto& entry : fs::directory_iterator(dir / "rep")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        report = text.str();
    }
    // The tabs around the 1 belong to the match, so a count of 11 would not pass.
    EXPECT_NE(report.find("Number of Detected Devices\t1\t\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("#############\tTested Device\t\r\n"), std::string::npos);
    EXPECT_NE(report.find("TL Name\tmockproducer.cti\t\r\n"), std::string::npos);
    EXPECT_NE(report.find("No Measurements Available\t\r\n"), std::string::npos);
    EXPECT_NE(report.find("Performance Measurement Successfully Finished\t\r\n"), std::string::npos);
}
