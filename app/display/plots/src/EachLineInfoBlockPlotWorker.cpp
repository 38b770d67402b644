/*
 * Plots one chosen field of the info block belonging to each image line, with the row number as
 * key. A pass gives the plot its picture, snapshots the frame's image info, reads and decodes the
 * blocks with it, and hands over keys and values. If reading or decoding fails, the lists and the
 * maximum keep the values of the pass before.
 */
#include "plots/EachLineInfoBlockPlotWorker.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <brindle/log/log.h>

#include "model/QImageContainer.h"
#include "plots/InfoBlockFields.h"
#include "plots/PlotMath.h"
#include "vyx/vyx.h"

namespace {
constexpr const char* kTag = "EachLineInfoBlockPlotWorker::fillDataFromImage";
}

EachLineInfoBlockPlotWorker::EachLineInfoBlockPlotWorker(PlotSink* plot) : PlotWorker(plot) {}

EachLineInfoBlockPlotWorker::~EachLineInfoBlockPlotWorker() {
    // The thread has to end here: its passes use this class's members and runPass(), both gone
    // once the base destructor runs.
    stop();
    join();
}

int EachLineInfoBlockPlotWorker::getMaxValue() { return m_maxValue.load(); }

PlotWorker::PassResult EachLineInfoBlockPlotWorker::runPass(const Work& work) {
    // A still picture carries no info blocks, so the thread waits for the next wake instead of
    // ending.
    if (!work.frame) return PassResult::Idle;
    if (const auto* container = dynamic_cast<const QImageContainer*>(work.frame.get())) {
        plot()->setLastImage(container->getImage());
    } else {
        if (work.image.isNull()) return PassResult::NoImage;
        plot()->setLastImage(work.image);
    }
    // Must precede fillDataFromImage(), which decodes with this info and takes the row count from
    // its height.
    m_info = work.frame->getImageInfo();
    fillDataFromImage(work.frame);
    plot()->setGraphData(m_keys, m_data);
    return PassResult::Done;
}

void EachLineInfoBlockPlotWorker::fillDataFromImage(BaseImageContainerPtr frame) {
    std::vector<VYX::vyxInfoBlock<10>> blocks;
    VYX::vyxErr result = 0;
    try {
        const VYX::vyxNewBufferEventData* record = frame ? frame->getBufferEventData() : nullptr;
        if (record == nullptr) {
            BLOG_ERROR_TAG(kTag) << "The frame has no buffer record; its info blocks cannot be read.";
            return;
        }
        result = VYX::vyxReadEachInfoBlock(*record, blocks);
    } catch (const std::exception& e) {
        // A file image has no buffer record at all: unreadable like a frame without blocks.
        BLOG_ERROR_TAG(kTag) << "The frame has no buffer record: " << e.what();
        return;
    }
    if (result != 0) {
        BLOG_ERROR_TAG(kTag) << "vyxReadEachInfoBlock() error: " << result;
        return;
    }
    std::vector<VYX::vyxDecodedInfoBlock> decoded;
    result = VYX::vyxDecodeEachInfoBlock(blocks, m_info, decoded);
    if (result != 0) {
        BLOG_ERROR_TAG(kTag) << "vyxDecodeEachInfoBlock() error: " << result;
        return;
    }
    const int rows = static_cast<int>(m_info.height);
    m_keys = brindle::plots::consecutiveKeys(rows, 0);
    m_data.clear();
    QList<double>& values = m_data[PlotChannel::RED];
    values = QList<double>(rows, 0.0);
    int largest = 0;
    for (int r = 0; r < rows; ++r) {
        // Fewer decoded records than rows leave the rest at 0 rather than reading past them.
        const double v =
            static_cast<std::size_t>(r) < decoded.size()
                ? brindle::plots::infoBlockFieldValue(decoded[static_cast<std::size_t>(r)], m_fieldIndex.load())
                : 0.0;
        values[r] = v;
        // Fractions are cut toward zero, so 12.9 counts as 12; starting from 0, the maximum stays
        // 0 when no value reaches 1.
        largest = std::max(largest, static_cast<int>(std::trunc(v)));
    }
    // Stored once after the loop, so getMaxValue() does not return a half-finished maximum.
    m_maxValue.store(largest);
}
