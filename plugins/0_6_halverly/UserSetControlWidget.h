// The user set page: loads a camera user set, saves the current settings with a
// description into one, and moves user sets between the camera and .ini files through
// the host's file transfers.
#pragma once

#include <memory>
#include <vector>

#include <QMap>
#include <QString>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/FeatureManager.h"

class LineEdit;

namespace Ui {
class UserSetControl;
}

class UserSetControlWidget : public BasePluginWidget {
    Q_OBJECT

public:
    UserSetControlWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                         QWidget* parent);
    ~UserSetControlWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    void initControls();
    void loadUserSet();
    void saveUserSet();
    void uploadUserSet(QString entryName);
    void downloadUserSet(QString entryName);
    // Selects the set; a selector that reads back another set throws, so that no
    // command runs on the wrong set.
    void selectUserSet(const QString& entryName);
    void logError(const QString& text);

    std::unique_ptr<Ui::UserSetControl> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface* m_pluginHost;
    QMap<QString, QString> m_userSetNames;  // display name to the camera's entry
    std::unique_ptr<LineEdit> m_loadedUserSetView;
};
