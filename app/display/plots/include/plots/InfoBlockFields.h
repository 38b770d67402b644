// The four fields of a per-line info block that the info-block plot can show.
#pragma once

#include <QString>

#include "vyx/vyxTypes.h"

namespace brindle::plots {

inline constexpr int kInfoBlockFieldCount = 4;
inline constexpr int kLineCountField = 3;
inline constexpr int kSpeedTooHighField = 2;

// "Line Time [µs]", "Continuous Line Count", "Speed Too High", "Line Count";
// std::out_of_range for any other index.
const QString& infoBlockFieldName(int index);
// The field of a decoded record as plotted; 0 for an unknown index.
double infoBlockFieldValue(const VYX::vyxDecodedInfoBlock& record, int index);

}  // namespace brindle::plots
