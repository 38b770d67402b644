/*
 * Plots grey values against pixel position with the line graphs of Plot, adding its own worker and
 * an x axis that starts at the first key.
 */
#include "plots/HorizontalLinePlot.h"

#include <qcustomplot.h>

#include "plots/HorizontalLinePlotWorker.h"

HorizontalLinePlot::HorizontalLinePlot(std::shared_ptr<ConfigData> settings) : Plot(std::move(settings)) {
    setTitle(QStringLiteral("Horizontal Line Plot"));
    createGraphs();
    setAxisLabels();
    createWorker();
}

HorizontalLinePlot::~HorizontalLinePlot() { stopWorker(); }

void HorizontalLinePlot::createWorker() { setWorker(std::make_unique<HorizontalLinePlotWorker>(this)); }

void HorizontalLinePlot::resetAxisRanges() {
    int xMin = 0;
    // Keys 40 to 139 give an axis from 40 to 139; without data it starts at 0.
    if (!m_graphs.isEmpty() && m_graphs.first()->dataCount() > 0) {
        xMin = static_cast<int>(m_graphs.first()->data()->constBegin()->key);
    }
    const int xMax = getMaxKey();
    const int yMax = getMaxValue();
    setSpinBoxRanges(xMin, xMax, 0, yMax);
    setAxisRanges(xMin, xMax, 0, yMax);
}
