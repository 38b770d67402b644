// Frames: one image in memory.
#pragma once

#include <cstdint>
#include <memory>

#include "vyx/vyxTypes.h"

namespace VYX {

class Frame {
public:
    virtual ~Frame() = default;
    virtual vyxImageInfo getImageInfo() = 0;
    virtual std::uint64_t getSize() = 0;
    virtual const std::uint8_t* getData() const = 0;
    virtual std::uint8_t* getData() = 0;
    virtual bool isEmpty() = 0;
    virtual std::uint64_t getFrameId() = 0;
    virtual std::uint64_t getTimestamp() = 0;
    // A frame that stands alone; the caller owns it. May be null where a frame class
    // cannot copy itself.
    virtual Frame* clone() = 0;
    virtual vyxNewBufferEventData* getBufferEventData() = 0;
    virtual void detach() = 0;
};

}  // namespace VYX

class Noncopyable {
protected:
    Noncopyable() = default;
    ~Noncopyable() = default;

public:
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;
};

namespace VYX {

// A view of a record delivered by the library; a clone owns a deep copy.
class RawFrame : public Frame, private Noncopyable {
public:
    explicit RawFrame(vyxNewBufferEventData* record);
    ~RawFrame() override;

    vyxImageInfo getImageInfo() override;
    std::uint64_t getSize() override;
    const std::uint8_t* getData() const override;
    std::uint8_t* getData() override;
    bool isEmpty() override;
    std::uint64_t getFrameId() override;
    std::uint64_t getTimestamp() override;
    Frame* clone() override;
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
