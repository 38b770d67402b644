// A raw frame queued without copying: it hands its buffer back to the stream when the
// last holder lets go.
#pragma once

#include <atomic>
#include <memory>

#include "model/ForwardingFrame.h"
#include "model/FrameReleaser.h"
#include "model/Noncopyable.h"

class AutoFreeImageData : public VYX::ForwardingFrame, private Noncopyable {
public:
    AutoFreeImageData(std::shared_ptr<FrameReleaser> releaser, std::unique_ptr<VYX::Frame> frame);
    ~AutoFreeImageData() override;

    // Cuts the container loose: it gives nothing back and answers as an empty frame.
    void detach() override;

protected:
    std::shared_ptr<VYX::Frame> inner() const override { return borrowed(m_frame.load()); }

private:
    friend class FrameReleaser;

    const std::shared_ptr<FrameReleaser> m_releaser;
    std::atomic<VYX::Frame*> m_frame;
    std::atomic<bool> m_detached{false};
    VYX::Frame* m_detachedFrame = nullptr;
};
