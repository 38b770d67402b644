/*
 * Turns feature records into the text the panels show, and compares stored values with edited
 * ones. displayText() picks the form by feature type and, for integers, by representation, using
 * floatText() and macText() for the special cases. macValue() reads back what macText() writes,
 * provided both get the same byte order flag. The name, display name and unit come from fixed-size
 * character arrays in the record.
 */
#include "panels/FeatureText.h"

#include <QHostAddress>
#include <QLocale>
#include <QStringList>
#include <QtEndian>

#include <cstring>

#include "model/FeatureValueText.h"

namespace brindle::panels::feature {

namespace {

// strnlen() stops at the array's end, so a text that fills the array without a terminator is not
// read past it.
QString field(const char* text, std::size_t size) {
    return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, size)));
}

}  // namespace

QString name(const vyxFeatureData& r) { return field(r.parameter.name, sizeof(r.parameter.name)); }

QString displayName(const vyxFeatureData& r) { return field(r.parameter.displayName, sizeof(r.parameter.displayName)); }

QString unit(const vyxFeatureData& r) { return field(r.parameter.unit, sizeof(r.parameter.unit)); }

QString floatText(double value, const vyxFeatureParameter& p) {
    // The shared text has no group separators; only its decimal point follows the locale.
    QString text = QString::fromStdString(VYX::floatFeatureText(value, p.displayNotation, p.displayPrecision));
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString macText(qint64 value, bool littleEndian) {
    quint64 v = static_cast<quint64>(value);
    int top = 40;
    if (littleEndian) {
        // Swapping all eight bytes moves the lowest one to bits 56 to 63, so the six address bytes
        // then start at shift 56 instead of 40. The value 0x554433221100 thus reads
        // 00-11-22-33-44-55.
        v = qbswap(v);
        top = 56;
    }
    QStringList bytes;
    for (int shift = top; shift >= top - 40; shift -= 8) {
        bytes << QStringLiteral("%1").arg((v >> shift) & 0xFF, 2, 16, QChar('0')).toUpper();
    }
    return bytes.join('-');
}

// Anything but six parts separated by '-' gives 0, the same result as an address of all zeros. A
// part that is not hex counts as 0.
quint64 macValue(const QString& text, bool littleEndian) {
    const QStringList parts = text.split('-');
    if (parts.size() != 6) return 0;
    quint64 value = 0;
    for (int i = 0; i < 6; ++i) {
        const quint64 byte = parts[i].toULongLong(nullptr, 16) & 0xFF;
        // The first part is the lowest byte in little-endian order and otherwise lands in bits 40
        // to 47.
        const int shift = littleEndian ? 8 * i : 40 - 8 * i;
        value |= byte << shift;
    }
    return value;
}

QVariant displayText(const vyxFeatureData& r) {
    const auto& p = r.parameter;
    // These two types are settled before the validity check: a command shows an empty text even
    // without a value, and an enumeration is looked up by its symbolic name. The two name lists
    // are matched by index, and a name not found gives an invalid QVariant.
    switch (p.featureType) {
        case kEnumeration: {
            const QString symbolic = r.value.toString();
            for (int i = 0; i < r.enumDisplayNames.size() && i < r.enumSymbolicNames.size(); ++i) {
                if (r.enumSymbolicNames[i] == symbolic) return r.enumDisplayNames[i];
            }
            return {};
        }
        case kCommand: return QString();
        default: break;
    }
    if (!r.value.isValid()) return {};
    switch (p.featureType) {
        case kString: return r.value.toString();
        case kBoolean: return r.value.toBool() ? QStringLiteral("On") : QStringLiteral("Off");
        case kInteger: {
            const qint64 v = r.value.toLongLong();
            switch (p.representation) {
                // Only the digits are made upper case, so 255 shows as 0xFF with a small x.
                case kHex: return QStringLiteral("0x") + QString::number(v, 16).toUpper();
                // Uses the low 32 bits with the highest byte first: 0xC0A80001 shows as
                // 192.168.0.1.
                case kIPv4: return QHostAddress(static_cast<quint32>(v)).toString();
                case kMac: return macText(v, p.isLittleEndian != 0);
                default: return QString::number(v);
            }
        }
        case kFloat: return floatText(r.value.toDouble(), p) + ' ' + unit(r);
        default: return {};
    }
}

// Both sides are converted to the feature's own type first, so the text "5" equals the integer 5.
// Floats are compared exactly, without tolerance. Enumerations and commands are reported as
// different whatever the value.
bool valueDiffers(const vyxFeatureData& stored, const QVariant& value) {
    switch (stored.parameter.featureType) {
        case kString: return stored.value.toString().compare(value.toString(), Qt::CaseSensitive) != 0;
        case kInteger: return stored.value.toLongLong() != value.toLongLong();
        case kFloat: return stored.value.toDouble() != value.toDouble();
        case kBoolean: return stored.value.toBool() != value.toBool();
        case kEnumeration:
        case kCommand: return true;
        default: return false;
    }
}

}  // namespace brindle::panels::feature
