/*
 * Gives frame access to a buffer event record, which it either borrows or owns according to
 * m_owned. A null record is allowed and reads as zeros, null data and an empty frame. The helpers
 * below wrap a record in a shared frame and copy a frame's record into a caller's slot.
 */
#include "model/RawFrame.h"

namespace VYX {

RawFrame::RawFrame(vyxNewBufferEventData* record) : m_record(record) {}

RawFrame::RawFrame(vyxNewBufferEventData* record, bool owned) : m_record(record), m_owned(owned) {}

// Ownership moves from the unique_ptr to m_owned, so the destructor deletes the record.
RawFrame::RawFrame(std::unique_ptr<vyxNewBufferEventData> record) : RawFrame(record.release(), true) {}

RawFrame::~RawFrame() {
    if (m_owned) delete m_record;
}

vyxImageInfo RawFrame::getImageInfo() const { return m_record ? m_record->imageInfo : vyxImageInfo{}; }
std::uint64_t RawFrame::getSize() const { return m_record ? m_record->dataSize : 0; }
const std::uint8_t* RawFrame::getData() const {
    return m_record ? static_cast<const std::uint8_t*>(m_record->data) : nullptr;
}
std::uint8_t* RawFrame::getData() { return m_record ? static_cast<std::uint8_t*>(m_record->data) : nullptr; }
bool RawFrame::isEmpty() const { return m_record == nullptr || m_record->data == nullptr; }
std::uint64_t RawFrame::getFrameId() const { return m_record ? m_record->frameId : 0; }
std::uint64_t RawFrame::getTimestamp() const { return m_record ? m_record->timestampMs : 0; }
const vyxNewBufferEventData* RawFrame::getBufferEventData() const { return m_record; }
vyxNewBufferEventData* RawFrame::getBufferEventData() { return m_record; }

// The clone owns its record. A frame without one is cloned with a fresh record, so the clone's
// record pointer is not null.
Frame* RawFrame::clone() const {
    auto* copy = m_record ? new vyxNewBufferEventData(*m_record) : new vyxNewBufferEventData();
    return new RawFrame(copy, true);
}

}  // namespace VYX

std::shared_ptr<VYX::RawFrame> makeRawFrame(VYX::vyxNewBufferEventData* record) {
    if (record == nullptr) return {};
    return std::make_shared<VYX::RawFrame>(record);
}

// A null frame or a frame without a record leaves the slot unchanged.
void storeFrameBufferData(VYX::vyxNewBufferEventData*& slot, const VYX::Frame* frame) {
    if (frame == nullptr) return;
    const VYX::vyxNewBufferEventData* record = frame->getBufferEventData();
    if (record == nullptr) return;
    // Copied before the delete: the slot may already hold this very record, and a failed
    // allocation must leave it intact.
    auto* copy = new VYX::vyxNewBufferEventData(*record);
    delete slot;
    slot = copy;
}
