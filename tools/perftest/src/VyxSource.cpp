/*
 * Sets up the device before a measurement series and writes the report after it. InitIntern checks
 * the options, opens the device, saves its user set and applies the image settings; ProcessIntern
 * then adds its runs to m_results, and FinishIntern restores the user set, writes the report and
 * closes the device. An m_device of 0 means that no device is open, and the later steps use this
 * to pass over device work. runOptions carries the outcome of the consistency set-up to the
 * acquisitions.
 */
#include "VyxSource.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>

#include <fmt/format.h>

#include "ImageCheck.h"
#include "Report.h"

namespace QD::Benchmoor::VYXAPI {

namespace {

constexpr vyxModuleLevel kRemote = VYX::VYX_DEVICE_MODULE;
constexpr std::int32_t kNotFound = VYX::NotFound;

const char* const kDeviceSelection = "--deviceSelection";
const char* const kUseFilterDriver = "--use_filter_driver";
const char* const kRingBufferCount = "--ring_buffer_count";
const char* const kStartLineTime = "--start_line_time";
const char* const kStopLineTime = "--stop_line_time";
const char* const kLineTimeStepWidth = "--line_time_step_width";
const char* const kSingleTestDuration = "--single_test_duration";
const char* const kHeight = "--height";
const char* const kWidth = "--width";
// The acquisition code looks up the pixel format and both consistency options in runOptions by
// spelling out the same text, so a renamed key must be changed there too.
const char* const kPixelFormat = "--pixelFormat";
const char* const kCheckImageConsistency = "--checkImageConsistency";
const char* const kCheckImageConsistencyOption = "--checkImageConsistencyOption";
const char* const kReportFileDir = "--reportFileDir";

template <std::size_t N>
std::string textOf(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

long long wallClockNow() { return static_cast<long long>(std::time(nullptr)); }

}  // namespace

// Reads optional white space, a sign and digits, and ignores what follows, so " -12px" gives -12
// while "px" and an empty text give false. Results outside the signed 32-bit range are refused,
// and value is written only on success.
bool parseInteger(const std::string& text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    std::int64_t magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // One more than INT32_MAX is let through because -2147483648 is valid; the final range
        // test then refuses it without a minus sign. Stopping here at each digit also keeps
        // magnitude far from overflowing 64 bits on long input.
        if (magnitude > std::int64_t{INT32_MAX} + 1) return false;
    }
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result < INT32_MIN || result > INT32_MAX) return false;
    value = result;
    return true;
}

// Bits per sample times channels, width and height. The first factor is widened, so the whole
// product is formed in 64 bits: 16 bits, 3 channels and 16384 x 16384 pixels give 12884901888,
// more than 32 bits hold. An unknown pixel format throws instead of giving 0.
std::uint64_t bitsPerImage(const VYX::vyxImageInfo& info) {
    const auto& table = bitsPerSampleTable();
    const auto it = table.find(info.pixelFormat);
    if (it == table.end()) throw std::out_of_range("invalid map<K, T> key");
    return std::uint64_t{it->second} * info.channels * info.width * info.height;
}

VYXSrc::VYXSrc() : VYXSrc(terminalConsole()) {}

// The option table doubles as the list of accepted keys for validateOptions, so a new option must
// be entered here. The vyx structures are value-initialised, so the device count is 0 until
// discovery has filled it in, and a ProcessIntern call before that finds no device.
VYXSrc::VYXSrc(Console& console)
    : m_console(console),
      m_optionTable(makeOptionTable({
          {kDeviceSelection, "(VYX) auto or manual"},
          {kUseFilterDriver, "(VYX) 1 for on or 0 for off, default off"},
          {kRingBufferCount, "(VYX) Number of used frame buffers"},
          {kStartLineTime, "(VYX) Line time to start with in us."},
          {kStopLineTime, "(VYX) When this line time is reached, the test will be stopped."},
          {kLineTimeStepWidth, "(VYX) Number of microseconds to increase from one test run to the next"},
          {kSingleTestDuration, "(VYX) Duration in seconds for a single integration time"},
          {kHeight, "(VYX) Height in pixel"},
          {kWidth, "(VYX) Width in pixel"},
          {kPixelFormat, "(VYX) GeniCam SFNC Pixel Format"},
          {kCheckImageConsistency,
           "(VYX) Method for checking error proune images (None, GreyHorizontalRamp or "
           "GreyHorizontalRampMoving)"},
          {kCheckImageConsistencyOption, "(VYX) Option for checking error proune images (STSISDComplete or MTSTD)"},
          {kReportFileDir, "(VYX) Option for setting directory of written report file"},
      })),
      m_discovery(std::make_unique<vyxDiscoveryInfo>()),
      m_deviceInfo(std::make_unique<vyxDeviceInfo>()),
      userSetBackup(std::make_unique<vyxFeatureParameter>()),
      m_now(wallClockNow) {}

VYXSrc::~VYXSrc() { cleanup(); }

void VYXSrc::say(const std::string& text) { out() << text << "\n\n"; }

// Goes through all values before answering, so one start lists each unknown key. Only keys are
// checked here; values are read by the step that uses them.
bool VYXSrc::validateOptions(const OptionTable& table, const ArgumentMap& values) {
    bool unknown = false;
    for (const auto& [key, value] : values) {
        if (table.count(key) != 0) continue;
        unknown = true;
        say(fmt::format("Unsupported option: {}", key));
    }
    if (unknown) say("Please use --help, or consult documentation");
    return !unknown;
}

// The order matters: the library is initialised before discovery, the device is opened before its
// settings are read, and the user set is saved before the image settings change. An unknown option
// ends it before the library is touched, with m_device still 0.
void VYXSrc::InitIntern() {
    if (!validateOptions(m_optionTable, optionValues)) {
        say("Unsupported options: Please Use --help!");
        return;
    }
    say("Initialise Measurement");
    say(fmt::format("Arguments: {}", optionsToText(optionValues)));
    const auto dir = optionValues.find(kReportFileDir);
    // Set before discovery, so a report can still be written when no device is found.
    setReportPath(makeReportFilePath(dir == optionValues.end() ? "" : dir->second, m_now()));

    throwError(VYX::vyx().init(8, nullptr, nullptr), "Error Initialising VYX");
    throwError(VYX::vyx().discoverDevices(m_discovery.get(), 400, nullptr, nullptr, 1), "Error Discovering Devices");
    if (m_discovery->numDevices == 0) return;

    m_deviceIndex = getDeviceIndex();
    throwError(VYX::vyx().getDeviceInfo(m_deviceIndex, m_deviceInfo.get()), "Error Getting Device Info");
    throwError(VYX::vyx().openDevice(m_deviceInfo->deviceID, m_deviceInfo->interfaceID, &m_device, 200, 2),
               "Error Opening Device");
    backupUserSettings();
    setupDeviceImageFeatures();
}

// "auto" gives index 0 and a number gives itself. With "manual" or no option the user is asked,
// but only if there are two or more devices; a single one is taken at once. Text that is not a
// number falls back to 0 in both routes.
std::uint32_t VYXSrc::getDeviceIndex() {
    std::uint32_t index = 0;
    const auto selection = optionValues.find(kDeviceSelection);
    if (selection != optionValues.end() && selection->second != "manual") {
        if (selection->second != "auto") {
            try {
                index = static_cast<std::uint32_t>(std::stoi(selection->second));
            } catch (const std::exception&) {
                say("Wrong input index. Default is used.");
                index = 0;
            }
        }
    } else if (m_discovery->numDevices >= 2) {
        for (std::uint32_t i = 0; i < m_discovery->numDevices; ++i) {
            vyxDeviceInfo info{};
            throwError(VYX::vyx().getDeviceInfo(i, &info), "Error Getting Device Info");
            say(fmt::format("Device {} {} {}, Producer {}", i, textOf(info.displayName), textOf(info.userDefinedName),
                            textOf(info.tlName)));
            say(fmt::format("Full GenTL Path {}", textOf(info.tlPathName)));
        }
        out() << "Enter Device:";
        out().flush();
        const std::string word = m_console.readWord();
        try {
            const auto entered = static_cast<std::uint32_t>(std::stoi(word));
            index = std::min(m_discovery->numDevices, entered);
        } catch (const std::exception&) {
            say("Wrong input mode. Default is used.");
            index = 0;
        }
    }
    vyxDeviceInfo info{};
    throwError(VYX::vyx().getDeviceInfo(index, &info), "Error Getting Device Info");
    say(fmt::format("Used Device: {} {} {}", index, textOf(info.displayName), textOf(info.userDefinedName)));
    return index;
}

// Saves the chosen UserSetSelector entry for restoreUserSettings, which writes its stringValue
// back. A device without the feature is accepted in both directions.
void VYXSrc::backupUserSettings() {
    const std::int32_t result = VYX::vyx().getFeatureEnum(m_device, "UserSetSelector", userSetBackup.get(), kRemote);
    if (result != kNotFound) throwError(result, fmt::format("Error Get : {}", "UserSetSelector"));
    say(fmt::format("Backup current choosen camera settings:{}", textOf(userSetBackup->displayName)));
}

void VYXSrc::restoreUserSettings() {
    if (hasOption(kCheckImageConsistency) && m_device != 0) {
        const std::int32_t result = VYX::vyx().setFeatureEnum(m_device, "ImageCalibrationMode", "OFF", kRemote);
        // Goes to logError, not throwError, so a failure here does not keep the user set from
        // being restored.
        if (result != kNotFound)
            logError(result, "Image consistency check: Cannot switch image calibration mode back to OFF");
        say("Image Consistency Check: Reset Image Calibration Mode to OFF");
    }
    say("Restore previously choosen camera settings");
    if (m_device == 0) return;  // nothing was opened, so nothing was changed
    const std::int32_t result =
        VYX::vyx().setFeatureEnum(m_device, "UserSetSelector", userSetBackup->stringValue, kRemote);
    if (result != kNotFound) throwError(result, fmt::format("Error Set : {}", "UserSetSelector"));
}

// Width, height and pixel format are applied only if given as options; a missing option leaves the
// device's value. The consistency set-up comes last, because it reads back the pixel format chosen
// here.
void VYXSrc::setupDeviceImageFeatures() {
    for (const char* option : {kWidth, kHeight}) {
        const auto it = optionValues.find(option);
        if (it == optionValues.end()) continue;
        // Compares pointers, which works because the loop runs over these very constants; equal
        // text from elsewhere need not match.
        const std::string message = option == kWidth ? "Error Setting Width" : "Error Setting Height";
        std::int64_t value = 0;
        if (!parseInteger(it->second, value)) throwError(1, message);
        const std::string& feature = imageFeatureNames.at(option);
        if (VYX::vyx().setFeatureInt(m_device, feature.c_str(), value, kRemote) != 0) throwError(1, message);
    }
    if (const auto it = optionValues.find(kPixelFormat); it != optionValues.end()) {
        throwError(VYX::vyx().setFeatureEnum(m_device, "PixelFormat", it->second.c_str(), kRemote),
                   "Error Setting Pixel Format");
    }
    prepareConsistencyCheck();
}

// Prepares the device for the grey ramp check and only then announces the check to runAcquisition
// through runOptions. Other values, such as None, and a device without test patterns leave
// runOptions unchanged, so images are measured without being checked.
void VYXSrc::prepareConsistencyCheck() {
    const auto request = optionValues.find(kCheckImageConsistency);
    if (request == optionValues.end() ||
        (request->second != "GreyHorizontalRamp" && request->second != "GreyHorizontalRampMoving"))
        return;
    const std::string& pattern = request->second;

    vyxFeatureParameter parameter{};
    std::int32_t result = VYX::vyx().getFeatureParameter(m_device, "TestPattern", &parameter, kRemote);
    if (result == kNotFound) {
        say("Image consistency check cannot be used, test pattern not available");
        return;
    }
    throwError(result, "Test pattern not available");

    std::vector<std::string> entries;
    std::uint32_t count = 0;
    VYX::vyx().getFeatureEnumEntryCount(m_device, "TestPattern", &count, kRemote);
    for (std::uint32_t i = 0; i < count; ++i) {
        vyxFeatureParameter entry{};
        VYX::vyx().getFeatureEnumEntryByIndex(m_device, "TestPattern", static_cast<std::int32_t>(i), &entry, kRemote);
        entries.push_back(textOf(entry.stringValue));
        vyxFeatureParameter current{};
        throwError(VYX::vyx().getFeatureEnum(m_device, "TestPattern", &current, kRemote), "Cannot Get Test Pattern");
    }
    if (std::find(entries.begin(), entries.end(), pattern) != entries.end()) {
        throwError(VYX::vyx().setFeatureEnum(m_device, "TestPattern", pattern.c_str(), kRemote),
                   "Cannot Update Test Pattern");
    }
    // Unlike the switches below, not-found is no exception here: a device without this feature
    // ends the set-up.
    throwError(VYX::vyx().setFeatureFloat(m_device, "ImageCalibrationLineDistance", 0.0, kRemote),
               "Image consistency check: Cannot set line distance to zero");

    // Each switch: not-found is reported and passed over, other failures end the set-up.
    struct Switch {
        const char* feature;
        const char* entry;
        const char* notFound;
        const char* failed;
    };
    const Switch offSwitches[] = {
        {"ImageCalibrationMode", "Off", "Image consistency check: Image calibration mode not available",
         "Image consistency check: Cannot set image calibration mode to off"},
        {"FlatFieldCorrectionCalibrationMode", "Off",
         "Image consistency check: New flat field correction calibration mode not available",
         "Image consistency check: Cannot set flat field correction calibration mode to off"},
    };
    auto apply = [&](const Switch& s) {
        const std::int32_t r = VYX::vyx().setFeatureEnum(m_device, s.feature, s.entry, kRemote);
        if (r == kNotFound)
            say(s.notFound);
        else
            throwError(r, s.failed);
    };
    for (const auto& s : offSwitches) apply(s);

    // Not run through apply, because two more answers besides not-found are passed over here: an
    // invalid parameter and missing access.
    result = VYX::vyx().setFeatureEnum(m_device, "InfoBlockMode", "Off", kRemote);
    if (result == kNotFound)
        say("Image consistency check: Info Block Mode Not Available");
    else if (result == VYX::InvalidParameter)
        say("Image consistency check: Info Block Mode Is Invalid Parameter");
    else if (result == VYX::NoAccess)
        say("Image consistency check: Info Block Mode Not Accessable");
    else
        throwError(result, "Image consistency check: Info Block Mode Not Settable");

    apply({"ImageCalibrationMode", "ImageCalibrationModeDSNU",
           "Image consistency check: Image calibration mode not available",
           "Image consistency check: Cannot switch image calibration mode to DSNU mode"});
    apply({"FlatFieldCorrectionCalibrationMode", "DSNU",
           "Image consistency check: Flat field correction calibration mode not available",
           "Image consistency check: Cannot switch flat field correction calibration mode to DSNU "
           "mode"});

    std::int64_t pixelFormat = -1;
    throwError(VYX::vyx().getFeatureInt(m_device, "PixelFormat", &pixelFormat, kRemote), "Error Getting Pixel Format");
    // Written only after the device settings above have been made, since these two keys are what
    // switches checking on in runAcquisition. Without a mode option, that method uses an empty
    // mode text.
    runOptions[kCheckImageConsistency] = pattern;
    runOptions[kPixelFormat] = std::to_string(pixelFormat);
    if (const auto mode = optionValues.find(kCheckImageConsistencyOption); mode != optionValues.end())
        runOptions[kCheckImageConsistencyOption] = mode->second;
    say("Image consistency check will be used");
}

// Options that were not given keep the defaults of AcquisitionParams. Text without a leading
// number goes to throwError with the message of that option.
VYXSrc::AcquisitionParams VYXSrc::getAcquisitionParams() const {
    AcquisitionParams params;
    auto read = [&](const char* option, const char* message, auto apply) {
        const auto it = optionValues.find(option);
        if (it == optionValues.end()) return;
        std::int64_t value = 0;
        if (!parseInteger(it->second, value)) {
            throwError(1, message);
        }
        apply(value);
    };
    read(kUseFilterDriver, "Error Invalid Filter Activation", [&](std::int64_t v) { params.useFilterDriver = v != 0; });
    read(kRingBufferCount, "Error Invalid Buffer Count",
         [&](std::int64_t v) { params.bufferCount = static_cast<std::uint32_t>(v); });
    // Times are whole microseconds: parseInteger stops at the point, so "2.5" is read as 2.
    read(kStartLineTime, "Error Invalid Start", [&](std::int64_t v) { params.start = static_cast<double>(v); });
    read(kStopLineTime, "Error Invalid Stop", [&](std::int64_t v) { params.stop = static_cast<double>(v); });
    read(kLineTimeStepWidth, "Error Invalid Step", [&](std::int64_t v) { params.step = static_cast<double>(v); });
    read(kSingleTestDuration, "Error Invalid Test Duration",
         [&](std::int64_t v) { params.testDuration = static_cast<double>(static_cast<std::uint64_t>(v)); });
    return params;
}

// Keyed by label. A version that cannot be read is entered as n.n. with a warning, so the report
// gets an entry for each label in any case.
std::map<std::string, std::string> VYXSrc::readDeviceVersions() {
    const std::pair<const char*, const char*> features[] = {
        {"DeviceFPGAVersion", "FPGA Version"},
        {"DeviceFirmwareVersion", "Firmware Version"},
        {"DevicePackageVersion", "Package Version"},
        {"DeviceZuzaroFileVersion", "Zuzaro File Version"},
    };
    std::map<std::string, std::string> versions;
    for (const auto& [feature, label] : features) {
        char text[512] = {};
        std::uint64_t size = sizeof text;
        if (VYX::vyx().getFeatureString(m_device, feature, text, &size, kRemote) == 0) {
            text[sizeof text - 1] = '\0';
            versions[label] = text;
        } else {
            versions[label] = "n.n.";
            logWarning(fmt::format("Unable to Get {}", feature));
        }
    }
    return versions;
}

// Restores the user set first, builds the report in memory and closes the device last, since the
// version and pixel format sections still read from it.
void VYXSrc::FinishIntern(std::ofstream& reportFile) {
    restoreUserSettings();
    say("Finish Measurement, Writing Report");
    // Binary mode, because toCrlf produces the line ends itself; text mode on Windows would turn
    // each \r\n into \r\r\n.
    if (!reportPath().empty()) reportFile.open(reportPath(), std::ios::out | std::ios::trunc | std::ios::binary);
    if (!reportFile.is_open()) throwError(1, "Error opening Report File");

    m_reportText.str("");
    ReportWriter writer(m_reportText, out());
    const long long now = m_now();
    writeReportHeader(writer, now);
    writeStartupOptions(writer, optionValues);
    const HostSystemInfo host = collectHostSystemInfo(out(), m_systemPaths);
    writeHostSystemInfo(writer, host, now, out(), m_driverVersionFile);
    std::uint32_t major = 0, minor = 0, patch = 0;
    VYX::vyx().getLibraryVersion(&major, &minor, &patch);
    writeLibraryVersion(writer, major, minor, patch);
    writeDetectedDevices(writer, *m_discovery,
                         [this](std::uint32_t i, vyxDeviceInfo* info) { return VYX::vyx().getDeviceInfo(i, info); });
    if (m_device != 0) {
        writeTestedDevice(writer, *m_deviceInfo, readDeviceVersions());
        vyxFeatureParameter pixelFormat{};
        throwError(VYX::vyx().getFeatureEnum(m_device, "PixelFormat", &pixelFormat, kRemote),
                   "Error Getting Pixel Formats");
        writeMeasurements(writer, m_results, textOf(pixelFormat.displayName));
    }
    writeReportFileSection(writer, reportPath());

    reportFile << toCrlf(m_reportText.str());
    // Forces buffered data out, so that a full disk shows up in the state tested next and not only
    // at close.
    reportFile.flush();
    if (!reportFile) {
        // A cut-off report would pass for a complete one: remove it and say so.
        reportFile.close();
        // The overload with an error code does not throw, so a failed removal cannot hide the
        // write error reported next.
        std::error_code ignored;
        std::filesystem::remove(reportPath(), ignored);
        throwError(1, "Error writing Report File");
    }
    reportFile.close();
    cleanup();
}

// Called from FinishIntern and the destructor. Resetting m_device keeps a second call from closing
// the same device again, and a close failure is only logged, since a destructor must not throw.
// The device is closed before the library, which is closed even if no device was opened.
void VYXSrc::cleanup() {
    if (m_device != 0) {
        logError(VYX::vyx().closeDevice(m_device), "Error Closing Device during Cleanup");
        m_device = 0;
    }
    VYX::vyx().close();
}

}  // namespace QD::Benchmoor::VYXAPI
