// The "Frame Trigger" page: internal or external frame triggering, the trigger type,
// source (checked against the line-start trigger's input), line format, activation,
// detection, delay, burst count and frame-active extension, with a wiring diagram; a
// slave camera sees only a notice. Construction and the diagram are in this file's
// .cpp, the operator's writes in FrameTriggerEditing.cpp, the refresh in
// FrameTriggerRefresh.cpp.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "TriggerTexts.h"
#include "plugin_base/BasePluginWidget.h"

class QButtonGroup;
class QLabel;
class QStandardItemModel;
class SpinBox;

namespace Ui {
class FrameTriggerWidget;
}

class FrameTriggerWidget : public BasePluginWidget {
    Q_OBJECT

public:
    FrameTriggerWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                       QWidget* parent);
    ~FrameTriggerWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    using TextTable = brindle::frametrigger::TextTable;

    // Construction and first display.
    void setupUiInternal();
    void initTriggerSourceMap();
    void initLineFormatMap();
    void initTriggerSettings();
    void initTriggerSignalDetectionMode();
    void initTriggerDelayLines();
    void initFrameActiveExtendLines();
    void updateResultingImageHeight();
    void updateDiagram();
    QString getTriggerSelectorValueFromUI();
    QString getTriggerSelectorValueFromDevice();
    QString getLineFormatValueFromUI();
    void setActivationItemsEnabled(QStandardItemModel* model, bool risingEdge, bool fallingEdge, bool levelHigh,
                                   bool levelLow);

    // Editing.
    void connectSignals();
    void onTriggerModeExternalToggled(bool external);
    void switchTriggerTypes(const QString& type);
    // True when the source was refused for colliding with the line-start trigger.
    bool checkTriggerSource(const QString& source);
    void onTriggerSourceChanged(const QString& text);
    void onLineFormatChanged(const QString& format);
    void onTriggerActivationChanged(const QString& text);
    void onSignalDetectionChanged(const QString& text);
    void onTriggerDelayWritten(int value);
    void onTriggerDelayLinesChanged(int value);
    QString getTriggerSourceValueFromUI();
    QString getTriggerSignalDetectionModeValueFromUI();
    void syncTriggerSource();

    // Refresh.
    void configureUITriggerMode();
    // Shows one trigger type that is on; false when its mode is "Off".
    bool showTriggerTypeIfOn(const QString& type, int selectorItem, QStandardItemModel* model);
    void configureUITriggerActivation();
    void configureUITriggerSource();
    void configureUITriggerSignalDetectionMode();
    void configureUITriggerDelayLines();
    void configureUIFrameActiveExtendLines();
    void configureUILineFormat();
    void configureUIMasterSlaveMode();
    void updateLineFormat(const QString& source);

    void writeTriggerMode(const QString& type, const QString& mode);
    bool pending(const QString& name) const { return m_changedFeatures.contains(name); }

    std::unique_ptr<Ui::FrameTriggerWidget> m_ui;
    std::unique_ptr<SpinBox> m_frameActiveExtendLinesView;
    std::unique_ptr<SpinBox> m_burstFrameCountView;
    TextTable m_sourceNames;
    bool m_frameBurstSupported = false;
    int m_svgWidth = 600;
    QMap<QString, TextTable> m_lineFormatEntries;
    TextTable m_lineFormats;
    TextTable m_signalDetectionModes;
    bool m_isSlave = false;
    QButtonGroup* m_modeGroup = nullptr;
};

// Shows the two pictures side by side in label, scaled to width.
void showSvg(const QString& leftFile, const QString& rightFile, int width, QLabel* label);
