/*
 * Counts the grey levels inside the ROI into one list of bins per channel and keeps the highest
 * count for getMaxValue(). A pass sets channel count, pixel format and zeroed lists before
 * fillData(), which reads them from the members and adds to the lists.
 */
#include "plots/HistogramPlotWorker.h"

#include "plots/PlotMath.h"

using namespace brindle::plots;

HistogramPlotWorker::HistogramPlotWorker(PlotSink* plot) : PlotWorker(plot) {}

HistogramPlotWorker::~HistogramPlotWorker() {
    // Joined before the lists that a running pass fills are destroyed.
    stop();
    join();
}

int HistogramPlotWorker::getMaxValue() { return m_maxValue.load(); }

void HistogramPlotWorker::fillData(const QImage& image) {
    m_maxValue.store(fillHistogram(image, m_channels, m_pixelFormat, m_data));
}

PlotWorker::PassResult HistogramPlotWorker::runPass(const Work& work) {
    if (work.samples.isNull()) return PassResult::NoImage;
    const QImage region = cropToROI(work.samples, plot()->currentROI());
    m_channels = work.info.channels;
    m_pixelFormat = work.info.pixelFormat;
    const int bins = binCountForFormat(m_pixelFormat);
    m_keys = consecutiveKeys(bins, 0);
    m_data = emptyHistogram(bins, m_channels);
    fillData(region);
    PlotStatistics statistics;
    plot()->computeStatistics(statistics, m_data);
    plot()->setLastImage(work.image);
    plot()->setBarData(m_keys, m_data);
    plot()->setStatistics(statistics);
    return PassResult::Done;
}
