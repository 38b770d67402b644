// Worker of the horizontal line profile: the mean of every column.
#pragma once

#include "plots/PlotWorker.h"

class HorizontalLinePlotWorker : public PlotWorker {
    Q_OBJECT

public:
    explicit HorizontalLinePlotWorker(PlotSink* plot);
    ~HorizontalLinePlotWorker() override;

    void fillData(const QImage& image) override;

protected:
    PassResult runPass(const Work& work) override;

private:
    ChannelMap m_data;
    QList<double> m_keys;
    std::uint32_t m_channels = 0;
    std::uint32_t m_pixelFormat = 0;
};
