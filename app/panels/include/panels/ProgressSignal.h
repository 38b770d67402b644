// The one process-wide carrier of discovery progress reports: the worker's callback
// emits on it from the discovery thread, the dialog receives through a queued connection.
#pragma once

#include <QObject>

#include "vyx/vyxTypes.h"

class ProgressSignal : public QObject {
    Q_OBJECT

public:
    // The instance made during static initialisation, living in the main thread.
    static ProgressSignal& instance();

signals:
    void sendUpdateProgress(VYX::vyxErr, vyxDiscoveryInfo di);

private:
    ProgressSignal() = default;
    friend struct ProgressSignalHolder;
};
