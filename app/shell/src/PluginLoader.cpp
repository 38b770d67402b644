/*
 * Loads the shared libraries of one folder as Qt plug-ins and initializes each one against the
 * given host. A file has to pass the black list, the load, the interface cast and initialize()
 * before it joins the caller's list; a failure at any step is logged and costs that file alone.
 * The host must exist before the call, as initialize() receives it directly.
 */
#include "shell/PluginLoader.h"

#include <algorithm>
#include <exception>

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <brindle/log/log.h>

#include "plugin_api/ViewerExtensionInterface.h"

namespace PluginLoader {

namespace {

constexpr const char* kTag = "PluginLoader::loadPluginsFromFolder";

// Adds the closing full stop too, so messages end right after the name.
std::string quoted(const QString& name) { return "\"" + name.toStdString() + "\"."; }

}  // namespace

std::size_t loadPluginsFromFolder(std::vector<ViewerExtensionInterface*>& loaded, const QString& folder,
                                  PlugInHostBaseInterface* host, const QStringList& blackList) {
    // Sorting by name without regard to case fixes the order of initialization. A folder that does
    // not exist gives an empty list, and the caller's vector stays as it was.
    QDir dir(folder, QStringLiteral("*.so"), QDir::Name | QDir::IgnoreCase, QDir::Files);
    BLOG_DEBUG_TAG(kTag) << "Loading plugins from path: " << folder.toStdString();
    const QFileInfoList files = dir.entryInfoList();
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (blackList.contains(name, Qt::CaseInsensitive)) {
            BLOG_DEBUG_TAG(kTag) << "\tPlugin file black listed: " << file.absoluteFilePath().toStdString();
            continue;
        }
        // The loader object goes without unloading: the library and its root object stay.
        QPluginLoader loader(file.absoluteFilePath());
        QObject* root = loader.instance();
        if (root == nullptr) {
            BLOG_ERROR_TAG(kTag) << "Plugin loader could not load the file as plugin: " << quoted(name);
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
        // A library that is still loaded hands out the same root object again, so a second pass
        // initializes that object once more but lists it once. The count returned includes entries
        // the caller brought along.
        if (std::find(loaded.begin(), loaded.end(), extension) == loaded.end()) loaded.push_back(extension);
    }
    return loaded.size();
}

}  // namespace PluginLoader
