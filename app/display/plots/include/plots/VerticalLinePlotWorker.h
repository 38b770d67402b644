// Worker of the vertical line profile: the mean of every row.
#pragma once

#include "plots/LinePlotWorker.h"

class VerticalLinePlotWorker : public LinePlotWorker {
    Q_OBJECT

public:
    explicit VerticalLinePlotWorker(PlotSink* plot);
};
