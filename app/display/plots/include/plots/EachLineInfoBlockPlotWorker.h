// Worker of the info-block plot: reads and decodes the per-line info blocks of the
// newest frame and plots the chosen field over the rows.
#pragma once

#include "plots/PlotWorker.h"

class EachLineInfoBlockPlotWorker : public PlotWorker {
    Q_OBJECT

public:
    explicit EachLineInfoBlockPlotWorker(PlotSink* plot);
    ~EachLineInfoBlockPlotWorker() override;

    // The largest value of the last pass.
    int getMaxValue() override;
    void fillDataFromImage(BaseImageContainerPtr frame) override;
    void setFieldIndex(int index) { m_fieldIndex.store(index); }

protected:
    PassResult runPass(const Work& work) override;

private:
    std::atomic<int> m_fieldIndex{0};
    QList<double> m_keys;
    ChannelMap m_data;
    VYX::vyxImageInfo m_info{};
    std::atomic<int> m_maxValue{0};
};
