// The main window as the plug-in hosts see it, and the hosts' life with the cameras.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QAction>
#include <QDockWidget>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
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
#include "shell/DeviceWindowMapper.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/Options.h"
#include "shell/PluginHost.h"
#include "shell/PluginLoader.h"
#include "shell/PluginScreening.h"
#include "ui_MarloMainWindow.h"

namespace {

constexpr std::uint64_t kFileTransferTimeoutMs = 9000;
constexpr const char* kNoDeviceModule = "The Device Module is not available";

// The page of the first tab titled exactly `title`, else a new last tab of that title.
QTabWidget* findOrAddTab(QTabWidget* tabs, const QString& title) {
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            // A tab with the right title but another kind of widget is passed over and the search
            // goes on, so callers get a QTabWidget and need no null check.
            if (auto* page = qobject_cast<QTabWidget*>(tabs->widget(i))) return page;
        }
    }
    auto* page = new QTabWidget(tabs);
    tabs->addTab(page, title);
    return page;
}

}  // namespace

// ---- DeviceWindowInterface ----

QTabWidget* MarloMainWindow::getPluginsTabWidget(const QString& title) {
    // The container is made on the first request. An empty title asks for the container itself,
    // another title for a group inside it.
    if (!m_pluginsTabWidget) {
        m_pluginsTabWidget = new QTabWidget(m_ui->dwGrabbingContents);
        m_pluginsTabWidget->setObjectName(QStringLiteral("pluginsTabWidget"));
        m_ui->verticalLayout_3->addWidget(m_pluginsTabWidget);
    }
    return title.isEmpty() ? m_pluginsTabWidget.data() : findOrAddTab(m_pluginsTabWidget, title);
}

// The tabs nest three deep: one container, one tab per camera, one group per title. An empty title
// returns the camera's own level.
QTabWidget* MarloMainWindow::getDevicePluginsTabWidget(const QString& title, std::uint64_t deviceId) {
    // A widget destroyed elsewhere leaves a null entry. Dropping those first keeps the lookup
    // below from handing out null, and lets the map run empty, which is the sign to build a new
    // container. After unloadAllPlugins the map is empty as well, so the next request starts
    // afresh.
    std::erase_if(m_devicePluginWidgets, [](const auto& entry) { return entry.second.isNull(); });
    if (m_devicePluginWidgets.empty()) {
        // The old container goes with whatever pages are still in it.
        delete m_devicePluginsTabWidget.data();
        m_devicePluginsTabWidget = new QTabWidget(m_ui->dwGrabbingContents);
        m_devicePluginsTabWidget->setObjectName(QStringLiteral("devicePluginsTabWidget"));
        connect(m_devicePluginsTabWidget, &QTabWidget::currentChanged, this, &MarloMainWindow::schedulePanelFit);
        m_ui->verticalLayout_3->addWidget(m_devicePluginsTabWidget);
    }
    const auto found = m_devicePluginWidgets.find(deviceId);
    if (found != m_devicePluginWidgets.end()) {
        return title.isEmpty() ? found->second.data() : watchedGroup(findOrAddTab(found->second, title));
    }
    auto* pages = new QTabWidget(m_devicePluginsTabWidget);
    pages->setObjectName(QStringLiteral("pluginsTabWidget%1").arg(deviceId));
    connect(pages, &QTabWidget::currentChanged, this, &MarloMainWindow::schedulePanelFit);
    // Recorded before the camera is looked up, so an unknown id also gets one widget only, however
    // often it is asked for.
    m_devicePluginWidgets[deviceId] = pages;
    Marlo::IDevice* camera = m_devices.getDevice(deviceId);
    if (camera == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::getDevicePluginsTabWidget") << "There is no device with id: " << deviceId;
        // Still a parent for the plug-in's page, but never shown.
        pages->hide();
        return pages;
    }
    const vyxDeviceInfo info = camera->getDeviceInfo();
    // A model name of 20 characters loses its last 5. The serial number stays whole, so two
    // cameras of the same model can still be told apart.
    const QString model = QString::fromUtf8(info.model).left(15);
    m_devicePluginsTabWidget->addTab(pages, model + QStringLiteral(" - ") + QString::fromUtf8(info.serialNumber));
    return title.isEmpty() ? pages : watchedGroup(findOrAddTab(pages, title));
}

QTabWidget* MarloMainWindow::watchedGroup(QTabWidget* group) {
    // The same group comes through here on each request for its title. The unique connection keeps
    // one tab change from scheduling several fits.
    connect(group, &QTabWidget::currentChanged, this, &MarloMainWindow::schedulePanelFit, Qt::UniqueConnection);
    return group;
}

void MarloMainWindow::schedulePanelFit() {
    // After the shown page has been laid out at the panel's present width.
    QTimer::singleShot(0, this, &MarloMainWindow::fitPanelToShownPage);
}

// Follows the current tabs from the container down to the camera, the group and the page. A
// missing level or a hidden page ends the fit. The panel is only ever widened here, never
// narrowed.
void MarloMainWindow::fitPanelToShownPage() {
    if (!m_devicePluginsTabWidget || !m_ui->dwGrabbing->isVisible()) return;
    auto* groups = qobject_cast<QTabWidget*>(m_devicePluginsTabWidget->currentWidget());
    auto* group = groups ? qobject_cast<QTabWidget*>(groups->currentWidget()) : nullptr;
    QWidget* page = group ? group->currentWidget() : nullptr;
    if (page == nullptr || !page->isVisible()) return;
    // A page scrolls in its own area; the panel widens until the page shows whole, but the
    // image beside it keeps most of the window.
    int missing = 0;
    for (QScrollArea* scroll : page->findChildren<QScrollArea*>()) {
        if (!scroll->isVisible()) continue;
        // A page may grow later (a diagram drawn once the camera's values are read).
        connect(scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &MarloMainWindow::schedulePanelFit,
                Qt::UniqueConnection);
        // The bar's maximum is the width in pixels that does not fit its viewport, zero when
        // everything shows. The largest value is taken, not the sum, because widening the panel
        // helps the areas at the same time.
        missing = std::max(missing, scroll->horizontalScrollBar()->maximum());
    }
    if (missing <= 0) return;
    // In a window 1000 pixels wide the limit is 600. A panel of 300 that lacks 200 grows to 500;
    // if it lacks 400 it stops at 600. A panel already wider than the limit fails the last test
    // and keeps its width.
    const int widest = width() * 3 / 5;
    const int wanted = std::min(m_ui->dwGrabbing->width() + missing, widest);
    if (wanted > m_ui->dwGrabbing->width()) resizeDocks({m_ui->dwGrabbing}, {wanted}, Qt::Horizontal);
}

QMenu* MarloMainWindow::getExtensionsMenu() {
    if (m_ui->menuExtensions == nullptr) throw std::runtime_error("The Extension-menu for plugin is not available.");
    return m_ui->menuExtensions;
}

void MarloMainWindow::addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) {
    if (dock == nullptr || area == Qt::NoDockWidgetArea) return;
    // The base class is named because this method takes the same two arguments in the other order
    // and hides the inherited one.
    QMainWindow::addDockWidget(area, dock);
}

QStringList MarloMainWindow::getAllDataStreamIds() {
    QStringList ids;
    for (const auto& [id, camera] : m_devices.devices()) {
        for (const vyxDataStreamInfo& info : camera->getDataStreamInfo()) ids << QString::fromUtf8(info.streamId);
    }
    return ids;
}

// The numbers climb down the module tree: 0 is the parent of the camera's parent module, 1 that
// parent, 2 the local device, 3 the camera and 4 a data stream. Only 4 looks at streamId. A module
// that is not there is reported by an exception, so callers must be ready to catch.
VYX::ModuleInterface* MarloMainWindow::getModule(int module, const QString& streamId, std::uint64_t deviceId) {
    if (module < 0 || module > 4) {
        throw VYX::InvalidParameterException("The requested module with the enum value: " + std::to_string(module) +
                                             " is invalid.");
    }
    Marlo::IDevice* camera = m_devices.getDevice(deviceId);
    if (camera == nullptr) throw VYX::RuntimeError(kNoDeviceModule);
    switch (module) {
    case 0:
    case 1: {
        ModuleQt* interface = camera->parentModule();
        // For 0 without a parent module the condition fails and the null interface itself is
        // taken, so both gaps end in the throw below.
        ModuleQt* wanted = (module == 0 && interface != nullptr) ? interface->parentModule() : interface;
        if (wanted == nullptr) throw VYX::RuntimeError(kNoDeviceModule);
        return wanted->module();
    }
    case 2:
        if (camera->localDevice() == nullptr) throw VYX::RuntimeError(kNoDeviceModule);
        return camera->localDevice()->module();
    case 3: return static_cast<ModuleQt*>(camera)->module();
    default: break;
    }
    if (streamId.isEmpty()) {
        throw std::invalid_argument(
            "Data-Stream Interface module must be requested with the appropriate identifier-info. Given data stream "
            "identifier information empty");
    }
    const std::string wanted = streamId.toStdString();
    for (DataStreamQt* stream : camera->getDataStreams()) {
        if (stream->module()->getName() == wanted) return stream->module();
    }
    throw VYX::RuntimeError("The requested data stream cannot be found in the list of available data streams");
}

ApplicationInterface* MarloMainWindow::getApplication() {
    ApplicationInterface* application = MarloApplication::instance();
    if (application == nullptr) throw std::runtime_error("The Application instance is not available");
    return application;
}

void MarloMainWindow::sendNotification(const NotificationMessage& message) {
    // Types other than 0, 1 and 2 are dropped without a word. The boxes are modal: the call
    // returns once the user has closed the box, while other events are still being served.
    switch (message.type) {
    case 0: QMessageBox::critical(this, message.title, message.text, QMessageBox::Ok); break;
    case 1: QMessageBox::warning(this, message.title, message.text, QMessageBox::Ok); break;
    case 2: QMessageBox::information(this, message.title, message.text, QMessageBox::Ok); break;
    default: break;
    }
}

void MarloMainWindow::logMessage(const QString& text) { psWriteLog(text, true); }

namespace {

enum class Transfer { toDevice, fromDevice };

// Success gets type 2 and failure type 1, which sendNotification shows as an information and a
// warning box. runTransfer starts from the failure notice and replaces or extends its text when it
// knows the exact reason.
NotificationMessage transferNotice(Transfer direction, const QString& fileType, bool ok) {
    const QString type = fileType.toUpper();
    if (direction == Transfer::toDevice) {
        return ok ? NotificationMessage{2, type + QStringLiteral("file download completed"),
                                        type + QStringLiteral("file download process to device completed successfully.")}
                  : NotificationMessage{1, type + QStringLiteral("file download failed"),
                                        type + QStringLiteral("file download process to device failed. Please try again.")};
    }
    return ok ? NotificationMessage{2, type + QStringLiteral("file upload completed"),
                                    type + QStringLiteral("file download process from device completed successfully.")}
              : NotificationMessage{1, type + QStringLiteral("file upload failed"),
                                    type + QStringLiteral("file upload process from device failed. Please try again.")};
}

}  // namespace

namespace {

// Camera files are addressed with 32-bit sizes; a larger file can only be a wrong choice.
constexpr qint64 kLargestCameraFile = 0xFFFFFFFFll - 65535;

// Code 0 counts as success. A refusal made before the library call carries -1 and a reason; an
// error from the library leaves the reason empty, and the user then sees the general text alone.
struct TransferOutcome {
    vyxErr code = 0;
    QString reason;  // said before the library is asked, else empty
};

// Off the GUI thread: a FIFO, a slow disk or a huge file costs the worker, never the window.
TransferOutcome transferFile(Transfer direction, vyxHandle device, vyxHandle local, const QString& filePath,
                             const QString& fileType) {
    // Only this direction reads a local file, so only here must it exist. In the other direction
    // the path names the target, which may not be there yet.
    if (direction == Transfer::toDevice) {
        const QFileInfo file(filePath);
        if (!file.exists()) return {-1, QStringLiteral("%1 does not exist.").arg(filePath)};
        // A FIFO or a device would keep the transfer waiting for ever.
        if (!file.isFile()) return {-1, QStringLiteral("%1 is not a regular file.").arg(filePath)};
        // The limit works out as 4294967295 - 65535 = 4294901760 bytes. A file of exactly that
        // size passes, one byte more is refused.
        if (file.size() > kLargestCameraFile) {
            return {-1, QStringLiteral("%1 is larger than a camera file can be (%2 bytes).")
                            .arg(filePath)
                            .arg(file.size())};
        }
    }
    // Both byte arrays must stay alive as locals until the call returns, since it gets bare
    // pointers into them. The path is encoded for the file system, the type in the local 8-bit
    // encoding.
    const QByteArray path = QFile::encodeName(filePath);
    const QByteArray type = fileType.toLocal8Bit();
    // The library names directions from the camera's side: its download goes to the device. Go by
    // the Transfer value, not by the verb.
    const auto call = direction == Transfer::toDevice ? VYX::vyx().fileDownloadToDevice : VYX::vyx().fileUploadFromDevice;
    return {call(device, local, path.constData(), type.constData(), kFileTransferTimeoutMs, nullptr, nullptr), {}};
}

// One transfer at a time: the window waits for it while serving everything but user input.
bool g_transferRunning = false;

}  // namespace

// Blocks its caller until the worker has ended and the notice is closed. Each way out sends one
// notification, the early refusals included.
static void runTransfer(MarloMainWindow* window, DeviceTable& devices, Transfer direction, const QString& filePath,
                        const QString& fileType, std::uint64_t deviceId) {
    Marlo::IDevice* camera = devices.getDevice(deviceId);
    if (camera == nullptr || camera->localDevice() == nullptr) {
        // Handle 0 would reach the library: the operator hears of it instead.
        NotificationMessage notice = transferNotice(direction, fileType, false);
        notice.text = QStringLiteral("There is no open device with id: %1").arg(deviceId);
        window->sendNotification(notice);
        return;
    }
    // Timers keep firing in the waiting loop below, so a second request can arrive in the middle
    // of the first. It is refused, not queued. A plain bool is enough as long as this function
    // runs on the GUI thread, because the worker does not touch it.
    if (g_transferRunning) {
        NotificationMessage notice = transferNotice(direction, fileType, false);
        notice.text += QStringLiteral("\nA file transfer is still running.");
        window->sendNotification(notice);
        return;
    }
    // The handles are read before the worker starts. The worker then holds copies of handles and
    // strings and reaches no camera object from its own thread.
    const vyxHandle device = camera->VYX::Camera::nativeHandle();
    const vyxHandle local = camera->localDevice()->module()->nativeHandle();
    g_transferRunning = true;
    QFutureWatcher<TransferOutcome> watcher;
    QEventLoop waiting;
    // Connected before the future is set, so that the end of a very quick transfer is not missed.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &waiting, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(
        [=] { return transferFile(direction, device, local, filePath, fileType); }));
    // The caller (a page) goes on only once the file is on the camera; meanwhile the window
    // keeps painting and its timers run, and no click can close the camera under the transfer.
    if (!watcher.isFinished()) waiting.exec(QEventLoop::ExcludeUserInputEvents);
    // After a normal wait this returns at once. It matters when the loop ended for another reason,
    // such as the application quitting: the result is read, and the handles are let go, only after
    // the worker is done.
    watcher.waitForFinished();
    // Cleared before the notice is shown, because the message box runs an event loop with user
    // input. A transfer requested while the box is open would otherwise be refused as still
    // running.
    g_transferRunning = false;
    const TransferOutcome outcome = watcher.result();
    NotificationMessage notice = transferNotice(direction, fileType, outcome.code == 0);
    if (!outcome.reason.isEmpty()) {
        BLOG_ERROR_TAG("MarloMainWindow::runTransfer") << outcome.reason.toStdString();
        notice.text += QLatin1Char('\n') + outcome.reason;
    }
    window->sendNotification(notice);
}

void MarloMainWindow::uploadFileToDevice(QString filePath, QString fileType, std::uint64_t deviceId) {
    runTransfer(this, m_devices, Transfer::toDevice, filePath, fileType, deviceId);
}

void MarloMainWindow::downloadFileFromDevice(QString filePath, QString fileType, std::uint64_t deviceId) {
    runTransfer(this, m_devices, Transfer::fromDevice, filePath, fileType, deviceId);
}

// ---- plug-in hosts ----

QTabWidget* MarloMainWindow::devicePluginWidget(std::uint64_t deviceId) const {
    // Only looks up, unlike getDevicePluginsTabWidget, which creates. The result is null for an
    // unknown id and for a widget that has been destroyed.
    const auto found = m_devicePluginWidgets.find(deviceId);
    return found == m_devicePluginWidgets.end() ? nullptr : found->second.data();
}

void MarloMainWindow::loadPlugins(std::uint64_t deviceId) {
    if (!m_config->getConfiguration().loadPluginsEnabled) return;
    // One host per camera: a further call does nothing until unloadAllPlugins has removed the
    // host. A host whose loading threw stays in the map too, so loading is not tried again before
    // that.
    if (m_pluginHosts.count(deviceId) != 0) return;
    // Must come before LoadAllPlugins, which is handed the list this call completes. It can block
    // while the check is still running.
    takePluginScreening();
    auto host = std::make_unique<PluginHost>(std::make_shared<DeviceWindowMapper>(this, deviceId));
    PluginHost* loading = host.get();
    m_pluginHosts[deviceId] = std::move(host);
    // The camera stays usable without its pages.
    try {
        loading->LoadAllPlugins(m_skippedPlugins);
        schedulePanelFit();
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("MarloMainWindow::loadPlugins") << "Failed to load plugins for device id: " << deviceId
                                                       << " Error: " << e.what();
    }
}

using brindle::shell::PluginVerdict;
using brindle::shell::takeInterruptedLoad;

// Files to skip come from two sources: the note of a load that was cut short at the last start,
// applied at once, and a check in the background, whose verdicts takePluginScreening adds later.
void MarloMainWindow::screenPlugins(const QString& checker) {
    const QString note = ConfigData::getDataFolderPath() + QStringLiteral("/pluginLoading.txt");
    // The old note is taken before the loader is given the same path for this start.
    const QString interrupted = takeInterruptedLoad(note);
    PluginLoader::setLoadNotePath(note);
    if (!interrupted.isEmpty()) {
        m_skippedPlugins << interrupted;
        m_ui->dwMessageLog->show();
        psWriteLog(QStringLiteral("[ERROR] - Plugin file \"%1\" is skipped: the program ended while loading it "
                                  "at the last start.")
                       .arg(interrupted),
                   true);
    }
    // A running check is not started twice. Without an executable checker the watcher keeps its
    // empty future, takePluginScreening returns at once, and loading goes on with the files known
    // so far.
    if (m_pluginScreening.isRunning() || !QFileInfo(checker).isExecutable()) return;
    const QString folder = getApplication()->pluginsPath();
    connect(&m_pluginScreening, &QFutureWatcherBase::finished, this, &MarloMainWindow::takePluginScreening,
            Qt::UniqueConnection);
    // The worker captures its inputs by value and not the window, so it does not depend on the
    // window's lifetime.
    m_pluginScreening.setFuture(QtConcurrent::run([checker, folder, cancel = m_pluginScreeningCancel] {
        return brindle::shell::screenPlugins(checker, folder, std::chrono::seconds(30), *cancel);
    }));
}

void MarloMainWindow::takePluginScreening() {
    // A default-made future counts as canceled, so this covers both a check that was never started
    // and one whose verdicts have already been taken.
    if (m_pluginScreening.future().isCanceled() || !m_pluginScreening.future().isValid()) return;
    // A host built before the check ended waits for it (bounded by the check's time-out per child).
    m_pluginScreening.waitForFinished();
    if (m_pluginScreening.future().resultCount() == 0) return;
    const std::vector<PluginVerdict> verdicts = m_pluginScreening.future().result();
    // The verdicts are copied out first, then the empty future marks them as taken. Whichever
    // comes first, the finished signal or a new host, handles them, and the later call finds
    // nothing to do.
    m_pluginScreening.setFuture(QFuture<std::vector<PluginVerdict>>());
    for (const PluginVerdict& verdict : verdicts) {
        // A file already listed after an interrupted load is not reported again. Case is ignored
        // here just as loadPluginsFromFolder ignores it when it compares names.
        if (m_skippedPlugins.contains(verdict.file, Qt::CaseInsensitive)) continue;
        m_skippedPlugins << verdict.file;
        // Shown, not only logged: the user sees which pages are missing and why.
        m_ui->dwMessageLog->show();
        psWriteLog(QStringLiteral("[ERROR] - Plugin file \"%1\" is skipped: %2.").arg(verdict.file, verdict.reason),
                   true);
    }
}

QStringList MarloMainWindow::skippedPlugins() {
    takePluginScreening();
    return m_skippedPlugins;
}

void MarloMainWindow::loadPluginsForAllDevices() {
    std::vector<std::uint64_t> ids;
    // The ids are copied first, so no iterator into the device table is held while plug-in code
    // runs.
    for (const auto& [id, camera] : m_devices.devices()) ids.push_back(id);
    for (std::uint64_t id : ids) loadPlugins(id);
}

void MarloMainWindow::unloadAllPlugins() {
    // Hosts go even when their camera has already left the table (the last one closed).
    if (m_devices.empty() && m_pluginHosts.empty() && m_devicePluginWidgets.empty()) return;
    // Each host unloads its extensions, which delete their pages, before the tab widgets go.
    while (!m_pluginHosts.empty()) m_pluginHosts.erase(m_pluginHosts.begin());
    // Deletion is deferred until control is back in the event loop, but the map is cleared right
    // away. Loading again within the same call therefore gets new widgets, not the dying ones.
    for (auto& [id, pages] : m_devicePluginWidgets) {
        if (pages) pages->deleteLater();
    }
    m_devicePluginWidgets.clear();
}

void MarloMainWindow::reloadPlugins() {
    // Unloading has to come first, since loadPlugins passes over a camera that still has a host.
    // The list of skipped files is kept, so those stay out after a reload.
    guarded("MarloMainWindow::reloadPlugins", [this] {
        unloadAllPlugins();
        loadPluginsForAllDevices();
    });
}

void MarloMainWindow::enableConfigurationWidget(bool enable) {
    guarded("MarloMainWindow::enableConfigurationWidget", [&] {
        // Only a lone camera is asked for its product number, and a match switches the feature off
        // even when enable is true. With no camera, or with several, the caller's wish is applied
        // as it is.
        if (m_devices.size() == 1) {
            Marlo::IDevice* camera = m_devices.devices().begin()->second.get();
            char product[512] = {};
            std::uint64_t size = sizeof product;
            const vyxErr read = VYX::vyx().getFeatureString(camera->VYX::Camera::nativeHandle(), "DeviceProductNumber",
                                                            product, &size, VYX::VYX_DEVICE_MODULE);
            // Ends the text even if the call filled all 512 bytes, so that QByteArray cannot read
            // past the buffer.
            product[sizeof product - 1] = '\0';
            if (read == 0 && QByteArray(product).startsWith("RQ004219")) {
                m_config->setLoadPluginsEnabled(false);
                m_ui->actionCamera_Configuration->setChecked(false);
                m_ui->actionCamera_Configuration->setEnabled(false);
                if (m_optionsDialog) m_optionsDialog->setConfigurationWidgetEnabled(false);
                return;
            }
        }
        m_config->setLoadPluginsEnabled(enable);
        m_ui->actionCamera_Configuration->setEnabled(enable);
    });
}

// Makes each inner page current in turn, so that the tab changes reach the pages, and then goes
// back to the tabs the user had open.
void MarloMainWindow::updatePluginsInformation() {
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
        // -1 stands for a group without pages, where there is nothing to restore. Only the shown
        // group's page is remembered; the other groups are left on their last page.
        const int innerIndex = innerTabs->count() == 0 ? -1 : innerTabs->currentIndex();
        for (int i = 0; i < outer->count(); ++i) {
            try {
                outer->setCurrentIndex(i);
                auto* page = qobject_cast<QTabWidget*>(outer->widget(i));
                if (page == nullptr) {
                    BLOG_ERROR_TAG(kTag) << "QObject cast error!";
                    return;
                }
                for (int j = 0; j < page->count(); ++j) page->setCurrentIndex(j);
            } catch (const VYX::GenericException&) {
                // Passed on to the outer handler, which ends the whole walk. Other standard
                // exceptions are written to the message log, and the walk goes on with the next
                // outer tab.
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
