// The flash controller page: an LED flash sequence of up to four patterns run at each line
// trigger, set up in a basic mode (output i fires alone in pattern i, one common off delay)
// or an advanced mode (every output's on-time and the off delay per pattern). Construction
// and refresh live in FlashControllerWidget.cpp, the operator's edits in FlashEditing.cpp.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <QString>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/FeatureManager.h"

class QComboBox;
class QDoubleSpinBox;
class SvgView;

namespace Ui {
class FlashController;
}

class FlashControllerWidget : public BasePluginWidget {
public:
    static constexpr int kPatterns = 4;

    FlashControllerWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                          QWidget* parent);
    ~FlashControllerWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    using Boxes = std::array<QDoubleSpinBox*, kPatterns>;

    // Construction.
    void setupInternalElements();
    void setSvgImages();
    void connectBasicControls();
    void connectAdvancedControls();
    void disableKeyboardTracking();
    void initOffDelayRanges();
    void initAdvancedOnTimes();
    void initAdvancedOffDelays();
    void initSettingPanels();
    void initNumberOfPatternCombos();
    void initBasicOnTimes();
    void initBasicDurations();
    void initSequenceTimeAccess();
    void initAdvancedDurations();
    // Runs fill for every available pattern with the selector on it, the boxes blocked.
    template <typename Fill>
    void loadPatterns(const std::vector<QDoubleSpinBox*>& boxes, const QString& failureText, Fill fill);
    // Each box's maximum and value from its on-time feature, in the pairs' order.
    void loadOnTimeCells(const std::vector<std::pair<QString, QDoubleSpinBox*>>& cells);

    // Refresh.
    void configSequenceTimeAccess();
    void configLEDFlashEnable();
    void refreshPatternCount(QComboBox* combo, bool basic, const QString& failureText);
    void refreshBasicPatternCount();
    void refreshAdvancedPatternCount();
    void refreshFlashControl();
    void refreshBasicOffDelay();
    void refreshAdvancedOffDelay();
    void refreshFrameControl();
    void refreshBasicDuration();
    void refreshAdvancedDuration();
    void refreshAdvancedOnTime(int output);
    void refreshBasicOnTime(int output);
    void refreshAdvancedOut1OnTime();
    void refreshAdvancedOut2OnTime();
    void refreshAdvancedOut3OnTime();
    void refreshAdvancedOut4OnTime();
    void refreshBasicOut1OnTime();
    void refreshBasicOut2OnTime();
    void refreshBasicOut3OnTime();
    void refreshBasicOut4OnTime();
    // 1..4 for the pattern the selector stands on, 0 for any other entry.
    int selectedPattern();

    // Shared.
    void savePatternSelector();
    void restorePatternSelector();
    void showDeviceError();
    void activateBasicOutputs(int n);
    void activateAdvancedPatterns(int n);
    void logError(const QString& context, const std::exception& error);

    // Edits (FlashEditing.cpp).
    void onAdvancedCellChanged(int output, int pattern, double value);
    void onAdvancedOffDelayChanged(int pattern, double value);
    void onBasicOnTimeChanged(int output, double value);
    // The controls' own handlers, each over the shared one above.
    void oncb_numBscFlshPatternChanged(const QString& text);
    void oncb_numAdvFlshPatternChanged(const QString& text);
    void onsb_onTimeCh1Changed(double value);
    void onsb_onTimeCh2Changed(double value);
    void onsb_onTimeCh3Changed(double value);
    void onsb_onTimeCh4Changed(double value);
    void onsb_ch1Pattern1Changed(double value);
    void onsb_ch2Pattern1Changed(double value);
    void onsb_ch3Pattern1Changed(double value);
    void onsb_ch4Pattern1Changed(double value);
    void onsb_ch1Pattern2Changed(double value);
    void onsb_ch2Pattern2Changed(double value);
    void onsb_ch3Pattern2Changed(double value);
    void onsb_ch4Pattern2Changed(double value);
    void onsb_ch1Pattern3Changed(double value);
    void onsb_ch2Pattern3Changed(double value);
    void onsb_ch3Pattern3Changed(double value);
    void onsb_ch4Pattern3Changed(double value);
    void onsb_ch1Pattern4Changed(double value);
    void onsb_ch2Pattern4Changed(double value);
    void onsb_ch3Pattern4Changed(double value);
    void onsb_ch4Pattern4Changed(double value);
    void onsb_OffDelPattern1Changed(double value);
    void onsb_OffDelPattern2Changed(double value);
    void onsb_OffDelPattern3Changed(double value);
    void onsb_OffDelPattern4Changed(double value);
    void onsb_offDelayBasicChanged(double value);
    void oncb_flashCtrlChanged(const QString& text);
    void onPatternCountChanged(QComboBox* combo, bool basic, const QString& text);
    void onchk_genFlashSignalsChanged(int state);
    void onchk_enableAdvEnabled(bool checked);
    void onchk_enableBasicEnabled(bool checked);
    void unifyBasicOffDelays();
    void clearOtherOutputOnTimes();
    void loadBasicOnTimes();
    void loadAdvancedPatterns();
    void loadAdvancedPattern(int pattern);
    void loadAdvancedPattern1();
    void loadAdvancedPattern2();
    void loadAdvancedPattern3();
    void loadAdvancedPattern4();

    std::unique_ptr<Ui::FlashController> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface* m_pluginHost;
    int previousPatternCount = 0;
    QString savedPatternSelector;
    std::unique_ptr<DoubleSpinBox> m_seqTimeViewBasic;
    std::unique_ptr<DoubleSpinBox> m_seqTimeViewAdv;
    SvgView* m_svgViewBasic = nullptr;
    SvgView* m_svgViewAdv = nullptr;
    int m_svgWidthBasic = 600;
    int m_svgWidthAdv = 600;

    // The form's boxes by output (basic) or pattern (advanced columns), index 0 for 1.
    Boxes m_basicOnTimes{};
    Boxes m_basicDurations{};
    std::array<Boxes, kPatterns> m_advancedCells{};  // [output][pattern]
    Boxes m_offDelayCells{};
    Boxes m_advancedDurations{};
};
