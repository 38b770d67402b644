/*
 * Runs a viewer extension against the recording host and finds the page it adds. The constructor
 * wraps the camera's features so that their writes land in one shared log, offers them as module 3
 * and only then initializes the extension, which may ask for them at once. The destructor unloads
 * it through the same host.
 */
#include "plugin_testing/PluginPage.h"

#include <QTabWidget>

#include "plugin_api/ViewerExtensionInterface.h"

namespace brindle::plugintest {

PluginPage::PluginPage(ViewerExtensionInterface* extension, const FeatureVector& camera, const QString& group,
                       const Adjust& adjust)
    : m_extension(extension), m_writes(std::make_shared<WriteLog>()) {
    QList<std::shared_ptr<VYX::Feature>> features;
    for (const auto& feature : camera) {
        std::string name;
        feature->getName(name);
        std::shared_ptr<VYX::Feature> given = std::make_shared<RecordingFeature>(feature, m_writes);
        // The adjuster gets the bare feature, so writes to its result are logged only if it uses
        // the log itself; a null result drops the feature.
        if (adjust) given = adjust(name, feature, m_writes);
        if (given) features << given;
    }
    host.moduleFeatures = [features](int module) {
        return module == 3 ? features : QList<std::shared_ptr<VYX::Feature>>{};
    };
    m_added = m_extension->initialize(&host);
    QTabWidget* tabs = host.group(group);
    if (m_added && tabs) m_widget = tabs->widget(tabs->count() - 1);
}

PluginPage::~PluginPage() {
    m_extension->unload(&host);
}

QStringList PluginPage::logs() const {
    QStringList lines;
    for (const auto& call : host.callsOf(QStringLiteral("Log"))) lines << call.join(':');
    return lines;
}

void PluginPage::clear() {
    m_writes->clear();
    host.clearCalls();
}

void PluginPage::show(int width, int height) {
    host.pageTabs()->resize(width, height);
    host.pageTabs()->show();
}

}  // namespace brindle::plugintest
