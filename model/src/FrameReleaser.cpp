/*
 * Tracks the live frames of a stream and returns their buffers until it is closed. One lock orders
 * adding, returning and closing, so each frame is either given back before the close or detached
 * by it.
 */
#include "model/FrameReleaser.h"

#include "model/AutoFreeImageData.h"
#include "model/DataStreamInterface.h"

// The stream is captured as a raw pointer, so close() must run before the stream goes away.
FrameReleaser::FrameReleaser(VYX::DataStreamInterface* stream)
    : FrameReleaser(GiveBack([stream](VYX::Frame* frame) { stream->releaseFrame(frame); })) {}

FrameReleaser::FrameReleaser(GiveBack giveBack) : m_giveBack(std::move(giveBack)) {}

void FrameReleaser::close() {
    std::lock_guard lock(m_lock);
    m_closed = true;
    for (AutoFreeImageData* frame : m_live) frame->detach();
    m_live.clear();
}

bool FrameReleaser::isClosed() {
    std::lock_guard lock(m_lock);
    return m_closed;
}

std::size_t FrameReleaser::liveCount() {
    std::lock_guard lock(m_lock);
    return m_live.size();
}

void FrameReleaser::add(AutoFreeImageData* frame) {
    std::lock_guard lock(m_lock);
    // A frame arriving after the close is detached at once and not tracked, since close() has
    // already made its pass.
    if (m_closed) {
        frame->detach();
        return;
    }
    m_live.insert(frame);
}

void FrameReleaser::giveBack(AutoFreeImageData* frame) {
    // Under the lock: the stream cannot close (and take its buffers) half-way.
    std::lock_guard lock(m_lock);
    // The frame leaves the live set in every case, even when the conditions below keep its buffer
    // from being returned.
    m_live.erase(frame);
    VYX::Frame* raw = frame->m_frame.load();
    if (!m_closed && raw != nullptr && !frame->m_detached.load() && m_giveBack) m_giveBack(raw);
}
