#include "plugin_testing/LoadedPage.h"

#include <stdexcept>

#include <QPluginLoader>
#include <QTabWidget>

#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/PageCameras.h"

namespace brindle::plugintest {

LoadedPage::LoadedPage(const QString& pluginFile, const PageCameras& cameras, int camera, const Adjust& adjust) {
    QPluginLoader loader(pluginFile);
    m_extension = qobject_cast<ViewerExtensionInterface*>(loader.instance());
    if (!m_extension) throw std::runtime_error("no page plug-in: " + loader.errorString().toStdString());
    Features features = recordWrites(cameras.features(camera), m_writes);
    if (adjust) features = adjust(features);
    host.moduleFeatures = [features](int module) {
        return module == 3 ? QList<std::shared_ptr<VYX::Feature>>(features.begin(), features.end())
                           : QList<std::shared_ptr<VYX::Feature>>{};
    };
    m_added = m_extension->initialize(&host);
}

LoadedPage::~LoadedPage() {
    m_extension->unload(&host);
}

QWidget* LoadedPage::page(const QString& groupTitle) const {
    QTabWidget* group = host.group(groupTitle);
    return group && group->count() > 0 ? group->widget(0) : nullptr;
}

QStringList LoadedPage::logs(int level) const {
    QStringList texts;
    for (const auto& arguments : host.callsOf(QStringLiteral("Log"))) {
        if (arguments.value(0) == QString::number(level)) texts << arguments.value(1);
    }
    return texts;
}

void LoadedPage::clear() {
    m_writes->clear();
    host.clearCalls();
}

}  // namespace brindle::plugintest
