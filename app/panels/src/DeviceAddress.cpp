/*
 * Reads MAC and IP addresses out of device id and display name strings, and tells from a
 * producer's id or file name whether it can force an IP address. Both parsers look only at the
 * text after the last '@'. They differ on bad input: a bad MAC pair refuses the whole address,
 * while a bad IP part becomes 0.
 */
#include "panels/DeviceAddress.h"

#include <QStringList>

namespace brindle::panels {

namespace {
// Without an '@', lastIndexOf() gives -1 and the whole text is returned.
QString afterLastAt(const QString& text) { return text.mid(text.lastIndexOf(QLatin1Char('@')) + 1); }

constexpr QLatin1StringView kZuzaroProducerFile{"GEVTLS2I.cti"};
constexpr QLatin1StringView kOwnProducerFile{"rookwell.cti"};
constexpr QLatin1StringView kOwnProducerId{"NRVGenTLGevKithara"};
}  // namespace

bool producerCanForceIp(const QString& tlId, const QString& tlPath) {
    const QString file = tlPath.mid(tlPath.lastIndexOf(QLatin1Char('/')) + 1);
    return tlId.contains(kZuzaroProducerFile, Qt::CaseInsensitive) ||
           tlId.compare(kOwnProducerId, Qt::CaseInsensitive) == 0 ||
           file.compare(kOwnProducerFile, Qt::CaseInsensitive) == 0 ||
           file.compare(kZuzaroProducerFile, Qt::CaseInsensitive) == 0;
}

// Reads two hex digits at offsets 0, 3, 6 and so on to 15; the characters between them are not
// checked. On false, mac may already hold the pairs before the bad one.
bool parseMacAddress(const QString& deviceId, std::array<std::uint8_t, 6>& mac) {
    const QString text = afterLastAt(deviceId);
    for (int i = 0; i < 6; ++i) {
        const QString pair = text.mid(i * 3, 2);
        bool ok = pair.size() == 2;
        const uint value = pair.toUInt(&ok, 16);
        if (!ok || pair.size() != 2) return false;
        mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::array<std::uint8_t, 4> parseIpAddress(const QString& displayName) {
    const QStringList parts = afterLastAt(displayName).split(QLatin1Char('.'));
    std::array<std::uint8_t, 4> ip{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = parts.value(i).trimmed().toUInt(&ok, 10);
        ip[static_cast<std::size_t>(i)] = ok ? static_cast<std::uint8_t>(value) : 0;
    }
    return ip;
}

}  // namespace brindle::panels
