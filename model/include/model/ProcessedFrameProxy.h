// What a consumer of the live Bayer converter receives: it hands the processing buffer back when it goes.
#pragma once

#include <cstdint>
#include <memory>

#include "model/ForwardingFrame.h"
#include "model/Noncopyable.h"
#include "model/ProcessedFrame.h"

namespace Marlo::ImageProcessing {

class ProcessedFrameProxy : public VYX::ForwardingFrame, private Noncopyable {
public:
    ProcessedFrameProxy(std::uint64_t frameId, std::uint64_t bufferIndex, std::weak_ptr<ProcessedFrame> frame);
    ~ProcessedFrameProxy() override;

    // An empty record, not null, once the processor has dropped the frame.
    const VYX::vyxNewBufferEventData* getBufferEventData() const override;
    VYX::vyxNewBufferEventData* getBufferEventData() override;

protected:
    std::shared_ptr<VYX::Frame> inner() const override { return m_frame.lock(); }

private:
    std::uint64_t m_frameId;
    std::uint64_t m_bufferIndex;
    std::weak_ptr<ProcessedFrame> m_frame;
};

}  // namespace Marlo::ImageProcessing
