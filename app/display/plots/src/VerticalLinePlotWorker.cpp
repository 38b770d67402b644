#include "plots/VerticalLinePlotWorker.h"

#include <brindle/log/log.h>

#include "plots/PlotMath.h"

using namespace brindle::plots;

VerticalLinePlotWorker::VerticalLinePlotWorker(PlotSink* plot) : PlotWorker(plot) {}

VerticalLinePlotWorker::~VerticalLinePlotWorker() {
    stop();
    join();
}

void VerticalLinePlotWorker::fillData(const QImage& image) {
    fillVerticalProfile(image, m_channels, m_pixelFormat, m_data);
}

PlotWorker::PassResult VerticalLinePlotWorker::runPass(const Work& work) {
    if (work.samples.isNull()) return PassResult::NoImage;
    const QRect roi = plot()->currentROI();
    const QImage region = cropToROI(work.samples, roi);
    m_channels = work.info.channels;
    m_pixelFormat = work.info.pixelFormat;
    const int first = roi.isEmpty() ? 0 : roi.intersected(work.samples.rect()).y();
    if (!emptyProfile(region.height(), m_channels, m_data)) {
        BLOG_ERROR_TAG("VerticalLinePlotWorker::run") << "Incorrect number of channels.";
        return PassResult::NoImage;
    }
    m_keys = consecutiveKeys(region.height(), first);
    fillData(region);
    PlotStatistics statistics;
    plot()->computeStatistics(statistics, m_data);
    plot()->setLastImage(work.image);
    plot()->setGraphData(m_keys, m_data);
    plot()->setStatistics(statistics);
    return PassResult::Done;
}
