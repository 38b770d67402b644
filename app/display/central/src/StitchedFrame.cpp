/*
 * Wraps a buffer record as a frame with timestamp 0 and a null clone(), putting an empty record in
 * place of a null one before the base class takes it.
 */
#include "display/central/StitchedFrame.h"
#include "model/RawFrame.h"

namespace {

std::unique_ptr<VYX::vyxNewBufferEventData> orEmpty(std::unique_ptr<VYX::vyxNewBufferEventData> record) {
    return record ? std::move(record) : std::make_unique<VYX::vyxNewBufferEventData>();
}

}  // namespace

StitchedFrame::StitchedFrame(std::unique_ptr<VYX::vyxNewBufferEventData> record)
    : VYX::RawFrame(orEmpty(std::move(record))) {}

std::uint64_t StitchedFrame::getTimestamp() const { return 0; }

VYX::Frame* StitchedFrame::clone() const { return nullptr; }
