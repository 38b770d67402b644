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
    m_lastFrame = m_start;
}

void DrawRateMeter::countFrame(std::int64_t frameId) {
    m_frames += 1.0;
    const std::int64_t now = m_clock();
    m_lastFrame = now;
    if (m_startId < 0) {
        m_startId = frameId;
        m_startAtFrame = false;
    }
    const std::int64_t elapsedMs = (now - m_start) / 1000000;
    if (elapsedMs > 1000) {
        // IDs advanced from the frame that opened the interval; when that frame is the one
        // that closed the last interval it belongs to that one, otherwise it counts here.
        const std::int64_t advanced = frameId >= 0 && m_startId >= 0 ? frameId - m_startId : -1;
        const double byIds = static_cast<double>(advanced) + (m_startAtFrame ? 0.0 : 1.0);
        const double frames = advanced >= 0 && byIds >= m_frames ? byIds : m_frames;
        m_rate = frames / static_cast<double>(elapsedMs) * 1000.0;
        m_frames = 0.0;
        // The next interval starts at this frame, time and ID alike, so no ID between this
        // frame and the next one shown is lost from the camera's rate.
        m_start = now;
        m_startId = frameId;
        m_startAtFrame = frameId >= 0;
    }
}

bool DrawRateMeter::checkIdle() {
    const std::int64_t now = m_clock();
    if ((now - m_lastFrame) / 1000000 <= 1000 || (m_rate == 0.0 && m_frames == 0.0)) return false;
    m_rate = 0.0;
    m_frames = 0.0;
    m_start = now;
    m_startId = -1;
    m_startAtFrame = false;
    return true;
}

void DrawRateMeter::restart() {
    m_frames = 0.0;
    m_rate = 0.0;
    m_start = m_clock();
    m_startId = -1;
    m_startAtFrame = false;
}

}  // namespace brindle::display::central
