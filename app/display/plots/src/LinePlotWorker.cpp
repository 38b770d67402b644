/*
 * Averages the picture inside the ROI into one profile per channel, by column or by row depending
 * on the orientation. Each pass prepares the member lists, lets fillData() fill them and then
 * hands picture, graph and statistics to the plot.
 */
#include "plots/LinePlotWorker.h"

#include <algorithm>

#include <brindle/log/log.h>

#include "plots/PlotMath.h"

using namespace brindle::plots;

LinePlotWorker::LinePlotWorker(PlotSink* plot, Qt::Orientation orientation, const char* logTag)
    : PlotWorker(plot), m_orientation(orientation), m_logTag(logTag) {}

LinePlotWorker::~LinePlotWorker() {
    stop();
    join();
}

void LinePlotWorker::fillData(const QImage& image) {
    if (m_orientation == Qt::Horizontal)
        fillHorizontalProfile(image, m_channels, m_pixelFormat, m_data);
    else
        fillVerticalProfile(image, m_channels, m_pixelFormat, m_data);
}

PlotWorker::PassResult LinePlotWorker::runPass(const Work& work) {
    if (work.samples.isNull()) return PassResult::NoImage;
    const QRect roi = plot()->currentROI();
    const QImage region = cropToROI(work.samples, roi);
    m_channels = work.info.channels;
    m_pixelFormat = work.info.pixelFormat;
    const bool horizontal = m_orientation == Qt::Horizontal;
    // Cut to the picture just as the region is, so keys and points agree: for rows, a ROI starting
    // at y = -5 gets keys from 0.
    const QRect shown = roi.isEmpty() ? QRect() : roi.intersected(work.samples.rect());
    // The first column is position 1; rows count from 0.
    const int first = horizontal ? std::max(shown.x(), 1) : shown.y();
    const int points = horizontal ? region.width() : region.height();
    // Accepts 1, 3 or 4 channels; other counts end the thread through NoImage. The lists must
    // exist before fillData(), which skips a channel without one.
    if (!emptyProfile(points, m_channels, m_data)) {
        BLOG_ERROR_TAG(m_logTag) << "Incorrect number of channels.";
        return PassResult::NoImage;
    }
    m_keys = consecutiveKeys(points, first);
    fillData(region);
    PlotStatistics statistics;
    plot()->computeStatistics(statistics, m_data);
    plot()->setLastImage(work.image);
    plot()->setGraphData(m_keys, m_data);
    plot()->setStatistics(statistics);
    return PassResult::Done;
}
