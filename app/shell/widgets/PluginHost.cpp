/*
 * Gives a set of loaded extensions their way back into the application. Most calls are passed on
 * to the window given at construction, while image receivers are handled here: registering wraps a
 * receiver in a CallbackMapper, attaches that to the data streams and files it in m_receivers by
 * event type and receiver. m_mutex guards this table and is released before a mapper is detached.
 * At the end of its life the host detaches the receivers first and unloads the extensions second.
 */
#include "shell/PluginHost.h"

#include <exception>
#include <stdexcept>

#include <QSettings>

#include <brindle/log/log.h>

#include "model/Exceptions.h"
#include "model/Feature.h"
#include "model/FeatureManagerInterface.h"
#include "model/Module.h"
#include "model/qt/DataStreamQt.h"
#include "shell/ApplicationInterface.h"
#include "shell/CallbackMapper.h"
#include "shell/DeviceWindowInterface.h"
#include "shell/MessageLoggerInterface.h"
#include "shell/NotificationSenderInterface.h"
#include "shell/PluginLoader.h"
#include "shell/SignalSenderInterface.h"
#include "plugin_api/ViewerExtensionInterface.h"

namespace {

// PluginHosts::module resolves this number by stream id, so the registration below passes an id
// along with it.
constexpr int kDataStreamModule = 4;

// A level outside the four listed ones is written as fatal, so an unexpected number still reaches
// the log.
brindle::log::Severity severityOf(int level) {
    using brindle::log::Severity;
    switch (level) {
        case PlugInHostLogError: return Severity::error;
        case PlugInHostLogWarning: return Severity::warning;
        case PlugInHostLogInfo: return Severity::info;
        case PlugInHostLogDebug: return Severity::debug;
        default: return Severity::fatal;
    }
}

}  // namespace

PluginHost::PluginHost(std::shared_ptr<DeviceWindowInterface> window) : m_window(std::move(window)) {
    BLOG_DEBUG_TAG("PluginHost::PluginHost") << "pluginhost";
    // Tests the member because the parameter is empty after std::move. The methods below use
    // m_window without a check and rely on this throw.
    if (!m_window) throw VYX::InvalidParameterException("mainWindow was nullptr");
}

PluginHost::~PluginHost() {
    // A frame that arrives from now on must not reach a receiver that unload deletes.
    detachAllReceivers();
    // Catches what the extensions throw, since an exception leaving a destructor would end the
    // program.
    unloadAllPlugins();
}

void PluginHost::unloadAllPlugins() {
    // Each extension gets its unload even when another one fails: pages left behind
    // would be deleted by Qt while their extension still holds them.
    for (ViewerExtensionInterface* extension : m_extensions) {
        try {
            extension->unload(this);
        } catch (const std::exception& e) {
            BLOG_ERROR_TAG("PluginHost::~PluginHost") << "Error when unloading all plugins: " << e.what();
        } catch (...) {
            BLOG_ERROR_TAG("PluginHost::~PluginHost") << "Error when unloading all plugins: unknown exception";
        }
    }
}

// Copies the mappers out under the lock, empties the table and detaches them with the lock
// released. The shared pointers in the local list keep the mappers alive in between, and a
// callback that calls this host meanwhile does not find the mutex held here.
void PluginHost::detachAllReceivers() {
    std::vector<std::pair<int, std::shared_ptr<CallbackMapper>>> mappers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [type, table] : m_receivers) {
            for (const auto& [receiver, mapper] : table) mappers.emplace_back(type, mapper);
        }
        m_receivers.clear();
    }
    // Each mapper leaves its streams too; those of a closed camera are gone already.
    for (const auto& [type, mapper] : mappers) mapper->detach();
}

int PluginHost::version() { return 2; }

// The line number written is the one in this function, not the caller's, so entries are told apart
// by their text.
void PluginHost::Log(PlugInHostLogLevel level, const QString& text) {
    brindle::log::defaultLogger().write(severityOf(level), "PluginHost::Log", __LINE__, text.toStdString());
}

// The type number serves twice, as a log level here and as the kind of box in
// PluginHosts::sendNotification, so both numberings have to stay in step.
void PluginHost::sendNotification(const NotificationMessage& message) {
    Log(static_cast<PlugInHostLogLevel>(message.type), message.text);
    m_window->getNotificationSender()->sendNotification(message);
}

// The level goes only to the log; the window's message logger gets the bare text.
void PluginHost::logMessage(PlugInHostLogLevel level, const QString& text) {
    Log(level, text);
    m_window->getMessageLogger()->logMessage(text);
}

void PluginHost::generateReference(int type) { m_window->getSignalSender()->createFlatFieldReference(type); }

void PluginHost::uploadFile(QString filePath, QString fileType) {
    m_window->getSignalSender()->uploadFileToDevice(filePath, fileType, m_window->getDeviceId());
}

void PluginHost::downloadFile(QString filePath, QString fileType) {
    m_window->getSignalSender()->downloadFileFromDevice(filePath, fileType, m_window->getDeviceId());
}

// Throws both when there is no module and when the module has no feature manager, so an empty list
// means a manager without features.
QList<std::shared_ptr<VYX::Feature>> PluginHost::getModuleFeatures(int module) {
    VYX::ModuleInterface* found = m_window->getModule(module, QString(), 0);
    const std::shared_ptr<VYX::FeatureManagerInterface> manager =
        found != nullptr ? found->getFeatureManager() : nullptr;
    if (!manager) throw VYX::NotFoundException("Feature manager for module was nullptr!");
    QList<std::shared_ptr<VYX::Feature>> features;
    for (const auto& feature : manager->getFeatures()) features.append(feature);
    return features;
}

QStringList PluginHost::getDataStreamNames() { return m_window->getAllDataStreamIds(); }

QTabWidget* PluginHost::getWidget(const QString& title) {
    return m_window->getDevicePluginsTabWidget(title, m_window->getDeviceId());
}

// A null dock is the caller's mistake and throws, whereas a standard exception from the window
// becomes false. PluginHosts::addDockWidget ignores null silently, so without this check a null
// dock could be reported as added.
bool PluginHost::addDockWidget(QDockWidget* dock) {
    if (dock == nullptr) throw VYX::InvalidParameterException("DockWidget parameter was nullptr!");
    try {
        m_window->addDockWidget(dock, Qt::LeftDockWidgetArea);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Returns a copy of the settings as they are now; changing the map does not change the stored
// values.
QMap<QString, QVariant> PluginHost::getSettings() {
    QSettings& settings = m_window->getApplication()->settings();
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
}

// One receiver may be registered for raw and for display images at once, because each event type
// has its own table.
void PluginHost::registerRawImageReceiver(StreamingInterface* receiver, bool noLock) {
    RegisterReceivedCallbackForType(receiver, noLock, kRawImageEvent);
}

void PluginHost::unregisterRawImageReceiver(StreamingInterface* receiver) {
    UnregisterReceivedCallbackForType(receiver, kRawImageEvent);
}

void PluginHost::registerDisplayImageReceiver(StreamingInterface* receiver, bool noLock) {
    RegisterReceivedCallbackForType(receiver, noLock, kDisplayImageEvent);
}

void PluginHost::unregisterDisplayImageReceiver(StreamingInterface* receiver) {
    UnregisterReceivedCallbackForType(receiver, kDisplayImageEvent);
}

QMenu* PluginHost::getExtensionsMenu() { return m_window->getExtensionsMenu(); }

// The loader gets this host together with m_extensions, the list that unloadAllPlugins walks
// later. PluginHosts::loadPlugins passes its skipped files as blackList.
void PluginHost::LoadAllPlugins(const QStringList& blackList) {
    BLOG_DEBUG_TAG("PluginHost::LoadAllPlugins") << "Load all plugins.";
    const QString folder = m_window->getApplication()->pluginsPath();
    const std::size_t count = PluginLoader::loadPluginsFromFolder(m_extensions, folder, this, blackList);
    BLOG_INFO_TAG("PluginHost::LoadAllPlugins") << "Num plugins found: " << count;
}

// Attaches one new mapper to the streams that exist now; a stream that appears later is not added.
// A stream that fails is logged and the others go on, so registration succeeds even if no stream
// could be attached.
void PluginHost::RegisterReceivedCallbackForType(StreamingInterface* receiver, bool noLock, int eventType) {
    if (receiver == nullptr) throw VYX::InvalidParameterException("StremaingInterface parameter was nullptr!");
    {
        std::lock_guard lock(m_mutex);
        const auto table = m_receivers.find(eventType);
        if (table != m_receivers.end() && table->second.count(receiver) != 0)
            throw VYX::InvalidParameterException("StremaingInterface already registered!");
    }
    auto mapper = std::make_shared<CallbackMapper>(receiver, noLock);
    for (const QString& id : getDataStreamNames()) {
        try {
            auto* stream = dynamic_cast<DataStreamQt*>(m_window->getModule(kDataStreamModule, id, 0));
            // The cast gives null for a missing module as well as for one of another type;
            // throwing sends both to the log entry below.
            if (stream == nullptr) throw std::runtime_error("no data stream module");
            if (eventType == kDisplayImageEvent) {
                mapper->attachDisplayImages(stream);
            } else {
                mapper->attachRawImages(stream);
            }
        } catch (const std::exception& e) {
            BLOG_ERROR_TAG("PluginHost::RegisterReceivedCallbackForType")
                << "Failed to register callback for stream with ID: " << id.toStdString() << " Error: " << e.what();
        }
    }
    std::lock_guard lock(m_mutex);
    // Only from here on can unregistering or the destructor find the mapper and detach it.
    m_receivers[eventType][receiver] = mapper;
}

// Removes the receiver for this event type only. A second call for the same pair throws, as the
// entry is gone by then.
void PluginHost::UnregisterReceivedCallbackForType(StreamingInterface* receiver, int eventType) {
    if (receiver == nullptr) throw VYX::InvalidParameterException("StremaingInterface parameter was nullptr!");
    std::shared_ptr<CallbackMapper> mapper;
    {
        std::lock_guard lock(m_mutex);
        const auto table = m_receivers.find(eventType);
        if (table == m_receivers.end()) throw VYX::InvalidParameterException("StremaingInterface not registered!");
        const auto entry = table->second.find(receiver);
        if (entry == table->second.end()) throw VYX::InvalidParameterException("StremaingInterface not registered!");
        // This copy keeps the mapper alive once its table entry is erased, so it can be detached
        // after the lock is released.
        mapper = entry->second;
        table->second.erase(entry);
    }
    // A stream may be delivering to it right now; the plug-in may delete the receiver next.
    mapper->detach();
}

// Null means not registered for this event type. A returned mapper stays alive with its holder
// even if the receiver is unregistered afterwards.
std::shared_ptr<CallbackMapper> PluginHost::mapperOf(StreamingInterface* receiver, int eventType) const {
    std::lock_guard lock(m_mutex);
    const auto table = m_receivers.find(eventType);
    if (table == m_receivers.end()) return nullptr;
    const auto entry = table->second.find(receiver);
    return entry == table->second.end() ? nullptr : entry->second;
}
