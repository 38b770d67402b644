// How the feature tree shows and compares feature values: type codes, display
// texts by representation, MAC byte order and the "did it change" rule.
#pragma once

#include <QString>
#include <QVariant>

#include "model/qt/FeatureManagerQt.h"

namespace brindle::panels::feature {

enum Type : int {
    kUnknown = 0,
    kBoolean = 1,
    kInteger = 2,
    kFloat = 3,
    kString = 4,
    kEnumeration = 5,
    kEntry = 6,
    kCategory = 7,
    kCommand = 8,
    kRegister = 9
};
enum Access : int { kNotAvailable = 1, kReadOnly = 2, kReadWrite = 3, kWriteOnly = 4 };
enum Representation : int { kHex = 4, kIPv4 = 5, kMac = 6 };
enum Notation : int { kFixed = 1, kScientific = 2 };

QString name(const vyxFeatureData& record);
QString displayName(const vyxFeatureData& record);
QString unit(const vyxFeatureData& record);
// A float value by the record's display notation and precision (without its unit), with the
// locale's decimal point.
QString floatText(double value, const vyxFeatureParameter& parameter);
inline bool isWritable(const vyxFeatureData& r) {
    return r.parameter.accessMode == kReadWrite || r.parameter.accessMode == kWriteOnly;
}
inline bool isAvailable(const vyxFeatureData& r) { return r.parameter.accessMode >= kReadOnly; }

// Six bytes as "00-11-22-33-44-AA"; a little-endian module's value is byte-reversed first.
QString macText(qint64 value, bool littleEndian);
// The inverse; 0 unless the text has exactly six "-"-separated parts.
quint64 macValue(const QString& text, bool littleEndian);

// The value column's display text; invalid where nothing is shown. Commands give
// an empty text (their cell holds a button).
QVariant displayText(const vyxFeatureData& record);

// Whether `value` differs from the stored value: by type; enumerations and commands
// always differ, other types never.
bool valueDiffers(const vyxFeatureData& stored, const QVariant& value);

}  // namespace brindle::panels::feature
