// One page plug-in file loaded with QPluginLoader and initialised for one camera of
// the page camera through a RecordingHost whose features record their writes: the
// real stack a page test drives. Unloads its pages when destroyed.
#pragma once

#include <memory>

#include <QPluginLoader>
#include <QStringList>
#include <QTabWidget>

#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/RecordingHost.h"

namespace brindle::plugintest {

class LoadedPage {
public:
    LoadedPage(const QString& file, const PageCameras& cameras, int camera = 0)
        : m_loader(file), writes(std::make_shared<WriteLog>()) {
        extension = qobject_cast<ViewerExtensionInterface*>(m_loader.instance());
        const auto recorded = recordWrites(cameras.features(camera), writes);
        host.moduleFeatures = [recorded](int module) {
            return module == 3 ? QList<std::shared_ptr<VYX::Feature>>(recorded.begin(), recorded.end())
                               : QList<std::shared_ptr<VYX::Feature>>{};
        };
    }
    ~LoadedPage() {
        if (extension) extension->unload(&host);
    }
    LoadedPage(const LoadedPage&) = delete;
    LoadedPage& operator=(const LoadedPage&) = delete;

    bool initialize() { return extension && extension->initialize(&host); }
    // Forgets the host's calls and the writes so far.
    void clear() {
        host.clearCalls();
        writes->clear();
    }
    // The page in the group's tab of that title, null when none was added.
    QWidget* page(const QString& group, const QString& tab) const {
        QTabWidget* tabs = host.group(group);
        if (!tabs) return nullptr;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == tab) return tabs->widget(i);
        }
        return nullptr;
    }
    // "level:text" of every Log call since the last clear.
    QStringList logs() const {
        QStringList out;
        for (const auto& arguments : host.callsOf(QStringLiteral("Log"))) out << arguments.join(':');
        return out;
    }
    QString loadError() const { return m_loader.errorString(); }

private:
    QPluginLoader m_loader;

public:
    RecordingHost host;
    std::shared_ptr<WriteLog> writes;
    ViewerExtensionInterface* extension = nullptr;
};

}  // namespace brindle::plugintest
