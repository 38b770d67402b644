/*
 * Turns the key/value words of the raw command line into the settings record the whole program
 * shares, and supplies the help table for those keys and the log file name. parseLegacySettings
 * starts from a record of defaults, so a key that is absent keeps its default, and it also writes
 * the global gevLibIndex. parseCommandLine then moves the result into the object behind
 * legacySettings().
 */
#include "LegacySettings.h"

#include <cstdlib>
#include <ctime>

namespace QD::Benchmoor {

std::uint32_t gevLibIndex = 0;

std::string legacyLogFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // The name takes 15 characters of prefix, 10 of date, 9 of underscore and time and 4 of
    // extension, 38 in all, so it fits with its terminator.
    char text[64] = {};
    std::strftime(text, sizeof text, "kirt_perf_test_%F_%H_%M_%S.csv", &tm);
    return text;
}

LegacySettings& legacySettings() {
    // Built on the first call and kept until the program ends, so a reference stays valid when
    // parseCommandLine assigns new contents.
    static LegacySettings settings;
    return settings;
}

const OptionTable& legacyOptions() {
    static const OptionTable table = makeOptionTable({
        {"gev_lib",
         "(Common) Acquisition library to use: 0: DevevaLib or 1: Kithara (for backward "
         "compatibility)"},
        {"use_swir", "(Gev DevevaLib) 0 or empty false, true otherwise"},
        {"use_filter_driver", "(Gev DevevaLib) 1 or empty true, false otherwise"},
        {"user_managed_buffer", "(Gev DevevaLib) 0 or empty false, true otherwise"},
        {"single_test_duration",
         "(Test) Duration in seconds for a single integration time (for backward compatiblity)"},
        {"iteration_time", "(Test) Duration in seconds for a single integration time"},
        {"start_line_time", "(Test) Line time to start with in us."},
        {"stop_line_time", "(Test) When this line time is reached, the test will be stopped."},
        {"line_time_step_width", "(Test) Number of microseconds to increase from one test run to the next"},
        {"height", "(Gev Kithara Cam Feature/Gev Deveva report only) Height in pixel (TBD)"},
        {"width", "(Gev Kithara Cam Feature/Gev Deveva report only) Width in pixel (TBD)"},
        {"rgb10", "(Gev Kithara Cam Feature/Gev Deveva report only) Pixel Format Adapter (TBD)"},
        {"camera_no",
         "(Gev DevevaLib) Camera number to use. Start with 1 for first connected camera. (TBD "
         "Kithara/Dlg-Test)"},
        {"links",
         "(Gev Kithara) obsolete, previously used for number of links to camera: 1 for single, 2 "
         "for dual link"},
        {"display", "(Gev Kithara): obsolete, previously used for display images"},
        {"ring_buffer_count",
         "(Gev DevevaLib) Number of used ring buffers ^-^> increase this number to avoid frame "
         "losses"},
        {"heart_beat_rate", "(Gev DevevaLib) Heart beat rate used in ms"},
    });
    return table;
}

LegacySettings parseLegacySettings(const char* const* argv, int argc) {
    LegacySettings s;
    std::string value;
    // The lookups share one `value`, which findOptionValue leaves alone when the key is absent;
    // read it only right after a lookup that succeeded.
    auto has = [&](const char* key) { return findOptionValue(argv, argc, key, value); };

    gevLibIndex = 0;
    s.libraryName = "VYX";
    // The hyphenated key wins over the bare one. `--gev_lib GevKithara` sets index 1 and stores
    // that name, while `gev_lib 1` sets index 1 but leaves libraryName at VYX.
    if (has("--gev_lib")) {
        s.libraryName = value;
        if (value == "GevDevevaLib")
            gevLibIndex = 0;
        else if (value == "GevKithara")
            gevLibIndex = 1;
    } else if (has("gev_lib")) {
        gevLibIndex = std::atoi(value.c_str()) == 1 ? 1 : 0;
    }
    // Any text but an empty one or 0 switches this on, even the word false. use_filter_driver
    // works the other way round: any text but an empty one or 1 switches it off.
    if (has("use_swir")) s.useSwir = !(value.empty() || value == "0");
    if (has("user_managed_buffer")) s.userManagedBuffer = !(value.empty() || value == "0");
    if (has("use_filter_driver")) s.useFilterDriver = value.empty() || value == "1";
    // iteration_time takes precedence, and single_test_duration is looked up only when it is
    // absent.
    if (has("iteration_time"))
        s.singleTestDuration = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    else if (has("single_test_duration"))
        s.singleTestDuration = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    // Both ends are stored as typed; prepareLegacyRun swaps them later if the start exceeds the
    // stop.
    if (has("start_line_time")) s.startLineTime = std::atof(value.c_str());
    if (has("stop_line_time")) s.stopLineTime = std::atof(value.c_str());
    if (has("line_time_step_width")) s.lineTimeStepWidth = std::atof(value.c_str());
    if (has("width")) s.width = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    if (has("height")) s.height = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    if (has("rgb10")) s.rgb10 = std::atoi(value.c_str()) > 0;
    if (has("ring_buffer_count")) s.ringBufferCount = static_cast<std::uint16_t>(std::atoi(value.c_str()));
    if (has("heart_beat_rate")) s.heartBeatRate = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    if (has("camera_no")) s.cameraNumber = static_cast<std::uint8_t>(std::atoi(value.c_str()));
    return s;
}

}  // namespace QD::Benchmoor
