// Where a grab thread hands each frame it grabbed: the data stream it belongs to
// (DataStreamQt::takeGrabbedFrame). Called on the grab thread, or on the thread that asks
// for a kept snap image; the receiver owns the frame from then on.
#pragma once

#include <memory>

#include "model/Frame.h"

class GrabbedFrameReceiver {
public:
    virtual void takeGrabbedFrame(std::shared_ptr<VYX::Frame> frame) = 0;

protected:
    ~GrabbedFrameReceiver() = default;
};
