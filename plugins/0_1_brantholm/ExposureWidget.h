// The exposure page: the exposure time, for multi-channel sensors common or per channel
// ("ExposureTimeMode", "ExposureTimeSelector"), and the frame and line rates it allows.
// The layout is chosen once from the maximum of "ZuzaroSensitivity".
#pragma once

#include <memory>
#include <vector>

#include <QStringList>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/FeatureManager.h"

class ComboBox;
class DoubleSpinBox;
class LineEdit;
class QSignalMapper;
class QTableWidget;

namespace Ui {
class Exposure;
}

class ExposureWidget : public BasePluginWidget {
    Q_OBJECT

public:
    ExposureWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                   QWidget* parent);
    ~ExposureWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    void buildExposureControls();
    void buildIndividualExposureTable(QTableWidget* table);
    void setupUiInternal();
    void onIndividualExposureChanged(const QString& channel);
    void onExposureModeChanged();
    void updateIndividualExposure();
    // The selector reads back the channel just set; otherwise logs and answers false.
    bool channelSelected(const QString& channel);
    void logError(const QString& text);

    std::unique_ptr<Ui::Exposure> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface* m_pluginHost;
    QStringList m_channelNames;
    QSignalMapper* m_channelMapper = nullptr;
    bool m_individualExposure = false;
    std::unique_ptr<DoubleSpinBox> m_exposureTimeView;
    std::unique_ptr<LineEdit> m_frameRateView;
    std::unique_ptr<LineEdit> m_lineRateView;
    std::unique_ptr<ComboBox> m_exposureModeView;
};
