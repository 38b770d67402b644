// The frame trigger page's refresh from the camera: it only displays, every control
// with a write handler is set with its signals blocked.
#include <exception>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>

#include "FrameTriggerWidget.h"
#include "ObjectNames.h"
#include "OwnLog.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "plugin_base/SpinBox.h"
#include "ui_FrameTriggerWidget.h"

using namespace brindle::frametrigger;

// Handles the changed names in a fixed order, whatever order they arrived in. The trigger mode
// comes first, because configureUITriggerMode visits the trigger types itself and may move the
// selector box; only after that is the box compared with the camera's selector. The remaining
// trigger values are read for whichever type the camera has selected, so they are shown only while
// both agree.
void FrameTriggerWidget::updateChangedFeatures() {
    if (!m_isSlave) {
        if (pending(kTriggerMode)) configureUITriggerMode();
        // Stays true when the selector cannot be read, so a failed read is logged and the refresh
        // still goes on.
        bool sameType = true;
        try {
            sameType = m_featureManager->getString(kTriggerSelector) == getTriggerSelectorValueFromUI();
        } catch (const std::exception&) {
            PluginLogger::instance().error(
                QStringLiteral("Error in updating the value of feature \"Trigger selector\" and its value in widget."));
        }
        // Another page or the application has the selector elsewhere: its values are not ours.
        if (!sameType) return;
        if (pending(kTriggerActivation)) configureUITriggerActivation();
        if (pending(kSignalDetectionMode)) configureUITriggerSignalDetectionMode();
        if (pending(kTriggerSource)) configureUITriggerSource();
        if (pending(kTriggerDelayLines)) configureUITriggerDelayLines();
        if (pending(kBurstFrameCount) && m_burstFrameCountView) m_burstFrameCountView->update();
        if (pending(kFrameActiveExtendLines)) configureUIFrameActiveExtendLines();
        // Follows the extend-lines refresh, whose scope has put the selector back by now. The
        // height field is only rewritten while the camera's selector stands at kFrameActive.
        if (pending(kFrameActiveExtendLines) || pending(kHeight)) updateResultingImageHeight();
        if (pending(kLineFormat)) configureUILineFormat();
    }
    // Stands outside the m_isSlave test, because this call is what clears the flag once the camera
    // is no longer a slave.
    if (pending(kMasterSlaveMode)) configureUIMasterSlaveMode();
}

// The caller must already have set the camera's trigger selector to type, since mode, activation
// and detection are all read through it. When the mode is "Off" it returns before touching a box,
// so what an earlier type put there stays; when several types are on, the last one shown wins.
bool FrameTriggerWidget::showTriggerTypeIfOn(const QString& type, int selectorItem, QStandardItemModel* model) {
    if (m_featureManager->getString(kTriggerMode) == kOff) return false;
    // The three blockers last until the function returns, so showing the camera's values does not
    // set off the boxes' own change handlers.
    const QSignalBlocker selectorBlocker(m_ui->cb_triggerSelector);
    m_ui->cb_triggerSelector->setCurrentIndex(selectorItem);
    const QString activation = m_featureManager->getString(kTriggerActivation);
    const QString detection = m_featureManager->getString(kSignalDetectionMode);
    const QSignalBlocker activationBlocker(m_ui->cb_triggerActivation);
    const QSignalBlocker detectionBlocker(m_ui->cb_TriggerSignalDetection);
    // Frame-active triggering works on signal levels, the other types on edges, so the pair of
    // items that does not apply is disabled. The match is a case-insensitive search: "LevelHigh"
    // contains "high" and picks kLevelHighItem. An activation that matches neither word leaves the
    // current item alone.
    if (type == kFrameActive) {
        setActivationItemsEnabled(model, false, false, true, true);
        if (activation.contains(QLatin1String("high"), Qt::CaseInsensitive)) {
            m_ui->cb_triggerActivation->setCurrentIndex(kLevelHighItem);
        } else if (activation.contains(QLatin1String("low"), Qt::CaseInsensitive)) {
            m_ui->cb_triggerActivation->setCurrentIndex(kLevelLowItem);
        }
    } else {
        setActivationItemsEnabled(model, true, true, false, false);
        if (activation.contains(QLatin1String("Rising"), Qt::CaseInsensitive)) {
            m_ui->cb_triggerActivation->setCurrentIndex(kRisingEdgeItem);
        } else if (activation.contains(QLatin1String("Falling"), Qt::CaseInsensitive)) {
            m_ui->cb_triggerActivation->setCurrentIndex(kFallingEdgeItem);
        }
    }
    m_ui->cb_TriggerSignalDetection->setCurrentText(m_signalDetectionModes.value(detection));
    return true;
}

// Asks each trigger type in turn whether it is on and derives the whole page state from the
// answers. With only kFrameStart on, for example, activeOn and burstOn are false: the extend-lines
// and burst editors are disabled, the resulting height is hidden, and the external button is
// checked.
void FrameTriggerWidget::configureUITriggerMode() {
    // Checking the internal button makes the exclusive group uncheck the external one, and this
    // blocker keeps that toggle silent too.
    const QSignalBlocker blocker(m_ui->rb_TriggerModeExternal);
    try {
        auto* model = qobject_cast<QStandardItemModel*>(m_ui->cb_triggerActivation->model());
        if (!model) return;
        // One scope puts the selector back on every way out; the types are read in turn
        // and the selector stays at "FrameStart" until the end.
        ScopedFeatureValue scope(kTriggerSelector, kFrameActive, m_featureManager.get());
        const bool activeOn = showTriggerTypeIfOn(kFrameActive, kFrameActiveItem, model);
        m_featureManager->setString(kTriggerSelector, kFrameStart);
        const bool startOn = showTriggerTypeIfOn(kFrameStart, kFrameStartItem, model);
        bool burstOn = false;
        // Without burst support the camera does not offer this selector value, so it must not be
        // written.
        if (m_frameBurstSupported) {
            m_featureManager->setString(kTriggerSelector, kFrameBurstStart);
            burstOn = showTriggerTypeIfOn(kFrameBurstStart, kFrameBurstStartItem, model);
            m_featureManager->setString(kTriggerSelector, kFrameStart);
        }
        // Both editors can be null: the burst one when the camera lacks the feature, and either
        // one when setupUiInternal stopped early.
        if (m_frameActiveExtendLinesView) m_frameActiveExtendLinesView->setDisabled(!activeOn);
        m_ui->lbl_rsltImgHeight->setVisible(activeOn);
        m_ui->le_rsltImgHeight->setVisible(activeOn);
        if (m_burstFrameCountView) m_burstFrameCountView->setDisabled(!burstOn);
        if (!activeOn && !startOn && !burstOn) {
            // Qt does not let a checked button of an exclusive group be unchecked directly, so
            // external mode is left by checking the other button.
            m_ui->rb_TriggerModeInternal->setChecked(true);
        } else {
            m_ui->externalFeaturesContainer->setEnabled(true);
            m_ui->rb_TriggerModeExternal->setChecked(true);
            // Runs while the scope still holds the selector at kFrameStart and so reads that
            // type's values. If that type is off, the items chosen above stay and only the box's
            // enabled state is refreshed.
            configureUITriggerActivation();
        }
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::configureUITriggerMode", e.what());
    }
}

// Reads the activation of the type the camera currently has selected. Unlike showTriggerTypeIfOn
// it compares whole values and lets the value, not the trigger type, decide which pair of items is
// enabled. An unknown value or a mode other than "On" changes neither items nor selection.
void FrameTriggerWidget::configureUITriggerActivation() {
    const QSignalBlocker blocker(m_ui->cb_triggerActivation);
    try {
        const QString activation = m_featureManager->getString(kTriggerActivation);
        const QString mode = m_featureManager->getString(kTriggerMode);
        auto* model = qobject_cast<QStandardItemModel*>(m_ui->cb_triggerActivation->model());
        if (mode == kOn && model) {
            if (activation == QLatin1String("RisingEdge") || activation == QLatin1String("FallingEdge")) {
                setActivationItemsEnabled(model, true, true, false, false);
                m_ui->cb_triggerActivation->setCurrentIndex(
                    activation == QLatin1String("RisingEdge") ? kRisingEdgeItem : kFallingEdgeItem);
            } else if (activation == QLatin1String("LevelLow") || activation == QLatin1String("LevelHigh")) {
                setActivationItemsEnabled(model, false, false, true, true);
                m_ui->cb_triggerActivation->setCurrentIndex(activation == QLatin1String("LevelLow") ? kLevelLowItem
                                                                                                    : kLevelHighItem);
            }
        }
        setEnabledIfWritable(m_ui->cb_triggerActivation, kTriggerActivation);
    } catch (const std::exception&) {
        // The box keeps what it showed.
    }
}

// Shows the source only when external triggering is displayed and camera and page are on the same
// trigger type; otherwise the source read would belong to another type. A selector that cannot be
// read comes back as an empty string from getTriggerSelectorValueFromDevice.
void FrameTriggerWidget::configureUITriggerSource() {
    try {
        if (!m_ui->rb_TriggerModeExternal->isChecked()) return;
        if (getTriggerSelectorValueFromDevice() != getTriggerSelectorValueFromUI()) return;
        const QSignalBlocker sourceBlocker(m_ui->cb_TriggerSource);
        const QSignalBlocker formatBlocker(m_ui->cb_signalType2);
        const QString source = m_featureManager->getDisplayName(kTriggerSource);
        m_ui->cb_TriggerSource->setCurrentText(source);
        // The display name is passed on because the line format tables are keyed by it. The format
        // box has to follow the source, as each line has its own formats.
        updateLineFormat(source);
        setEnabledIfWritable(m_ui->cb_TriggerSource, kTriggerSource);
    } catch (const std::exception&) {
        PluginLogger::instance().error(
            QStringLiteral("Error in updating the value of feature \"Trigger source\" and its value in widget."));
    }
}

void FrameTriggerWidget::configureUITriggerSignalDetectionMode() {
    const QSignalBlocker blocker(m_ui->cb_TriggerSignalDetection);
    try {
        // The camera's value is translated into the text of the box through the table that
        // setupUiInternal read.
        m_ui->cb_TriggerSignalDetection->setCurrentText(
            m_signalDetectionModes.value(m_featureManager->getString(kSignalDetectionMode)));
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::configureUITriggerSignalDetectionMode", e.what());
    }
}

void FrameTriggerWidget::configureUITriggerDelayLines() {
    const QSignalBlocker blocker(m_ui->sb_TriggerDelayLines);
    try {
        // The cast drops any fraction, so 12.7 is shown as 12.
        m_ui->sb_TriggerDelayLines->setValue(static_cast<int>(m_featureManager->getValueAsDouble(kTriggerDelayLines)));
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::configureUITriggerDelayLines", e.what());
    }
}

void FrameTriggerWidget::configureUIFrameActiveExtendLines() {
    try {
        // The trigger mode below is that of the selected type, so the selector must stand at
        // kFrameActive for the test to mean this editor's type. The scope puts it back on return.
        ScopedFeatureValue scope(kTriggerSelector, kFrameActive, m_featureManager.get());
        if (!m_frameActiveExtendLinesView) return;
        if (m_featureManager->getString(kTriggerMode) == kOn) {
            m_frameActiveExtendLinesView->update();
        } else {
            m_frameActiveExtendLinesView->setDisabled(true);
        }
    } catch (const std::exception&) {
        PluginLogger::instance().error(
            QStringLiteral("Error in updating the vlaue of feature \"FrameActiveExtendLines\" and in its widget."));
    }
}

void FrameTriggerWidget::configureUILineFormat() {
    const QSignalBlocker blocker(m_ui->cb_signalType2);
    try {
        const QString line = m_featureManager->getDisplayName(kLineSelector);
        const QString format = m_featureManager->getDisplayName(kLineFormat);
        m_lineFormats[line] = format;
        if (line == m_ui->cb_TriggerSource->currentText()) {
            m_ui->cb_signalType2->setCurrentText(format);
            updateDiagram();
        }
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::configureUILineFormat", e.what());
    }
}

// Swaps the trigger boxes for the notice and sets m_isSlave, which makes updateChangedFeatures
// skip the trigger features. If the camera does not offer the feature, both the flag and the
// visible boxes stay as they were.
void FrameTriggerWidget::configureUIMasterSlaveMode() {
    try {
        if (!m_featureManager->isAvailable(kMasterSlaveMode)) return;
        m_isSlave = m_featureManager->getString(kMasterSlaveMode).contains(kSlave, Qt::CaseSensitive);
        m_ui->gb_FTUnavailable->setVisible(m_isSlave);
        m_ui->gb_TriggerModeExternal->setVisible(!m_isSlave);
        m_ui->gb_TriggerModeInternal->setVisible(!m_isSlave);
    } catch (const std::exception& e) {
        m_host.Log(PlugInHostLogError,
                   QStringLiteral(" Error in updating the widget usability for change in \"MasterSlaveMode\" value. "
                                  "Error:") +
                       QString::fromUtf8(e.what()));
    }
}

// Rebuilds the format box for one source, given by display name. The list has to be replaced
// before the text is set, since the stored format may not be among the previous line's entries. A
// source without stored entries leaves the box empty.
void FrameTriggerWidget::updateLineFormat(const QString& source) {
    const QSignalBlocker blocker(m_ui->cb_signalType2);
    try {
        m_ui->cb_signalType2->clear();
        m_ui->cb_signalType2->addItems(m_lineFormatEntries.value(source).values());
        m_ui->cb_signalType2->setCurrentText(m_lineFormats.value(source));
        // Called directly, because the blocked box announces no change.
        updateDiagram();
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::updateLineFormat", e.what());
    }
}
