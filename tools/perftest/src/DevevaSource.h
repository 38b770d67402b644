// The legacy measurement source over the DevevaLib SDK: one camera, a series
// of line times, a tab-separated log file per camera and a BMP of the last
// image of each line time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "ConsoleInput.h"
#include "DevevaDevice.h"
#include "LegacySettings.h"
#include "Source.h"
#include "SystemInfo.h"

namespace QD::Benchmoor::Deveva {

class DevevaSrc : public Source {
public:
    // Where operator keys come from; the terminal unless a test scripts them.
    void setConsole(Console& console) { m_console = &console; }

protected:
    void ProcessIntern(std::string& logFileName) override;

private:
    Console* m_console = &terminalConsole();
};

// Opens the settings' log stream at `path` and writes the header.
void writeDevevaLogHeader(const std::string& path, const HostSystemInfo& hostInfo, const Deprecated::Device& device,
                          LegacySettings& settings, std::ostream& out);
void writeDevevaDeviceInfo(const Deprecated::Device& device, std::ostream& log);
// The worker: acquires the series of line times and writes one row per line time.
void runDevevaMeasurement(LegacySettings& settings, std::ostream& out);
// 0 written, 1 the file cannot be created, 2 a write failed or `data` holds too few bytes.
std::int32_t writeBmpFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bitsPerPixel, const std::uint8_t* data,
                          std::size_t dataSize = std::numeric_limits<std::size_t>::max());
// "%6.4f" with a decimal comma, as the log file's cells hold numbers.
std::string commaDecimal(double value);

}  // namespace QD::Benchmoor::Deveva
