/*
 * Gives the name and the numeric value of an info block field by index. Both functions rely on the
 * same numbering, so a new field needs a name, a case and a matching count.
 */
#include "plots/InfoBlockFields.h"

#include <array>
#include <stdexcept>

namespace brindle::plots {

const QString& infoBlockFieldName(int index) {
    static const std::array<QString, kInfoBlockFieldCount> names = {
        QStringLiteral("Line Time [µs]"), QStringLiteral("Continuous Line Count"), QStringLiteral("Speed Too High"),
        QStringLiteral("Line Count")};
    // A bad index throws here, while infoBlockFieldValue() returns 0 for it.
    if (index < 0 || index >= kInfoBlockFieldCount) throw std::out_of_range("info block field index");
    return names[static_cast<std::size_t>(index)];
}

double infoBlockFieldValue(const VYX::vyxDecodedInfoBlock& record, int index) {
    switch (index) {
        case 0: return record.lineTime;
        case 1: return static_cast<double>(record.continuousLineCount);
        case 2: return record.speedTooHigh ? 1.0 : 0.0;
        case 3: return static_cast<double>(record.lineCount);
        default: return 0.0;
    }
}

}  // namespace brindle::plots
