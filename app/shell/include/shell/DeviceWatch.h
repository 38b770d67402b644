// The heartbeat of each open camera and the once-a-second device-status poll. Each
// camera's heartbeat has its own judge (tick timer, busy dialog "Device is disconnected!
// Retry connection ...", count of silent ticks) that goes with its camera; the library's
// heartbeat tasks write into a record shared with the judges, never into a widget. The
// fourth silent tick in a row gives the camera up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "vyx/vyxTypes.h"

class DeviceTable;
class QLabel;
class QTimer;
class QWidget;

namespace Marlo {
class IDevice;

enum DeviceStatus : std::int32_t { Ok = 0, Error = 1, Warning = 2, Unknown = 4 };
}  // namespace Marlo

namespace brindle::shell {

class HeartbeatWatch;
struct HeartbeatRecords;
class MessageLog;

class DeviceWatch : public QObject {
    Q_OBJECT

public:
    struct Links {
        // While the Update dialog shows the heartbeat's reports change nothing.
        std::function<bool()> updateDialogShown;
        // A camera given up: every camera closes and discovery runs anew.
        std::function<void()> giveUp;
    };

    // The busy dialogs have `window` as parent; `statusLabel` shows the poll's result.
    DeviceWatch(QWidget* window, QLabel* statusLabel, DeviceTable& devices, MessageLog& log, Links links);
    ~DeviceWatch() override;

    // The camera's heartbeat: the library probes it, its judge ticks (an earlier one goes).
    void setupDeviceHeartbeat(Marlo::IDevice* device);
    // The camera's judge goes (its tick may be running: it is deleted later).
    void forget(vyxHandle handle);
    // Counts the camera as silent at once, as its heartbeat would at its next tick.
    void reportSilent(vyxHandle handle);

    void startStatusPoll();
    // The poll stops and the status label hides.
    void stopStatusPoll();
    // One round of the poll: every open camera's DeviceStatus, shown in the label.
    void checkStatus();
    void updateDeviceStatusLabels(const std::vector<Marlo::DeviceStatus>& statuses, const QString& tip);

signals:
    // Each camera's tick, with what its heartbeat said since the last one.
    void heartbeatSent(bool alive);

private:
    void onTick(HeartbeatWatch* watch);
    void onReport(HeartbeatWatch* watch, bool alive);

    QWidget* m_window;
    QLabel* m_statusLabel;
    DeviceTable& m_devices;
    MessageLog& m_log;
    Links m_links;
    QTimer* m_deviceStatusTimer;
    // Last heartbeat result per camera handle; shared with the library's heartbeat
    // tasks, which may report after a camera or this watch is gone.
    std::shared_ptr<HeartbeatRecords> m_records;
    std::map<vyxHandle, HeartbeatWatch*> m_watches;
};

}  // namespace brindle::shell
