/*
 * Sets up a line plot fed by a VerticalLinePlotWorker, which is created last and stopped in the
 * destructor because it holds a pointer to the plot.
 */
#include "plots/VerticalLinePlot.h"

#include "plots/VerticalLinePlotWorker.h"

VerticalLinePlot::VerticalLinePlot(std::shared_ptr<ConfigData> settings) : Plot(std::move(settings)) {
    setTitle(QStringLiteral("Vertical Line Plot"));
    createGraphs();
    setAxisLabels();
    createWorker();
}

VerticalLinePlot::~VerticalLinePlot() { stopWorker(); }

void VerticalLinePlot::createWorker() { setWorker(std::make_unique<VerticalLinePlotWorker>(this)); }
