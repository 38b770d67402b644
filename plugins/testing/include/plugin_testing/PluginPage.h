// One page of a page plug-in on a recording host, for the page tests: the plug-in's
// extension initialised with a camera's features (their writes recorded), the page
// looked up in its group, and the extension's pages unloaded again at the end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "model/Feature.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/RecordingHost.h"

class ViewerExtensionInterface;

namespace brindle::plugintest {

class PluginPage {
public:
    using FeatureVector = std::vector<std::shared_ptr<VYX::Feature>>;
    // Gets each feature by name with its recording wrapper; returns the feature the
    // page gets in its place, or null to leave it out.
    using Adjust = std::function<std::shared_ptr<VYX::Feature>(const std::string& name,
                                                               const std::shared_ptr<VYX::Feature>& camera,
                                                               const std::shared_ptr<WriteLog>& log)>;

    PluginPage(ViewerExtensionInterface* extension, const FeatureVector& camera, const QString& group,
               const Adjust& adjust = {});
    ~PluginPage();
    PluginPage(const PluginPage&) = delete;
    PluginPage& operator=(const PluginPage&) = delete;

    // Whether initialize added the page; the page, null when not.
    bool added() const { return m_added; }
    QWidget* widget() const { return m_widget; }
    // A child of the page by object name; null when there is none.
    template <class T>
    T* child(const QString& name) const {
        return m_widget ? m_widget->findChild<T*>(name) : nullptr;
    }

    // The host's log lines as "level:text".
    QStringList logs() const;
    QStringList writes() const { return m_writes->entries(); }
    // Forgets the writes and the host's calls so far.
    void clear();
    // Shows the camera's page tabs at that size.
    void show(int width, int height);

    RecordingHost host;

private:
    ViewerExtensionInterface* m_extension;
    std::shared_ptr<WriteLog> m_writes;
    bool m_added = false;
    QWidget* m_widget = nullptr;
};

}  // namespace brindle::plugintest
