// Tells when every watched data stream has delivered a frame since the last full set.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <QObject>

#include "model/EventListenerWrapper.h"
#include "model/Module.h"

// Watches data streams through event listeners, notes for each stream whether a frame has come,
// and reports by signal.
class DataStreamQt;
namespace VYX {
class DataStreamInterface;
}

class DataStreamSynchronizer : public QObject {
    Q_OBJECT

public:
    DataStreamSynchronizer();
    ~DataStreamSynchronizer() override;

    void createSyncedDataStreamListener(DataStreamQt* stream);
    void removeAllSyncedDataStreamListeners();

signals:
    void newSyncedImageData(bool complete);

private:
    void onFrame(DataStreamQt* stream, VYX::ModuleInterface* module);

    std::mutex m_mutex;
    std::map<DataStreamQt*, bool> m_received;
    // Keyed by the DataStreamInterface pointer, whereas m_received uses the DataStreamQt pointer;
    // look a stream up in each map by that map's type.
    std::map<VYX::DataStreamInterface*, std::shared_ptr<VYX::EventListenerWrapper>> m_listeners;
};
