// Loads the page plug-ins of one folder for one host.
#pragma once

#include <cstddef>
#include <vector>

#include <QString>
#include <QStringList>

class PlugInHostBaseInterface;
class ViewerExtensionInterface;

namespace PluginLoader {

// While a file loads and initialises, its name is written to the file at `path` (empty:
// none), removed afterwards; the next start reads what a run that ended inside left.
void setLoadNotePath(const QString& path);

// Every file of `pluginFiles(folder)` (shell/PluginScreening.h), except those
// named in `blackList` (case ignored): loaded, initialised against `host` and appended
// to `loaded` when initialize returned true and the extension is not listed yet. A file
// that fails (no plug-in, loading or initialize throws, wrong interface) is logged and skipped; the
// libraries stay loaded. Returns the length of `loaded`.
std::size_t loadPluginsFromFolder(std::vector<ViewerExtensionInterface*>& loaded, const QString& folder,
                                  PlugInHostBaseInterface* host, const QStringList& blackList);

}  // namespace PluginLoader
