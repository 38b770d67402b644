// Waits of the device life cycle; tests shorten them.
#pragma once

#include <chrono>

namespace brindle::shell {

struct DeviceTimes {
    // A camera's heartbeat is judged once per tick; the library probes it five times per tick.
    std::chrono::milliseconds heartbeatTick{5000};
    // The cameras restart during this pause after a reset.
    std::chrono::milliseconds resetPause{20000};
};
DeviceTimes& deviceTimes();

}  // namespace brindle::shell
