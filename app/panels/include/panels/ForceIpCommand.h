// The GVCP force-IP command and its acknowledge, and the address the Force IP dialog
// proposes for an adapter's subnet.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace brindle::panels {

using Octets = std::array<std::uint8_t, 4>;
using MacBytes = std::array<std::uint8_t, 6>;

inline constexpr int kForceIpCommandSize = 64;
inline constexpr std::uint16_t kGvcpPort = 3956;

// FORCEIP_CMD, acknowledge requested, request ID 1; numbers big-endian.
void buildForceIpCommand(std::uint8_t* buffer, const MacBytes& mac, const Octets& ip, const Octets& mask,
                         const Octets& gateway);

// FORCEIP_ACK (command 0x0005) for request ID 1 with status success.
bool isForceIpAck(const QByteArray& datagram);

// Four numbers: three times the digits before the next ".", then the rest; text that is
// no number counts as 0.
Octets splitOctets(const QString& text);

// An address in the adapter's subnet that none of `used` (dotted texts) holds: octet k,
// the first of the mask that is not 255, drawn from its base up, every later octet drawn
// freely, earlier ones kept. Nothing when the mask is all 255, or when every candidate
// drawn in a generous number of tries is taken.
std::optional<Octets> proposeAddress(const Octets& adapterIp, const Octets& mask, const std::function<int()>& random,
                                     const std::set<std::string>& used);

}  // namespace brindle::panels
