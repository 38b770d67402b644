/*
 * Runs the plug-ins of the open cameras inside the main window and answers their requests for
 * tabs, docks, modules, notifications and file transfers. Each camera gets one PluginHost, kept by
 * device id, and its pages live in a tab widget kept under the same id. A background check of the
 * plug-in folder may be started by screen; its verdicts are added to m_skipped before a host loads
 * its plug-ins. Transfers and the wait for the check run nested event loops, so other code of the
 * window can run in the middle of these calls. Hosts have to go before the tab widgets that hold
 * their pages.
 */
#include "shell/PluginHosts.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QAction>
#include <QDockWidget>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <brindle/log/log.h>

#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "model/qt/LocalDeviceQt.h"
#include "shell/DeviceTable.h"
#include "shell/DeviceWindowMapper.h"
#include "shell/MarloApplication.h"
#include "shell/MessageLog.h"
#include "shell/PluginHost.h"
#include "shell/PluginLoader.h"
#include "shell/PluginScreening.h"
#include <widgets/WaitDialog.h>

namespace brindle::shell {

namespace {

constexpr std::uint64_t kFileTransferTimeoutMs = 9000;
constexpr const char* kNoDeviceModule = "The Device Module is not available";

// The page of the first tab titled exactly `title`, else a new last tab of that title.
QTabWidget* findOrAddTab(QTabWidget* tabs, const QString& title) {
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            // A tab with the right title but another kind of page is passed over, so a second tab
            // of that title can be added.
            if (auto* page = qobject_cast<QTabWidget*>(tabs->widget(i))) return page;
        }
    }
    auto* page = new QTabWidget(tabs);
    tabs->addTab(page, title);
    return page;
}

}  // namespace

PluginHosts::PluginHosts(Widgets widgets, DeviceWindowInterface* face, DeviceTable& devices, MessageLog& log,
                         ShellServices services, std::shared_ptr<ConfigData> config)
    : m_widgets(widgets),
      m_face(face),
      m_devices(devices),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_config(std::move(config)) {
    connectActions();
}

// The check is stopped first. The hosts are then cleared in the body, while the other members
// still exist, because an extension may call back while it unloads.
PluginHosts::~PluginHosts() {
    stopScreening();
    m_pluginHosts.clear();
}

void PluginHosts::connectActions() {
    connect(m_widgets.reload, &QAction::triggered, this, &PluginHosts::reload);
    // Verdicts are thus collected and shown as soon as the check ends, even if no plug-in is
    // loaded afterwards.
    connect(&m_screening, &QFutureWatcherBase::finished, this, &PluginHosts::takeScreening);
}

// Sets the flag the worker was given and blocks until the worker has returned. Nothing here sets
// the flag back, so this suits a final stop and not a pause.
void PluginHosts::stopScreening() {
    m_screeningCancel->store(true);
    m_screening.waitForFinished();
}

// Unlike unloadAll, this leaves the tab widgets and their map alone.
void PluginHosts::dropHosts() { m_pluginHosts.clear(); }

// ---- the window's side of the plug-in interfaces ----

QTabWidget* PluginHosts::pluginsTabWidget(const QString& title) {
    // Built on first use, so the configuration area holds no empty tab widget before a page is
    // wanted.
    if (!m_pluginsTabWidget) {
        m_pluginsTabWidget = new QTabWidget(m_widgets.configurationContents);
        m_pluginsTabWidget->setObjectName(QStringLiteral("pluginsTabWidget"));
        m_widgets.configurationLayout->addWidget(m_pluginsTabWidget);
    }
    // An empty title asks for the container itself, any other title for the page under it.
    return title.isEmpty() ? m_pluginsTabWidget.data() : findOrAddTab(m_pluginsTabWidget, title);
}

// Pages are nested in three levels: one container, in it a tab for each camera, and in that a tab
// for each title.
QTabWidget* PluginHosts::devicePluginsTabWidget(const QString& title, std::uint64_t deviceId) {
    // Qt may have deleted a camera's tabs along with their parent. Such entries have to go first,
    // or the lookup below would find one and hand out null.
    std::erase_if(m_devicePluginWidgets, [](const auto& entry) { return entry.second.isNull(); });
    // With no camera tabs left, the container is built anew. On the first call there is no old
    // one, and deleting null does nothing.
    if (m_devicePluginWidgets.empty()) {
        // The old container goes with whatever pages are still in it.
        delete m_devicePluginsTabWidget.data();
        m_devicePluginsTabWidget = new QTabWidget(m_widgets.configurationContents);
        m_devicePluginsTabWidget->setObjectName(QStringLiteral("devicePluginsTabWidget"));
        m_widgets.configurationLayout->addWidget(m_devicePluginsTabWidget);
    }
    const auto found = m_devicePluginWidgets.find(deviceId);
    if (found != m_devicePluginWidgets.end()) {
        return title.isEmpty() ? found->second.data() : findOrAddTab(found->second, title);
    }
    auto* pages = new QTabWidget(m_devicePluginsTabWidget);
    pages->setObjectName(QStringLiteral("pluginsTabWidget%1").arg(deviceId));
    // Filed before the camera is looked up, so a later call for an unknown id gets the same hidden
    // widget and not another one.
    m_devicePluginWidgets[deviceId] = pages;
    Marlo::IDevice* camera = m_devices.getDevice(deviceId);
    if (camera == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::getDevicePluginsTabWidget") << "There is no device with id: " << deviceId;
        // Still a parent for the plug-in's page, but never shown.
        pages->hide();
        return pages;
    }
    const vyxDeviceInfo info = camera->getDeviceInfo();
    // Keeps the tab short: a model name of 20 characters loses its last 5, and with the serial
    // number 1234 the tab text has 15 + 3 + 4 = 22 characters.
    const QString model = QString::fromUtf8(info.model).left(15);
    m_devicePluginsTabWidget->addTab(pages, model + QStringLiteral(" - ") + QString::fromUtf8(info.serialNumber));
    return title.isEmpty() ? pages : findOrAddTab(pages, title);
}

// Throws where there is no menu, so callers can use the result without a null check.
QMenu* PluginHosts::extensionsMenu() {
    if (m_widgets.extensionsMenu == nullptr)
        throw std::runtime_error("The Extension-menu for plugin is not available.");
    return m_widgets.extensionsMenu;
}

void PluginHosts::addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) {
    if (dock == nullptr || area == Qt::NoDockWidgetArea) return;
    m_widgets.window->addDockWidget(area, dock);
}

// Collects the ids from all cameras in the table into one list, which does not tell which camera a
// stream belongs to.
QStringList PluginHosts::dataStreamIds() {
    QStringList ids;
    for (const auto& [id, camera] : m_devices.devices()) {
        for (const vyxDataStreamInfo& info : camera->getDataStreamInfo()) ids << QString::fromUtf8(info.streamId);
    }
    return ids;
}

// Numbers 0 to 3 climb down from the farthest parent to the camera: 0 is the parent of the
// camera's parent module, 1 that parent module, 2 the local device and 3 the camera itself. Number
// 4 is a data stream, chosen by its id. A module that cannot be found ends in an exception.
VYX::ModuleInterface* PluginHosts::module(int module, const QString& streamId, std::uint64_t deviceId) {
    if (module < 0 || module > 4) {
        throw VYX::InvalidParameterException("The requested module with the enum value: " + std::to_string(module) +
                                             " is invalid.");
    }
    // Every number needs an open camera, even 0 and 1, because their modules are reached through
    // it.
    Marlo::IDevice* camera = m_devices.getDevice(deviceId);
    if (camera == nullptr) throw VYX::RuntimeError(kNoDeviceModule);
    switch (module) {
        case 0:
        case 1: {
            ModuleQt* interface = camera->parentModule();
            // For 1 this is the camera's parent module, for 0 one step further up. If the camera
            // has no parent module, both cases give null and throw below.
            ModuleQt* wanted = (module == 0 && interface != nullptr) ? interface->parentModule() : interface;
            if (wanted == nullptr) throw VYX::RuntimeError(kNoDeviceModule);
            return wanted->module();
        }
        case 2:
            if (camera->localDevice() == nullptr) throw VYX::RuntimeError(kNoDeviceModule);
            return camera->localDevice()->module();
        case 3: return static_cast<ModuleQt*>(camera)->module();
        // Only 4 gets here, as the range check at the top has refused everything else.
        default: break;
    }
    if (streamId.isEmpty()) {
        throw std::invalid_argument(
            "Data-Stream Interface module must be requested with the appropriate identifier-info. Given data stream "
            "identifier information empty");
    }
    const std::string wanted = streamId.toStdString();
    for (DataStreamQt* stream : camera->getDataStreams()) {
        // The match is exact and respects case, so an id from dataStreamIds is found only if it
        // equals the module's name.
        if (stream->module()->getName() == wanted) return stream->module();
    }
    throw VYX::RuntimeError("The requested data stream cannot be found in the list of available data streams");
}

ApplicationInterface* PluginHosts::application() {
    ApplicationInterface* application = MarloApplication::instance();
    if (application == nullptr) throw std::runtime_error("The Application instance is not available");
    return application;
}

// Type 0 is an error, 1 a warning and 2 an information; any other number shows nothing.
void PluginHosts::sendNotification(const NotificationMessage& message) {
    switch (message.type) {
        case 0: m_services.critical(m_widgets.window, message.title, message.text); break;
        case 1: m_services.warning(m_widgets.window, message.title, message.text); break;
        case 2: m_services.information(m_widgets.window, message.title, message.text); break;
        default: break;
    }
}

void PluginHosts::logMessage(const QString& text) { m_log.write(text, true); }

namespace {

// Directions are named as seen from the camera because the library's words run the other way:
// uploadFile here means toDevice, which the library calls a download, and downloadFile means
// fromDevice, its upload.
enum class Transfer { toDevice, fromDevice };

// Success gives type 2 and failure type 1, which sendNotification shows as an information and a
// warning.
NotificationMessage transferNotice(Transfer direction, const QString& fileType, bool ok) {
    const QString type = fileType.toUpper();
    if (direction == Transfer::toDevice) {
        return ok ? NotificationMessage{2, type + QStringLiteral("file download completed"),
                                        type +
                                            QStringLiteral("file download process to device completed successfully.")}
                  : NotificationMessage{
                        1, type + QStringLiteral("file download failed"),
                        type + QStringLiteral("file download process to device failed. Please try again.")};
    }
    return ok ? NotificationMessage{2, type + QStringLiteral("file upload completed"),
                                    type + QStringLiteral("file download process from device completed successfully.")}
              : NotificationMessage{1, type + QStringLiteral("file upload failed"),
                                    type + QStringLiteral("file upload process from device failed. Please try again.")};
}

// Camera files are addressed with 32-bit sizes; a larger file can only be a wrong choice.
constexpr qint64 kLargestCameraFile = 0xFFFFFFFFll - 65535;

struct TransferOutcome {
    // Zero is success. A file refused before the library is called gets -1 together with a reason,
    // while a failure in the library leaves the reason empty.
    vyxErr code = 0;
    QString reason;  // said before the library is asked, else empty
};

// Off the GUI thread: a FIFO, a slow disk or a huge file costs the worker, never the window.
TransferOutcome transferFile(Transfer direction, vyxHandle device, vyxHandle local, const QString& filePath,
                             const QString& fileType) {
    // Only a file to be sent is checked; when fetching from the camera, the target need not exist
    // yet.
    if (direction == Transfer::toDevice) {
        const QFileInfo file(filePath);
        // Asked before isFile, which is false for a missing file too and would give the wrong
        // reason.
        if (!file.exists()) return {-1, QStringLiteral("%1 does not exist.").arg(filePath)};
        // A FIFO or a device would keep the transfer waiting for ever.
        if (!file.isFile()) return {-1, QStringLiteral("%1 is not a regular file.").arg(filePath)};
        // The limit works out at 4294967295 - 65535 = 4294901760 bytes, and a file of exactly that
        // size still passes.
        if (file.size() > kLargestCameraFile) {
            return {
                -1,
                QStringLiteral("%1 is larger than a camera file can be (%2 bytes).").arg(filePath).arg(file.size())};
        }
    }
    // The encoded path and type are kept in variables because the library gets bare pointers into
    // them, which must stay valid until the call returns.
    const QByteArray path = QFile::encodeName(filePath);
    const QByteArray type = fileType.toLocal8Bit();
    const auto call =
        direction == Transfer::toDevice ? VYX::vyx().fileDownloadToDevice : VYX::vyx().fileUploadFromDevice;
    return {call(device, local, path.constData(), type.constData(), kFileTransferTimeoutMs, nullptr, nullptr), {}};
}

// One transfer at a time: the window waits for it while serving everything but user input.
bool g_transferRunning = false;

// Returns only when the transfer has ended or was refused. There is no return value: the outcome
// goes to the operator as a notification.
void runTransfer(PluginHosts& hosts, DeviceTable& devices, Transfer direction, const QString& filePath,
                 const QString& fileType, std::uint64_t deviceId) {
    Marlo::IDevice* camera = devices.getDevice(deviceId);
    if (camera == nullptr || camera->localDevice() == nullptr) {
        // Handle 0 would reach the library: the operator hears of it instead.
        NotificationMessage notice = transferNotice(direction, fileType, false);
        notice.text = QStringLiteral("There is no open device with id: %1").arg(deviceId);
        hosts.sendNotification(notice);
        return;
    }
    // The event loop below still serves timers and other events, so a second request can arrive
    // while the first waits. It is refused, not queued, and the flag counts for all cameras
    // together.
    if (g_transferRunning) {
        NotificationMessage notice = transferNotice(direction, fileType, false);
        notice.text += QStringLiteral("\nA file transfer is still running.");
        hosts.sendNotification(notice);
        return;
    }
    // Both handles are read here, so the worker gets plain values and does not touch the camera
    // object.
    const vyxHandle device = camera->VYX::Camera::nativeHandle();
    const vyxHandle local = camera->localDevice()->module()->nativeHandle();
    g_transferRunning = true;
    QFutureWatcher<TransferOutcome> watcher;
    QEventLoop waiting;
    // Connected before the future is set, so the end of a very short transfer cannot be missed.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &waiting, &QEventLoop::quit);
    // Captures by value, which gives the worker its own copies of the two strings.
    watcher.setFuture(QtConcurrent::run([=] { return transferFile(direction, device, local, filePath, fileType); }));
    // The caller (a page) goes on only once the file is on the camera; meanwhile the window
    // keeps painting and its timers run, and no click can close the camera under the transfer.
    if (!watcher.isFinished()) waiting.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the application quits, so the worker is waited for here before its
    // result is read.
    watcher.waitForFinished();
    // Cleared before the notification goes out, so a new transfer can be started while that is
    // being handled.
    g_transferRunning = false;
    const TransferOutcome outcome = watcher.result();
    NotificationMessage notice = transferNotice(direction, fileType, outcome.code == 0);
    if (!outcome.reason.isEmpty()) {
        BLOG_ERROR_TAG("runTransfer") << outcome.reason.toStdString();
        notice.text += QLatin1Char('\n') + outcome.reason;
    }
    hosts.sendNotification(notice);
}

}  // namespace

void PluginHosts::uploadFile(const QString& filePath, const QString& fileType, std::uint64_t deviceId) {
    runTransfer(*this, m_devices, Transfer::toDevice, filePath, fileType, deviceId);
}

void PluginHosts::downloadFile(const QString& filePath, const QString& fileType, std::uint64_t deviceId) {
    runTransfer(*this, m_devices, Transfer::fromDevice, filePath, fileType, deviceId);
}

// ---- plug-in hosts ----

QTabWidget* PluginHosts::devicePages(std::uint64_t deviceId) const {
    // Only looks and creates nothing, unlike devicePluginsTabWidget. Null means there are no
    // pages, or that Qt has already deleted them.
    const auto found = m_devicePluginWidgets.find(deviceId);
    return found == m_devicePluginWidgets.end() ? nullptr : found->second.data();
}

// Does nothing if plug-ins are switched off or the camera already has a host, so it may be called
// repeatedly.
void PluginHosts::loadPlugins(std::uint64_t deviceId) {
    if (!m_config->getConfiguration().m_loadPluginsEnabled) return;
    if (m_pluginHosts.count(deviceId) != 0) return;
    // The verdicts have to be in m_skipped before the first plug-in is loaded. This may wait for a
    // running check.
    takeScreening();
    auto host = std::make_unique<PluginHost>(std::make_shared<DeviceWindowMapper>(m_face, deviceId));
    PluginHost* loading = host.get();
    // Stored before loading, so the host stays even if loading fails. Later calls for this id then
    // return early, and another attempt needs unloadAll or dropHosts first.
    m_pluginHosts[deviceId] = std::move(host);
    // The camera stays usable without its pages.
    try {
        loading->LoadAllPlugins(m_skipped);
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("PluginHosts::loadPlugins")
            << "Failed to load plugins for device id: " << deviceId << " Error: " << e.what();
    }
}

// Fills m_skipped from two sources: the file named in the note of an interrupted start, at once,
// and the verdicts of the background check, once takeScreening collects them.
void PluginHosts::screen(const QString& checker) {
    const QString note = ConfigData::getDataFolderPath() + QStringLiteral("/pluginLoading.txt");
    // Taken before the loader is given the same path, so that what the last start left behind is
    // read first.
    const QString interrupted = takeInterruptedLoad(note);
    PluginLoader::setLoadNotePath(note);
    if (!interrupted.isEmpty()) {
        m_skipped << interrupted;
        m_widgets.messageLogDock->show();
        m_log.write(QStringLiteral("[ERROR] - Plugin file \"%1\" is skipped: the program ended while loading it "
                                   "at the last start.")
                        .arg(interrupted),
                    true);
    }
    // Without an executable checker no check is started, and only files already in m_skipped are
    // left out.
    if (m_screening.isRunning() || !QFileInfo(checker).isExecutable()) return;
    const QString folder = application()->pluginsPath();
    // The worker holds copies of all it needs, including the pointers to the cancel flag and the
    // current file name, and does not use this object. The name is written under its lock because
    // waitForScreening reads it from another thread.
    m_screening.setFuture(QtConcurrent::run([checker, folder, cancel = m_screeningCancel, at = m_checkedFile] {
        return screenPlugins(checker, folder, std::chrono::seconds(30), *cancel, [&at](const QString& file) {
            std::lock_guard<std::mutex> guard(at->lock);
            at->name = file;
        });
    }));
}

void PluginHosts::waitForScreening() {
    // The guarded pointer turns null if a dialog is deleted while the loop runs; the text is what
    // the dialog said before and gets back at the end.
    struct Shown {
        QPointer<WaitDialog> dialog;
        QString text;
    };
    std::vector<Shown> shown;
    for (WaitDialog* dialog : m_widgets.window->findChildren<WaitDialog*>()) {
        if (dialog->isVisible()) shown.push_back({dialog, dialog->message()->text()});
    }
    // Copies the name under the lock and sets the texts after releasing it, so the worker is not
    // held up. Each text is built from the saved one, so a new file name replaces the last one and
    // does not pile up behind it.
    const auto tell = [this, &shown] {
        QString file;
        {
            std::lock_guard<std::mutex> guard(m_checkedFile->lock);
            file = m_checkedFile->name;
        }
        for (const Shown& entry : shown) {
            if (!entry.dialog) continue;
            entry.dialog->message()->setText(
                file.isEmpty() ? entry.text
                               : entry.text + QStringLiteral("\nChecking plug-in file \"%1\"...").arg(file));
        }
    };
    BLOG_INFO_TAG("PluginHosts::waitForScreening") << "Pages wait for the plug-in check to end.";
    QEventLoop loop;
    QTimer tick;
    // The worker must not touch widgets, so the name is polled ten times a second.
    tick.setInterval(100);
    // With the loop as context object the connection ends with it, and the lambda is not called
    // once its local data is gone.
    connect(&tick, &QTimer::timeout, &loop, tell);
    connect(&m_screening, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // Shows the current file at once, not only after the first tick.
    tell();
    tick.start();
    if (m_screening.isRunning()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (const Shown& entry : shown) {
        if (entry.dialog) entry.dialog->message()->setText(entry.text);
    }
}

void PluginHosts::takeScreening() {
    // Nothing was started, or the verdicts have been taken already: an empty future counts as
    // cancelled.
    if (m_screening.future().isCanceled() || !m_screening.future().isValid()) return;
    // A host built before the check ended waits for it (bounded by the check's time-out per child).
    if (m_screening.isRunning()) waitForScreening();
    m_screening.waitForFinished();
    // While this call waited in the nested loop, the finished signal may have run takeScreening
    // and taken the verdicts. The future is then empty and has no result to read.
    if (m_screening.future().resultCount() == 0) return;
    const std::vector<PluginVerdict> verdicts = m_screening.future().result();
    // Puts an empty future in place so that the same verdicts are not handled twice.
    m_screening.setFuture(QFuture<std::vector<PluginVerdict>>());
    for (const PluginVerdict& verdict : verdicts) {
        // Compares without regard to case, so a file already skipped, for instance after an
        // interrupted load, is not reported again.
        if (m_skipped.contains(verdict.file, Qt::CaseInsensitive)) continue;
        m_skipped << verdict.file;
        // Shown, not only logged: the user sees which pages are missing and why.
        m_widgets.messageLogDock->show();
        m_log.write(QStringLiteral("[ERROR] - Plugin file \"%1\" is skipped: %2.").arg(verdict.file, verdict.reason),
                    true);
    }
}

// May wait for a running check, since the list is not complete before it ends.
QStringList PluginHosts::skippedPlugins() {
    takeScreening();
    return m_skipped;
}

// The ids are copied first because loadPlugins runs plug-in code and possibly an event loop, and a
// change to the device table meanwhile would break a loop over it.
void PluginHosts::loadPluginsForAllDevices() {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, camera] : m_devices.devices()) ids.push_back(id);
    for (std::uint64_t id : ids) loadPlugins(id);
}

void PluginHosts::unloadAll() {
    // Hosts go even when their camera has already left the table (the last one closed).
    if (m_devices.empty() && m_pluginHosts.empty() && m_devicePluginWidgets.empty()) return;
    // Each host unloads its extensions, which delete their pages, before the tab widgets go.
    while (!m_pluginHosts.empty()) m_pluginHosts.erase(m_pluginHosts.begin());
    // The pages are deleted once control is back in the event loop, but the map is emptied now, so
    // the next request for a camera's page starts with a new container.
    for (auto& [id, pages] : m_devicePluginWidgets) {
        if (pages) pages->deleteLater();
    }
    m_devicePluginWidgets.clear();
}

// Everything is unloaded first because loadPlugins passes over a camera that still has a host.
// m_skipped is kept, so files once skipped stay skipped.
void PluginHosts::reload() {
    m_log.guarded("PluginHosts::reload", [this] {
        unloadAll();
        loadPluginsForAllDevices();
    });
}

// With exactly one open camera, its product number can overrule the argument and switch plug-ins
// off. With none or several, the argument is applied as it is.
void PluginHosts::enableConfigurationWidget(bool enable) {
    m_log.guarded("PluginHosts::enableConfigurationWidget", [&] {
        if (m_devices.size() == 1) {
            Marlo::IDevice* camera = m_devices.devices().begin()->second.get();
            char product[512] = {};
            // Tells the library how much room the buffer has; the call takes the address so that
            // it can write the size back.
            std::uint64_t size = sizeof product;
            const vyxErr read = VYX::vyx().getFeatureString(camera->VYX::Camera::nativeHandle(), "DeviceProductNumber",
                                                            product, &size, VYX::VYX_DEVICE_MODULE);
            // Keeps the text terminated even if the library fills all 512 bytes.
            product[sizeof product - 1] = '\0';
            // Compares only the start, so RQ004219-01 matches as well. If the read fails, the
            // camera is treated like any other.
            if (read == 0 && QByteArray(product).startsWith("RQ004219")) {
                m_config->setLoadPluginsEnabled(false);
                m_widgets.configurationAction->setChecked(false);
                m_widgets.configurationAction->setEnabled(false);
                emit configurationWidgetAllowed(false);
                return;
            }
        }
        m_config->setLoadPluginsEnabled(enable);
        m_widgets.configurationAction->setEnabled(enable);
    });
}

void PluginHosts::applyStoredConfiguration() {
    enableConfigurationWidget(m_config->getConfiguration().m_loadPluginsEnabled);
    // Keeps the dock's signals quiet while the stored state is applied, so that connected slots do
    // not take it for a change made by the user.
    const QSignalBlocker block(m_widgets.configurationDock);
    m_widgets.configurationDock->setVisible(m_config->getConfiguration().m_viewConfigWidgetEnabled);
}

// Does nothing if the action is already enabled, so the signal goes out only on a real change. The
// stored setting is left as it is.
void PluginHosts::unlockConfigurationWidget() {
    if (m_widgets.configurationAction->isEnabled()) return;
    m_widgets.configurationAction->setEnabled(true);
    emit configurationWidgetAllowed(true);
}

// Makes each tab current in turn, outer and inner, so that pages which react to being opened
// refresh themselves, and then goes back to the tabs shown before.
void PluginHosts::updateInformation() {
    constexpr const char* kTag = "MarloMainWindow::updatePluginsInformation";
    if (!m_pluginsTabWidget) {
        BLOG_ERROR_TAG(kTag) << "Could not update plugins information when the tab was empty!";
        return;
    }
    QTabWidget* outer = m_pluginsTabWidget;
    if (outer->count() == 0) return;
    try {
        const int outerIndex = outer->currentIndex();
        auto* innerTabs = qobject_cast<QTabWidget*>(outer->currentWidget());
        if (innerTabs == nullptr) {
            BLOG_ERROR_TAG(kTag) << "QObject cast error!";
            return;
        }
        // A page without tabs has no index to return to; -1 makes the last step leave it alone.
        const int innerIndex = innerTabs->count() == 0 ? -1 : innerTabs->currentIndex();
        for (int i = 0; i < outer->count(); ++i) {
            // A standard exception from one page goes to the message log and the next page
            // follows. A GenericException is passed on and ends the whole round; its handler comes
            // first so that the broader one cannot take it.
            try {
                outer->setCurrentIndex(i);
                auto* page = qobject_cast<QTabWidget*>(outer->widget(i));
                if (page == nullptr) {
                    BLOG_ERROR_TAG(kTag) << "QObject cast error!";
                    return;
                }
                for (int j = 0; j < page->count(); ++j) page->setCurrentIndex(j);
            } catch (const VYX::GenericException&) {
                throw;
            } catch (const std::exception& e) {
                logMessage(QString::fromLocal8Bit(e.what()));
            }
        }
        outer->setCurrentIndex(outerIndex);
        if (innerIndex != -1) innerTabs->setCurrentIndex(innerIndex);
    } catch (const VYX::GenericException& e) {
        BLOG_ERROR_TAG(kTag) << "Failed to update infomation in plugins after reseting device! Error: " << e.what();
    }
}

}  // namespace brindle::shell
