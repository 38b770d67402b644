// The flash controller page's edit handlers: what each control writes, and the switches
// between the basic and the advanced mode.
#include <cstdint>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSignalBlocker>

#include "FlashControllerWidget.h"
#include "ObjectNames.h"
#include "ui_FlashController.h"

// On-times and off delays belong to whichever pattern the selector stands on, so an edit is a
// bracket: save the selector, move it to the cell's pattern, write, put it back. Setting output 2
// of pattern 3 to 42 writes LedFlashPattern3 to the selector, then 42 to LedFlashOut2OnTime. The
// catch branch puts the selector back too, so a refused value does not leave it moved.
void FlashControllerWidget::onAdvancedCellChanged(int output, int pattern, double value) {
    try {
        savePatternSelector();
        m_pageFeatures.setString(flash::kPatternSelector, flash::patternEntry(pattern));
        m_pageFeatures.setValue(flash::onTime(output), value);
        // Has to run before the selector goes back, because the duration is also read for the
        // selected pattern.
        refreshAdvancedDuration();
        restorePatternSelector();
    } catch (const std::exception& e) {
        showDeviceError();
        restorePatternSelector();
        logError(flash::kCellOnTimeFailed, e);
    }
}

// Writes one pattern's off delay and leaves the others alone, unlike the basic mode's common
// value. The cell keeps the number as well: loadAdvancedPattern writes it to the camera again when
// the advanced mode is next entered.
void FlashControllerWidget::onAdvancedOffDelayChanged(int pattern, double value) {
    try {
        savePatternSelector();
        m_pageFeatures.setString(flash::kPatternSelector, flash::patternEntry(pattern));
        m_pageFeatures.setValue(flash::kOffDelay, value);
        refreshAdvancedDuration();
        restorePatternSelector();
    } catch (const std::exception& e) {
        showDeviceError();
        restorePatternSelector();
        logError(flash::kCellOffDelayFailed, e);
    }
}

// The output number doubles as the pattern number. 15 entered for output 2 selects pattern 2 and
// writes 0, 15, 0, 0 to outputs 1 to 4. The output must be 1 to 4, since output - 1 indexes
// m_basicOnTimes.
void FlashControllerWidget::onBasicOnTimeChanged(int output, double value) {
    try {
        savePatternSelector();
        m_pageFeatures.setString(flash::kPatternSelector, flash::patternEntry(output));
        // Output i fires alone in pattern i: the other three are written 0, in output order.
        for (int other = 1; other <= kPatterns; ++other) {
            m_pageFeatures.setValue(flash::onTime(other), other == output ? value : 0.0);
        }
        refreshBasicDuration();
        restorePatternSelector();
    } catch (const std::exception& e) {
        showDeviceError();
        try {
            // After a failed write the box returns to what the camera holds. Without the blocker
            // setValue would emit the change and run this handler again. The read comes before the
            // selector is restored, while it still addresses this output's pattern.
            const QSignalBlocker blocked(m_basicOnTimes[output - 1]);
            m_basicOnTimes[output - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::onTime(output)));
        } catch (const std::exception&) {
            // The box keeps the edited value.
        }
        restorePatternSelector();
        logError(flash::kBasicOnTimeFailed, e);
    }
}

// Goes over the selector's available entries rather than the pattern count, so patterns beyond the
// count receive the common off delay too.
void FlashControllerWidget::onsb_offDelayBasicChanged(double value) {
    try {
        savePatternSelector();
        for (const QString& entry : m_pageFeatures.getAvailableEnumEntries(flash::kPatternSelector)) {
            m_pageFeatures.setString(flash::kPatternSelector, entry);
            m_pageFeatures.setValue(flash::kOffDelay, value);
            // Inside the loop because each pattern has its own duration, readable only while that
            // pattern is selected.
            refreshBasicDuration();
        }
        restorePatternSelector();
    } catch (const std::exception& e) {
        showDeviceError();
        restorePatternSelector();
        logError(flash::kBasicOffDelayEditFailed, e);
    }
}

// The combo's text decides the branch. The two presets give the patterns a fixed off delay and
// lock the box; any other text takes the custom branch and unlocks it.
void FlashControllerWidget::oncb_flashCtrlChanged(const QString& text) {
    try {
        savePatternSelector();
        for (const QString& entry : m_pageFeatures.getAvailableEnumEntries(flash::kPatternSelector)) {
            m_pageFeatures.setString(flash::kPatternSelector, entry);
            if (text == flash::kPresetLong || text == flash::kPresetShort) {
                m_pageFeatures.setValue(flash::kOffDelay, text == flash::kPresetLong ? flash::kPresetLongOffDelay
                                                                                     : flash::kPresetShortOffDelay);
                if (m_ui->sb_offDelayBasic->isEnabled()) m_ui->sb_offDelayBasic->setEnabled(false);
            } else {
                // Writes back the value just read, so differing off delays such as 5, 10, 15 and
                // 20 stay as they are.
                m_pageFeatures.setValue(flash::kOffDelay, m_pageFeatures.getValueAsDouble(flash::kOffDelay));
                if (!m_ui->sb_offDelayBasic->isEnabled()) m_ui->sb_offDelayBasic->setEnabled(true);
            }
        }
        restorePatternSelector();
    } catch (const std::exception& e) {
        showDeviceError();
        logError(flash::kPresetFailed, e);
    }
}

// Serves both count combos; the flag chooses which panel is adjusted and which text is logged. The
// feature takes the entry as a double, the widgets as an int, and Qt turns text that is no number
// into 0 for both.
void FlashControllerWidget::onPatternCountChanged(QComboBox* combo, bool basic, const QString& text) {
    try {
        // Read before the write, so that the catch branch has a count to show again. The cast
        // drops a fraction: 3.7 becomes 3.
        previousPatternCount = static_cast<int>(m_pageFeatures.getValueAsDouble(flash::kPatternCount));
        m_pageFeatures.setValue(flash::kPatternCount, text.toDouble());
        if (basic) {
            activateBasicOutputs(text.toInt());
        } else {
            activateAdvancedPatterns(text.toInt());
        }
    } catch (const std::exception& e) {
        showDeviceError();
        {
            // Blocked, since putting the old text back would otherwise count as a new edit and
            // write the feature once more.
            const QSignalBlocker blocked(combo);
            combo->setCurrentText(QString::number(previousPatternCount));
        }
        logError(basic ? flash::kBasicCountEditFailed : flash::kAdvancedCountEditFailed, e);
    }
}

// A partially checked state matches neither test and writes nothing.
void FlashControllerWidget::onchk_genFlashSignalsChanged(int state) {
    try {
        if (state == Qt::Checked) m_pageFeatures.setString(flash::kFrameControl, flash::kImageFrame);
        if (state == Qt::Unchecked) m_pageFeatures.setString(flash::kFrameControl, flash::kContinuous);
    } catch (const std::exception& e) {
        showDeviceError();
        logError(flash::kFrameControlEditFailed, e);
    }
}

void FlashControllerWidget::onchk_enableAdvEnabled(bool checked) {
    try {
        if (checked) {
            if (m_ui->chk_enableBasic->isChecked()) {
                // Unchecking unblocked would run onchk_enableBasicEnabled(false), which writes 0
                // to the enable feature. The blocker makes the change of mode a single write of 1,
                // but it also means the basic panel has to be disabled by hand here.
                const QSignalBlocker blocked(m_ui->chk_enableBasic);
                m_ui->chk_enableBasic->setChecked(false);
                m_ui->ct_basicFlashSettings->setEnabled(false);
            }
            // Both modes write this same feature; on the page, the check boxes and panels tell
            // them apart.
            m_pageFeatures.setValue(flash::kEnable, 1.0);
            m_ui->ct_advFlashSettings->setEnabled(true);
            // Durations are read from the camera and are not settings. A child disabled explicitly
            // stays disabled in Qt when its parent is enabled, so this keeps them locked inside
            // the open panel.
            for (QDoubleSpinBox* box : m_advancedDurations) box->setEnabled(false);
            loadAdvancedPatterns();
        } else {
            m_pageFeatures.setValue(flash::kEnable, 0.0);
            m_ui->ct_advFlashSettings->setEnabled(false);
        }
    } catch (const std::exception& e) {
        showDeviceError();
        logError(flash::kAdvancedEnableFailed, e);
    }
}

// The trigger delay is checked before anything is written, so a refusal leaves the camera and the
// advanced mode untouched. Switching off takes the early return and needs no such check.
void FlashControllerWidget::onchk_enableBasicEnabled(bool checked) {
    try {
        if (!checked) {
            m_pageFeatures.setValue(flash::kEnable, 0.0);
            m_ui->ct_basicFlashSettings->setEnabled(false);
            m_ui->sb_offDelayBasic->setEnabled(false);
            return;
        }
        std::int64_t delay = 0;
        try {
            delay = static_cast<std::int64_t>(m_pageFeatures.getValueAsDouble(flash::kTriggerDelayLines));
        } catch (const std::exception&) {
            return;  // unreadable: the box stays checked, nothing is written
        }
        // The limit itself is allowed: 16382 goes on, 16383 is refused.
        if (delay > flash::kTriggerDelayLimit) {
            {
                // Blocked so that the refusal does not run the switch-off branch above and write 0
                // to the enable feature.
                const QSignalBlocker blocked(m_ui->chk_enableBasic);
                m_ui->chk_enableBasic->setChecked(false);
            }
            QMessageBox::warning(this, flash::kTriggerDelayTitle, flash::kTriggerDelayText, QMessageBox::Ok,
                                 QMessageBox::NoButton);
            return;
        }
        if (m_ui->chk_enableAdv->isChecked()) {
            const QSignalBlocker blocked(m_ui->chk_enableAdv);
            m_ui->chk_enableAdv->setChecked(false);
            m_ui->ct_advFlashSettings->setEnabled(false);
        }
        m_pageFeatures.setValue(flash::kEnable, 1.0);
        m_ui->ct_basicFlashSettings->setEnabled(true);
        for (QDoubleSpinBox* box : m_basicDurations) box->setEnabled(false);
        // The order matters: the off delays are unified and the other outputs zeroed first, so
        // that loadBasicOnTimes then reads on-times and durations that already reflect both. Each
        // step saves and restores the selector itself and catches its own errors, so a failed one
        // does not stop the next.
        unifyBasicOffDelays();
        clearOtherOutputOnTimes();
        loadBasicOnTimes();
        // The common off delay box ends up locked; oncb_flashCtrlChanged unlocks it for a text
        // other than the two presets.
        m_ui->sb_offDelayBasic->setEnabled(false);
    } catch (const std::exception& e) {
        showDeviceError();
        logError(flash::kBasicEnableFailed, e);
    }
}

// Two passes, because the largest value is known only after every entry has been read. Off delays
// 5, 12, 8 and 150 all become 150, so none gets shorter. The advanced cells are not touched, which
// lets loadAdvancedPattern bring the old values back.
void FlashControllerWidget::unifyBasicOffDelays() {
    try {
        savePatternSelector();
        const QStringList entries = m_pageFeatures.getAvailableEnumEntries(flash::kPatternSelector);
        double largest = 0.0;
        for (const QString& entry : entries) {
            m_pageFeatures.setString(flash::kPatternSelector, entry);
            largest = std::max(largest, m_pageFeatures.getValueAsDouble(flash::kOffDelay));
        }
        for (const QString& entry : entries) {
            m_pageFeatures.setString(flash::kPatternSelector, entry);
            m_pageFeatures.setValue(flash::kOffDelay, largest);
        }
        QMessageBox box(QMessageBox::Information, flash::kUnifiedTitle, flash::kUnifiedText, QMessageBox::Ok);
        box.exec();
        restorePatternSelector();
    } catch (const std::exception& e) {
        restorePatternSelector();
        logError(flash::kUnifyFailed, e);
    }
}

// Leaves output i as the one that fires in pattern i. With a count of 2, pattern 1 loses outputs 2
// to 4 and pattern 2 loses outputs 1, 3 and 4, while patterns 3 and 4 keep their on-times. The
// count is capped at kPatterns, as there are no more outputs to pair with.
void FlashControllerWidget::clearOtherOutputOnTimes() {
    try {
        const int count = static_cast<int>(m_pageFeatures.getValueAsDouble(flash::kPatternCount));
        savePatternSelector();
        for (int pattern = 1; pattern <= std::min(count, kPatterns); ++pattern) {
            m_pageFeatures.setString(flash::kPatternSelector, flash::patternEntry(pattern));
            for (int output = 1; output <= kPatterns; ++output) {
                if (output != pattern) m_pageFeatures.setValue(flash::onTime(output), 0.0);
            }
        }
        restorePatternSelector();
    } catch (const std::exception& e) {
        restorePatternSelector();
        logError(flash::kClearOthersFailed, e);
    }
}

void FlashControllerWidget::loadBasicOnTimes() {
    try {
        savePatternSelector();
        for (int output = 1; output <= kPatterns; ++output) {
            m_pageFeatures.setString(flash::kPatternSelector, flash::patternEntry(output));
            {
                // Loading must not look like an edit: unblocked, onBasicOnTimeChanged would write
                // all four outputs of this pattern again.
                const QSignalBlocker blocked(m_basicOnTimes[output - 1]);
                m_basicOnTimes[output - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::onTime(output)));
            }
            refreshBasicDuration();
        }
        restorePatternSelector();
    } catch (const std::exception& e) {
        logError(flash::kLoadBasicFailed, e);
    }
}

// loadAdvancedPattern catches and logs its own errors, so a pattern that fails does not keep the
// following ones from loading.
void FlashControllerWidget::loadAdvancedPatterns() {
    try {
        loadAdvancedPattern1();
        loadAdvancedPattern2();
        loadAdvancedPattern3();
        loadAdvancedPattern4();
    } catch (const std::exception& e) {
        logError(flash::kLoadAdvancedFailed, e);
    }
}

void FlashControllerWidget::loadAdvancedPattern1() { loadAdvancedPattern(1); }
void FlashControllerWidget::loadAdvancedPattern2() { loadAdvancedPattern(2); }
void FlashControllerWidget::loadAdvancedPattern3() { loadAdvancedPattern(3); }
void FlashControllerWidget::loadAdvancedPattern4() { loadAdvancedPattern(4); }

// On-times travel from the camera to the cells, but the off delay travels the other way, since
// entering the basic mode may have overwritten it. Output o of pattern p sits at [o - 1][p - 1].
void FlashControllerWidget::loadAdvancedPattern(int pattern) {
    try {
        savePatternSelector();
        m_pageFeatures.setString(flash::kPatternSelector, flash::patternEntry(pattern));
        // Live: a changed cell writes its value back into the same pattern.
        for (int output = 1; output <= kPatterns; ++output) {
            m_advancedCells[output - 1][pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::onTime(output)));
        }
        // The off delays the cells kept, in place of a common basic one.
        m_pageFeatures.setValue(flash::kOffDelay, m_offDelayCells[pattern - 1]->value());
        // Read after the writes above, so it shows the duration that results from them.
        m_advancedDurations[pattern - 1]->setValue(m_pageFeatures.getValueAsDouble(flash::kDuration));
        restorePatternSelector();
    } catch (const std::exception& e) {
        logError(flash::loadAdvancedPatternFailed(pattern), e);
    }
}

void FlashControllerWidget::oncb_numBscFlshPatternChanged(const QString& text) {
    onPatternCountChanged(m_ui->cb_numBscFlshPattern, true, text);
}
void FlashControllerWidget::oncb_numAdvFlshPatternChanged(const QString& text) {
    onPatternCountChanged(m_ui->cb_numAdvFlshPattern, false, text);
}
void FlashControllerWidget::onsb_onTimeCh1Changed(double value) { onBasicOnTimeChanged(1, value); }
void FlashControllerWidget::onsb_onTimeCh2Changed(double value) { onBasicOnTimeChanged(2, value); }
void FlashControllerWidget::onsb_onTimeCh3Changed(double value) { onBasicOnTimeChanged(3, value); }
void FlashControllerWidget::onsb_onTimeCh4Changed(double value) { onBasicOnTimeChanged(4, value); }
// The name gives the output first, then the pattern, which is also the argument order of
// onAdvancedCellChanged.
void FlashControllerWidget::onsb_ch1Pattern1Changed(double value) { onAdvancedCellChanged(1, 1, value); }
void FlashControllerWidget::onsb_ch2Pattern1Changed(double value) { onAdvancedCellChanged(2, 1, value); }
void FlashControllerWidget::onsb_ch3Pattern1Changed(double value) { onAdvancedCellChanged(3, 1, value); }
void FlashControllerWidget::onsb_ch4Pattern1Changed(double value) { onAdvancedCellChanged(4, 1, value); }
void FlashControllerWidget::onsb_ch1Pattern2Changed(double value) { onAdvancedCellChanged(1, 2, value); }
void FlashControllerWidget::onsb_ch2Pattern2Changed(double value) { onAdvancedCellChanged(2, 2, value); }
void FlashControllerWidget::onsb_ch3Pattern2Changed(double value) { onAdvancedCellChanged(3, 2, value); }
void FlashControllerWidget::onsb_ch4Pattern2Changed(double value) { onAdvancedCellChanged(4, 2, value); }
void FlashControllerWidget::onsb_ch1Pattern3Changed(double value) { onAdvancedCellChanged(1, 3, value); }
void FlashControllerWidget::onsb_ch2Pattern3Changed(double value) { onAdvancedCellChanged(2, 3, value); }
void FlashControllerWidget::onsb_ch3Pattern3Changed(double value) { onAdvancedCellChanged(3, 3, value); }
void FlashControllerWidget::onsb_ch4Pattern3Changed(double value) { onAdvancedCellChanged(4, 3, value); }
void FlashControllerWidget::onsb_ch1Pattern4Changed(double value) { onAdvancedCellChanged(1, 4, value); }
void FlashControllerWidget::onsb_ch2Pattern4Changed(double value) { onAdvancedCellChanged(2, 4, value); }
void FlashControllerWidget::onsb_ch3Pattern4Changed(double value) { onAdvancedCellChanged(3, 4, value); }
void FlashControllerWidget::onsb_ch4Pattern4Changed(double value) { onAdvancedCellChanged(4, 4, value); }
void FlashControllerWidget::onsb_OffDelPattern1Changed(double value) { onAdvancedOffDelayChanged(1, value); }
void FlashControllerWidget::onsb_OffDelPattern2Changed(double value) { onAdvancedOffDelayChanged(2, value); }
void FlashControllerWidget::onsb_OffDelPattern3Changed(double value) { onAdvancedOffDelayChanged(3, value); }
void FlashControllerWidget::onsb_OffDelPattern4Changed(double value) { onAdvancedOffDelayChanged(4, value); }
