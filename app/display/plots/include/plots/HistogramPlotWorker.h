// Worker of the histogram: counts the sampled pixels per grey level and channel.
#pragma once

#include "plots/PlotWorker.h"

class HistogramPlotWorker : public PlotWorker {
    Q_OBJECT

public:
    explicit HistogramPlotWorker(PlotSink* plot);
    ~HistogramPlotWorker() override;

    // The highest bin count of the last pass.
    int getMaxValue() override;
    void fillData(const QImage& image) override;

protected:
    PassResult runPass(const Work& work) override;

private:
    ChannelMap m_data;
    QList<double> m_keys;
    std::uint32_t m_channels = 0;
    std::uint32_t m_pixelFormat = 0;
    std::atomic<int> m_maxValue{0};
};
