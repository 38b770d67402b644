/*
 * Makes a shareable snap image from a clone of a frame; a null frame or null clone gives an empty
 * pointer.
 */
#include "model/SnapImageContainer.h"

SnapImageContainer::SnapImageContainer(std::unique_ptr<VYX::Frame> frame) : VYX::ForwardingFrame(std::move(frame)) {}

std::shared_ptr<SnapImageContainer> makeSnapImage(const VYX::Frame* raw) {
    if (raw == nullptr) return {};
    std::unique_ptr<VYX::Frame> copy(raw->clone());
    if (!copy) return {};
    return std::make_shared<SnapImageContainer>(std::move(copy));
}
