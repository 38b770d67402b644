#include "display/central/DrawRateMeter.h"

#include <chrono>

namespace brindle::display::central {

namespace {

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DrawRateMeter::DrawRateMeter(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadyNanoseconds)) {
    m_start = m_clock();
}

void DrawRateMeter::countFrame() {
    m_frames += 1.0;
    const std::int64_t now = m_clock();
    const std::int64_t elapsedMs = (now - m_start) / 1000000;
    if (elapsedMs > 1000) {
        m_rate = m_frames / static_cast<double>(elapsedMs) * 1000.0;
        m_frames = 0.0;
        m_start = now;
    }
}

void DrawRateMeter::restart() {
    m_frames = 0.0;
    m_rate = 0.0;
    m_start = m_clock();
}

}  // namespace brindle::display::central
