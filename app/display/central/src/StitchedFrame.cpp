#include "display/central/StitchedFrame.h"

StitchedFrame::StitchedFrame(std::unique_ptr<VYX::vyxNewBufferEventData> record) : m_record(std::move(record)) {
    if (!m_record) {
        m_record = std::make_unique<VYX::vyxNewBufferEventData>();
    }
}

StitchedFrame::~StitchedFrame() = default;

VYX::vyxImageInfo StitchedFrame::getImageInfo() {
    return m_record->imageInfo;
}

std::uint64_t StitchedFrame::getSize() {
    return m_record->dataSize;
}

const std::uint8_t* StitchedFrame::getData() const {
    return static_cast<const std::uint8_t*>(m_record->data);
}

std::uint8_t* StitchedFrame::getData() {
    return static_cast<std::uint8_t*>(m_record->data);
}

bool StitchedFrame::isEmpty() {
    return m_record->data == nullptr;
}

std::uint64_t StitchedFrame::getFrameId() {
    return m_record->frameId;
}

std::uint64_t StitchedFrame::getTimestamp() {
    return 0;
}

VYX::Frame* StitchedFrame::clone() {
    return nullptr;
}

VYX::vyxNewBufferEventData* StitchedFrame::getBufferEventData() {
    return m_record.get();
}

void StitchedFrame::detach() {}
