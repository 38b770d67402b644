// A frame whose buffer the grab thread already handed back: a deep copy that the
// receiver owns and must not hand back again.
#pragma once

#include "model/ForwardingFrame.h"
#include "model/Frame.h"

class ReleasedRawFrame : public VYX::ForwardingFrame {
public:
    // Takes over `copy`, an owning clone.
    explicit ReleasedRawFrame(VYX::Frame* copy);
};
