#include "panels/DeviceAddress.h"

#include <QStringList>

namespace brindle::panels {

namespace {
QString afterLastAt(const QString& text) { return text.mid(text.lastIndexOf(QLatin1Char('@')) + 1); }
}  // namespace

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
