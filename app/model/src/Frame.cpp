/*
 * Presents one buffer event record as a frame, reading the values from the record at each call. A
 * frame either borrows its record or owns it, and only an owning frame deletes it. Without a
 * record the getters answer with zeros or null.
 */
#include "model/Frame.h"

namespace VYX {

RawFrame::RawFrame(vyxNewBufferEventData* record) : m_record(record) {}

RawFrame::RawFrame(vyxNewBufferEventData* record, bool owned) : m_record(record), m_owned(owned) {}

RawFrame::RawFrame(std::unique_ptr<vyxNewBufferEventData> record) : RawFrame(record.release(), true) {}

RawFrame::~RawFrame() {
    if (m_owned) delete m_record;
}

vyxImageInfo RawFrame::getImageInfo() { return m_record ? m_record->imageInfo : vyxImageInfo{}; }
std::uint64_t RawFrame::getSize() { return m_record ? m_record->dataSize : 0; }
const std::uint8_t* RawFrame::getData() const {
    return m_record ? static_cast<const std::uint8_t*>(m_record->data) : nullptr;
}
std::uint8_t* RawFrame::getData() { return m_record ? static_cast<std::uint8_t*>(m_record->data) : nullptr; }
bool RawFrame::isEmpty() { return m_record == nullptr || m_record->data == nullptr; }
std::uint64_t RawFrame::getFrameId() { return m_record ? m_record->frameId : 0; }
std::uint64_t RawFrame::getTimestamp() { return m_record ? m_record->timestampMs : 0; }
vyxNewBufferEventData* RawFrame::getBufferEventData() { return m_record; }

// The copy owns its new record, and the caller owns the copy. Without a record here the copy still
// gets a default one.
Frame* RawFrame::clone() {
    auto* copy = m_record ? new vyxNewBufferEventData(*m_record) : new vyxNewBufferEventData();
    return new RawFrame(copy, true);
}

}  // namespace VYX
