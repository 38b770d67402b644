/*
 * Builds the force-IP command datagram, recognises its acknowledgement, and helps to choose the
 * address to send. splitOctets() turns typed text into the octets that buildForceIpCommand()
 * copies, and proposeAddress() draws a free address from the adapter's own address and mask. The
 * 16-bit fields of both datagrams have the high byte first, whatever the machine's byte order.
 */
#include "panels/ForceIpCommand.h"

#include <QString>
#include <QStringList>

#include <cstring>

namespace brindle::panels {

namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

std::uint16_t get16(const QByteArray& data, int at) {
    // char may be signed, so each byte is made unsigned first; otherwise a low byte of 0x80 or
    // more would fill the high byte with ones.
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(data[at]) << 8) |
                                      static_cast<std::uint8_t>(data[at + 1]));
}

}  // namespace

// The buffer must have room for kForceIpCommandSize bytes. Clearing it first leaves zeros in the
// gaps between the fields.
void buildForceIpCommand(std::uint8_t* buffer, const MacBytes& mac, const Octets& ip, const Octets& mask,
                         const Octets& gateway) {
    std::memset(buffer, 0, kForceIpCommandSize);
    buffer[0] = 0x42;
    buffer[1] = 0x01;
    put16(buffer + 2, 0x0004);
    // The length field leaves out the first eight bytes, which hold the four header words.
    put16(buffer + 4, kForceIpCommandSize - 8);
    put16(buffer + 6, 0x0001);
    std::memcpy(buffer + 10, mac.data(), 6);
    std::memcpy(buffer + 28, ip.data(), 4);
    std::memcpy(buffer + 44, mask.data(), 4);
    std::memcpy(buffer + 60, gateway.data(), 4);
}

bool isForceIpAck(const QByteArray& datagram) {
    // The size is tested first, as get16() reads without a bounds check. The last word must equal
    // the 0x0001 that the command carries at the same offset.
    return datagram.size() >= 8 && get16(datagram, 0) == 0x0000 && get16(datagram, 2) == 0x0005 &&
           get16(datagram, 6) == 0x0001;
}

// Missing or unreadable parts become 0, so "10.1" gives 10.1.0.0. The fourth part takes all the
// remaining text: in "1.2.3.4.5" it is "4.5", which is no number, and the result is 1.2.3.0.
Octets splitOctets(const QString& text) {
    Octets out{};
    QString rest = text;
    for (int i = 0; i < 4; ++i) {
        QString piece;
        if (i < 3) {
            const int dot = rest.indexOf(QLatin1Char('.'));
            piece = dot < 0 ? rest : rest.left(dot);
            rest = dot < 0 ? QString() : rest.mid(dot + 1);
        } else {
            piece = rest;
        }
        bool ok = false;
        const uint value = piece.toUInt(&ok);
        out[static_cast<std::size_t>(i)] = ok ? static_cast<std::uint8_t>(value) : 0;
    }
    return out;
}

std::optional<Octets> proposeAddress(const Octets& adapterIp, const Octets& mask, const std::function<int()>& random,
                                     const std::set<std::string>& used) {
    int k = 0;
    while (k < 4 && mask[static_cast<std::size_t>(k)] == 255) ++k;
    // A mask of 255 in all four octets leaves nothing to vary.
    if (k == 4) return std::nullopt;
    const int base = mask[static_cast<std::size_t>(k)] == 0 ? 0 : adapterIp[static_cast<std::size_t>(k)];
    // A subnet full of used addresses would draw for ever.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        Octets candidate = adapterIp;
        candidate[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(base + (random() % (256 - base)));
        for (int i = k + 1; i < 4; ++i)
            candidate[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random() % 256);
        const std::string text = QStringLiteral("%1.%2.%3.%4")
                                     .arg(candidate[0])
                                     .arg(candidate[1])
                                     .arg(candidate[2])
                                     .arg(candidate[3])
                                     .toStdString();
        if (used.count(text) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace brindle::panels
