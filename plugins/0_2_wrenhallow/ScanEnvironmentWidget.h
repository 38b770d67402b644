// The scan environment page: the scan direction the image calibration assumes
// ("ImageCalibrationScanDirection") and where the direction comes from
// ("ScanDirectionSource"), which decides the directions the operator may pick.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/FeatureManager.h"

namespace Ui {
class ScanEnviromentUI;
}

class ScanEnvironmentWidget : public BasePluginWidget {
    Q_OBJECT

public:
    ScanEnvironmentWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                          QWidget* parent);
    ~ScanEnvironmentWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    void initControls();
    void onScanDirectionSourceChanged(QString text);
    void onForwardToggled(bool checked);
    void onBackwardToggled(bool checked);
    // Writes the direction when the button became checked and the camera offers it.
    void writeDirection(const QString& direction, bool checked);
    void updateScanDirection();
    void selectSource(const QString& source);
    void logError(const QString& text);

    std::unique_ptr<Ui::ScanEnviromentUI> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface* m_pluginHost;
};
