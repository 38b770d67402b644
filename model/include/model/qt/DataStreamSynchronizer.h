// Tells when every watched data stream has delivered a frame since the last full set, and keeps
// the last frame of each for the displays of the set.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <QObject>

#include "model/Frame.h"
#include "model/Module.h"
#include "model/Subscription.h"

class DataStreamQt;

class DataStreamSynchronizer : public QObject {
    Q_OBJECT

public:
    DataStreamSynchronizer();
    ~DataStreamSynchronizer() override;

    void createSyncedDataStreamListener(DataStreamQt* stream);
    void removeAllSyncedDataStreamListeners();
    // Any thread: the frame `stream` delivered last, once; null when none came since.
    std::shared_ptr<const VYX::Frame> takeFrame(DataStreamQt* stream);

signals:
    void newSyncedImageData(bool complete);

private:
    void onFrame(DataStreamQt* stream, const std::shared_ptr<const VYX::Frame>& frame);

    struct Watched {
        bool delivered = false;
        std::shared_ptr<const VYX::Frame> last;
    };

    std::mutex m_mutex;
    std::map<DataStreamQt*, Watched> m_received;
    // Last: the subscriptions end before what their calls use goes.
    std::map<DataStreamQt*, VYX::Subscription> m_subscriptions;
};
