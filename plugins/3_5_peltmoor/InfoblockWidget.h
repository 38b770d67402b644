// The info block page: switches the debug information the camera encodes into its images
// on ("Firstline") or off, and offers the camera's other info block types.
#pragma once

#include <memory>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/ComboBox.h"
#include "plugin_base/FeatureManager.h"

namespace Ui {
class Infoblock;
}

class InfoblockWidget : public BasePluginWidget {
public:
    InfoblockWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                    QWidget* parent);
    ~InfoblockWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    void setUpInfoblockControls();
    void onInfoBlockModeTextChanged(const QString& text);
    void onInfoBlockEnableChanged(int state);
    void showInfoBlockMode();
    void logError(const QString& context, const std::exception& error);

    std::unique_ptr<Ui::Infoblock> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface& m_pluginHost;
    std::unique_ptr<ComboBox> modeView;
};
