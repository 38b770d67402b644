/*
 * Keeps a grabbed frame together with its releaser: construction registers the container for the
 * buffer hand-back, destruction schedules it and then deletes the frame object.
 */
#include "model/AutoFreeImageData.h"

#include <brindle/log/log.h>

AutoFreeImageData::AutoFreeImageData(std::shared_ptr<FrameReleaser> releaser, std::unique_ptr<VYX::Frame> frame)
    : m_releaser(std::move(releaser)), m_frame(frame.release()) {
    if (m_releaser)
        m_releaser->add(this);
    else
        detach();
}

AutoFreeImageData::~AutoFreeImageData() {
    if (m_releaser) {
        try {
            m_releaser->giveBack(this);
        } catch (const std::exception& e) {
            BLOG_WARNING << "Could not schedule the frame: " << e.what();
        }
    }
    delete m_frame.exchange(nullptr);
    delete m_detachedFrame;
}

void AutoFreeImageData::detach() {
    // Only the first call may move the pointer; a second would overwrite m_detachedFrame with null
    // and leak the frame.
    if (m_detached.exchange(true)) return;
    // Consumers may still be inside a getter: the frame object goes with the container.
    m_detachedFrame = m_frame.exchange(nullptr);
}
