// Worker of the vertical line profile: the mean of every row.
#pragma once

#include "plots/PlotWorker.h"

class VerticalLinePlotWorker : public PlotWorker {
    Q_OBJECT

public:
    explicit VerticalLinePlotWorker(PlotSink* plot);
    ~VerticalLinePlotWorker() override;

    void fillData(const QImage& image) override;

protected:
    PassResult runPass(const Work& work) override;

private:
    ChannelMap m_data;
    QList<double> m_keys;
    std::uint32_t m_channels = 0;
    std::uint32_t m_pixelFormat = 0;
};
