// A frame that owns one other frame and forwards every question to it: the snap image.
#pragma once

#include <memory>

#include "model/ForwardingFrame.h"
#include "model/Noncopyable.h"

class SnapImageContainer : public VYX::ForwardingFrame, private Noncopyable {
public:
    explicit SnapImageContainer(std::unique_ptr<VYX::Frame> frame);
};

// The snap image of a raw frame: a deep copy, so the raw frame's buffer can be
// handed back (and refilled) at once. Empty for a null frame or one that cannot copy
// itself.
std::shared_ptr<SnapImageContainer> makeSnapImage(const VYX::Frame* raw);
