// The camera's MAC and IP address as the discovery dialog reads them from a device
// record's texts, for the Force IP dialog.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace brindle::panels {

// The part of the device ID after its last "@" (all of it without one): six hex pairs at
// characters 0, 3, 6, 9, 12 and 15, any separator between them. False when a pair is not hex.
bool parseMacAddress(const QString& deviceId, std::array<std::uint8_t, 6>& mac);

// The part of the display name after its last "@": four decimal numbers separated by ".";
// a number that does not parse counts as 0, each kept as a byte.
std::array<std::uint8_t, 4> parseIpAddress(const QString& displayName);

// Whether Set Camera IP serves a camera found through this producer: the Zuzaro one
// (its ID names "GEVTLS2I.cti") or the suite's own rookwell.cti (by file or by ID), ignoring case.
bool producerCanForceIp(const QString& tlId, const QString& tlPath);

}  // namespace brindle::panels
