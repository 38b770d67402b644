// The CSV performance report: tab-separated rows, assembled in a buffer and
// shown on the console as they are written.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "Measurement.h"
#include "vyx/vyxTypes.h"

namespace QD::Benchmoor {

inline constexpr const char* reportSeparator = "#############";

// `ctime` layout ("Wed Jan 02 02:03:55 1980") of local time, with or without the
// trailing line end; the day of the month is always two digits.
std::string ctimeText(long long secondsSinceEpoch, bool withLineEnd);

// "<dir>/VYX_Performance_Report_<time>.csv"; an empty directory means the current
// one, a missing one is created with its parents (file-system errors propagate).
std::string makeReportFilePath(const std::string& directory, long long now);

// The buffer holds "\n" line ends; the file gets CR LF.
std::string toCrlf(const std::string& text);

class ReportWriter {
public:
    ReportWriter(std::ostream& buffer, std::ostream& console) : m_buffer(buffer), m_console(console) {}
    // Each cell followed by a tab, then a line end; the console also gets an empty line.
    void row(std::initializer_list<std::string> cells);
    void emptyRow() { row({""}); }

private:
    std::ostream& m_buffer;
    std::ostream& m_console;
};

using DeviceInfoReader = std::function<std::int32_t(std::uint32_t index, vyxDeviceInfo* out)>;

void writeReportHeader(ReportWriter& w, long long now);
void writeStartupOptions(ReportWriter& w, const std::map<std::string, std::string>& options);
void writeLibraryVersion(ReportWriter& w, std::uint32_t major, std::uint32_t minor, std::uint32_t patch);
void writeDetectedDevices(ReportWriter& w, const vyxDiscoveryInfo& discovery, const DeviceInfoReader& readDevice);
void writeTestedDevice(ReportWriter& w, const vyxDeviceInfo& info, const std::map<std::string, std::string>& versions);
void writeFrameProperties(ReportWriter& w, const MeasurementResult& result, const std::string& pixelFormat);
void writeMeasurements(ReportWriter& w, const MeasurementResults& results, const std::string& pixelFormat);
void writeReportFileSection(ReportWriter& w, const std::string& path);

// The ten measurement values, each padded to its column title.
std::string measurementTitleCell();
std::string measurementValueCell(const MeasurementResult& result);

}  // namespace QD::Benchmoor
