#include "FlashControllerWidget.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLayout>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSvgRenderer>

#include "ObjectNames.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "plugin_base/SvgView.h"
#include "ui_FlashController.h"

namespace {

// Decimals that show a camera increment: 0.01 needs 2, 0.5 needs 1, none keeps Qt's 2.
int decimalsOf(double increment) {
    if (!(increment > 0.0)) return 2;
    int decimals = 0;
    while (decimals < 6 &&
           std::abs(increment * std::pow(10.0, decimals) - std::round(increment * std::pow(10.0, decimals))) > 1e-9) {
        ++decimals;
    }
    return decimals;
}

}  // namespace

FlashControllerWidget::FlashControllerWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                             PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::FlashController>()),
      m_pageFeatures(features),
      m_pluginHost(&host) {
    m_ui->setupUi(this);
    const Ui::FlashController& ui = *m_ui;
    m_basicOnTimes = {ui.sb_onTimeCh1, ui.sb_onTimeCh2, ui.sb_onTimeCh3, ui.sb_onTimeCh4};
    m_basicDurations = {ui.sb_durationCh1, ui.sb_durationCh2, ui.sb_durationCh3, ui.sb_durationCh4};
    m_advancedCells = {{{ui.sb_ch1Pattern1, ui.sb_ch1Pattern2, ui.sb_ch1Pattern3, ui.sb_ch1Pattern4},
                        {ui.sb_ch2Pattern1, ui.sb_ch2Pattern2, ui.sb_ch2Pattern3, ui.sb_ch2Pattern4},
                        {ui.sb_ch3Pattern1, ui.sb_ch3Pattern2, ui.sb_ch3Pattern3, ui.sb_ch3Pattern4},
                        {ui.sb_ch4Pattern1, ui.sb_ch4Pattern2, ui.sb_ch4Pattern3, ui.sb_ch4Pattern4}}};
    m_offDelayCells = {ui.sb_OffDelPattern1, ui.sb_OffDelPattern2, ui.sb_OffDelPattern3, ui.sb_OffDelPattern4};
    m_advancedDurations = {ui.sb_durationPattern1, ui.sb_durationPattern2, ui.sb_durationPattern3,
                           ui.sb_durationPattern4};
    m_featureNames = {flash::kEnable,       flash::kPatternCount, flash::kTriggerSelector, flash::kTriggerMode,
                      flash::kSequenceTime, flash::kOffDelay,     flash::kFrameControl,    flash::kDuration,
                      flash::onTime(1),     flash::onTime(2),     flash::onTime(3),        flash::onTime(4)};
    setupInternalElements();
    initOffDelayRanges();
    initAdvancedOnTimes();
    initAdvancedOffDelays();
    initSettingPanels();
    initNumberOfPatternCombos();
    initBasicOnTimes();
    initBasicDurations();
    initSequenceTimeAccess();
    initAdvancedDurations();
}

FlashControllerWidget::~FlashControllerWidget() = default;

void FlashControllerWidget::logError(const QString& context, const std::exception& error) {
    m_pluginHost->Log(PlugInHostLogError, context + QString::fromUtf8(error.what()));
}

// --- construction ---

void FlashControllerWidget::setupInternalElements() {
    try {
        m_seqTimeViewBasic =
            std::make_unique<DoubleSpinBox>(m_ui->sb_seqTimeBasic, m_pageFeatures, flash::kSequenceTime,
                                            std::vector<QWidget*>{m_ui->label_2}, false, 1.0, 0);
        m_seqTimeViewBasic->setInfoText(flash::kSequenceTimeInfo);
        m_svgViewBasic = new SvgView(this);
        m_svgViewAdv = new SvgView(this);
        m_ui->svgImgHolderBasic->layout()->addWidget(m_svgViewBasic);
        m_ui->svgImageHolderAdv->layout()->addWidget(m_svgViewAdv);
        setSvgImages();
        connectBasicControls();
        m_seqTimeViewAdv = std::make_unique<DoubleSpinBox>(m_ui->sb_seqTimeAdv, m_pageFeatures, flash::kSequenceTime,
                                                           std::vector<QWidget*>{m_ui->label_10}, false, 1.0, 0);
        m_seqTimeViewAdv->setInfoText(flash::kSequenceTimeInfo);
        connectAdvancedControls();
        disableKeyboardTracking();
    } catch (const std::exception& e) {
        logError(flash::kSetupFailed, e);
    }
}

void FlashControllerWidget::setSvgImages() {
    try {
        const struct {
            SvgView* view;
            const QString& file;
            int width;
        } diagrams[] = {{m_svgViewBasic, flash::kBasicDiagram, m_svgWidthBasic},
                        {m_svgViewAdv, flash::kAdvancedDiagram, m_svgWidthAdv}};
        for (const auto& diagram : diagrams) {
            diagram.view->loadSvg(diagram.file, diagram.width);
            diagram.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            diagram.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            const QSize drawn = QSvgRenderer(diagram.file).defaultSize();
            if (drawn.width() > 0) {
                diagram.view->setFixedSize(diagram.width, drawn.height() * diagram.width / drawn.width());
            }
        }
    } catch (const std::exception& e) {
        logError(flash::kSvgFailed, e);
    }
}

void FlashControllerWidget::connectBasicControls() {
    const Ui::FlashController& ui = *m_ui;
    connect(ui.cb_numBscFlshPattern, &QComboBox::currentTextChanged, this,
            &FlashControllerWidget::oncb_numBscFlshPatternChanged);
    connect(ui.chk_enableBasic, &QCheckBox::stateChanged, this,
            [this](int state) { onchk_enableBasicEnabled(state != 0); });
    connect(ui.cb_flashCtrl, &QComboBox::currentTextChanged, this, &FlashControllerWidget::oncb_flashCtrlChanged);
    connect(ui.chk_genFlashSignals, &QCheckBox::stateChanged, this,
            &FlashControllerWidget::onchk_genFlashSignalsChanged);
    connect(ui.sb_offDelayBasic, &QDoubleSpinBox::valueChanged, this,
            &FlashControllerWidget::onsb_offDelayBasicChanged);
    using Handler = void (FlashControllerWidget::*)(double);
    const Handler onTimes[kPatterns] = {
        &FlashControllerWidget::onsb_onTimeCh1Changed, &FlashControllerWidget::onsb_onTimeCh2Changed,
        &FlashControllerWidget::onsb_onTimeCh3Changed, &FlashControllerWidget::onsb_onTimeCh4Changed};
    for (int output = 1; output <= kPatterns; ++output) {
        connect(m_basicOnTimes[output - 1], &QDoubleSpinBox::valueChanged, this, onTimes[output - 1]);
    }
}

void FlashControllerWidget::connectAdvancedControls() {
    const Ui::FlashController& ui = *m_ui;
    connect(ui.cb_numAdvFlshPattern, &QComboBox::currentTextChanged, this,
            &FlashControllerWidget::oncb_numAdvFlshPatternChanged);
    connect(ui.chk_enableAdv, &QCheckBox::stateChanged, this,
            [this](int state) { onchk_enableAdvEnabled(state != 0); });
    connect(ui.chk_genFlashSigAdv, &QCheckBox::stateChanged, this,
            &FlashControllerWidget::onchk_genFlashSignalsChanged);
    using Handler = void (FlashControllerWidget::*)(double);
    // By pattern, then output, as the cells are laid out column by column.
    const Handler cells[kPatterns][kPatterns] = {
        &FlashControllerWidget::onsb_ch1Pattern1Changed, &FlashControllerWidget::onsb_ch2Pattern1Changed,
        &FlashControllerWidget::onsb_ch3Pattern1Changed, &FlashControllerWidget::onsb_ch4Pattern1Changed,
        &FlashControllerWidget::onsb_ch1Pattern2Changed, &FlashControllerWidget::onsb_ch2Pattern2Changed,
        &FlashControllerWidget::onsb_ch3Pattern2Changed, &FlashControllerWidget::onsb_ch4Pattern2Changed,
        &FlashControllerWidget::onsb_ch1Pattern3Changed, &FlashControllerWidget::onsb_ch2Pattern3Changed,
        &FlashControllerWidget::onsb_ch3Pattern3Changed, &FlashControllerWidget::onsb_ch4Pattern3Changed,
        &FlashControllerWidget::onsb_ch1Pattern4Changed, &FlashControllerWidget::onsb_ch2Pattern4Changed,
        &FlashControllerWidget::onsb_ch3Pattern4Changed, &FlashControllerWidget::onsb_ch4Pattern4Changed};
    for (int pattern = 1; pattern <= kPatterns; ++pattern) {
        for (int output = 1; output <= kPatterns; ++output) {
            connect(m_advancedCells[output - 1][pattern - 1], &QDoubleSpinBox::valueChanged, this,
                    cells[pattern - 1][output - 1]);
        }
    }
    const Handler offDelays[kPatterns] = {
        &FlashControllerWidget::onsb_OffDelPattern1Changed, &FlashControllerWidget::onsb_OffDelPattern2Changed,
        &FlashControllerWidget::onsb_OffDelPattern3Changed, &FlashControllerWidget::onsb_OffDelPattern4Changed};
    for (int pattern = 1; pattern <= kPatterns; ++pattern) {
        connect(m_offDelayCells[pattern - 1], &QDoubleSpinBox::valueChanged, this, offDelays[pattern - 1]);
    }
}

void FlashControllerWidget::disableKeyboardTracking() {
    for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>()) box->setKeyboardTracking(false);
}

void FlashControllerWidget::initOffDelayRanges() {
    // Qt's 0..99.99 would clamp a longer camera off delay, and the live cells would write
    // the clamped value back: the boxes take the camera's range, step and decimals.
    try {
        double min = 0.0, max = 0.0, increment = 0.0;
        m_pageFeatures.getRange(flash::kOffDelay, &min, &max, &increment);
        std::vector<QDoubleSpinBox*> boxes(m_offDelayCells.begin(), m_offDelayCells.end());
        boxes.push_back(m_ui->sb_offDelayBasic);
        for (QDoubleSpinBox* box : boxes) {
            const QSignalBlocker blocked(box);
            box->setDecimals(decimalsOf(increment));
            box->setRange(min, max);
            if (increment > 0.0) box->setSingleStep(increment);
        }
    } catch (const std::exception& e) {
        logError(flash::kAdvancedLoadFailed, e);
    }
}

template <typename Fill>
void FlashControllerWidget::loadPatterns(const std::vector<QDoubleSpinBox*>& boxes, const QString& failureText,
                                         Fill fill) {
    savePatternSelector();
    std::vector<QSignalBlocker> blocked;
    for (QDoubleSpinBox* box : boxes) blocked.emplace_back(box);
    try {
        const QStringList available = m_pageFeatures.getAvailableEnumEntries(flash::kPatternSelector);
        for (int pattern = 1; pattern <= kPatterns; ++pattern) {
            if (!available.contains(flash::patternEntry(pattern))) continue;
            m_pageFeatures.setString(flash::kPatternSelector, flash::patternEntry(pattern));
            fill(pattern);
        }
        restorePatternSelector();
    } catch (const std::exception& e) {
        restorePatternSelector();
        logError(failureText, e);
    }
}

void FlashControllerWidget::loadOnTimeCells(const std::vector<std::pair<QString, QDoubleSpinBox*>>& cells) {
    for (const auto& [feature, box] : cells) {
        const vyxFeatureParameter parameter = m_pageFeatures.getFeatureParameter(feature);
        if (parameter.featureType == FeatureManager::kFloat) box->setMaximum(parameter.floatMax);
        if (parameter.featureType == FeatureManager::kInteger) box->setMaximum(static_cast<double>(parameter.intMax));
        box->setValue(m_pageFeatures.getValueAsDouble(feature));
    }
}

void FlashControllerWidget::initAdvancedOnTimes() {
    std::vector<QDoubleSpinBox*> cells;
    for (const Boxes& row : m_advancedCells) cells.insert(cells.end(), row.begin(), row.end());
    loadPatterns(cells, flash::kAdvancedLoadFailed, [this](int pattern) {
        std::vector<std::pair<QString, QDoubleSpinBox*>> column;
        for (int output = 1; output <= kPatterns; ++output) {
            column.emplace_back(flash::onTime(output), m_advancedCells[output - 1][pattern - 1]);
        }
        loadOnTimeCells(column);
    });
}

void FlashControllerWidget::initAdvancedOffDelays() {
    loadPatterns({m_offDelayCells.begin(), m_offDelayCells.end()}, flash::kAdvancedLoadFailed, [this](int pattern) {
        m_offDelayCells[pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::kOffDelay));
    });
}

void FlashControllerWidget::initBasicOnTimes() {
    loadPatterns({m_basicOnTimes.begin(), m_basicOnTimes.end()}, flash::kBasicLoadFailed, [this](int pattern) {
        loadOnTimeCells({{flash::onTime(pattern), m_basicOnTimes[pattern - 1]}});
    });
}

void FlashControllerWidget::initBasicDurations() {
    loadPatterns({m_basicDurations.begin(), m_basicDurations.end()}, flash::kDurationLoadFailed, [this](int pattern) {
        m_basicDurations[pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::kDuration));
    });
}

void FlashControllerWidget::initAdvancedDurations() {
    loadPatterns({m_advancedDurations.begin(), m_advancedDurations.end()}, flash::kDurationLoadFailed,
                 [this](int pattern) {
                     m_advancedDurations[pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::kDuration));
                 });
}

void FlashControllerWidget::initSettingPanels() {
    try {
        const QString selector = m_pageFeatures.getString(flash::kPatternSelector);
        if (m_pageFeatures.getValueAsDouble(flash::kEnable) != 0.0) {
            // Entered as when the operator checks it: the advanced cells hold the camera's values.
            m_ui->chk_enableAdv->setChecked(true);
            m_ui->chk_enableBasic->setChecked(false);
        }
        m_pageFeatures.setString(flash::kPatternSelector, selector);
    } catch (const std::exception& e) {
        logError(flash::kPanelsFailed, e);
    }
}

void FlashControllerWidget::initNumberOfPatternCombos() {
    const QSignalBlocker blockBasic(m_ui->cb_numBscFlshPattern);
    const QSignalBlocker blockAdvanced(m_ui->cb_numAdvFlshPattern);
    try {
        const double count = m_pageFeatures.getValueAsDouble(flash::kPatternCount);
        double min = 0.0, max = 0.0;
        m_pageFeatures.getRange(flash::kPatternCount, &min, &max);
        if (min != 0.0 && max != 0.0) {
            for (QComboBox* combo : {m_ui->cb_numBscFlshPattern, m_ui->cb_numAdvFlshPattern}) {
                for (double x = min; x <= max; x += 1.0) combo->addItem(QString::number(x, 'g', 6));
            }
        }
        m_pageFeatures.setValue(flash::kPatternCount, count);
    } catch (const std::exception& e) {
        logError(flash::kCountCombosFailed, e);
    }
}

void FlashControllerWidget::initSequenceTimeAccess() {
    try {
        configSequenceTimeAccess();
    } catch (const std::exception& e) {
        logError(flash::kSequenceInitFailed, e);
    }
}

// --- shared ---

void FlashControllerWidget::savePatternSelector() {
    try {
        savedPatternSelector = m_pageFeatures.getString(flash::kPatternSelector);
    } catch (const std::exception& e) {
        logError(flash::kSaveSelectorFailed, e);
    }
}

void FlashControllerWidget::restorePatternSelector() {
    try {
        m_pageFeatures.setString(flash::kPatternSelector, savedPatternSelector);
    } catch (const std::exception& e) {
        logError(flash::kRestoreSelectorFailed, e);
    }
}

int FlashControllerWidget::selectedPattern() {
    const QString selector = m_pageFeatures.getString(flash::kPatternSelector);
    for (int pattern = 1; pattern <= kPatterns; ++pattern) {
        if (selector == flash::patternEntry(pattern)) return pattern;
    }
    return 0;
}

void FlashControllerWidget::showDeviceError() {
    try {
        const auto code = static_cast<std::int64_t>(m_pageFeatures.getValueAsDouble(flash::kDeviceErrorCode));
        if (code == 0) return;
        const QString title = QStringLiteral("DeviceErrorCode: ") + QStringLiteral("0x%1").arg(code, 8, 16, QChar('0'));
        const QString text = m_pageFeatures.getDisplayName(flash::kDeviceErrorMessage) + QStringLiteral("\n") +
                             m_pageFeatures.getToolTip(flash::kDeviceErrorMessage);
        QMessageBox::warning(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    } catch (const std::exception& e) {
        logError(flash::kDeviceErrorFailed, e);
    }
}

void FlashControllerWidget::activateBasicOutputs(int n) {
    try {
        for (QDoubleSpinBox* box : m_basicOnTimes) box->setEnabled(false);
        for (int output = 1; output <= std::min(n, kPatterns); ++output) {
            if (m_pageFeatures.isFeatureWritable(flash::onTime(output))) m_basicOnTimes[output - 1]->setEnabled(true);
        }
    } catch (const std::exception& e) {
        logError(flash::kActivateFailed, e);
    }
}

void FlashControllerWidget::activateAdvancedPatterns(int n) {
    for (int pattern = 1; pattern <= kPatterns; ++pattern) {
        const bool on = pattern <= n;
        for (const Boxes& row : m_advancedCells) row[pattern - 1]->setEnabled(on);
        m_offDelayCells[pattern - 1]->setEnabled(on);
    }
}

// --- refresh ---

void FlashControllerWidget::configSequenceTimeAccess() {
    try {
        // The "LineStart" trigger decides; the selector goes back on every exit.
        std::optional<ScopedFeatureValue> lineStart;
        if (m_pageFeatures.getString(flash::kTriggerSelector) != flash::kLineStart) {
            lineStart.emplace(flash::kTriggerSelector, flash::kLineStart, &m_pageFeatures);
        }
        const bool editable = m_pageFeatures.getString(flash::kTriggerMode) == flash::kTriggerOff;
        m_ui->sb_seqTimeBasic->setEnabled(editable);
        m_ui->sb_seqTimeAdv->setEnabled(editable);
        for (DoubleSpinBox* view : {m_seqTimeViewBasic.get(), m_seqTimeViewAdv.get()}) {
            if (!view) continue;
            if (editable) {
                view->hideInfoIcon(true);
            } else {
                view->showInfoIcon();
            }
        }
    } catch (const std::exception& e) {
        logError(flash::kSequenceAccessFailed, e);
    }
}

void FlashControllerWidget::configLEDFlashEnable() {
    std::int64_t delay = 0;
    try {
        delay = static_cast<std::int64_t>(m_pageFeatures.getValueAsDouble(flash::kTriggerDelayLines));
    } catch (const std::exception&) {
        return;  // no trigger delay: the boxes stay as they are, unreported
    }
    if (delay > flash::kTriggerDelayLimit) return;
    try {
        const bool writable = m_pageFeatures.isFeatureWritable(flash::kEnable);
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 m_ui->chk_enableBasic, m_ui->chk_enableAdv, m_ui->ct_basicFlashSettings, m_ui->ct_advFlashSettings}) {
            widget->setEnabled(writable);
        }
        if (!writable) return;
        const bool on = m_pageFeatures.getValueAsDouble(flash::kEnable) != 0.0;
        const bool anyChecked = m_ui->chk_enableBasic->isChecked() || m_ui->chk_enableAdv->isChecked();
        if (!on && anyChecked) {
            const QSignalBlocker blockBasic(m_ui->chk_enableBasic);
            const QSignalBlocker blockAdvanced(m_ui->chk_enableAdv);
            m_ui->chk_enableBasic->setChecked(false);
            m_ui->chk_enableAdv->setChecked(false);
        } else if (on && !anyChecked) {
            m_ui->chk_enableAdv->setChecked(true);
        }
        m_ui->ct_basicFlashSettings->setEnabled(m_ui->chk_enableBasic->isChecked());
        m_ui->ct_advFlashSettings->setEnabled(m_ui->chk_enableAdv->isChecked());
    } catch (const std::exception& e) {
        logError(flash::kEnableConfigFailed, e);
    }
}

void FlashControllerWidget::refreshPatternCount(QComboBox* combo, bool basic, const QString& failureText) {
    try {
        const QString text = QString::number(m_pageFeatures.getValueAsDouble(flash::kPatternCount), 'g', 6);
        if (combo->findText(text) < 0) return;
        {
            const QSignalBlocker blocked(combo);
            combo->setCurrentText(text);
        }
        if (basic) {
            activateBasicOutputs(text.toInt());
        } else {
            activateAdvancedPatterns(text.toInt());
        }
    } catch (const std::exception& e) {
        logError(failureText, e);
    }
}

void FlashControllerWidget::refreshFlashControl() {
    try {
        const int pattern = selectedPattern();
        if (pattern == 0) return;
        const double offDelay = m_pageFeatures.getValueAsDouble(flash::kOffDelay);
        const QSignalBlocker blocked(m_ui->cb_flashCtrl);
        if (m_ui->cb_flashCtrl->currentText() == flash::kPresetCustom) {
            m_ui->sb_offDelayBasic->setEnabled(true);
        } else if (offDelay == flash::kPresetShortOffDelay) {
            m_ui->cb_flashCtrl->setCurrentText(flash::kPresetShort);
            m_ui->sb_offDelayBasic->setEnabled(false);
        } else if (offDelay == flash::kPresetLongOffDelay) {
            m_ui->cb_flashCtrl->setCurrentText(flash::kPresetLong);
            m_ui->sb_offDelayBasic->setEnabled(false);
        } else {
            m_ui->cb_flashCtrl->setCurrentText(flash::kPresetCustom);
            m_ui->sb_offDelayBasic->setEnabled(true);
        }
    } catch (const std::exception& e) {
        logError(flash::kFlashControlFailed, e);
    }
}

void FlashControllerWidget::refreshBasicOffDelay() {
    try {
        if (selectedPattern() == 0) return;
        const QSignalBlocker blocked(m_ui->sb_offDelayBasic);
        m_ui->sb_offDelayBasic->setValue(m_pageFeatures.getValueAsDouble(flash::kOffDelay));
    } catch (const std::exception& e) {
        logError(flash::kBasicOffDelayFailed, e);
    }
}

void FlashControllerWidget::refreshAdvancedOffDelay() {
    try {
        const int pattern = selectedPattern();
        if (pattern == 0) return;
        m_offDelayCells[pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::kOffDelay));
    } catch (const std::exception& e) {
        logError(flash::kAdvancedOffDelayFailed, e);
    }
}

void FlashControllerWidget::refreshFrameControl() {
    try {
        const QString value = m_pageFeatures.getString(flash::kFrameControl);
        if (value != flash::kImageFrame && value != flash::kContinuous) return;
        m_ui->chk_genFlashSignals->setChecked(value == flash::kImageFrame);
        m_ui->chk_genFlashSigAdv->setChecked(value == flash::kImageFrame);
    } catch (const std::exception& e) {
        logError(flash::kFrameControlFailed, e);
    }
}

void FlashControllerWidget::refreshBasicDuration() {
    try {
        const int pattern = selectedPattern();
        if (pattern == 0) return;
        m_basicDurations[pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::kDuration));
    } catch (const std::exception& e) {
        logError(flash::kDurationFailed, e);
    }
}

void FlashControllerWidget::refreshAdvancedDuration() {
    try {
        const int pattern = selectedPattern();
        if (pattern == 0) return;
        m_advancedDurations[pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::kDuration));
    } catch (const std::exception& e) {
        logError(flash::kDurationFailed, e);
    }
}

void FlashControllerWidget::refreshBasicPatternCount() {
    refreshPatternCount(m_ui->cb_numBscFlshPattern, true, flash::kBasicCountFailed);
}
void FlashControllerWidget::refreshAdvancedPatternCount() {
    refreshPatternCount(m_ui->cb_numAdvFlshPattern, false, flash::kAdvancedCountFailed);
}
void FlashControllerWidget::refreshAdvancedOut1OnTime() { refreshAdvancedOnTime(1); }
void FlashControllerWidget::refreshAdvancedOut2OnTime() { refreshAdvancedOnTime(2); }
void FlashControllerWidget::refreshAdvancedOut3OnTime() { refreshAdvancedOnTime(3); }
void FlashControllerWidget::refreshAdvancedOut4OnTime() { refreshAdvancedOnTime(4); }
void FlashControllerWidget::refreshBasicOut1OnTime() { refreshBasicOnTime(1); }
void FlashControllerWidget::refreshBasicOut2OnTime() { refreshBasicOnTime(2); }
void FlashControllerWidget::refreshBasicOut3OnTime() { refreshBasicOnTime(3); }
void FlashControllerWidget::refreshBasicOut4OnTime() { refreshBasicOnTime(4); }

void FlashControllerWidget::refreshAdvancedOnTime(int output) {
    try {
        const int pattern = selectedPattern();
        if (pattern == 0) return;
        m_advancedCells[output - 1][pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::onTime(output)));
    } catch (const std::exception& e) {
        logError(flash::advancedOnTimeFailed(output), e);
    }
}

void FlashControllerWidget::refreshBasicOnTime(int output) {
    try {
        // Output i fires in pattern i alone.
        if (selectedPattern() != output) return;
        m_basicOnTimes[output - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::onTime(output)));
    } catch (const std::exception& e) {
        logError(flash::basicOnTimeFailed(output), e);
    }
}

void FlashControllerWidget::updateChangedFeatures() {
    const QStringList& changed = m_changedFeatures;
    try {
        if (changed.contains(flash::kEnable)) configLEDFlashEnable();
        if (changed.contains(flash::kPatternCount)) {
            refreshBasicPatternCount();
            refreshAdvancedPatternCount();
        }
        if (changed.contains(flash::kTriggerSelector) || changed.contains(flash::kTriggerMode)) {
            configSequenceTimeAccess();
        }
        if (changed.contains(flash::kSequenceTime)) {
            if (m_seqTimeViewBasic) m_seqTimeViewBasic->update();
            if (m_seqTimeViewAdv) m_seqTimeViewAdv->update();
            configSequenceTimeAccess();
        }
        // The mode as it stands now: the enable branch above may have entered one.
        const bool advancedNow = m_ui->chk_enableAdv->isChecked();
        const bool basicNow = m_ui->chk_enableBasic->isChecked();
        if (changed.contains(flash::kOffDelay)) {
            refreshFlashControl();
            if (advancedNow) {
                refreshAdvancedOffDelay();
            } else if (basicNow) {
                refreshBasicOffDelay();
            }
        }
        if (changed.contains(flash::kFrameControl)) refreshFrameControl();
        if (changed.contains(flash::kDuration)) {
            if (advancedNow) {
                refreshAdvancedDuration();
            } else if (basicNow) {
                refreshBasicDuration();
            }
        }
        using Refresh = void (FlashControllerWidget::*)();
        const Refresh advancedOnTimes[kPatterns] = {
            &FlashControllerWidget::refreshAdvancedOut1OnTime, &FlashControllerWidget::refreshAdvancedOut2OnTime,
            &FlashControllerWidget::refreshAdvancedOut3OnTime, &FlashControllerWidget::refreshAdvancedOut4OnTime};
        const Refresh basicOnTimes[kPatterns] = {
            &FlashControllerWidget::refreshBasicOut1OnTime, &FlashControllerWidget::refreshBasicOut2OnTime,
            &FlashControllerWidget::refreshBasicOut3OnTime, &FlashControllerWidget::refreshBasicOut4OnTime};
        for (int output = 1; output <= kPatterns; ++output) {
            if (!changed.contains(flash::onTime(output))) continue;
            if (advancedNow) {
                (this->*advancedOnTimes[output - 1])();
            } else if (basicNow) {
                (this->*basicOnTimes[output - 1])();
            }
        }
    } catch (const std::exception& e) {
        logError(flash::kRefreshFailed, e);
    }
}
