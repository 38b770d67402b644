// The master/slave page: whether the camera synchronises with others, its role, the
// interfaces between the cameras with the connector lines to wire, and a slave's delay.
#pragma once

#include <memory>

#include <QStringList>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/ComboBox.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/SpinBox.h"

class SvgView;

namespace Ui {
class MasterSlave;
}

class MasterSlaveWidget : public BasePluginWidget {
public:
    MasterSlaveWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~MasterSlaveWidget() override;

    // True when the serial number's part before the first '-' begins with "41".
    static bool isSupportedSerialNumberPrefix(const std::vector<std::shared_ptr<VYX::Feature>>& features);

protected:
    void updateChangedFeatures() override;

private:
    void setUpMasterSlaveControls();
    void buildInterfaceLists();
    void fillInterfaceCombo();
    void applyCameraRole(const QString& text);
    void onEnableSettingsChanged(int state);
    void onInterfaceChosen(const QString& text);
    void showInterfaceSelection();
    void showEnableState();
    void showConnectorInfo(const QString& text);
    void logError(const QString& context, const std::exception& error);

    std::unique_ptr<Ui::MasterSlave> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface& m_pluginHost;
    std::unique_ptr<ComboBox> roleView;
    std::unique_ptr<SpinBox> delayLinesView;
    SvgView* diagramView = nullptr;
    QStringList interfaceEntries;
    QStringList interfaceLabels;
    int diagramWidth = 600;
};
