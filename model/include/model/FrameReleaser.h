// Hands frames back to one opening of a stream. Frames hold it, not the stream, so a
// frame may outlive its stream object: once the stream closes this, every frame still
// held answers as empty and a later hand-back does nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "model/Noncopyable.h"

class AutoFreeImageData;

namespace VYX {
class DataStreamInterface;
class Frame;
}  // namespace VYX

class FrameReleaser : private Noncopyable {
public:
    using GiveBack = std::function<void(VYX::Frame* frame)>;

    // Hands frames back through `stream`.
    explicit FrameReleaser(VYX::DataStreamInterface* stream);
    // Hands frames back through `giveBack`, which may throw.
    explicit FrameReleaser(GiveBack giveBack);

    // Waits for a hand-back that is running, then cuts every live frame loose.
    void close();
    bool isClosed();
    // How many frames over this opening's buffers are held (handed on, not yet let go).
    std::size_t liveCount();

private:
    friend class AutoFreeImageData;
    void add(AutoFreeImageData* frame);
    // Forgets `frame` and hands its buffer back while the stream is open.
    void giveBack(AutoFreeImageData* frame);

    std::mutex m_lock;
    GiveBack m_giveBack;
    bool m_closed = false;
    std::unordered_set<AutoFreeImageData*> m_live;
};
