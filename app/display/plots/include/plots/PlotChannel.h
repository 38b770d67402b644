// Channel numbers of every plot and the data a plot worker hands to its plot.
#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

// The key names of the enumeration are the channel texts of CSV rows and tool tips.
class PlotChannel {
    Q_GADGET

public:
    enum EChannel { RED = 0, GREEN = 1, BLUE = 2, ALPHA = 3, TOTAL = 4 };
    Q_ENUM(EChannel)

    // "RED" .. "TOTAL"; empty for a number outside the enumeration.
    static QString keyName(int channel);
};

// Channel number to one value per key.
using ChannelMap = QMap<int, QList<double>>;

// One entry per channel of a channel map, in ascending channel order.
struct PlotStatistics {
    QList<double> mean;
    QList<double> min;
    QList<double> max;
    QList<double> stdDev;
    QList<int> channels;
};
