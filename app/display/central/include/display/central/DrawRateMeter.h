// The display's own drawing rate: frames counted over intervals of just over a second,
// measured on an injected steady clock so that tests can drive the time.
#pragma once

#include <cstdint>
#include <functional>

namespace brindle::display::central {

class DrawRateMeter {
public:
    // Nanoseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    explicit DrawRateMeter(Clock clock = {});

    // Counts one drawn image; once more than 1000 ms passed since the interval began, the
    // rate becomes the interval's frames per second and a new interval starts.
    void countFrame();
    // Rate and counter to 0, a new interval from now.
    void restart();
    double rate() const { return m_rate; }

private:
    Clock m_clock;
    double m_frames = 0.0;
    double m_rate = 0.0;
    std::int64_t m_start = 0;
};

}  // namespace brindle::display::central
