// Worker of the horizontal line profile: the mean of every column.
#pragma once

#include "plots/LinePlotWorker.h"

class HorizontalLinePlotWorker : public LinePlotWorker {
    Q_OBJECT

public:
    explicit HorizontalLinePlotWorker(PlotSink* plot);
};
