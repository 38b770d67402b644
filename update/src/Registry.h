#pragma once
// Registry reads of the update library, as result codes.
#include <cstdint>
#include <string>
#include <string_view>

namespace pendlecroft {

// Text value `valueName` of `keyPath` under HKEY_LOCAL_MACHINE: 0, -2 (key or
// value missing), -3 (not a text value) or -4 (cannot be read).
int readRegistryString(std::string_view keyPath, std::string_view valueName, std::string& out);

// Whether a key path lies at or below the suite's own registry prefix.
bool isSuiteRegistryKey(std::string_view keyPath);

// Settings of the library (values under SOFTWARE\Brindlemar\SoftwareManager).
struct Settings {
    std::string indexUrl;  // indexFileURL, else the built-in default
    std::string caBundle;  // caBundle: CA certificates file; empty: system default
    long connectTimeoutSec = 30;
    long lowSpeedLimitBytes = 1;  // abort when slower than this ...
    long lowSpeedTimeSec = 60;    // ... for this long
    std::uint64_t maxIndexBytes = 16u << 20;
    std::uint64_t maxPackageBytes = 0xffffffffu;  // cap of every package download
    std::uint32_t closeRetryMs = 500;
    std::uint32_t closeTimeoutMs = 30000;

    static Settings load();
};

}  // namespace pendlecroft
