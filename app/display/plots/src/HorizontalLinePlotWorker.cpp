/*
 * Sets up the shared line worker for the column means.
 */
#include "plots/HorizontalLinePlotWorker.h"

HorizontalLinePlotWorker::HorizontalLinePlotWorker(PlotSink* plot)
    : LinePlotWorker(plot, Qt::Horizontal, "HorizontalLinePlotWorker::run") {}
