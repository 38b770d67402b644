// A stitched picture: the library's joined record, owned and freed by the frame and read as any
// raw frame's record is.
#pragma once

#include <cstdint>
#include <memory>

#include "model/RawFrame.h"

class StitchedFrame : public VYX::RawFrame {
public:
    // A null record becomes an empty one. The library puts the number of joined images in the
    // record's frame number.
    explicit StitchedFrame(std::unique_ptr<VYX::vyxNewBufferEventData> record);

    // A joined picture has no time of its own and no copy.
    std::uint64_t getTimestamp() const override;
    VYX::Frame* clone() const override;
};
