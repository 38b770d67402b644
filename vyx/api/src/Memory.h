// Raw camera memory: number texts of the register functions and the
// deployment's maintenance-mode access value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace VYX {

// Camera registers used directly.
inline constexpr std::uint64_t kMaintenanceRegister = 0xA3E4;
inline constexpr std::uint64_t kWriteWindowAddress = 0xA184;
inline constexpr std::uint64_t kWriteWindowData = 0xA188;
inline constexpr std::uint64_t kReadWindowAddress = 0xA18C;
inline constexpr std::uint64_t kReadWindowData = 0xA190;

// Environment variable that holds the access value written when a caller asks
// for the default (value all ones). A number text as parseNumberText reads it.
inline constexpr const char* kMaintenanceValueVariable = "VYX_MAINTENANCE_ACCESS_VALUE";

// Registry-store value (DWORD) under HKLM\SOFTWARE\Brindlemar\VYX read when the
// environment variable is not set.
inline constexpr const char* kMaintenanceValueSetting = "MaintenanceAccessValue";

// The access value: the one set here if any, else the environment variable's,
// else the registry store's. Unset when none gives a valid number. The value is
// never logged.
std::optional<std::uint32_t> maintenanceAccessValue();
// Overrides the environment variable; nullopt goes back to it.
void setMaintenanceAccessValue(std::optional<std::uint32_t> value);

// A 32-bit number text: hexadecimal after the first 'x' (else 'X'), otherwise
// decimal digits and minus signs only. nullopt when the text is none of these,
// holds no digit where one is needed, or does not fit 32 bits.
std::optional<std::uint32_t> parseNumberText(const std::string& text);

}  // namespace VYX
