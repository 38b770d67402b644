/*
 * Pairs selector entries with LUT entries by substring search; a table without a match gets no key
 * rather than an empty value.
 */
#include "LutMap.h"

QMap<QString, QString> lutMap(const QStringList& lutEntries, const QStringList& selectorEntries,
                              const QString& correction) {
    QMap<QString, QString> map;
    for (const QString& lut : lutEntries) {
        if (!lut.contains(correction)) continue;
        for (const QString& table : selectorEntries) {
            if (lut.contains(table)) map[table] = lut;
        }
    }
    return map;
}
