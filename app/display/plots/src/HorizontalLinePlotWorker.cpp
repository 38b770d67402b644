#include "plots/HorizontalLinePlotWorker.h"

#include <algorithm>

#include <brindle/log/log.h>

#include "plots/PlotMath.h"

using namespace brindle::plots;

HorizontalLinePlotWorker::HorizontalLinePlotWorker(PlotSink* plot) : PlotWorker(plot) {}

HorizontalLinePlotWorker::~HorizontalLinePlotWorker() {
    stop();
    join();
}

void HorizontalLinePlotWorker::fillData(const QImage& image) {
    fillHorizontalProfile(image, m_channels, m_pixelFormat, m_data);
}

PlotWorker::PassResult HorizontalLinePlotWorker::runPass(const Work& work) {
    if (work.samples.isNull()) return PassResult::NoImage;
    const QRect roi = plot()->currentROI();
    const QImage region = cropToROI(work.samples, roi);
    m_channels = work.info.channels;
    m_pixelFormat = work.info.pixelFormat;
    // The first column is position 1.
    const int first = std::max(roi.isEmpty() ? 0 : roi.intersected(work.samples.rect()).x(), 1);
    if (!emptyProfile(region.width(), m_channels, m_data)) {
        BLOG_ERROR_TAG("HorizontalLinePlotWorker::run") << "Incorrect number of channels.";
        return PassResult::NoImage;
    }
    m_keys = consecutiveKeys(region.width(), first);
    fillData(region);
    PlotStatistics statistics;
    plot()->computeStatistics(statistics, m_data);
    plot()->setLastImage(work.image);
    plot()->setGraphData(m_keys, m_data);
    plot()->setStatistics(statistics);
    return PassResult::Done;
}
