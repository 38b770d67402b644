// Description of the host for the report: name, operating system and the PCI
// network cards, read from /sys, /etc/os-release and uname.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace QD::Benchmoor {

class ReportWriter;

inline constexpr const char* kNotDetermined = "Not determined";
inline constexpr int kMaxNetworkCards = 8;

struct NetworkCardInfo {
    std::uint32_t deviceIndex = 0;  // position among all enumerated interfaces
    std::string deviceObjectName;   // the interface name
    std::string friendlyName;       // driver and PCI vendor:device
    std::uint32_t busNumber = 0;
    std::uint32_t slotNumber = 0;      // physical slot, 0 when the platform names none
    std::uint32_t functionNumber = 0;  // PCI function
    std::uint32_t deviceNumber = 0;    // PCI device
    std::uint8_t pcieGeneration = 0;   // from the maximum link speed; 0 when unknown
    std::uint8_t maxLinkWidth = 0;
    std::uint8_t currentLinkWidth = 0;
};

struct HostSystemInfo {
    std::string computerName = "UNKNOWN";
    std::array<NetworkCardInfo, kMaxNetworkCards> networkCards{};
    std::int32_t networkCardCount = 0;
    std::string productName = kNotDetermined;
    std::string release = kNotDetermined;
    std::string build = kNotDetermined;
};

// Where the collection looks; tests point these at fixture trees.
struct SystemPaths {
    std::string netClass = "/sys/class/net";
    std::string pciSlots = "/sys/bus/pci/slots";
    std::string osRelease = "/etc/os-release";
    std::string osReleaseFallback = "/usr/lib/os-release";
};

// 2.5 GT/s -> 1, 5 -> 2, 8 -> 3, 16 -> 4, 32 -> 5, 64 -> 6; 0 for anything else.
std::uint8_t pcieGenerationFromSpeed(const std::string& maxLinkSpeedText);
// The unquoted value of `key` in os-release text; empty when absent.
std::string osReleaseValue(const std::string& text, const std::string& key);

// Prints the cards to `console` as it goes; stores at most kMaxNetworkCards.
std::int32_t listNetworkCards(std::array<NetworkCardInfo, kMaxNetworkCards>& table, std::ostream& console,
                              const SystemPaths& paths = {});
HostSystemInfo collectHostSystemInfo(std::ostream& console, const SystemPaths& paths = {});

// A driver's version text (leading dotted numbers, "3.12.260.1-k"); the outputs
// stay untouched when the file cannot be read or holds no number.
void getFileVersion(const std::string& path, std::uint32_t& major, std::uint32_t& minor, std::uint32_t& build,
                    std::uint32_t& revision, std::ostream& console);

// The Intel 10 GbE driver whose version the report names.
inline constexpr const char* kNetworkDriverVersionFile = "/sys/module/ixgbe/version";

void writeHostSystemInfo(ReportWriter& report, const HostSystemInfo& info, long long now, std::ostream& console,
                         const std::string& driverVersionFile = kNetworkDriverVersionFile);

}  // namespace QD::Benchmoor
