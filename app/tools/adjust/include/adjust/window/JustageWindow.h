// The optical adjustment window: the camera's line image (live, one scan, or a file) in
// two displays, evaluated against the ruler description, with the results in six QML
// chart windows and the ruler, calculation and limit settings in two JSON files.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

#include "adjust/AdjustmentCalculator.h"
#include "display/central/ViewTypes.h"
#include "model/BaseImageContainer.h"
#include "vyx/vyxTypes.h"

#include "ui_JustageWindow.h"

// Joins the generated form with the state of one adjustment session: frames, evaluation input,
// ruler setup, chart settings, and the engines and containers of the charts. Results travel as a
// triple that evaluateLive fills through references and updateCharts takes as constants. The
// calculator keeps no state, so what must last from one frame to the next, such as the input, the
// intervals and the maxima, is a member here. Two atomics serve the exchange with the
// frame-delivery thread; the other members have no lock of their own.
class CameraQt;
class CentralDisplay;
class ConfigData;
class QGraphicsView;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QQmlApplicationEngine;
class QQuickWindow;

// QDialog must come first among the bases because moc expects the QObject base there. Inheriting
// the form class makes its widgets members of the window.
class JustageWindow : public QDialog, public Ui::JustageWindow {
    Q_OBJECT

public:
    using ViewType = brindle::display::central::ViewType;
    using Position = std::array<double, 4>;
    using Deviation = std::array<double, 3>;
    using Modulation = std::vector<brindle::adjust::ChannelModulation>;

    // The six chart windows, in the order the window keeps them.
    enum Chart {
        kAngleChart = 0,
        kDeltaPositionChart,
        kDeviationChart,
        kModulationLeft,
        kModulationMiddle,
        kModulationRight,
        // Has to stay last: counting from 0 it equals 6 and sizes m_engines and m_containers, so a
        // new chart goes above it.
        kChartCount
    };

    JustageWindow(QWidget* parent, vyxHandle cameraHandle, CameraQt* camera, std::shared_ptr<ConfigData> settings);
    ~JustageWindow() override;

    // Called on the frame-delivery thread by the hosting dialog.
    void setPendingFrameNumber(std::uint32_t frameNumber);
    bool isProcessingFrame() const;

    std::int32_t updateRulerIntervals();
    // The results use the calculator's layouts: position is vertical offset, horizontal offset,
    // angle in degrees and largest vertical offset; deviation is left, right and overall in
    // percent; modulation has one entry per interval.
    std::int32_t evaluateLive(Position& position, Modulation& modulation, Deviation& deviation);
    void updateCharts(const Position& position, const Modulation& modulation, const Deviation& deviation);
    void rebuildModulationCharts(std::uint32_t intervalCount);
    QWidget* recreateChart(int slot, int kind);
    void setModulationChartTitles();
    static void clearModulationResults(Modulation& modulation);

    std::int32_t initParameterFilePaths();
    std::int32_t readParameterFiles();
    void applyLimitsToCharts();
    // flags has the shape readRulerData returns, one word per ruler record. A record's word starts
    // at its index times 4096, so record 2 starts at 8192 and the low 12 bits stay free for its
    // flags.
    static QString listMissingParameters(int kind, const std::vector<std::int32_t>& flags);

    void applyViewType(ViewType viewType);
    void arrangeForViewType(bool forStaticDisplay, ViewType viewType);
    void ChangeChannel(std::int32_t channel);
    void saveAdjustmentImage(std::int32_t kind);

    // What the window holds, for its owner and its tests.
    QQmlApplicationEngine* chartEngine(int chart) const;
    QWidget* chartContainer(int chart) const;
    CentralDisplay* scanDisplay() const { return m_scanDisplay; }
    CentralDisplay* staticDisplay() const { return m_staticDisplay; }
    BaseImageContainerPtr currentFrame() const { return m_currentFrame; }
    BaseImageContainerPtr displayFrame() const { return m_displayFrame; }
    // This and the other getters that return references give access to the window's own data: a
    // caller sees later changes and must not keep the reference beyond the window's life.
    const brindle::adjust::RulerSetup& rulerSetup() const { return m_rulerSetup; }
    const brindle::adjust::ChartSettings& chartSettings() const { return m_chartSettings; }
    const brindle::adjust::LiveEvaluationInput& evaluationInput() const { return m_evaluationInput; }
    const std::vector<brindle::adjust::PixelInterval>& rulerIntervals(int mode) const;
    const Modulation& modulationMaxima() const { return m_maxima; }
    QString parameterFolder() const { return m_parameterFolder; }
    QString parameterFilePath() const { return m_parameterFile; }
    QString rulerFilePath() const { return m_rulerFile; }
    ViewType viewType() const { return m_viewType; }
    std::int32_t channelIndex() const { return m_channel; }
    std::int64_t savedHeight() const { return m_savedHeight; }
    // Camera frames taken through the whole hand-off (the pending check passed).
    std::uint64_t processedFrameCount() const { return m_processedFrames; }

signals:
    void requestImageUpdate(BaseImageContainerPtr img, int mode = 0);
    void closeLive();
    void requestGUIUpdate();
    void closedJustageWindow();
    // After a camera frame went through the hand-off, with its 32-bit number.
    void frameProcessed(quint32 frameNumber);

public slots:
    void updateScrolledImageDisplay(BaseImageContainerPtr img);
    void closeLiveWidget();

private slots:
    void showHelp();

private:
    // The form's handlers, named after its children. Plain members, not slots: setupUi's
    // connectSlotsByName would connect them a second time beside connectControls.
    void on_pushButtonStartScan_clicked();
    void on_pushButtonStartSingleScan_clicked();

    // A button emits clicked when the user operates it but not on setChecked, so setting a box
    // from code does not run these handlers.
    void on_checkBox_showLimit_clicked();
    void on_checkBox_showRed_clicked();
    void on_checkBox_showGreen_clicked();
    void on_checkBox_showBlue_clicked();
    void on_checkBox_showValues_clicked();
    void on_pushButton_ResetModMax_clicked();
    void on_radioButtonDisplayBar_clicked();
    void on_radioButtonDisplayPointer_clicked();

    void on_pushButtonLoadRuler_clicked();
    void on_pushButtonReadRuler_clicked();
    void on_pushButtonSaveCalcPar_clicked();
    void on_pushButtonSaveLimits_clicked();
    void on_lineEditScaleFactor_editingFinished();
    // Unlike clicked, valueChanged is also emitted when code calls setValue with a different
    // value, so filling the spin boxes from a file runs these handlers unless signals are blocked.
    void on_doubleSpinBoxLimitDeltaX_valueChanged(double value);
    void on_doubleSpinBoxLimitDeltaY_valueChanged(double value);
    void on_doubleSpinBoxLimitAngle_valueChanged(double value);
    void on_doubleSpinBoxLimitDeviation_valueChanged(double value);
    void on_doubleSpinBoxLimitModulation_valueChanged(double value);
    void on_doubleSpinBoxSafetyMargin_valueChanged(double value);
    void on_doubleSpinBoxSafetyMod_valueChanged(double value);
    void on_doubleSpinBoxSafetyN_valueChanged(double value);
    void on_doubleSpinBoxSafetyMiddle_valueChanged(double value);
    void on_doubleSpinBoxSchwelle_valueChanged(double value);

    void on_pushButtonLoadImage_clicked();
    void on_pushButtonSaveImage_clicked();
    void on_radioButton_SelectCam1_clicked();
    void on_radioButton_SelectCam2_clicked();
    void on_radioButton_SelectCam3_clicked();
    void on_radioButton_SelectCam4_clicked();
    void on_radioButton_SelectCam5_clicked();
    void on_radioButton_SelectCam6_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction pieces.
    // Every connection of the form's widgets, the window's own signals and its two displays.
    void connectControls();
    CentralDisplay* createDisplay(const QStringList& streamNames, const QString& streamName, bool scan);
    QStringList streamNamesOf(CameraQt* camera);
    void buildChartRows();
    void embedChart(int slot, QQuickWindow* window);
    QWidget* openChart(int slot, int kind);

    // Camera access (remote device, results not shown to the operator).
    std::int64_t readCameraInt(const char* name);
    void writeCameraInt(const char* name, std::int64_t value);
    void abortCameraAcquisition();
    void startCameraAcquisition();
    void showPositionsWarning();
    void prepareScan();
    void setScanControlsEnabled(bool enabled);
    void enableCameraButtons();

    // Evaluation pieces.
    void evaluateAndShow();
    void drawBand();
    // The property is named by a string, so the compiler catches neither a misspelt name nor a
    // value of the wrong type; names must match the QML side.
    void setChartProperty(int chart, const QString& name, const QVariant& value);
    void placeModulationCharts(bool middle);
    void createModulationCharts(int kindGroup);
    void setColourCheckBoxes(bool colour);
    void applyRunningMaxima(const Modulation& modulation);
    bool currentFrameIsColour() const;

    // Parameter pieces.
    void selectRuler(int index);
    // computeRulerIntervals throws std::invalid_argument for a selected ruler that does not exist,
    // so the index must fit the records again before it runs, for instance after a shorter ruler
    // file was read.
    void clampSelectedRuler();
    // centerPatternWidth is not among the stored calculation values but follows from the selected
    // ruler, so it goes stale whenever the selection or the records change.
    void updateCenterPatternWidth();
    void showResolution();
    void importFile(const QString& title, const QString& destination);
    void afterRulerChange();

    // Image pieces.
    bool reloadRememberedFile();
    void setFrames(BaseImageContainerPtr frame);
    bool evaluateForImage();
    void showAfterChange(bool asIndexed);
    void fitStaticView();
    void fitScanView();
    void showOnScanDisplay(const BaseImageContainerPtr& frame, bool asIndexed);
    void onDisplayViewTypeChanged(CentralDisplay* display, const QString& text);
    void onDisplayChannelChanged(CentralDisplay* display, const QString& text);
    void placeAreas(int viewType, bool resizing);

    QWidget* m_hostDialog = nullptr;
    std::shared_ptr<ConfigData> m_settings;
    // Atomic because the hosting dialog sets the number on the frame-delivery thread while the
    // window works on its own.
    std::atomic<std::uint32_t> m_pendingFrame{0};
    // Atomic for the same reason: the dialog offers a frame only when the window is idle, and it
    // asks from whichever thread delivers the frame.
    std::atomic<bool> m_processing{false};
    vyxHandle m_cameraHandle = 0;
    CameraQt* m_camera = nullptr;
    std::unique_ptr<brindle::adjust::AdjustmentCalculator> m_chartHolder;
    std::unique_ptr<brindle::adjust::AdjustmentCalculator> m_calculator;
    BaseImageContainerPtr m_currentFrame;
    BaseImageContainerPtr m_displayFrame;
    // showImage draws the band into a frame's own buffer, so undrawn pixels survive only in a
    // separate copy such as this one. m_rawInfo has to describe the same image, or size and format
    // would not fit the bytes.
    std::vector<std::uint8_t> m_rawCopy;
    VYX::vyxImageInfo m_rawInfo{};
    // findBarPositions takes this by reference and writes barPositions; the calculator's other
    // steps take a copy. It therefore has to run before position, angle and overlay, which would
    // otherwise use the bars of an earlier frame.
    brindle::adjust::LiveEvaluationInput m_evaluationInput;
    brindle::adjust::RulerSetup m_rulerSetup;
    // One list per mode of computeRulerIntervals, which accepts 0 ... 5 and throws for others, so
    // a mode can serve directly as the index.
    std::array<std::vector<brindle::adjust::PixelInterval>, 6> m_intervals;
    brindle::adjust::ChartSettings m_chartSettings;
    brindle::adjust::ChartSettings m_holderSettings;
    Modulation m_maxima;
    bool m_resetMaxima = true;
    bool m_rebuildCharts = true;
    bool m_fitOnNextImage = true;
    bool m_liveImage = true;
    bool m_singleScanPending = false;
    std::int64_t m_savedHeight = 0;
    CentralDisplay* m_scanDisplay = nullptr;
    CentralDisplay* m_staticDisplay = nullptr;
    QString m_loadedImagePath;
    ViewType m_viewType = brindle::display::central::kAllChannel;
    std::int32_t m_channel = 0;
    QString m_parameterFolder;
    QString m_parameterFile;
    QString m_rulerFile;
    // Indexed by Chart, with the same index for a chart's engine and its container. The empty
    // braces make every entry null until a chart is opened; without them the pointers would be
    // indeterminate.
    std::array<QQmlApplicationEngine*, kChartCount> m_engines{};
    std::array<QWidget*, kChartCount> m_containers{};
    QGroupBox* m_positionGroup = nullptr;
    QGroupBox* m_modulationGroup = nullptr;
    QGridLayout* m_positionGrid = nullptr;
    QGridLayout* m_modulationGrid = nullptr;
    QHBoxLayout* m_positionRow = nullptr;
    QHBoxLayout* m_modulationRow = nullptr;
    QGraphicsView* m_helpView = nullptr;
    std::uint64_t m_processedFrames = 0;
    bool m_chartsBuilt = false;
    bool m_closed = false;
};
