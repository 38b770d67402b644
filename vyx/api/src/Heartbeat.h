// The heartbeat tasks as closing and resetting need them.
#pragma once

#include "vyx/vyx.h"

namespace VYX {

// Ends the heartbeat of one device (or of all, for a null device) and waits until a beat
// under way has returned, so that the device it reads may be closed. Called from a
// heartbeat's own callback it does not wait.
void endHeartbeats(const vyxHandle* device);

}  // namespace VYX
