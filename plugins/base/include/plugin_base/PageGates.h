// Camera checks that decide whether a page is offered, and the frame-trigger check.
#pragma once

#include <memory>
#include <vector>

#include "model/Feature.h"

class FeatureManager;

// True for products that get no page at all ("DeviceProductNumber" beginning with
// "RQ004219"); any error: false.
bool isExcludedProductNumber(const std::vector<std::shared_ptr<VYX::Feature>>& features);
// True when the number before the first '-' of "DeviceSerialNumber" lies in 40000..41999;
// any error: false.
bool isSupportedSerialNumber(const std::vector<std::shared_ptr<VYX::Feature>>& features);
// True when "TriggerMode" is "Off" for both FrameActive and FrameStart, or the selector
// is not writable; the selector is put back. An error is logged and answers true.
bool areFrameTriggersOff(FeatureManager& featureManager);
