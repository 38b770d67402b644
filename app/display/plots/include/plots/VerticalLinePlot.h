// The vertical line profile: the mean of every image row, one graph per channel.
#pragma once

#include "plots/Plot.h"

class VerticalLinePlot : public Plot {
    Q_OBJECT

public:
    explicit VerticalLinePlot(std::shared_ptr<ConfigData> settings);
    ~VerticalLinePlot() override;

    void createWorker() override;
};
