// A frame: one image in memory. Reading a frame never changes it, so a const frame is
// one that every holder may read at the same time.
#pragma once

#include <cstdint>
#include <memory>

#include "vyx/vyxTypes.h"

namespace VYX {

class Frame {
public:
    virtual ~Frame() = default;
    virtual vyxImageInfo getImageInfo() const = 0;
    virtual std::uint64_t getSize() const = 0;
    virtual const std::uint8_t* getData() const = 0;
    virtual std::uint8_t* getData() = 0;
    virtual bool isEmpty() const = 0;
    virtual std::uint64_t getFrameId() const = 0;
    virtual std::uint64_t getTimestamp() const = 0;
    // A frame that stands alone; the caller owns it. May be null where a frame class
    // cannot copy itself.
    virtual Frame* clone() const = 0;
    virtual const vyxNewBufferEventData* getBufferEventData() const = 0;
    virtual vyxNewBufferEventData* getBufferEventData() = 0;
    virtual void detach() = 0;
};

}  // namespace VYX
