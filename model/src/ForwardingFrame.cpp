/*
 * Passes each Frame call on to the frame that inner() yields at that moment, and answers with an
 * empty or zero value when there is none.
 */
#include "model/ForwardingFrame.h"

namespace VYX {

vyxImageInfo ForwardingFrame::getImageInfo() const {
    // inner() is asked once and the result held, so the frame cannot disappear between the null
    // test and the call. The other methods do the same.
    const auto frame = inner();
    return frame ? frame->getImageInfo() : vyxImageInfo{};
}

std::uint64_t ForwardingFrame::getSize() const {
    const auto frame = inner();
    return frame ? frame->getSize() : 0;
}

const std::uint8_t* ForwardingFrame::getData() const {
    // Naming the const type selects the read-only overload. The local reference ends with this
    // call, so the returned pointer is usable only while another owner keeps the inner frame and
    // its data alive.
    const std::shared_ptr<const Frame> frame = inner();
    return frame ? frame->getData() : nullptr;
}

std::uint8_t* ForwardingFrame::getData() {
    const auto frame = inner();
    return frame ? frame->getData() : nullptr;
}

bool ForwardingFrame::isEmpty() const {
    const auto frame = inner();
    // No inner frame counts as empty, matching the null data and zero size.
    return frame ? frame->isEmpty() : true;
}

std::uint64_t ForwardingFrame::getFrameId() const {
    const auto frame = inner();
    return frame ? frame->getFrameId() : 0;
}

std::uint64_t ForwardingFrame::getTimestamp() const {
    const auto frame = inner();
    return frame ? frame->getTimestamp() : 0;
}

Frame* ForwardingFrame::clone() const {
    const auto frame = inner();
    return frame ? frame->clone() : nullptr;
}

const vyxNewBufferEventData* ForwardingFrame::getBufferEventData() const {
    const std::shared_ptr<const Frame> frame = inner();
    return frame ? frame->getBufferEventData() : nullptr;
}

vyxNewBufferEventData* ForwardingFrame::getBufferEventData() {
    const auto frame = inner();
    return frame ? frame->getBufferEventData() : nullptr;
}

}  // namespace VYX
