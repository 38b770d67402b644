/*
 * Fixes the orientation to vertical; LinePlotWorker supplies the rest.
 */
#include "plots/VerticalLinePlotWorker.h"

VerticalLinePlotWorker::VerticalLinePlotWorker(PlotSink* plot)
    : LinePlotWorker(plot, Qt::Vertical, "VerticalLinePlotWorker::run") {}
