// The pass both line profiles share: crop to the ROI, one key per column or row, the mean of
// each, statistics; the horizontal and vertical workers only say which way they run.
#pragma once

#include "plots/PlotWorker.h"

class LinePlotWorker : public PlotWorker {
    Q_OBJECT

public:
    // Stops and joins the thread before the profile state goes.
    ~LinePlotWorker() override;

    void fillData(const QImage& image) override;

protected:
    LinePlotWorker(PlotSink* plot, Qt::Orientation orientation, const char* logTag);

    PassResult runPass(const Work& work) override;

private:
    const Qt::Orientation m_orientation;
    const char* const m_logTag;
    ChannelMap m_data;
    QList<double> m_keys;
    std::uint32_t m_channels = 0;
    std::uint32_t m_pixelFormat = 0;
};
