// The intensity page: a linear correction (contrast and brightness) per colour channel,
// one formula row per channel shown after the camera's pixel format, and the gamma
// look-up table with the sRGB curve or a custom exponent.
#pragma once

#include <array>
#include <memory>

#include <QString>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/CheckBox.h"
#include "plugin_base/ComboBox.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/FeatureManager.h"

class QButtonGroup;
class QDoubleSpinBox;
class QLineEdit;
class SvgView;

namespace Ui {
class IntensityUI;
}

class IntensityWidget : public BasePluginWidget {
public:
    IntensityWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                    QWidget* parent);
    ~IntensityWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    // One formula row: the selector entry and its widgets; the grid row is its index.
    struct Channel {
        QString entry;
        QDoubleSpinBox* bright;
        QLineEdit* dn;
        QDoubleSpinBox* contrast;
    };
    enum ChannelIndex { Red, Green, Blue, Infrared, White, kChannelCount };

    void createFeatureViews();
    void copyTemplateRanges();
    void connectControls();
    void createDiagrams();

    void refreshOffsetRow(Channel& channel);
    void refreshGainRow(Channel& channel);
    void onBrightnessChanged(Channel& channel, double value);
    void writeOffset(Channel& channel);
    void onContrastChanged(Channel& channel, double value);

    void saveChannelSelector();
    void restoreChannelSelector();
    void saveLutSelector();
    void restoreLutSelector();

    void readGammaState();
    void applyGammaSettings();
    void onBrightnessContrastEnableChanged(int state);
    void onGammaEnableChanged(int state);
    void followGammaValue();

    int channelCount();
    void updateChannelRowVisibility();
    void showSingleRow();
    void refreshChannelRows();
    void readChannelRow(Channel& channel);
    void notify(const QString& title, const std::exception& error);

    std::unique_ptr<Ui::IntensityUI> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface& m_pluginHost;
    std::array<Channel, kChannelCount> m_channels;
    std::unique_ptr<CheckBox> enableView;
    std::unique_ptr<DoubleSpinBox> gammaView;
    std::unique_ptr<DoubleSpinBox> gainTemplateView;
    std::unique_ptr<DoubleSpinBox> offsetTemplateView;
    std::unique_ptr<ComboBox> channelSelectorView;
    int brightnessDiagramWidth = 400;
    int gammaDiagramWidth = 400;
    bool diagramsCreated = false;
    // False for a camera without a channel selector: the single row stands for all channels.
    bool m_perChannel = true;
    SvgView* brightnessDiagram = nullptr;
    SvgView* gammaDiagram = nullptr;
    QButtonGroup* gammaModeGroup = nullptr;
    QString savedLutSelector;
    QString savedChannelSelector;
};
