// One colour channel of a frame as a grey frame: what a viewer shows in its
// "Single Channel" view. Pure code over the frame's bytes, no widgets.
#pragma once

#include "model/BaseImageContainer.h"

namespace brindle::display {

// The channel a viewer shows, numbered as the display's channel box counts them.
enum class ViewChannel { AllChannels = 0, Grey = 1, Red = 2, Green = 3, Blue = 4, Alpha = 5 };

// Still images (8-bit samples of any channel count) become a Mono8 QImageContainer.
// Camera frames of RGB8, BGR8, RGB10, RGB12 (three channels) and RGBa8, BGRa8, RGBa10,
// RGBa12 (four) become a Mono8/10/12 VYX::RawFrame that owns its record, pixels and
// event-data copy. Anything else, or a frame whose bytes do not hold its image, gives
// nothing (logged, except for one-channel frames).
BaseImageContainerPtr createSingleChannelFrame(const BaseImageContainerPtr& frame, ViewChannel channel, bool isStatic);

// "Grey" .. "Alpha"; empty for AllChannels.
const char* channelName(ViewChannel channel);

}  // namespace brindle::display
