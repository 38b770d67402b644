/*
 * Carries frames and pictures from data streams to one receiver, and lets the receiver be cut off
 * without a call still running in it. Raw frames are handed over on the thread that delivers them,
 * while pictures are queued to this object's thread first. Both pass through callReceiver(), which
 * counts the call between enter() and leave(). detach() refuses new calls, waits for the counted
 * ones and then drops the subscriptions; nothing can be attached afterwards.
 */
#include "shell/CallbackMapper.h"

#include <QReadWriteLock>

#include "model/qt/DataStreamQt.h"
#include "plugin_api/StreamingInterface.h"

namespace {

// The mapper whose receiver runs on this thread: a receiver that makes its own mapper
// detach (by unregistering) must not wait for itself.
thread_local const CallbackMapper* t_calling = nullptr;

class CallScope {
public:
    // The former value is put back at the end because calls can nest: if mapper A's receiver sets
    // off mapper B, the thread must count as A's again once B is done.
    explicit CallScope(const CallbackMapper* mapper) : m_previous(t_calling) { t_calling = mapper; }
    ~CallScope() { t_calling = m_previous; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    const CallbackMapper* m_previous;
};

// Write-locked for the receiver's call unless the receiver asked for no lock.
class CallLock {
public:
    explicit CallLock(bool noLock) : m_locked(!noLock) {
        if (m_locked) m_lock.lockForWrite();
    }
    ~CallLock() {
        if (m_locked) m_lock.unlock();
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
    QReadWriteLock* get() { return &m_lock; }

private:
    QReadWriteLock m_lock{QReadWriteLock::NonRecursive};
    bool m_locked;
};

}  // namespace

CallbackMapper::CallbackMapper(StreamingInterface* receiver, bool noLock) : m_receiver(receiver), m_noLock(noLock) {
    connect(this, &CallbackMapper::newDisplayImageOnUIThread, this, &CallbackMapper::onNewDisplayImage,
            Qt::QueuedConnection);
}

CallbackMapper::~CallbackMapper() { detach(); }

void CallbackMapper::attachRawImages(DataStreamQt* stream) {
    if (stream == nullptr || isDetached()) return;
    const QString name = QString::fromStdString(stream->getName());
    m_subscriptions.emplace_back(stream,
                                 stream->subscribeFrames([this, name](const std::shared_ptr<const VYX::Frame>& frame) {
                                     if (!frame) return false;
                                     callRaw(name, *frame);
                                     return true;
                                 }));
}

void CallbackMapper::attachDisplayImages(DataStreamQt* stream) {
    if (stream == nullptr || isDetached()) return;
    const QString name = QString::fromStdString(stream->getName());
    m_subscriptions.emplace_back(stream, stream->subscribePictures([this, name](const QPixmap& picture) {
        if (!isDetached()) emit newDisplayImageOnUIThread(name, picture);
    }));
}

bool CallbackMapper::isAttachedTo(const DataStreamQt* stream) const {
    for (const auto& [attached, subscription] : m_subscriptions) {
        if (attached == stream && subscription.isActive()) return true;
    }
    return false;
}

void CallbackMapper::onNewRawImage(QString streamName, const VYX::Frame& frame) { callRaw(streamName, frame); }

template <typename Call>
void CallbackMapper::callReceiver(Call call) {
    if (!enter()) return;
    // Declared before the scope and the lock, so it is destroyed after them, also when the
    // receiver throws. The count drops last, since a waiting detach() may then let the mapper be
    // destroyed.
    struct Leave {
        CallbackMapper* mapper;
        ~Leave() { mapper->leave(); }
    } const leaving{this};
    const CallScope scope(this);
    CallLock lock(m_noLock);
    call(lock.get());
}

void CallbackMapper::callRaw(const QString& streamName, const VYX::Frame& frame) {
    callReceiver([&](QReadWriteLock* lock) { m_receiver->onRawImage(streamName, frame, lock); });
}

void CallbackMapper::onNewDisplayImage(QString streamName, QPixmap image) {
    callReceiver([&](QReadWriteLock* lock) { m_receiver->onDisplayImage(streamName, image, lock); });
}

bool CallbackMapper::enter() {
    // Test and count share one lock: either detach() sees this call in the count, or the call sees
    // m_detached.
    std::lock_guard lock(m_mutex);
    if (m_detached) return false;
    ++m_inFlight;
    return true;
}

void CallbackMapper::leave() {
    {
        std::lock_guard lock(m_mutex);
        --m_inFlight;
    }
    m_idle.notify_all();
}

void CallbackMapper::detach() {
    {
        std::unique_lock lock(m_mutex);
        m_detached = true;
        // A receiver that detaches its own mapper is itself in the count: with m_inFlight 1 and
        // own 1 the wait ends at once, while a second call on another thread makes it 2 and is
        // waited for.
        const int own = t_calling == this ? 1 : 0;
        m_idle.wait(lock, [&] { return m_inFlight <= own; });
    }
    // Outside the lock: a stream's call that is just entering finds the mapper detached.
    for (auto& [stream, subscription] : m_subscriptions) subscription.reset();
}

bool CallbackMapper::isDetached() const {
    std::lock_guard lock(m_mutex);
    return m_detached;
}
