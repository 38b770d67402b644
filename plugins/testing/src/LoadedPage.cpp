/*
 * Takes one plug-in through its whole life: the constructor loads it, wraps the features for
 * recording, lets the adjustment change them, puts them behind the host and calls initialize; the
 * destructor calls unload. The page lookups and log getters only read what the host has gathered
 * in between.
 */
#include "plugin_testing/LoadedPage.h"

#include <stdexcept>

#include <QPluginLoader>
#include <QTabWidget>

#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/PageCameras.h"

namespace brindle::plugintest {

namespace {

// Sits on top of a feature that already records. The base gets a throwaway log, so the inner
// wrapper alone reports writes to the page's log.
class FailingText : public RecordingFeature {
public:
    FailingText(std::shared_ptr<VYX::Feature> inner, std::shared_ptr<bool> failing)
        : RecordingFeature(std::move(inner), std::make_shared<WriteLog>()), m_failing(std::move(failing)) {}
    vyxErr getString(std::string& out) override {
        // The switch is read at each call, so a test can turn failures on and off after the page
        // has been loaded.
        return *m_failing ? VYX::vyxErr(-112) : RecordingFeature::getString(out);
    }

private:
    std::shared_ptr<bool> m_failing;
};

std::string nameOf(const std::shared_ptr<VYX::Feature>& feature) {
    std::string name;
    feature->getName(name);
    return name;
}

}  // namespace

LoadedPage::Adjust LoadedPage::failTextReads(const std::string& name, std::shared_ptr<bool> failing) {
    // name and failing are captured by value because the adjustment runs after this function has
    // returned.
    return [name, failing](Features features) {
        for (auto& feature : features) {
            // The replacement takes the same slot, so the order of the features does not change.
            if (nameOf(feature) == name) feature = std::make_shared<FailingText>(feature, failing);
        }
        return features;
    };
}

LoadedPage::Adjust LoadedPage::drop(const std::string& name) {
    return [name](Features features) {
        std::erase_if(features, [&name](const auto& feature) { return nameOf(feature) == name; });
        return features;
    };
}

LoadedPage::LoadedPage(const QString& pluginFile, const PageCameras& cameras, int camera, const Adjust& adjust)
    : LoadedPage(pluginFile, cameras.features(camera), adjust) {}

LoadedPage::LoadedPage(const QString& pluginFile, const Features& cameraFeatures, const Adjust& adjust) {
    // The loader is local, but its destructor does not unload the library, so m_extension stays
    // valid after the constructor.
    QPluginLoader loader(pluginFile);
    m_extension = qobject_cast<ViewerExtensionInterface*>(loader.instance());
    if (!m_extension) throw std::runtime_error("no page plug-in: " + loader.errorString().toStdString());
    Features features = recordWrites(cameraFeatures, m_writes);
    // Adjusting after recordWrites means a replacement wraps a recording feature, and its writes
    // still reach m_writes.
    if (adjust) features = adjust(features);
    // Must be set before initialize, during which the page can already ask for its features.
    host.moduleFeatures = [features](int module) {
        return module == 3 ? QList<std::shared_ptr<VYX::Feature>>(features.begin(), features.end())
                           : QList<std::shared_ptr<VYX::Feature>>{};
    };
    m_added = m_extension->initialize(&host);
}

// The body runs before the members are destroyed, so the host and its tabs still exist during
// unload.
LoadedPage::~LoadedPage() { m_extension->unload(&host); }

QWidget* LoadedPage::page(const QString& groupTitle) const {
    QTabWidget* group = host.group(groupTitle);
    return group && group->count() > 0 ? group->widget(0) : nullptr;
}

QWidget* LoadedPage::page(const QString& groupTitle, const QString& tabTitle) const {
    QTabWidget* group = host.group(groupTitle);
    if (!group) return nullptr;
    for (int i = 0; i < group->count(); ++i) {
        if (group->tabText(i) == tabTitle) return group->widget(i);
    }
    return nullptr;
}

QStringList LoadedPage::logs() const {
    QStringList out;
    for (const auto& arguments : host.callsOf(QStringLiteral("Log"))) out << arguments.join(':');
    return out;
}

QStringList LoadedPage::logs(int level) const {
    QStringList texts;
    for (const auto& arguments : host.callsOf(QStringLiteral("Log"))) {
        // The host stores the level as text, so it is compared as text: level 2 matches "2".
        if (arguments.value(0) == QString::number(level)) texts << arguments.value(1);
    }
    return texts;
}

void LoadedPage::clear() {
    m_writes->clear();
    host.clearCalls();
}

}  // namespace brindle::plugintest
