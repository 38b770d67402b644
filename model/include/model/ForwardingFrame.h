// A frame that answers every call with its inner frame's answer, and as an empty frame while it
// has none. The inner frame is one the base owns, or wherever a wrapper's inner() finds it; a
// wrapper overrides only what it answers differently.
#pragma once

#include <cstdint>
#include <memory>

#include "model/Frame.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class ForwardingFrame : public Frame {
public:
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
    // Not forwarded: cutting a frame loose is the wrapper's business, never its inner frame's.
    void detach() override {}

protected:
    // For a wrapper whose inner() says where its frame is.
    ForwardingFrame() = default;
    // Owns `owned` (null: none) and forwards to it.
    explicit ForwardingFrame(std::unique_ptr<Frame> owned) : m_owned(std::move(owned)) {}

    // The frame the calls go to, kept alive by the returned pointer for the length of one call;
    // null while there is none. By default the owned frame.
    virtual std::shared_ptr<Frame> inner() const { return borrowed(m_owned.get()); }

    // `frame` as inner() hands it out when the wrapper keeps it alive itself: an empty owner, so
    // nothing is counted or freed.
    static std::shared_ptr<Frame> borrowed(Frame* frame) {
        return std::shared_ptr<Frame>(std::shared_ptr<Frame>(), frame);
    }

private:
    std::unique_ptr<Frame> m_owned;
};

}  // namespace VYX
