/*
 * Takes ownership of a frame copy and passes it to the forwarding base.
 */
#include "model/qt/ReleasedRawFrame.h"

#include <utility>

ReleasedRawFrame::ReleasedRawFrame(std::unique_ptr<VYX::Frame> copy) : VYX::ForwardingFrame(std::move(copy)) {}
