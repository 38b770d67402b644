/*
 * Watches open cameras in two independent ways and shows the result to the user. For the
 * heartbeat, a library callback stores the latest result in shared records, and a timer per camera
 * consumes it: silence raises a busy dialog, counts retries and finally gives up through a link.
 * The status poll asks the cameras in the table for their status about once a second and sums the
 * answers up in one icon and tooltip. A watch starts with setupDeviceHeartbeat and ends in forget,
 * which defers the deletion because it can be reached from the watch's own tick.
 */
#include "shell/DeviceWatch.h"

#include <algorithm>
#include <mutex>

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <brindle/log/log.h>
#include <widgets/WaitDialog.h>

#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "shell/DeviceTable.h"
#include "shell/DeviceTimes.h"
#include "shell/MessageLog.h"

namespace brindle::shell {

// One instance for the whole program, handed out by mutable reference. Readers copy a value when
// they start something, so a changed tick or pause affects later heartbeats and resets but not
// running ones.
DeviceTimes& deviceTimes() {
    static DeviceTimes times;
    return times;
}

// The last heartbeat result per camera handle. The library's tasks hold it too, so a
// report arriving after its camera or the window is gone lands here harmlessly.
struct HeartbeatRecords {
    // Guards the map between the library's heartbeat callback and the code here that reads, clears
    // and erases entries.
    std::mutex lock;
    std::map<vyxHandle, bool> m_deviceAlive;
};

// One camera's heartbeat judge: its tick timer, its busy dialog and its count of
// silent ticks. It goes when its camera leaves the table.
class HeartbeatWatch : public QObject {
public:
    HeartbeatWatch(vyxHandle cameraHandle, QWidget* window)
        : QObject(window), handle(cameraHandle), timer(new QTimer(this)), dialog(new WaitDialog(window)) {}
    // The dialog is a child of the window, not of this object, so it has to be deleted here. If
    // the window destroyed it first, the QPointer is already null and the delete does nothing.
    ~HeartbeatWatch() override { delete dialog; }

    const vyxHandle handle;
    QTimer* const timer;
    QPointer<WaitDialog> dialog;
    // Silent reports in a row; a single live one sets it back to 0.
    int retryCount = 0;
    // Set once the retries are used up. From then on reportSilent ignores the camera, and a
    // further report only cleans the watch up.
    bool aborted = false;
};

namespace {
constexpr const char* kRetryText = "Device is disconnected! Retry connection ... ";
constexpr const char* kAbortText = "Unable to connect to the device. Aborting ...";
}  // namespace

DeviceWatch::DeviceWatch(QWidget* window, QLabel* statusLabel, DeviceTable& devices, MessageLog& log, Links links)
    : m_window(window),
      m_statusLabel(statusLabel),
      m_devices(devices),
      m_log(log),
      m_links(std::move(links)),
      m_deviceStatusTimer(new QTimer(this)) {
    m_deviceStatusTimer->setInterval(1000);
    connect(m_deviceStatusTimer, &QTimer::timeout, this, &DeviceWatch::checkStatus);
}

DeviceWatch::~DeviceWatch() = default;

void DeviceWatch::startStatusPoll() { m_deviceStatusTimer->start(1000); }

void DeviceWatch::stopStatusPoll() {
    m_deviceStatusTimer->stop();
    m_statusLabel->hide();
}

// Setting up a handle that is already watched replaces its old watch, since forget runs first. The
// records are created on first use and then shared by later watches.
void DeviceWatch::setupDeviceHeartbeat(Marlo::IDevice* device) {
    if (device == nullptr) return;
    const vyxHandle handle = device->VYX::Camera::nativeHandle();
    forget(handle);
    if (!m_records) m_records = std::make_shared<HeartbeatRecords>();
    {
        std::lock_guard<std::mutex> lock(m_records->lock);
        // Starts as true so that the first tick passes even if the library has not reported yet.
        m_records->m_deviceAlive[handle] = true;
    }
    auto* watch = new HeartbeatWatch(handle, m_window);
    m_watches[handle] = watch;

    const auto tick = deviceTimes().heartbeatTick;
    // Five probes fit into one tick, so a single late report does not make a tick silent. A tick
    // of 1000 gives 200; a tick of 3 would give 0 and is raised to 1.
    const std::int64_t probeMs = std::max<std::int64_t>(1, tick.count() / 5);
    const std::shared_ptr<HeartbeatRecords> records = m_records;
    // The callback captures the records and the handle but not this object, so it may outlive both
    // the watch and the window.
    const vyxErr launched =
        VYX::vyx().launchDeviceHeartbeat(handle, probeMs, [records, handle](VYX::vyxDeviceStatus* status) {
            std::lock_guard<std::mutex> lock(records->lock);
            records->m_deviceAlive[handle] = status != nullptr && status->alive;
        });
    // A failed start is only logged and the timer runs all the same. With no reports coming in,
    // the first tick passes on the initial true, the next three announce retries and the fifth
    // gives up.
    if (launched != 0)
        BLOG_WARNING_TAG("DeviceWatch::setupDeviceHeartbeat")
            << "The heartbeat could not be started for device handle " << handle << ": " << launched;
    connect(watch->timer, &QTimer::timeout, this, [this, watch] { onTick(watch); });
    watch->timer->start(static_cast<int>(tick.count()));
}

// Reads the entry and clears it in one locked step. The callback has to set it to true again
// before the next tick, otherwise that tick counts as silent.
void DeviceWatch::onTick(HeartbeatWatch* watch) {
    bool alive = false;
    {
        std::lock_guard<std::mutex> lock(m_records->lock);
        bool& entry = m_records->m_deviceAlive[watch->handle];
        alive = entry;
        entry = false;
    }
    emit heartbeatSent(alive);
    m_log.guarded("DeviceWatch::onTick", [&] { onReport(watch, alive); });
}

void DeviceWatch::onReport(HeartbeatWatch* watch, bool alive) {
    // While the update dialog is shown, neither the count nor the busy dialog changes, so silence
    // in that time is not held against the camera.
    if (m_links.updateDialogShown()) return;
    if (watch->aborted || m_devices.findDeviceByHandle(watch->handle) == nullptr) {
        watch->timer->stop();
        forget(watch->handle);
        return;
    }
    // A local copy, because giveUp below can forget this watch while the dialog is still needed
    // afterwards.
    QPointer<WaitDialog> dialog = watch->dialog;
    if (alive) {
        if (dialog && dialog->isVisible()) dialog->hide();
        watch->retryCount = 0;
        return;
    }
    if (dialog && !dialog->isVisible()) dialog->show();
    watch->retryCount += 1;
    // Silent reports 1, 2 and 3 announce a retry with that number; the fourth aborts.
    if (watch->retryCount > 3) {
        // Timer and flag are settled before processEvents, so events handled there cannot count
        // this camera again.
        watch->timer->stop();
        watch->aborted = true;
        if (dialog) {
            dialog->message()->setText(QString::fromUtf8(kAbortText));
            dialog->repaint();
        }
        QCoreApplication::processEvents();
        m_log.announce(QString::fromUtf8(kAbortText));
        // Closes every camera, this one's watch included (it goes later), and asks anew.
        m_links.giveUp();
        if (dialog) dialog->hide();
        return;
    }
    const QString text = QString::fromUtf8(kRetryText) + QString::number(watch->retryCount);
    if (dialog) dialog->message()->setText(text);
    m_log.announce(text);
}

// Counts a silence noticed elsewhere at once instead of waiting for the tick. The entry is cleared
// too, so an older live report cannot satisfy the next tick.
void DeviceWatch::reportSilent(vyxHandle handle) {
    const auto it = m_watches.find(handle);
    if (it == m_watches.end() || it->second->aborted) return;
    HeartbeatWatch* watch = it->second;
    {
        std::lock_guard<std::mutex> lock(m_records->lock);
        m_records->m_deviceAlive[handle] = false;
    }
    // The next tick counts on from here; the camera's own timer keeps its pace.
    watch->timer->start();
    onReport(watch, false);
}

// An unknown handle is ignored, so repeated calls do no harm. The watch leaves the map before
// anything else, and the stopped timer brings no further tick before the deferred deletion.
void DeviceWatch::forget(vyxHandle handle) {
    const auto it = m_watches.find(handle);
    if (it == m_watches.end()) return;
    HeartbeatWatch* watch = it->second;
    m_watches.erase(it);
    watch->timer->stop();
    if (watch->dialog) watch->dialog->hide();
    // Its own tick may be running: it goes when control is back in the event loop.
    watch->deleteLater();
    if (m_records) {
        std::lock_guard<std::mutex> lock(m_records->lock);
        m_records->m_deviceAlive.erase(handle);
    }
}

// ---- device status ----

void DeviceWatch::checkStatus() {
    m_log.guarded("DeviceWatch::checkStatus", [this] {
        std::vector<Marlo::DeviceStatus> statuses;
        QStringList texts;
        // One record on the heap serves the whole round and is blanked before each query, so a
        // camera never shows text left by the one before it.
        auto record = std::make_unique<vyxFeatureParameter>();
        for (const auto& [id, camera] : m_devices.devices()) {
            const vyxDeviceInfo info = camera->getDeviceInfo();
            const QString model = QString::fromUtf8(info.model);
            const QString name = model + QStringLiteral(" - ") + QString::fromUtf8(info.serialNumber);
            auto add = [&](Marlo::DeviceStatus status, const char* text) {
                statuses.push_back(status);
                texts << QString::fromUtf8(text).arg(name);
            };
            // These models are listed as unknown without being queried.
            if (model.contains(QStringLiteral("quon"), Qt::CaseInsensitive)) {
                add(Marlo::Unknown, "The status of %1 is uknown");
                continue;
            }
            *record = vyxFeatureParameter{};
            if (VYX::vyx().getFeatureParameter(camera->VYX::Camera::nativeHandle(), "DeviceStatus", record.get(),
                                               VYX::VYX_DEVICE_MODULE) != 0) {
                add(Marlo::Unknown, "The status of %1 is uknown");
                continue;
            }
            // Forces an end within the buffer, because fromUtf8 reads up to the terminator.
            record->stringValue[sizeof(record->stringValue) - 1] = '\0';
            const QString value = QString::fromUtf8(record->stringValue);
            // OK needs the exact text, while the other two match a part of it in any case. Warning
            // is tested first, so a text with both words counts as a warning.
            if (value == QStringLiteral("DEV_STATUS_OK"))
                add(Marlo::Ok, "The status of %1 is OK");
            else if (value.contains(QStringLiteral("warning"), Qt::CaseInsensitive))
                add(Marlo::Warning, "The status of %1 is WARNING");
            else if (value.contains(QStringLiteral("error"), Qt::CaseInsensitive))
                add(Marlo::Error, "The status of %1 is ERROR");
        }
        updateDeviceStatusLabels(statuses, texts.join(QStringLiteral(", ")) + QStringLiteral("."));
    });
}

void DeviceWatch::updateDeviceStatusLabels(const std::vector<Marlo::DeviceStatus>& staVec, const QString& tip) {
    if (m_statusLabel == nullptr) return;
    if (staVec.empty()) {
        m_statusLabel->setToolTip(QString());
        m_statusLabel->hide();
        return;
    }
    QString icon = QStringLiteral(":/dev_status_grey.xpm");
    // A colour appears only when the cameras agree: Ok and Ok give green, but Ok and Error give
    // grey, as does a shared unknown. The tooltip then tells which camera has which status.
    if (std::all_of(staVec.begin(), staVec.end(), [&](Marlo::DeviceStatus s) { return s == staVec.front(); })) {
        switch (staVec.front()) {
            case Marlo::Ok: icon = QStringLiteral(":/dev_status_green.xpm"); break;
            case Marlo::Error: icon = QStringLiteral(":/dev_status_red.xpm"); break;
            case Marlo::Warning: icon = QStringLiteral(":/dev_status_yellow.xpm"); break;
            default: break;
        }
    }
    m_statusLabel->setPixmap(QPixmap(icon));
    m_statusLabel->setToolTip(tip);
    m_statusLabel->show();
}

}  // namespace brindle::shell
