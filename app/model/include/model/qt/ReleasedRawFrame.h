// A frame whose buffer the grab thread already handed back: a deep copy that the
// receiver owns and must not hand back again.
#pragma once

#include <cstdint>

#include "model/Frame.h"
#include "vyx/vyxTypes.h"

class ReleasedRawFrame : public VYX::RawFrame {
public:
    // Takes over `copy`, an owning clone.
    explicit ReleasedRawFrame(VYX::Frame* copy);
    ~ReleasedRawFrame() override;

    vyxImageInfo getImageInfo() override { return m_copy->getImageInfo(); }
    std::uint64_t getSize() override { return m_copy->getSize(); }
    const std::uint8_t* getData() const override { return m_copy->getData(); }
    std::uint8_t* getData() override { return m_copy->getData(); }
    bool isEmpty() override { return m_copy->isEmpty(); }
    std::uint64_t getFrameId() override { return m_copy->getFrameId(); }
    std::uint64_t getTimestamp() override { return m_copy->getTimestamp(); }
    VYX::Frame* clone() override { return m_copy->clone(); }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return m_copy->getBufferEventData(); }

private:
    VYX::Frame* m_copy;
};
