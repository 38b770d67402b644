// A view of a record delivered by the library; a clone owns a deep copy.
#pragma once

#include <cstdint>
#include <memory>

#include "model/Frame.h"
#include "model/Noncopyable.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class RawFrame : public Frame, private Noncopyable {
public:
    explicit RawFrame(vyxNewBufferEventData* record);
    ~RawFrame() override;

    vyxImageInfo getImageInfo() const override;
    std::uint64_t getSize() const override;
    const std::uint8_t* getData() const override;
    std::uint8_t* getData() override;
    bool isEmpty() const override;
    std::uint64_t getFrameId() const override;
    std::uint64_t getTimestamp() const override;
    Frame* clone() const override;
    const vyxNewBufferEventData* getBufferEventData() const override;
    vyxNewBufferEventData* getBufferEventData() override;
    void detach() override {}

    bool ownsRecord() const { return m_owned; }

protected:
    // Owns `record` and frees it with the frame.
    explicit RawFrame(std::unique_ptr<vyxNewBufferEventData> record);

private:
    RawFrame(vyxNewBufferEventData* record, bool owned);

    vyxNewBufferEventData* m_record;
    bool m_owned = false;
};

}  // namespace VYX

// A raw frame over a library record (not owned); empty for null.
std::shared_ptr<VYX::RawFrame> makeRawFrame(VYX::vyxNewBufferEventData* record);

// Replaces the record in `slot` by a deep copy of the frame's record. A null frame,
// or a frame without a record, leaves the slot as it is.
void storeFrameBufferData(VYX::vyxNewBufferEventData*& slot, const VYX::Frame* frame);
