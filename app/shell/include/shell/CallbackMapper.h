// Turns a data stream's image events into calls of one plug-in receiver: raw frames at
// once on the delivering thread, display pictures on the thread that made the mapper.
#pragma once

#include <condition_variable>
#include <mutex>

#include <QObject>
#include <QPixmap>
#include <QString>

#include "model/Frame.h"
#include "model/Module.h"

class StreamingInterface;

class CallbackMapper : public QObject, public VYX::IEventListener {
    Q_OBJECT

public:
    // Make it with std::make_shared on the thread whose event loop shows display pictures.
    CallbackMapper(StreamingInterface* receiver, bool noLock);
    ~CallbackMapper() override;

    void onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* userData) override;

    // From now on the receiver is never called; returns once calls in flight on other
    // threads have returned. Streams may still hold the mapper in their listener lists
    // after their owner deleted the receiver.
    void detach();
    bool isDetached() const;

signals:
    void newDisplayImageOnUIThread(QString streamName, QPixmap image);

public slots:
    void onNewRawImage(QString streamName, VYX::Frame& frame);
    void onNewDisplayImage(QString streamName, QPixmap image);

private:
    // Counts a call in flight; false once detached.
    bool enter();
    void leave();
    void callRaw(const QString& streamName, VYX::Frame& frame);
    // Calls the receiver with a fresh lock, unless detached.
    template <typename Call>
    void callReceiver(Call call);

    StreamingInterface* const m_receiver;
    const bool m_noLock;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_detached = false;
    int m_inFlight = 0;
};
