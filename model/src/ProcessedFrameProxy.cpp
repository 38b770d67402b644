/*
 * Stands in for a processed frame without keeping it alive, and reports the frame id and buffer
 * index to the frame's release callback when it is destroyed.
 */
#include "model/ProcessedFrameProxy.h"

#include <utility>

namespace Marlo::ImageProcessing {

namespace {
// Handed out in place of null by proxies whose frame is gone.
VYX::vyxNewBufferEventData g_emptyRecord;
}  // namespace

ProcessedFrameProxy::ProcessedFrameProxy(std::uint64_t frameId, std::uint64_t bufferIndex,
                                         std::weak_ptr<ProcessedFrame> frame)
    : m_frameId(frameId), m_bufferIndex(bufferIndex), m_frame(std::move(frame)) {}

// The lock keeps the frame alive during the callback. If the frame is gone, or has no callback,
// nothing is reported.
ProcessedFrameProxy::~ProcessedFrameProxy() {
    if (auto frame = m_frame.lock()) {
        if (frame->releaseCallback()) frame->releaseCallback()(m_frameId, m_bufferIndex);
    }
}

const VYX::vyxNewBufferEventData* ProcessedFrameProxy::getBufferEventData() const {
    const std::shared_ptr<const ProcessedFrame> frame = m_frame.lock();
    return frame ? frame->getBufferEventData() : &g_emptyRecord;
}

VYX::vyxNewBufferEventData* ProcessedFrameProxy::getBufferEventData() {
    // The lock ends on return, so the record pointer does not extend the frame's life.
    const auto frame = m_frame.lock();
    return frame ? frame->getBufferEventData() : &g_emptyRecord;
}

}  // namespace Marlo::ImageProcessing
