#include "shell/PluginLoader.h"

#include <algorithm>
#include <exception>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPluginLoader>

#include <brindle/log/log.h>

#include "plugin_api/PlugInHostBaseInterface.h"
#include "plugin_api/ViewerExtensionInterface.h"
#include "shell/PluginScreening.h"

namespace PluginLoader {

namespace {

constexpr const char* kTag = "PluginLoader::loadPluginsFromFolder";

std::string quoted(const QString& name) { return "\"" + name.toStdString() + "\"."; }

QMutex g_noteLock;
QString g_notePath;

QString notePath() {
    QMutexLocker lock(&g_noteLock);
    return g_notePath;
}

// Names the file on disk while it loads and initialises: a run that ends inside leaves it
// behind for the next start.
class LoadNote {
public:
    explicit LoadNote(const QFileInfo& file) : m_path(notePath()) {
        BLOG_INFO_TAG(kTag) << "Loading plugin file: " << file.absoluteFilePath().toStdString();
        brindle::log::defaultLogger().flush();
        if (m_path.isEmpty()) return;
        QFile note(m_path);
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            note.write(file.fileName().toUtf8());
    }
    ~LoadNote() {
        if (!m_path.isEmpty()) QFile::remove(m_path);
    }
    LoadNote(const LoadNote&) = delete;
    LoadNote& operator=(const LoadNote&) = delete;

private:
    QString m_path;
};

}  // namespace

void setLoadNotePath(const QString& path) {
    QMutexLocker lock(&g_noteLock);
    g_notePath = path;
}

std::size_t loadPluginsFromFolder(std::vector<ViewerExtensionInterface*>& loaded, const QString& folder,
                                  PlugInHostBaseInterface* host, const QStringList& blackList) {
    BLOG_DEBUG_TAG(kTag) << "Loading plugins from path: " << folder.toStdString();
    const QDir dir(folder);
    for (const QString& listed : brindle::shell::pluginFiles(folder)) {
        const QFileInfo file(dir.filePath(listed));
        const QString name = file.fileName();
        if (blackList.contains(name, Qt::CaseInsensitive)) {
            BLOG_DEBUG_TAG(kTag) << "\tPlugin file black listed: " << file.absoluteFilePath().toStdString();
            continue;
        }
        // The loader object goes without unloading: the library and its root object stay.
        const LoadNote note(file);
        QPluginLoader loader(file.absoluteFilePath());
        // Every symbol resolved while loading: a missing one refuses the file here instead of
        // ending the program when it is first called.
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        bool threw = false;
        QObject* root = nullptr;
        try {
            root = loader.instance();
        } catch (const std::exception& e) {
            BLOG_ERROR_TAG(kTag) << "Plugin file threw while loading: " << quoted(name) << " Error: " << e.what();
            threw = true;
        } catch (...) {
            BLOG_ERROR_TAG(kTag) << "Plugin file threw while loading: " << quoted(name);
            threw = true;
        }
        if (threw) continue;
        if (root == nullptr) {
            BLOG_ERROR_TAG(kTag) << "Plugin loader could not load the file as plugin: " << quoted(name);
            // The loader's own words on a line of their own, shown in the camera window's message log too.
            if (host != nullptr)
                host->logMessage(PlugInHostLogError,
                                 QStringLiteral("[ERROR] - Plugin file \"%1\" could not be loaded: %2")
                                     .arg(name, loader.errorString()));
            continue;
        }
        auto* extension = qobject_cast<ViewerExtensionInterface*>(root);
        if (extension == nullptr) {
            BLOG_ERROR_TAG(kTag) << "Plugin file does not implement the viewer extension interface: " << quoted(name);
            continue;
        }
        bool initialized = false;
        // A failing plug-in must not keep the others (or the caller) from running.
        try {
            initialized = extension->initialize(host);
        } catch (const std::exception& e) {
            BLOG_ERROR_TAG(kTag) << "Viewer extension failed to initialize - file name: " << quoted(name)
                                 << " Error: " << e.what();
            continue;
        } catch (...) {
            BLOG_ERROR_TAG(kTag) << "Viewer extension failed to initialize - file name: " << quoted(name);
            continue;
        }
        if (!initialized) {
            BLOG_DEBUG_TAG(kTag) << "Viewer extension did not load plugin - file name: " << quoted(name);
            continue;
        }
        if (std::find(loaded.begin(), loaded.end(), extension) == loaded.end()) loaded.push_back(extension);
    }
    return loaded.size();
}

}  // namespace PluginLoader
