// The heartbeat of each open camera and the once-a-second device-status poll.
#include <algorithm>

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
#include "shell/MarloMainWindow.h"

namespace brindle::shell {

// The last heartbeat result per camera handle. The library's tasks hold it too, so a
// report arriving after its camera or the window is gone lands here harmlessly.
struct HeartbeatRecords {
    // Guards alive, which is written by the library's heartbeat callback and by the window's own
    // methods.
    std::mutex lock;
    // A report sets the entry to its result and each tick resets it to false, so true means that
    // the camera has answered since the last tick.
    std::map<vyxHandle, bool> alive;
};

// One camera's heartbeat judge: its tick timer, its busy dialog and its count of
// silent ticks. It goes when its camera leaves the table.
class HeartbeatWatch : public QObject {
public:
    // The window is the Qt parent, so a watch still present when the window goes is destroyed with
    // it; the timer is a child of the watch and shares its fate.
    HeartbeatWatch(vyxHandle cameraHandle, QWidget* window)
        : QObject(window), handle(cameraHandle), timer(new QTimer(this)), dialog(new WaitDialog(window)) {}
    ~HeartbeatWatch() override { delete dialog; }

    const vyxHandle handle;
    QTimer* const timer;
    // A QPointer turns null if the dialog is destroyed elsewhere first. The destructor's delete
    // then does nothing, and the other users test it before use.
    QPointer<WaitDialog> dialog;
    int retryCount = 0;
    // Set once the retries are used up. From then on reportCameraSilent() ignores the watch and a
    // further report only drops it.
    bool aborted = false;
};

}  // namespace brindle::shell

using brindle::shell::HeartbeatWatch;

namespace {
constexpr const char* kRetryText = "Device is disconnected! Retry connection ... ";
constexpr const char* kAbortText = "Unable to connect to the device. Aborting ...";
}  // namespace

void MarloMainWindow::setupDeviceHeartbeat(Marlo::IDevice* device) {
    if (device == nullptr) return;
    const vyxHandle handle = device->VYX::Camera::nativeHandle();
    // A camera set up a second time loses its old watch first, so that two timers do not judge the
    // same handle.
    dropHeartbeat(handle);
    if (!m_heartbeat) m_heartbeat = std::make_shared<brindle::shell::HeartbeatRecords>();
    {
        std::lock_guard<std::mutex> lock(m_heartbeat->lock);
        // Starts as true so that the first tick does not count as silence if no report has arrived
        // by then.
        m_heartbeat->alive[handle] = true;
    }
    auto* watch = new HeartbeatWatch(handle, this);
    m_heartbeatWatches[handle] = watch;

    const auto tick = brindle::shell::deviceTimes().heartbeatTick;
    // Aims at five probes per tick, so one lost answer does not make a tick silent: a tick of 1000
    // gives 200. Below 5 the division yields 0, hence the lower limit of 1.
    const std::int64_t probeMs = std::max<std::int64_t>(1, tick.count() / 5);
    const std::shared_ptr<brindle::shell::HeartbeatRecords> records = m_heartbeat;
    const vyxErr launched =
        VYX::vyx().launchDeviceHeartbeat(handle, probeMs, [records, handle](VYX::vyxDeviceStatus* status) {
            std::lock_guard<std::mutex> lock(records->lock);
            records->alive[handle] = status != nullptr && status->alive;
        });
    // A failed launch is only logged and the timer starts anyway. Without reports, the ticks after
    // the first find the entry false and count towards the abort.
    if (launched != 0)
        BLOG_WARNING_TAG("MarloMainWindow::setupDeviceHeartbeat")
            << "The heartbeat could not be started for device handle " << handle << ": " << launched;
    connect(watch->timer, &QTimer::timeout, this, [this, watch] { onHeartbeatTick(watch); });
    watch->timer->start(static_cast<int>(tick.count()));
}

// Reads and clears the entry under one lock, so a report arriving in between is not lost. The lock
// is released before the signal and the report, because reportCameraSilent() takes the same
// non-recursive mutex.
void MarloMainWindow::onHeartbeatTick(HeartbeatWatch* watch) {
    bool alive = false;
    {
        std::lock_guard<std::mutex> lock(m_heartbeat->lock);
        bool& entry = m_heartbeat->alive[watch->handle];
        alive = entry;
        entry = false;
    }
    emit heartbeatSent(alive);
    guarded("MarloMainWindow::onHeartbeatTick", [&] { onHeartbeatReport(watch, alive); });
}

// Judges one tick. An answer hides the dialog and resets the count, so only silent ticks in a row
// add up. The first three show the retry text with 1, 2 and 3; the fourth gives up and starts a
// new discovery.
void MarloMainWindow::onHeartbeatReport(HeartbeatWatch* watch, bool alive) {
    // While the update dialog is visible, the tick is ignored altogether: the count neither grows
    // nor resets.
    if (isUpdateDialogVisible()) return;
    if (watch->aborted || m_devices.findDeviceByHandle(watch->handle) == nullptr) {
        watch->timer->stop();
        dropHeartbeat(watch->handle);
        return;
    }
    // Copied because deviceDiscovery() below drops this watch; afterwards only this copy is used,
    // and it turns null if the dialog is destroyed.
    QPointer<WaitDialog> dialog = watch->dialog;
    if (alive) {
        if (dialog && dialog->isVisible()) dialog->hide();
        watch->retryCount = 0;
        return;
    }
    if (dialog && !dialog->isVisible()) dialog->show();
    watch->retryCount += 1;
    if (watch->retryCount > 3) {
        // Both are set before processEvents(), which can deliver further events: a nested tick or
        // silence report must not start a second abort.
        watch->timer->stop();
        watch->aborted = true;
        if (dialog) {
            dialog->message()->setText(QString::fromUtf8(kAbortText));
            dialog->repaint();
        }
        // Lets the abort text reach the screen before the discovery occupies this thread.
        QCoreApplication::processEvents();
        WriteLog(QString::fromUtf8(kAbortText));
        // Closes every camera, this one's watch included (it goes later), and asks anew.
        deviceDiscovery();
        if (dialog) dialog->hide();
        return;
    }
    const QString text = QString::fromUtf8(kRetryText) + QString::number(watch->retryCount);
    if (dialog) dialog->message()->setText(text);
    WriteLog(text);
}

// Lets other code report silence without waiting for the tick. It counts like a silent tick,
// towards the same limit of three retries, and does nothing for an unknown handle or an aborted
// watch.
void MarloMainWindow::reportCameraSilent(vyxHandle handle) {
    const auto it = m_heartbeatWatches.find(handle);
    if (it == m_heartbeatWatches.end() || it->second->aborted) return;
    HeartbeatWatch* watch = it->second;
    {
        std::lock_guard<std::mutex> lock(m_heartbeat->lock);
        // Clears an earlier answer, so the next tick is judged only by a report that comes after
        // this one.
        m_heartbeat->alive[handle] = false;
    }
    // The next tick counts on from here; the camera's own timer keeps its pace.
    watch->timer->start();
    onHeartbeatReport(watch, false);
}

// Can be called repeatedly: a handle without a watch returns at once. The watch leaves the table
// first, so later lookups no longer find it although the object lives on for a while.
void MarloMainWindow::dropHeartbeat(vyxHandle handle) {
    const auto it = m_heartbeatWatches.find(handle);
    if (it == m_heartbeatWatches.end()) return;
    HeartbeatWatch* watch = it->second;
    m_heartbeatWatches.erase(it);
    watch->timer->stop();
    if (watch->dialog) watch->dialog->hide();
    // Its own tick may be running: it goes when control is back in the event loop.
    watch->deleteLater();
    if (m_heartbeat) {
        std::lock_guard<std::mutex> lock(m_heartbeat->lock);
        // A late report may create the entry again; setupDeviceHeartbeat() overwrites it with true
        // if the handle is used anew.
        m_heartbeat->alive.erase(handle);
    }
}

// ---- device status ----

void MarloMainWindow::checkDeviceStatus() {
    guarded("MarloMainWindow::checkDeviceStatus", [this] {
        std::vector<Marlo::DeviceStatus> statuses;
        QStringList texts;
        auto record = std::make_unique<vyxFeatureParameter>();
        for (const auto& [id, camera] : m_devices.devices()) {
            const vyxDeviceInfo info = camera->getDeviceInfo();
            const QString model = QString::fromUtf8(info.model);
            const QString name = model + QStringLiteral(" - ") + QString::fromUtf8(info.serialNumber);
            // Adds status and text together, so each status shown by the icon has its sentence in
            // the tooltip.
            auto add = [&](Marlo::DeviceStatus status, const char* text) {
                statuses.push_back(status);
                texts << QString::fromUtf8(text).arg(name);
            };
            // These models are not asked for the feature at all and are listed as unknown.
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
            record->stringValue[sizeof(record->stringValue) - 1] = '\0';
            const QString value = QString::fromUtf8(record->stringValue);
            // The OK value must match exactly, while the others are searched for a word in any
            // case. Warning is tested first, so a text containing both words counts as a warning.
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

void MarloMainWindow::updateDeviceStatusLabels(std::vector<Marlo::DeviceStatus> staVec, QString tip) {
    if (m_deviceStatusLabel == nullptr) return;
    // No camera contributed a status, so the label disappears. This check also has to come before
    // the use of front() below.
    if (staVec.empty()) {
        m_deviceStatusLabel->setToolTip(QString());
        m_deviceStatusLabel->hide();
        return;
    }
    QString icon = QStringLiteral(":/dev_status_grey.xpm");
    // A colour appears only if the cameras agree: two Ok give green, while Ok with Error stays
    // grey and the tooltip tells which is which. Agreement on Unknown falls to the default case
    // and keeps grey too.
    if (std::all_of(staVec.begin(), staVec.end(), [&](Marlo::DeviceStatus s) { return s == staVec.front(); })) {
        switch (staVec.front()) {
            case Marlo::Ok:
                icon = QStringLiteral(":/dev_status_green.xpm");
                break;
            case Marlo::Error:
                icon = QStringLiteral(":/dev_status_red.xpm");
                break;
            case Marlo::Warning:
                icon = QStringLiteral(":/dev_status_yellow.xpm");
                break;
            default:
                break;
        }
    }
    m_deviceStatusLabel->setPixmap(QPixmap(icon));
    m_deviceStatusLabel->setToolTip(tip);
    m_deviceStatusLabel->show();
}
