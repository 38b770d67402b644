/*
 * Turns the selector's entries into an ordered channel list. Each colour found is struck from the
 * by-value copy, so the second loop sees only leftovers and the caller's map stays untouched.
 */
#include "GainChannels.h"

QList<GainChannel> gainChannels(QMap<QString, QString> entries) {
    QList<GainChannel> channels;
    for (const QString& colour : {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")}) {
        const QString lower = colour.toLower();
        if (entries.contains(colour)) {
            channels.append({colour, colour});
        } else if (entries.contains(lower)) {
            channels.append({colour, lower});
        } else {
            continue;
        }
        // Both spellings are the one colour: no second column for the other.
        entries.remove(colour);
        entries.remove(lower);
    }
    // Follows the map's key order. The match is case-sensitive: "AnalogRed" is dropped, "White"
    // stays.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString& entry = it.key();
        if (entry.contains(QStringLiteral("Analog")) || entry.contains(QStringLiteral("Digital")) ||
            entry.contains(QStringLiteral("All"))) {
            continue;
        }
        channels.append({entry, entry});
    }
    return channels;
}
