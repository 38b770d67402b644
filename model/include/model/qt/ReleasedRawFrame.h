// A frame whose buffer the grab thread already handed back: a deep copy that the
// receiver owns and must not hand back again.
#pragma once

#include <memory>

#include "model/ForwardingFrame.h"
#include "model/Frame.h"

class ReleasedRawFrame : public VYX::ForwardingFrame {
public:
    explicit ReleasedRawFrame(std::unique_ptr<VYX::Frame> copy);
};
