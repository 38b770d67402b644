// The "Sensitivity" page: one combo box per colour channel offering the sensor
// sensitivities 0 .. the camera's maximum of "ZuzaroSensitivity"; the channel is
// addressed through "ZuzaroSensitivityChannelSelector", which every access puts back.
#pragma once

#include <memory>
#include <vector>

#include <QMap>
#include <QStringList>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/ComboBox.h"
#include "plugin_base/FeatureManager.h"

class QSignalMapper;
namespace Ui {
class Sensitivity;
}

class SensitivityWidget : public BasePluginWidget {
public:
    SensitivityWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~SensitivityWidget() override;

    bool isInitialized() const { return initialized; }

protected:
    void updateChangedFeatures() override;

private:
    void initializeSensitivity();
    bool buildSensitivityValues();
    void buildChannelList();
    void buildSensitivityTable();
    void refreshSensitivityTable();
    void onSensitivityChosen(const QString& channel);
    // The number a camera value is shown as: 0 outside the offered values.
    QString shownNumber(double value) const;
    // Selects channel; false, logged, when the camera keeps another entry.
    bool selectChannel(const QString& channel);
    void log(const QString& text);

    std::unique_ptr<Ui::Sensitivity> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface& m_pluginHost;
    QStringList channelNames;
    QSignalMapper* channelMapper = nullptr;
    std::vector<std::unique_ptr<ComboBox>> channelViews;
    QMap<QString, ComboBox*> viewsByChannel;
    QMap<int, double> sensitivityValues;
    bool initialized = false;
};
