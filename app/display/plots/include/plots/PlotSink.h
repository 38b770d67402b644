// What a plot worker needs of its plot; the plot window implements it, tests record it.
#pragma once

#include <QImage>
#include <QRect>

#include "plots/PlotChannel.h"

class PlotSink {
public:
    virtual ~PlotSink() = default;

    // The ROI in image pixels, read from the worker thread; empty for the whole image.
    virtual QRect currentROI() const = 0;
    virtual void computeStatistics(PlotStatistics& out, const ChannelMap& data) = 0;
    virtual void setLastImage(const QImage& image) = 0;
    virtual void setGraphData(const QList<double>& keys, const ChannelMap& data) = 0;
    virtual void setBarData(const QList<double>& keys, const ChannelMap& data) = 0;
    virtual void setStatistics(const PlotStatistics& statistics) = 0;
};
