#pragma once
// The network adapters as the operating system sees them, and the check that
// the real-time kit is installed.
#include <cstdint>
#include <string>
#include <vector>

namespace ivelton {

struct OsAdapter {
    std::string description;  // the interface name
    bool ethernet = false;
    bool up = false;                       // link up
    std::uint64_t speedBitsPerSecond = 0;  // 0 when unknown
};

class SystemAdapters {
public:
    virtual ~SystemAdapters() = default;
    // IPv4 adapters of the system. Result 0 done, 1 out of memory, 2 no
    // adapter data, 99 any other failure.
    virtual int ipv4Adapters(std::vector<OsAdapter>& out) = 0;
    // Location of the network device with this name in the usual form
    // "PCI bus 5, device 0, function 1"; empty when unknown or not on PCI.
    virtual std::string locationText(const std::string& friendlyName) = 0;
};

// Over platform/gev's adapter list and sysfs (root for tests).
class GevSystemAdapters final : public SystemAdapters {
public:
    explicit GevSystemAdapters(std::string sysfsRoot = "/sys");
    int ipv4Adapters(std::vector<OsAdapter>& out) override;
    std::string locationText(const std::string& friendlyName) override;

private:
    std::string m_sysfs;
};

// "0000:0a:00.3" -> "PCI bus 10, device 0, function 3"; empty for anything else.
std::string locationTextFromPciAddress(const std::string& address);

// Registry store value that the kit's installation leaves behind.
inline constexpr const char* kKitServiceKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Corsivane";
inline constexpr const char* kKitServiceValue = "ImagePath";

// Whether the registry store names the kit driver.
bool registryNamesKitDriver();

}  // namespace ivelton
