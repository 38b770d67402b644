// Turns a data stream's frames and pictures into calls of one plug-in receiver: raw frames at
// once on the delivering thread, display pictures on the thread that made the mapper.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <QObject>
#include <QPixmap>
#include <QString>

#include "model/Frame.h"
#include "model/Subscription.h"

class DataStreamQt;
class StreamingInterface;

class CallbackMapper : public QObject {
    Q_OBJECT

public:
    // Make it on the thread whose event loop shows display pictures.
    CallbackMapper(StreamingInterface* receiver, bool noLock);
    ~CallbackMapper() override;

    // Subscribes the receiver's raw-image call to the stream's frames.
    void attachRawImages(DataStreamQt* stream);
    // Subscribes the receiver's display-image call to the stream's pictures.
    void attachDisplayImages(DataStreamQt* stream);
    bool isAttachedTo(const DataStreamQt* stream) const;

    // From now on the receiver is never called; ends every subscription and returns once calls
    // in flight on other threads have returned.
    void detach();
    bool isDetached() const;

signals:
    void newDisplayImageOnUIThread(QString streamName, QPixmap image);

public slots:
    void onNewRawImage(QString streamName, const VYX::Frame& frame);
    void onNewDisplayImage(QString streamName, QPixmap image);

private:
    // Counts a call in flight; false once detached.
    bool enter();
    void leave();
    void callRaw(const QString& streamName, const VYX::Frame& frame);
    // Calls the receiver with a fresh lock, unless detached.
    template <typename Call>
    void callReceiver(Call call);

    StreamingInterface* const m_receiver;
    const bool m_noLock;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_detached = false;
    int m_inFlight = 0;
    // Last: they end before what their calls use goes.
    std::vector<std::pair<const DataStreamQt*, VYX::Subscription>> m_subscriptions;
};
