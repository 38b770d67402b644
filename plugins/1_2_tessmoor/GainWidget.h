// The "Gain" page: gain per colour channel by hand, or automatic gain (once or
// continuously) towards a target value per channel measured in a control region, with
// the measured values, the control settings and the region. Per-channel values are
// reached through a selector, which every access puts back.
#pragma once

#include <memory>
#include <vector>

#include <QMap>
#include <QString>
#include <QStringList>

#include "GainChannels.h"
#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/CheckBox.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "plugin_base/SpinBox.h"

class QSignalMapper;
class QTableWidget;
class SvgView;
namespace Ui {
class Gain;
}

class GainWidget : public BasePluginWidget {
public:
    GainWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
               QWidget* parent);
    ~GainWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    void initWidgets();
    void initChannels();
    void initCurrentValueTable();
    void initManualGainTable();
    void initTargetValueTable();
    // Column i of table: the channel's name, grey and read-only, over cell.
    void addChannelColumn(QTableWidget* table, int column, const QString& name, QWidget* cell);

    void onGainValueChanged(const QString& channel);
    void onTargetValueChanged(const QString& channel);
    void onGainModeToggled(bool checked);
    void onOnceClicked();
    void onContinuousClicked();
    void onStopControlStateChanged(int state);

    void updateAutoGainButtons();
    void showGainAutoStatus(const QString& context);
    void refreshCurrentValues();
    void updateSyncModeDiagram();
    // The target table belongs to automatic gain and shows the target values.
    void updateTargetTableVisibility();
    // Refresh branches 1 and 2: each channel's view re-read with its channel selected.
    template <typename View>
    void refreshChannelViews(const QString& selector, const std::vector<std::unique_ptr<View>>& views);

    // Logs a failed read or put-back of a kept selector.
    ScopedFeatureValue::ErrorSink selectorError(const QString& name);
    // Writes the channel's entry; false, logged, when the camera keeps another entry.
    bool selectChannel(const QString& selector, const QString& channel);
    void log(const QString& text);

    std::unique_ptr<Ui::Gain> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface& m_pluginHost;
    QStringList channels;
    QMap<QString, QString> m_channelEntries;  // channel to the camera's selector entry
    QSignalMapper* signalMapper = nullptr;
    QString pendingAutoMode;
    static constexpr int stopFactorExponent = 2;
    std::vector<std::unique_ptr<DoubleSpinBox>> gainViews;
    std::vector<std::unique_ptr<SpinBox>> targetViews;
    QMap<QString, DoubleSpinBox*> gainViewsByChannel;
    QMap<QString, SpinBox*> targetViewsByChannel;
    std::unique_ptr<CheckBox> autoSyncModeView;
    std::unique_ptr<CheckBox> regionVisibleView;
    std::unique_ptr<CheckBox> stopControlView;
    std::unique_ptr<DoubleSpinBox> stopFactorView;
    std::unique_ptr<SpinBox> offsetXView;
    std::unique_ptr<SpinBox> offsetYView;
    std::unique_ptr<SpinBox> widthView;
    std::unique_ptr<SpinBox> heightView;
    std::unique_ptr<SpinBox> averageSamplesView;
    static constexpr int diagramWidth = 500;
    SvgView* diagramView = nullptr;
};
