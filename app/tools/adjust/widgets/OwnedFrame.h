// A frame that owns a copy of another frame's bytes, rows exactly as the source holds
// them; the window draws the analysis band into such a copy, so the frame it evaluates
// stays as the camera or the file gave it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/Frame.h"

namespace brindle::adjust::window {

class OwnedFrame : public VYX::Frame {
public:
    OwnedFrame(std::vector<std::uint8_t> bytes, const VYX::vyxImageInfo& info, std::uint64_t frameId)
        : m_bytes(std::move(bytes)), m_frameId(frameId) {
        m_record.imageInfo = info;
        m_record.frameId = frameId;
        m_record.data = getData();
        m_record.dataSize = m_bytes.size();
    }
    // The record points into the bytes: a copy would point into the original's.
    OwnedFrame(const OwnedFrame&) = delete;
    OwnedFrame& operator=(const OwnedFrame&) = delete;
    ~OwnedFrame() override {
        // The record only points into m_bytes.
        m_record.data = nullptr;
    }

    static std::shared_ptr<VYX::Frame> copyOf(const VYX::Frame& source) {
        const std::uint8_t* data = source.getData();
        if (data == nullptr) return {};
        std::vector<std::uint8_t> bytes(data, data + source.getSize());
        return std::make_shared<OwnedFrame>(std::move(bytes), source.getImageInfo(), source.getFrameId());
    }

    VYX::vyxImageInfo getImageInfo() const override { return m_record.imageInfo; }
    std::uint64_t getSize() const override { return m_bytes.size(); }
    const std::uint8_t* getData() const override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::uint8_t* getData() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    bool isEmpty() const override { return m_bytes.empty(); }
    std::uint64_t getFrameId() const override { return m_frameId; }
    std::uint64_t getTimestamp() const override { return 0; }
    VYX::Frame* clone() const override { return new OwnedFrame(m_bytes, m_record.imageInfo, m_frameId); }
    // The bytes never move, so the record is filled once.
    const VYX::vyxNewBufferEventData* getBufferEventData() const override { return &m_record; }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return &m_record; }
    void detach() override {}

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_frameId;
    VYX::vyxNewBufferEventData m_record{};
};

}  // namespace brindle::adjust::window
