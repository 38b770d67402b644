/*
 * Hands the clone to the forwarding base in a unique_ptr.
 */
#include "model/qt/ReleasedRawFrame.h"

#include <memory>

ReleasedRawFrame::ReleasedRawFrame(VYX::Frame* copy) : VYX::ForwardingFrame(std::unique_ptr<VYX::Frame>(copy)) {}
