// The horizontal line profile: the mean of every image column, one graph per channel.
#pragma once

#include "plots/Plot.h"

class HorizontalLinePlot : public Plot {
    Q_OBJECT

public:
    explicit HorizontalLinePlot(std::shared_ptr<ConfigData> settings);
    ~HorizontalLinePlot() override;

    void createWorker() override;
    // The x axis starts at the first key (the ROI's first column).
    void resetAxisRanges() override;
};
