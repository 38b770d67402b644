// The gain page's channels from the entries of "GainSelector": the colours first, named
// with a capital whichever case the camera spells them in, then the other entries except
// the analog, digital and "All" ones. Each channel keeps the camera's spelling, which is
// what the selectors are written with.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

struct GainChannel {
    QString name;   // column header
    QString entry;  // the selector entry
    bool operator==(const GainChannel&) const = default;
};

QList<GainChannel> gainChannels(QMap<QString, QString> entries);
