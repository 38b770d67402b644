// One page plug-in file loaded with QPluginLoader and initialized for one camera of the
// page camera, as the application's host would: the host records every call, the
// features record every write. Unloads the page again when destroyed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/Feature.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingHost.h"

class ViewerExtensionInterface;
class QWidget;

namespace brindle::plugintest {

class LoadedPage {
public:
    using Features = std::vector<std::shared_ptr<VYX::Feature>>;
    // Lets a test replace or drop some of the recorded features before the page sees them.
    using Adjust = std::function<Features(Features)>;

    // An adjustment: the text reads of the feature name fail (code -112) while *failing is set.
    static Adjust failTextReads(const std::string& name, std::shared_ptr<bool> failing);
    // An adjustment: the feature name is missing.
    static Adjust drop(const std::string& name);

    // Throws std::runtime_error when the file is no page plug-in.
    LoadedPage(const QString& pluginFile, const PageCameras& cameras, int camera = 0, const Adjust& adjust = {});
    // Over any camera's features (a camera opened through another producer, say).
    LoadedPage(const QString& pluginFile, const Features& cameraFeatures, const Adjust& adjust = {});
    ~LoadedPage();
    LoadedPage(const LoadedPage&) = delete;
    LoadedPage& operator=(const LoadedPage&) = delete;

    // What initialize answered; the constructor already called it.
    bool added() const { return m_added; }
    bool initialize() const { return m_added; }
    // The (first) page in the group tab of that title, null when none was added.
    QWidget* page(const QString& groupTitle) const;
    // The page of that tab title in the group, null when none was added.
    QWidget* page(const QString& groupTitle, const QString& tabTitle) const;

    QStringList writes() const { return m_writes->entries(); }
    // The texts of the host's Log calls at that level.
    QStringList logs(int level) const;
    // Every Log call as "level:text".
    QStringList logs() const;
    void clear();

    RecordingHost host;

private:
    ViewerExtensionInterface* m_extension = nullptr;
    std::shared_ptr<WriteLog> m_writes = std::make_shared<WriteLog>();
    bool m_added = false;
};

}  // namespace brindle::plugintest
