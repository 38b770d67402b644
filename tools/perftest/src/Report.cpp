/*
 * Builds the performance report as rows of tab-terminated cells, which ReportWriter sends to a
 * buffer and to the console at the same time. The section writers share no state apart from that
 * writer, so the order in which they are called is the order of the report. Measurement rows are
 * formed first as one long padded string and then passed on as a single cell. The buffer keeps
 * plain line feeds until toCrlf converts the finished text.
 */
#include "Report.h"

#include <array>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "Options.h"

namespace fs = std::filesystem;

namespace QD::Benchmoor {

namespace {

// The order here fixes the table's columns: measurementValueCell pairs its values with these
// titles by index and pads to their lengths, so both lists must change together.
const std::array<std::string, 10> kTitles = {
    "Duration [s]",
    "Line/Frame Time [us]",
    "Acquired",
    "Dropped",
    "Underrun",
    "Corrupted (N/Min/Max)",
    "Packets OK",
    "Packets Error",
    "First Frame Packets Error",
    "GBit/s",
};

// Stops at the first NUL or at `size`, so a field filled to its last byte without a terminator is
// not read past its end.
std::string textOf(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Takes the array by reference so that the bound comes from the field's own type and can't be
// passed wrongly.
template <std::size_t N>
std::string textOf(const char (&field)[N]) {
    return textOf(field, N);
}

// Shared by the detected and the tested device sections, which keeps their rows alike.
void writeDeviceRows(ReportWriter& w, const vyxDeviceInfo& info) {
    w.row({"Name", textOf(info.displayName)});
    w.row({"TL Name", textOf(info.tlName)});
    w.row({"Full Path", textOf(info.tlPathName)});
    w.row({"Consistent Camera Software Package", std::to_string(info.softwarePackageConsistent)});
}

}  // namespace

std::string ctimeText(long long secondsSinceEpoch, bool withLineEnd) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    char text[64] = {};
    // A time that can't be converted or formatted gives empty text, or just the line end if one
    // was asked for. The layout needs 24 characters and the terminator for a four-digit year, well
    // within the 64 bytes.
    if (::localtime_r(&t, &local) == nullptr || std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local) == 0)
        return withLineEnd ? "\n" : "";
    return withLineEnd ? std::string(text) + "\n" : std::string(text);
}

std::string makeReportFilePath(const std::string& directory, long long now) {
    std::string dir = fs::current_path().string();
    if (!directory.empty()) {
        if (!fs::exists(directory)) fs::create_directories(directory);
        dir = directory;
    }
    // Spaces and colons are replaced to keep the file name portable: "Wed Jan 02 02:03:55 1980"
    // becomes "Wed_Jan_02_02.03.55_1980". The time is the only varying part, so two calls with the
    // same directory and second give the same path.
    std::string time = ctimeText(now, false);
    for (char& c : time) {
        if (c == ' ')
            c = '_';
        else if (c == ':')
            c = '.';
    }
    return fmt::format("{}/VYX_Performance_Report_{}.csv", dir, time);
}

// Meant to run once over the finished buffer: "a\nb\n" becomes "a\r\nb\r\n", but a second pass
// would put another CR before each LF.
std::string toCrlf(const std::string& text) {
    std::string out;
    // Leaves room for one line end per 16 characters; text with shorter lines still works, as the
    // string grows.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// {"Width", "640"} goes to the buffer as "Width\t640\t\n". The last cell gets its tab too, so an
// empty row is a lone tab and not an empty line.
void ReportWriter::row(std::initializer_list<std::string> cells) {
    for (const auto& cell : cells) {
        m_buffer << cell << '\t';
        m_console << cell << '\t';
    }
    m_buffer << '\n';
    m_console << "\n\n";
}

void writeReportHeader(ReportWriter& w, long long now) {
    w.row({reportSeparator, "Brindlemar Performance Measurement Report V 2.0", ctimeText(now, false)});
    w.emptyRow();
    w.row({"Version Info", fmt::format("Detailed Hash Info: {}", revisionText())});
    w.emptyRow();
}

void writeStartupOptions(ReportWriter& w, const std::map<std::string, std::string>& options) {
    w.row({"Startup Options"});
    w.row({optionsToText(options)});
}

void writeLibraryVersion(ReportWriter& w, std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
    // The library names three parts; the last two places stay 0.
    w.row({"VYX Version", fmt::format("{}.{}.{}.{}.{}", major, minor, patch, 0, 0)});
}

void writeDetectedDevices(ReportWriter& w, const vyxDiscoveryInfo& discovery, const DeviceInfoReader& readDevice) {
    const std::uint32_t count = discovery.numDevices;
    if (count == 0) {
        w.row({"No Device Detected"});
        return;
    }
    w.row({"Number of Detected Devices", std::to_string(count)});
    for (std::uint32_t i = 0; i < count; ++i) {
        // Zeroed anew for each device, so no text of the previous one can show up in fields the
        // reader leaves alone.
        vyxDeviceInfo info{};
        // Nonzero means failure; that device gets an error row with its index and the loop goes on
        // to the rest.
        if (readDevice(i, &info) != 0) {
            w.row({"Error Reading Device Info", std::to_string(i)});
            continue;
        }
        w.emptyRow();
        w.row({reportSeparator, "Availabe Device, Index", std::to_string(i)});
        w.emptyRow();
        writeDeviceRows(w, info);
    }
}

void writeTestedDevice(ReportWriter& w, const vyxDeviceInfo& info, const std::map<std::string, std::string>& versions) {
    w.emptyRow();
    w.row({reportSeparator, "Tested Device"});
    w.emptyRow();
    writeDeviceRows(w, info);
    for (const auto& [key, value] : versions) w.row({key, value});
}

void writeFrameProperties(ReportWriter& w, const MeasurementResult& result, const std::string& pixelFormat) {
    w.emptyRow();
    w.row({reportSeparator, "Frame Properties"});
    w.emptyRow();
    w.row({"Width", std::to_string(result.imageInfo.width), "Height", std::to_string(result.imageInfo.height),
           "Channels", std::to_string(result.imageInfo.channels), "Pixel Format", pixelFormat});
}

std::string measurementTitleCell() {
    std::string cell;
    for (const auto& title : kTitles) cell += title + '\t';
    return cell;
}

std::string measurementValueCell(const MeasurementResult& r) {
    const std::vector<std::string> values = {
        fmt::format("{:4.2f}", r.elapsedSeconds),
        fmt::format("{:4.2f}", r.lineTime),
        fmt::format("{}", r.frames),
        fmt::format("{}", static_cast<std::int64_t>(r.finalStatistics.frameLoss)),
        fmt::format("{}", static_cast<std::int64_t>(r.finalStatistics.numUnderrun)),
        fmt::format("{}/{}/{}", r.corruptImages, r.minDefects, r.maxDefects),
        fmt::format("{}", static_cast<std::int64_t>(r.finalStatistics.packetsReceived)),
        fmt::format("{}", static_cast<std::int64_t>(r.finalStatistics.packetLoss)),
        fmt::format("{}", static_cast<std::int64_t>(r.firstImageStatistics.packetLoss)),
        fmt::format("{:4.2f}", r.gbitRate),
    };
    // Checked before the loop, which indexes kTitles by the position in `values`.
    if (values.size() != kTitles.size()) throw std::logic_error("Report Table Inconsistent");
    std::string cell;
    for (std::size_t i = 0; i < values.size(); ++i) {
        cell += values[i];
        // Pads on the right only: "3" under "Dropped" gets 6 spaces to reach 7 characters. A value
        // longer than its title is kept whole and pushes the rest of its row to the right.
        if (values[i].size() < kTitles[i].size()) cell += std::string(kTitles[i].size() - values[i].size(), ' ');
        cell += '\t';
    }
    return cell;
}

void writeMeasurements(ReportWriter& w, const MeasurementResults& results, const std::string& pixelFormat) {
    if (results.empty()) {
        w.row({"No Measurements Available"});
        return;
    }
    // Frame size, exposure, stream parameters, time feature and start time are printed from the
    // first result only; later results add just their line in the table.
    const auto& first = results.front();
    writeFrameProperties(w, first, pixelFormat);
    w.row({fmt::format("Exposure Time: {:7.1f} [us]", first.exposureTime)});
    w.row({"Stream Parameter Set"});
    for (const auto& [name, value] : first.infoEntries) w.row({name, value});
    w.row({"Used Feature for Time Setup: ", first.timeFeature});
    w.emptyRow();
    w.row({reportSeparator, "Measurements", "Started", ctimeText(static_cast<long long>(first.startTime), false)});
    w.emptyRow();
    w.row({measurementTitleCell()});
    for (const auto& result : results) w.row({measurementValueCell(result)});
}

// Writes the success line unconditionally, so it belongs after all other sections of a completed
// run.
void writeReportFileSection(ReportWriter& w, const std::string& path) {
    w.emptyRow();
    w.row({reportSeparator, "Performance Report File"});
    w.emptyRow();
    w.row({path});
    w.emptyRow();
    w.row({reportSeparator, "Performance Measurement Successfully Finished"});
}

}  // namespace QD::Benchmoor
