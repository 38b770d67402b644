// A stitched picture: the library's joined record, owned and freed by the frame.
#pragma once

#include <memory>

#include "model/Frame.h"

class StitchedFrame : public VYX::Frame, private Noncopyable {
public:
    explicit StitchedFrame(std::unique_ptr<VYX::vyxNewBufferEventData> record);
    ~StitchedFrame() override;

    VYX::vyxImageInfo getImageInfo() override;
    std::uint64_t getSize() override;
    const std::uint8_t* getData() const override;
    std::uint8_t* getData() override;
    bool isEmpty() override;
    // The library puts the number of joined images here.
    std::uint64_t getFrameId() override;
    std::uint64_t getTimestamp() override;
    VYX::Frame* clone() override;
    VYX::vyxNewBufferEventData* getBufferEventData() override;
    void detach() override;

private:
    std::unique_ptr<VYX::vyxNewBufferEventData> m_record;
};
