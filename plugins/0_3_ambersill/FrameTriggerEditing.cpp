// The frame trigger page's writes of the operator's choices.
#include <exception>

#include <QComboBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "FrameTriggerWidget.h"
#include "ObjectNames.h"
#include "OwnLog.h"
#include "plugin_api/NotificationMessage.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "ui_FrameTriggerWidget.h"

using namespace brindle::frametrigger;

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

void FrameTriggerWidget::connectSignals() {
    // Both radio buttons drive the container, one by enabling and one by disabling. Choosing
    // external sends setEnabled(true) and, as internal goes off, setDisabled(false), so the two
    // agree.
    connect(m_ui->rb_TriggerModeExternal, &QRadioButton::toggled, m_ui->externalFeaturesContainer,
            &QWidget::setEnabled);
    connect(m_ui->rb_TriggerModeInternal, &QRadioButton::toggled, m_ui->externalFeaturesContainer,
            &QWidget::setDisabled);
    connect(m_ui->rb_TriggerModeExternal, &QRadioButton::toggled, this,
            &FrameTriggerWidget::onTriggerModeExternalToggled);
    connect(m_ui->cb_signalType2, &QComboBox::currentTextChanged, this, &FrameTriggerWidget::onLineFormatChanged);
    // Slots run in the order they are connected, so the source has been handled before
    // updateLineFormat is called.
    connect(m_ui->cb_TriggerSource, &QComboBox::currentTextChanged, this, &FrameTriggerWidget::onTriggerSourceChanged);
    connect(m_ui->cb_TriggerSource, &QComboBox::currentTextChanged, this, &FrameTriggerWidget::updateLineFormat);
    // Choosing another trigger type reruns the external branch, which turns the other types off
    // and the chosen one on.
    connect(m_ui->cb_triggerSelector, &QComboBox::currentTextChanged, this,
            [this](const QString&) { onTriggerModeExternalToggled(true); });
    connect(m_ui->cb_triggerActivation, &QComboBox::currentTextChanged, this,
            &FrameTriggerWidget::onTriggerActivationChanged);
}

// The mode is kept per trigger type, so the selector must be written first; in the other order the
// mode would go to the type selected before. The selector stays on the given type afterwards.
void FrameTriggerWidget::writeTriggerMode(const QString& type, const QString& mode) {
    m_featureManager->setString(kTriggerSelector, type);
    m_featureManager->setString(kTriggerMode, mode);
}

// Turns the other types off before the chosen one goes on, so two are not on at once along the
// way. For FrameStart with burst support the writes are FrameActive off, FrameBurstStart off,
// FrameStart on. An exception leaves the sequence where it stopped and goes to the caller.
void FrameTriggerWidget::switchTriggerTypes(const QString& type) {
    if (type == kFrameActive) {
        writeTriggerMode(kFrameStart, kOff);
        if (m_frameBurstSupported) writeTriggerMode(kFrameBurstStart, kOff);
        writeTriggerMode(kFrameActive, kOn);
    } else if (type == kFrameStart) {
        writeTriggerMode(kFrameActive, kOff);
        if (m_frameBurstSupported) writeTriggerMode(kFrameBurstStart, kOff);
        writeTriggerMode(kFrameStart, kOn);
    } else {
        // Any type other than the two above ends here. Without burst support both frame types go
        // off and none goes on.
        writeTriggerMode(kFrameActive, kOff);
        writeTriggerMode(kFrameStart, kOff);
        if (m_frameBurstSupported) writeTriggerMode(kFrameBurstStart, kOn);
    }
}

void FrameTriggerWidget::onTriggerModeExternalToggled(bool external) {
    // The selector box calls this method through its own signal, so it is silenced to keep a
    // refresh during the writes from starting the method again.
    const QSignalBlocker blocker(m_ui->cb_triggerSelector);
    if (!external) {
        try {
            // The scoped values are undone in reverse order. With burst support the selector goes
            // back from FrameBurstStart to FrameActive, then to FrameStart, and last to the value
            // it had before this call.
            ScopedFeatureValue frameStart(kTriggerSelector, kFrameStart, m_featureManager.get());
            writeTriggerMode(kFrameStart, kOff);
            ScopedFeatureValue frameActive(kTriggerSelector, kFrameActive, m_featureManager.get());
            writeTriggerMode(kFrameActive, kOff);
            if (m_frameBurstSupported) {
                ScopedFeatureValue burst(kTriggerSelector, kFrameBurstStart, m_featureManager.get());
                writeTriggerMode(kFrameBurstStart, kOff);
            }
        } catch (const std::exception& e) {
            PluginLogger::instance().error(QStringLiteral("Error enabling internal tigger") + errorText(e));
        }
    } else {
        try {
            // Comes first because it leaves the selector on the type it turned on, and the later
            // steps build on that.
            switchTriggerTypes(getTriggerSelectorValueFromUI());
            const QString source = getTriggerSourceValueFromUI();
            // A conflict is reported by checkTriggerSource itself; the activation and detection
            // steps below run either way.
            if (!source.isEmpty()) checkTriggerSource(source);
            configureUITriggerActivation();
            const QString detection = getTriggerSignalDetectionModeValueFromUI();
            // The selector box also gets here with external set to true, so the radio button is
            // asked whether external mode is really chosen.
            if (!detection.isEmpty() && m_ui->rb_TriggerModeExternal->isChecked()) {
                m_featureManager->setString(kSignalDetectionMode, detection);
            }
        } catch (const std::exception& e) {
            m_host.sendNotification(NotificationMessage{0, kExternalFailedTitle, errorText(e)});
        }
    }
    // Reached after both branches and after a caught error, so the diagram is redrawn in each
    // case.
    updateDiagram();
}

// Returns true only when the source conflicts with the line trigger and the operator has been
// told. An error is logged and gives false, so the caller carries on as if there were no conflict.
bool FrameTriggerWidget::checkTriggerSource(const QString& source) {
    // When the caller already blocks this box, the end of this blocker restores that blocked state
    // and does not lift it.
    const QSignalBlocker blocker(m_ui->cb_triggerSelector);
    try {
        // The selector is shared with every page and the application: put back on every way out.
        ScopedFeatureValue restore(kTriggerSelector, kLineStart, m_featureManager.get());
        // The selector is on LineStart here, so both reads give the line trigger's settings and
        // not those of the frame trigger.
        const QString lineSource = m_featureManager->getString(kTriggerSource);
        const QString lineMode = m_featureManager->getString(kTriggerMode);
        QString encoderA;
        QString encoderB;
        // The encoder inputs are read only when the line trigger is on and fed by Encoder0;
        // otherwise both strings go into the check empty.
        if (lineMode == kOn && lineSource == kEncoder0) {
            encoderA = m_featureManager->getString(kEncoderSourceA);
            encoderB = m_featureManager->getString(kEncoderSourceB);
        }
        switch (checkFrameStartSource(source, lineMode, lineSource, encoderA, encoderB)) {
            case SourceCheck::Apply:
                // The source belongs to the selected type, so the selector moves to FrameStart for
                // the write; the scoped value then puts it back.
                m_featureManager->setString(kTriggerSelector, kFrameStart);
                m_featureManager->setString(kTriggerSource, source);
                return false;
            case SourceCheck::Conflict:
                QMessageBox::critical(this, kConflictTitle, conflictText(source), QMessageBox::Ok);
                return true;
            case SourceCheck::Nothing: return false;
        }
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::checkTriggerSource", e.what());
    }
    return false;
}

void FrameTriggerWidget::onTriggerSourceChanged(const QString& text) {
    const QSignalBlocker blocker(m_ui->cb_TriggerSource);
    try {
        const QString source = findKeyByValue(m_sourceNames, m_ui->cb_TriggerSource->currentText());
        // A refused source is written for no trigger type.
        if (checkTriggerSource(source)) return;
        // Unlike the scoped change in checkTriggerSource, this one stays: the selector remains on
        // the operator's type.
        m_featureManager->setString(kTriggerSelector, getTriggerSelectorValueFromUI());
        const int line = lineNumberInText(text);
        // A line number of 3 writes Line3. With zero or less nothing is written for the selected
        // type, though checkTriggerSource may already have set the source for FrameStart.
        if (line > 0) m_featureManager->setString(kTriggerSource, QStringLiteral("Line%1").arg(line));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Error in setting the Trigger source value. Error: ") +
                                       errorText(e));
    }
}

void FrameTriggerWidget::onLineFormatChanged(const QString& format) {
    const QSignalBlocker blocker(m_ui->cb_TriggerSource);
    try {
        const QString line = m_featureManager->getDisplayName(kLineSelector);
        const QString current = m_ui->cb_TriggerSource->currentText();
        // The format is kept per line, so the selector has to be on the line shown before the
        // format is written. The box holds display names, hence the lookup of the key.
        if (line != current) m_featureManager->setString(kLineSelector, findKeyByValue(m_sourceNames, current));
        m_lineFormats[current] = format;
        // The format text is looked up among the entries stored for this line, not in one table
        // for all lines.
        m_featureManager->setString(kLineFormat, findKeyByValue(m_lineFormatEntries.value(current), format));
        updateDiagram();
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::onLineFormatChanged", e.what());
    }
}

void FrameTriggerWidget::onTriggerActivationChanged(const QString& text) {
    // Keeps a refresh of the box during the write from calling this slot again.
    const QSignalBlocker blocker(m_ui->cb_triggerActivation);
    try {
        m_featureManager->setString(kTriggerActivation, activationOfText(text));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Error in setting the Trigger Activation value: ") +
                                       errorText(e));
    }
}

void FrameTriggerWidget::onSignalDetectionChanged(const QString& text) {
    try {
        // The detection mode goes to the selected trigger type, so the operator's type is selected
        // first.
        m_featureManager->setString(kTriggerSelector, getTriggerSelectorValueFromUI());
        m_featureManager->setString(kSignalDetectionMode, findKeyByValue(m_signalDetectionModes, text));
    } catch (const std::exception& e) {
        m_host.Log(PlugInHostLogError,
                   QStringLiteral("Error in setting the Trigger Signal Detection mode value: ") + errorText(e));
    }
}

void FrameTriggerWidget::onTriggerDelayWritten(int value) {
    try {
        // Same order as for the detection mode: the type is selected first, then its delay is
        // written.
        m_featureManager->setString(kTriggerSelector, getTriggerSelectorValueFromUI());
        m_featureManager->setValue(kTriggerDelayLines, value);
    } catch (const std::exception& e) {
        m_host.Log(PlugInHostLogError,
                   QStringLiteral("Error in setting the Trigger Delay Lines value: ") + errorText(e));
    }
}

// Holds the delay to kLedDelayLimit while the LED flash is on. The limit itself is accepted; one
// line more is cut back to it.
void FrameTriggerWidget::onTriggerDelayLinesChanged(int value) {
    // Stays false when the feature cannot be read, so the delay is then left as entered.
    bool ledOn = false;
    try {
        ledOn = m_featureManager->getValueAsDouble(kLedFlashEnable) != 0.0;
        m_host.logMessage(PlugInHostLogInfo, kDelayMessage);
    } catch (const std::exception& e) {
        m_host.Log(PlugInHostLogError, QStringLiteral("Error:") + errorText(e));
    }
    if (value <= kLedDelayLimit || !ledOn) return;
    try {
        m_featureManager->setValue(kTriggerDelayLines, kLedDelayLimit);
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::onTriggerDelayLinesChanged", e.what());
        // Leaves before the warning, so the operator is not told of a cut that did not happen.
        return;
    }
    QMessageBox::warning(this, kDelayLimitTitle, kDelayLimitText, QMessageBox::Ok);
}

// Turns the display name in the box into the value the camera takes. onTriggerModeExternalToggled
// skips the source check when the result is empty.
QString FrameTriggerWidget::getTriggerSourceValueFromUI() {
    return findKeyByValue(m_sourceNames, m_ui->cb_TriggerSource->currentText());
}

QString FrameTriggerWidget::getTriggerSignalDetectionModeValueFromUI() {
    return findKeyByValue(m_signalDetectionModes, m_ui->cb_TriggerSignalDetection->currentText());
}

// Writes the source shown for the operator's trigger type and then puts the selector back. It
// makes no conflict check, unlike onTriggerSourceChanged.
void FrameTriggerWidget::syncTriggerSource() {
    try {
        // Both boxes are read before the selector moves, so the values are those on screen when
        // the call began.
        const QString type = getTriggerSelectorValueFromUI();
        const QString source = getTriggerSourceValueFromUI();
        ScopedFeatureValue restore(kTriggerSelector, type, m_featureManager.get());
        m_featureManager->setString(kTriggerSource, source);
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::syncTriggerSource", e.what());
    }
}
