#include "LineTriggerWidget.h"

#include <exception>
#include <stdexcept>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "ObjectNames.h"
#include "OwnLog.h"
#include "plugin_api/NotificationMessage.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/SpinBox.h"
#include "ui_LineTriggerWidget.h"

using namespace brindle::linetrigger;

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The inputs a frame trigger may hold.
bool isCheckedLine(const QString& source) {
    static const QStringList lines{"Line1", "Line2", "Line3", "Line4", "Line5", "Line6", "Line7", "Line8"};
    return lines.contains(source);
}

}  // namespace

LineTriggerWidget::LineTriggerWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::LineTriggerWidget>()),
      m_diagramWidth(kDiagramWidth) {
    m_ui->setupUi(this);
    m_featureNames = {kExposureTime,   kLineRate,       kTriggerMode,     kTriggerSelector, kEncoderDivider,
                      kEncoderSourceA, kEncoderSourceB, kMasterSlaveMode, kEncoderAverage,  kTriggerSource,
                      kTriggerDivider, kLineInverter,   kLineFormat};
    initLineDisplayNames();
    initLineTables();
    initEncoderSourceBoxEntries();
    initCBLineInputSignal();
    initCBEncoderAverage();
    setupUiInternal();
    updateEncoderSourceExclusion();
    m_ui->rb_triggerModeinternal->setChecked(true);
}

LineTriggerWidget::~LineTriggerWidget() = default;

void LineTriggerWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

QString LineTriggerWidget::entryOfLine(const QString& displayText) const {
    for (auto it = m_lineDisplayNames.cbegin(); it != m_lineDisplayNames.cend(); ++it) {
        if (it.value() == displayText) return it.key();
    }
    return QString();
}

void LineTriggerWidget::initLineDisplayNames() {
    for (int line = 1; line <= 11; ++line) {
        m_lineDisplayNames[QStringLiteral("Line%1").arg(line)] = QStringLiteral("Line %1").arg(line);
    }
    m_lineDisplayNames[kOff] = kOff;
}

void LineTriggerWidget::initLineTables() {
    // Not guarded: a camera whose lines cannot be read gets no page.
    const QString kept = m_featureManager->getString(kLineSelector);
    const TextTable lines = m_featureManager->getEnumEntryMap(kLineSelector);
    try {
        for (auto line = lines.cbegin(); line != lines.cend(); ++line) {
            m_featureManager->setString(kLineSelector, line.key());
            const TextTable formats = m_featureManager->getEnumEntryMap(kLineFormat);
            const QString current = m_featureManager->getDisplayName(kLineFormat);
            if (m_featureManager->hasFeature(kLineInverter) && m_featureManager->isAvailable(kLineInverter)) {
                m_lineInverter[line.value()] = m_featureManager->getValueAsDouble(kLineInverter);
            }
            m_lineFormats[line.value()] = formats;
            m_lineCurrentFormat[line.value()] = current;
        }
    } catch (const std::exception&) {
        // The lines read so far are kept.
    }
    try {
        m_featureManager->setString(kLineSelector, kept);
    } catch (const std::exception& e) {
        logOwnError("LineTriggerWidget::initLineTables", e.what());
    }
}

void LineTriggerWidget::initCBLineInputSignal() {
    m_ui->cb_lineInputSignal->clear();
    QString kept;
    try {
        kept = m_featureManager->getString(kLineSelector);
        m_featureManager->setString(kTriggerSelector, kLineStart);
    } catch (const std::exception& e) {
        logOwnError("LineTriggerWidget::initCBLineInputSignal", e.what());
        return;
    }
    // Not guarded: a camera whose line trigger sources cannot be read gets no page.
    const TextTable sources = m_featureManager->getEnumEntryMap(kTriggerSource);
    for (auto source = sources.cbegin(); source != sources.cend(); ++source) {
        if (!source.key().contains(kEncoder0, Qt::CaseInsensitive)) m_ui->cb_lineInputSignal->addItem(source.value());
    }
    try {
        m_featureManager->setString(kLineSelector, kept);
    } catch (const std::exception& e) {
        logOwnError("LineTriggerWidget::initCBLineInputSignal", e.what());
    }
}

void LineTriggerWidget::setupUiInternal() {
    try {
        m_ui->gb_LTUnavailable->hide();
        FeatureManager& manager = *m_featureManager;
        m_lineRateView = std::make_unique<DoubleSpinBox>(
            m_ui->sb_LineRate, manager, kLineRate, std::vector<QWidget*>{m_ui->gb_internalTrigger}, false, 1.0, 0);
        m_exposureTimeView = std::make_unique<DoubleSpinBox>(m_ui->sb_ExposureTime, manager, kExposureTime,
                                                             std::vector<QWidget*>{m_ui->label}, true, 1.0, 0);
        m_encoderDividerView = std::make_unique<DoubleSpinBox>(m_ui->sb_EncoderDividerFlt, manager, kEncoderDivider,
                                                               std::vector<QWidget*>{m_ui->label_13}, false, 1.0, 0);
        m_triggerDividerView =
            std::make_unique<SpinBox>(m_ui->sb_triggerDivider, manager, kTriggerDivider,
                                      std::vector<QWidget*>{m_ui->gb_externalInputSignal}, false, true);
        m_modeGroup = new QButtonGroup(this);
        m_modeGroup->setExclusive(true);
        m_modeGroup->addButton(m_ui->rb_triggerModeinternal);
        m_modeGroup->addButton(m_ui->rb_triggerModeEncoderSignal);
        m_modeGroup->addButton(m_ui->rb_triggerModeInputSignal);
        connectSignals();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in initializing the \"Line Trigger\" plugin widget") + errorText(e));
    }
}

void LineTriggerWidget::connectSignals() {
    // A new line rate changes the exposure time the camera allows: show it at once.
    connect(m_ui->sb_LineRate, &QDoubleSpinBox::valueChanged, this, [this](double) {
        if (m_exposureTimeView) m_exposureTimeView->update();
    });
    connect(m_ui->rb_triggerModeinternal, &QRadioButton::toggled, this, &LineTriggerWidget::onInternalModeToggled);
    connect(m_ui->rb_triggerModeEncoderSignal, &QRadioButton::toggled, this, &LineTriggerWidget::onEncoderModeToggled);
    connect(m_ui->cb_encoderSourceA, &QComboBox::currentTextChanged, this, &LineTriggerWidget::updateLineFormatBoxes);
    connect(m_ui->cb_encoderSourceA, &QComboBox::currentTextChanged, this, &LineTriggerWidget::onEncoderSourceAChanged);
    connect(m_ui->cb_encoderSourceB, &QComboBox::currentTextChanged, this, &LineTriggerWidget::updateLineFormatBoxes);
    connect(m_ui->cb_encoderSourceB, &QComboBox::currentTextChanged, this, &LineTriggerWidget::onEncoderSourceBChanged);
    connect(m_ui->cb_lineFormatA, &QComboBox::currentTextChanged, this, &LineTriggerWidget::onLineFormatAChanged);
    connect(m_ui->cb_lineFormatB, &QComboBox::currentTextChanged, this, &LineTriggerWidget::onLineFormatBChanged);
    connect(m_ui->cb_encoderAverage, &QComboBox::currentTextChanged, this, &LineTriggerWidget::onEncoderAverageChanged);
    connect(m_ui->rb_triggerModeInputSignal, &QRadioButton::toggled, this,
            &LineTriggerWidget::onInputSignalModeToggled);
    connect(m_ui->cb_lineInputSignal, &QComboBox::currentTextChanged, this,
            &LineTriggerWidget::onLineInputSignalChanged);
    connect(m_ui->ck_invertInputSignal, &QCheckBox::toggled, this, &LineTriggerWidget::onInvertInputSignalToggled);
}

void LineTriggerWidget::setContainers(bool internal, bool encoder, bool input) {
    m_ui->internalModeContainer->setEnabled(internal);
    m_ui->externalModeEncoderContainer->setEnabled(encoder);
    m_ui->externalModeInputContainer->setEnabled(input);
}

void LineTriggerWidget::onInternalModeToggled(bool checked) {
    if (!checked) return;
    setContainers(true, false, false);
    try {
        m_featureManager->setString(kTriggerSelector, kLineStart);
        m_featureManager->setString(kTriggerMode, kOff);
    } catch (const std::exception& e) {
        logError(kInternalModeError + errorText(e));
    }
}

void LineTriggerWidget::onEncoderModeToggled(bool checked) {
    if (!checked) return;
    setContainers(false, true, false);
    try {
        assignLineTriggerSource(entryOfLine(m_ui->cb_encoderSourceA->currentText()));
        assignLineTriggerSource(entryOfLine(m_ui->cb_encoderSourceB->currentText()));
        m_featureManager->setString(kTriggerSelector, kLineStart);
        m_featureManager->setString(kTriggerSource, kEncoder0);
        m_featureManager->setString(kTriggerMode, kOn);
    } catch (const std::exception& e) {
        logError(kEncoderModeError + errorText(e));
        m_ui->rb_triggerModeinternal->setChecked(true);
    }
}

void LineTriggerWidget::onInputSignalModeToggled(bool checked) {
    if (!checked) return;
    setContainers(false, false, true);
    try {
        // Only the chosen line is assigned; no other source is written afterwards.
        assignLineTriggerSource(entryOfLine(m_ui->cb_lineInputSignal->currentText()));
        m_featureManager->setString(kTriggerSelector, kLineStart);
        m_featureManager->setString(kTriggerMode, kOn);
    } catch (const std::exception& e) {
        logError(kInputModeError + errorText(e));
        m_ui->rb_triggerModeinternal->setChecked(true);
    }
}

void LineTriggerWidget::assignLineTriggerSource(const QString& source) {
    const QString saved = m_featureManager->getString(kTriggerSelector);
    m_featureManager->setString(kTriggerSelector, kFrameStart);
    const QString frameSource = m_featureManager->getString(kTriggerSource);
    const QString frameMode = m_featureManager->getString(kTriggerMode);
    if (source == frameSource && frameMode == kOn) {
        if (!isCheckedLine(source)) return;
        // The selector is shared with every page: a refusal leaves it where it was.
        m_featureManager->setString(kTriggerSelector, saved);
        QMessageBox::critical(this, kConflictTitle, conflictText(source), QMessageBox::Ok);
        throw std::runtime_error(conflictText(source).toStdString());
    }
    m_featureManager->setString(kTriggerSelector, kLineStart);
    m_featureManager->setString(kTriggerSource, source);
}

void LineTriggerWidget::onLineInputSignalChanged(const QString& text) {
    try {
        if (text != kLine3Text) assignLineTriggerSource(entryOfLine(text));
        m_featureManager->setString(kTriggerSelector, kLineStart);
        m_featureManager->setString(kTriggerMode, kOn);
        syncInvertCheckBox();
        if (text != kLine3Text && m_lineDisplayNames.values().contains(text)) {
            m_featureManager->setString(kTriggerSource, entryOfLine(text));
        }
        if (text == kLine3Text) {
            QString role;
            if (m_featureManager->hasFeature(kMasterSlaveMode) && m_featureManager->isAvailable(kMasterSlaveMode)) {
                role = m_featureManager->getString(kMasterSlaveMode);
            }
            if (role == kAutoSelectMaster) {
                m_host.sendNotification(NotificationMessage{1, kPin3Title, kPin3Text});
                // Live signals: the handler runs again for the camera's source.
                m_ui->cb_lineInputSignal->setCurrentText(m_featureManager->getDisplayName(kTriggerSource));
            } else {
                assignLineTriggerSource(kLine3);
            }
        }
        m_featureManager->setString(kTriggerActivation, kRisingEdge);
        m_featureManager->setValue(kTriggerDivider, m_ui->sb_triggerDivider->value());
    } catch (const std::exception& e) {
        logError(kInputSignalError + errorText(e));
    }
}

void LineTriggerWidget::onInvertInputSignalToggled(bool checked) {
    try {
        const QString line = m_ui->cb_lineInputSignal->currentText();
        if (line != m_featureManager->getDisplayName(kLineSelector)) {
            m_featureManager->setString(kLineSelector, entryOfLine(line));
        }
        m_featureManager->setString(kLineMode, kInput);
        const double value = checked ? 1.0 : 0.0;
        m_featureManager->setValue(kLineInverter, value);
        m_lineInverter[line] = value;
    } catch (const std::exception& e) {
        logError(QStringLiteral("Feature: LineInvertor - Error in inverting the line input signal. ") + errorText(e));
    }
}

void LineTriggerWidget::syncInvertCheckBox() {
    const QString line = m_ui->cb_lineInputSignal->currentText();
    if (!m_lineInverter.contains(line)) {
        m_ui->ck_invertInputSignal->setEnabled(false);
        return;
    }
    m_ui->ck_invertInputSignal->setEnabled(true);
    // Shows the stored value; writing it back would change nothing.
    const QSignalBlocker blocker(m_ui->ck_invertInputSignal);
    m_ui->ck_invertInputSignal->setChecked(m_lineInverter.value(line) != 0.0);
}

void LineTriggerWidget::updateChangedFeatures() {
    if (!m_isSlave) {
        if (pending(kExposureTime) && m_exposureTimeView) m_exposureTimeView->update();
        if (pending(kLineRate) && m_lineRateView) m_lineRateView->update();
        if (pending(kEncoderSourceA)) refreshEncoderSourceBox(m_ui->cb_encoderSourceA, m_ui->label_17, kEncoderSourceA);
        if (pending(kEncoderSourceB)) refreshEncoderSourceBox(m_ui->cb_encoderSourceB, m_ui->label_16, kEncoderSourceB);
        if (pending(kEncoderDivider) && m_encoderDividerView) m_encoderDividerView->update();
        if (pending(kEncoderAverage)) configureUIEncoderAverage();
        if (pending(kTriggerDivider) && m_triggerDividerView) m_triggerDividerView->update();
        if (pending(kLineInverter)) configureUILineInverter();
        if (pending(kTriggerSelector) || pending(kTriggerMode) || pending(kTriggerSource)) configureUISignalMode();
        if (pending(kLineFormat)) configureUILineFormat();
    }
    if (pending(kMasterSlaveMode)) updateMasterSlaveUsability();
}

void LineTriggerWidget::configureUISignalMode() {
    try {
        if (m_featureManager->getString(kTriggerSelector) != kLineStart) return;
        // Shows the camera's mode without running a mode switch.
        const QSignalBlocker internal(m_ui->rb_triggerModeinternal);
        const QSignalBlocker encoder(m_ui->rb_triggerModeEncoderSignal);
        const QSignalBlocker input(m_ui->rb_triggerModeInputSignal);
        if (m_featureManager->getString(kTriggerMode) != kOn) {
            m_ui->rb_triggerModeinternal->setChecked(true);
            setContainers(true, false, false);
        } else if (m_featureManager->getString(kTriggerSource) == kEncoder0) {
            m_ui->rb_triggerModeEncoderSignal->setChecked(true);
            setContainers(false, true, false);
        } else {
            const QSignalBlocker box(m_ui->cb_lineInputSignal);
            m_ui->rb_triggerModeInputSignal->setChecked(true);
            setContainers(false, false, true);
            m_ui->cb_lineInputSignal->setCurrentText(m_featureManager->getDisplayName(kTriggerSource));
            syncInvertCheckBox();
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in enabling and activating the right signal mode container") + errorText(e));
    }
}

void LineTriggerWidget::configureUILineInverter() {
    try {
        const QString line = m_featureManager->getDisplayName(kLineSelector);
        const QString shown = m_ui->cb_lineInputSignal->currentText();
        if (m_featureManager->hasFeature(kLineInverter) && m_featureManager->isAvailable(kLineInverter)) {
            m_lineInverter[line] = m_featureManager->getValueAsDouble(kLineInverter);
        }
        if (line == shown && m_lineInverter.contains(line)) {
            m_ui->ck_invertInputSignal->setChecked(m_lineInverter.value(line) != 0.0);
        }
        setEnabledIfWritable(m_ui->ck_invertInputSignal, kLineInverter);
    } catch (const std::exception&) {
        // The box keeps its state.
    }
}

void LineTriggerWidget::updateMasterSlaveUsability() {
    try {
        QString role;
        if (m_featureManager->isAvailable(kMasterSlaveMode)) role = m_featureManager->getString(kMasterSlaveMode);
        m_isSlave = role.contains(kSlave, Qt::CaseSensitive);
        m_ui->gb_LTUnavailable->setVisible(m_isSlave);
        m_ui->gb_internalTrigger->setVisible(!m_isSlave);
        m_ui->gb_externalInputSignal->setVisible(!m_isSlave);
        m_ui->gb_externalEncoderSignal->setVisible(!m_isSlave);
    } catch (const std::exception& e) {
        logError(QStringLiteral(" Error in updating the widget usability for change in \"MasterSlaveMode\" value. "
                                "Error:") +
                 errorText(e));
    }
}
