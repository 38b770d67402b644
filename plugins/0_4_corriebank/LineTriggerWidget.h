// The "Line Trigger" page: what starts each image line (the camera's line rate, an
// external encoder or an input line), the input line's inversion and divider, and
// the encoder section with its wiring diagram; a slave camera sees only a notice.
// Construction, modes and the input signal are in this file's .cpp, the encoder
// section in LineTriggerEncoder.cpp.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMap>
#include <QString>

#include "plugin_base/BasePluginWidget.h"

class DoubleSpinBox;
class FeatureManager;
class QButtonGroup;
class QComboBox;
class QLabel;
class SpinBox;

namespace Ui {
class LineTriggerWidget;
}

class LineTriggerWidget : public BasePluginWidget {
    Q_OBJECT

public:
    // Raises when the camera's lines or line trigger sources cannot be read.
    LineTriggerWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~LineTriggerWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    using TextTable = QMap<QString, QString>;

    void initLineDisplayNames();
    void initLineTables();
    void initCBLineInputSignal();
    void setupUiInternal();
    void connectSignals();

    void onInternalModeToggled(bool checked);
    void onEncoderModeToggled(bool checked);
    void onInputSignalModeToggled(bool checked);
    void onLineInputSignalChanged(const QString& text);
    void onInvertInputSignalToggled(bool checked);
    // Makes source the line trigger's source unless an active frame trigger uses that line.
    void assignLineTriggerSource(const QString& source);
    void syncInvertCheckBox();
    void setContainers(bool internal, bool encoder, bool input);
    void logError(const QString& text);

    void configureUISignalMode();
    void configureUILineInverter();
    void updateMasterSlaveUsability();

    // Encoder section.
    void initEncoderSourceBoxEntries();
    void initCBEncoderAverage();
    void updateEncoderSourceExclusion();
    void onEncoderSourceChanged(QComboBox* box, QComboBox* other, const QString& feature, const QString& text);
    void onEncoderSourceAChanged(const QString& text);
    void onEncoderSourceBChanged(const QString& text);
    void updateLineFormatBoxes();
    void onLineFormatChanged(QComboBox* sourceBox, QComboBox* formatBox, const QString& text);
    void onLineFormatAChanged(const QString& text);
    void onLineFormatBChanged(const QString& text);
    void configureUILineFormat();
    void updateEncoderDiagram();
    void onEncoderAverageChanged(const QString& text);
    void configureUIEncoderAverage();
    void refreshEncoderSourceBox(QComboBox* box, QLabel* label, const QString& feature);

    QString entryOfLine(const QString& displayText) const;
    bool pending(const QString& name) const { return m_changedFeatures.contains(name); }

    std::unique_ptr<Ui::LineTriggerWidget> m_ui;
    TextTable m_encoderAverageEntries;
    std::unique_ptr<DoubleSpinBox> m_lineRateView;
    std::unique_ptr<DoubleSpinBox> m_exposureTimeView;
    std::unique_ptr<DoubleSpinBox> m_encoderDividerView;
    int m_diagramWidth;
    TextTable m_lineDisplayNames;
    QMap<QString, TextTable> m_lineFormats;
    TextTable m_lineCurrentFormat;
    QMap<QString, double> m_lineInverter;
    bool m_isSlave = false;
    std::unique_ptr<SpinBox> m_triggerDividerView;
    QButtonGroup* m_modeGroup = nullptr;
};

// Two wiring pictures side by side in label, scaled to width.
void showSvg(const QString& leftPath, const QString& rightPath, int width, QLabel* label);
// The camera's description of its last error with its code, in a warning box.
void showDeviceErrorMessage(FeatureManager& featureManager, const std::string& message);
