// The rate frames come at: frames counted over intervals of just over a second, measured on
// an injected steady clock so that tests can drive the time. Where the frames' IDs advance
// by at least the frames counted, the rate follows the IDs, so frames the delivery or the
// GUI could not keep up with still count: the camera's own rate.
#pragma once

#include <cstdint>
#include <functional>

namespace brindle::display::central {

class DrawRateMeter {
public:
    // Nanoseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    explicit DrawRateMeter(Clock clock = {});

    // Counts one image (`frameId` negative when it has none); once more than 1000 ms passed
    // since the interval began, the rate becomes the interval's frames per second and a new
    // interval starts.
    void countFrame(std::int64_t frameId = -1);
    // Without frames for more than a whole interval the rate is 0 (a stopped camera has none).
    // True when it became 0 now.
    bool checkIdle();
    // Rate and counter to 0, a new interval from now.
    void restart();
    double rate() const { return m_rate; }

private:
    Clock m_clock;
    double m_frames = 0.0;
    double m_rate = 0.0;
    std::int64_t m_start = 0;
    std::int64_t m_startId = -1;
    bool m_startAtFrame = false;  // the interval began at a counted frame (of the last one)
    std::int64_t m_lastFrame = 0;
};

}  // namespace brindle::display::central
