/*
 * Builds the page and fills it from the camera for the first time, in an order the constructor
 * fixes: editors and tables first, then the values that depend on them, then the remaining signal
 * connections. Values that differ by trigger type or line are read by moving the camera's selector
 * inside a scope that puts it back. The tables and boxes filled here are the state that the
 * refresh works on later. The steps here that read the camera catch their own exceptions, so an
 * unreadable feature leaves a part of the page unfilled instead of preventing its construction.
 */
#include "FrameTriggerWidget.h"

#include <exception>

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>

#include "ObjectNames.h"
#include "OwnLog.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "plugin_base/SpinBox.h"
#include "plugin_base/SvgPair.h"
#include "ui_FrameTriggerWidget.h"

using namespace brindle::frametrigger;

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

// A picture that cannot be shown is only logged; the caller gets no result to test.
void showSvg(const QString& leftFile, const QString& rightFile, int width, QLabel* label) {
    if (!showSvgPair(leftFile, rightFile, width, label)) logOwnError("showSvg", "Could not display svg image!");
}

FrameTriggerWidget::FrameTriggerWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                       PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_ui(std::make_unique<Ui::FrameTriggerWidget>()) {
    m_ui->setupUi(this);
    m_featureNames = {kTriggerSelector,     kTriggerSource,     kTriggerMode,
                      kTriggerActivation,   kTriggerDelayLines, kFrameActiveExtendLines,
                      kSignalDetectionMode, kBurstFrameCount,   kHeight,
                      kMasterSlaveMode,     kLineFormat};
    // Any failure to list the selector's entries counts as no burst support. The burst feature
    // then leaves the name list, its item leaves the selector box, and m_burstFrameCountView stays
    // null.
    try {
        m_frameBurstSupported = m_featureManager->getAvailableEnumEntries(kTriggerSelector).contains(kFrameBurstStart);
    } catch (...) {
        m_frameBurstSupported = false;
    }
    if (!m_frameBurstSupported) {
        m_featureNames.removeAll(kBurstFrameCount);
        m_ui->cb_triggerSelector->removeItem(kFrameBurstStartItem);
    }
    // Must come first: it creates the extend-lines editor and reads the detection texts that later
    // steps use.
    setupUiInternal();
    initTriggerSourceMap();
    // Has to precede initTriggerSettings, which fills the format box from these tables.
    initLineFormatMap();
    initTriggerSettings();
    updateDiagram();
    initTriggerSignalDetectionMode();
    initTriggerDelayLines();
    initFrameActiveExtendLines();
    // Comes after initTriggerSettings, which sets the selector, activation, source and format
    // boxes without blocking their signals. Connecting earlier could turn the first display into
    // writes to the camera.
    connectSignals();
    updateResultingImageHeight();
    syncTriggerSource();
}

FrameTriggerWidget::~FrameTriggerWidget() = default;

void FrameTriggerWidget::setupUiInternal() {
    try {
        m_ui->gb_FTUnavailable->hide();
        // Connected before the first value is displayed, so initTriggerDelayLines has to block the
        // box. The same signal gets a second slot below, and Qt calls slots in the order they were
        // connected: onTriggerDelayWritten runs before onTriggerDelayLinesChanged.
        connect(m_ui->sb_TriggerDelayLines, &QSpinBox::valueChanged, this, &FrameTriggerWidget::onTriggerDelayWritten);
        // An exception anywhere in this block skips the rest of it, so the editors can still be
        // null afterwards. That is why their users test the pointers.
        if (m_frameBurstSupported) {
            m_burstFrameCountView =
                std::make_unique<SpinBox>(m_ui->sb_burstFrameCount, *m_featureManager, kBurstFrameCount,
                                          std::vector<QWidget*>{m_ui->l_frameBurstCount}, false, true);
        }
        m_frameActiveExtendLinesView =
            std::make_unique<SpinBox>(m_ui->sb_FrameActiveExtendLines, *m_featureManager, kFrameActiveExtendLines,
                                      std::vector<QWidget*>{m_ui->lbl_FrameActiveExtendLines}, false, true);
        // Maps the camera's values to the texts of the box. The box is filled before its signal is
        // connected, because adding the first items already changes the current text.
        m_signalDetectionModes = m_featureManager->getEnumEntryMap(kSignalDetectionMode);
        m_ui->cb_TriggerSignalDetection->clear();
        m_ui->cb_TriggerSignalDetection->addItems(m_signalDetectionModes.values());
        connect(m_ui->cb_TriggerSignalDetection, &QComboBox::currentTextChanged, this,
                &FrameTriggerWidget::onSignalDetectionChanged);
        m_modeGroup = new QButtonGroup(this);
        m_modeGroup->setExclusive(true);
        m_modeGroup->addButton(m_ui->rb_TriggerModeInternal);
        m_modeGroup->addButton(m_ui->rb_TriggerModeExternal);
        m_ui->cb_TriggerSource->setToolTip(kSourceToolTip);
        connect(m_ui->sb_TriggerDelayLines, &QSpinBox::valueChanged, this,
                &FrameTriggerWidget::onTriggerDelayLinesChanged);
    } catch (const std::exception& e) {
        m_host.Log(PlugInHostLogError,
                   QStringLiteral("Error in initializing the \"Frame-Trigger\" plugin widget") + errorText(e));
    }
}

void FrameTriggerWidget::initTriggerSourceMap() {
    for (int n = 1; n <= 11; ++n) {
        m_sourceNames[QStringLiteral("Line%1").arg(n)] = QStringLiteral("Line %1").arg(n);
    }
    m_sourceNames[kOff] = kOff;
}

// Collects the possible formats and the current format of each line. The camera reports them only
// for the selected line, so the line selector has to visit all of them. The camera is addressed by
// line.key(), but the results are stored under line.value(), the display text, because later
// lookups start from the text of the source box.
void FrameTriggerWidget::initLineFormatMap() {
    try {
        const TextTable lines = m_featureManager->getEnumEntryMap(kLineSelector);
        // Leaving here keeps m_lineFormatEntries empty, which makes initTriggerSettings disable
        // the format box. It also protects firstKey() below, which needs a map with at least one
        // entry.
        if (lines.isEmpty()) return;
        {
            // Other pages and the application read the line selector: every way out puts it back.
            ScopedFeatureValue restore(kLineSelector, lines.firstKey(), m_featureManager.get());
            for (auto line = lines.cbegin(); line != lines.cend(); ++line) {
                m_featureManager->setString(kLineSelector, line.key());
                m_host.Log(PlugInHostLogDebug, QStringLiteral("LineSelector \"Frame-Trigger\" plugin widget"));
                m_lineFormatEntries[line.value()] = m_featureManager->getEnumEntryMap(kLineFormat);
                m_lineFormats[line.value()] = m_featureManager->getDisplayName(kLineFormat);
            }
            m_host.Log(PlugInHostLogDebug, QStringLiteral("LineSelector Logging 2\"Frame-Trigger\" plugin widget"));
        }
        m_host.Log(PlugInHostLogDebug, QStringLiteral("LineSelector Logging 3\"Frame-Trigger\" plugin widget"));
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::initLineFormatMap", e.what());
    }
}

// Goes through the trigger types and shows those that are on, each overwriting the one before.
// With kFrameStart and kFrameActive both on, the page ends up on kFrameActive with its source and
// activation; a burst trigger that is on comes last and wins over both.
void FrameTriggerWidget::initTriggerSettings() {
    try {
        QString sourceText;
        // One scope puts the selector back however the operation ends.
        ScopedFeatureValue scope(kTriggerSelector, kFrameStart, m_featureManager.get());
        QStringList types{kFrameStart, kFrameActive};
        if (m_frameBurstSupported) types << kFrameBurstStart;
        for (const QString& type : types) {
            m_featureManager->setString(kTriggerSelector, type);
            // A type that is not on leaves no trace, so with none on sourceText stays empty and
            // the first source is selected below.
            if (m_featureManager->getString(kTriggerMode) != kOn) continue;
            sourceText = m_featureManager->getDisplayName(kTriggerSource);
            const QString activation = m_featureManager->getString(kTriggerActivation);
            if (type == kFrameActive) {
                m_ui->cb_triggerSelector->setCurrentIndex(kFrameActiveItem);
                if (activation.contains(QLatin1String("high"), Qt::CaseInsensitive)) {
                    m_ui->cb_triggerActivation->setCurrentIndex(kLevelHighItem);
                } else if (activation.contains(QLatin1String("low"), Qt::CaseInsensitive)) {
                    m_ui->cb_triggerActivation->setCurrentIndex(kLevelLowItem);
                }
            } else {
                m_ui->cb_triggerSelector->setCurrentIndex(type == kFrameStart ? kFrameStartItem : kFrameBurstStartItem);
                if (activation.contains(QLatin1String("Rising"), Qt::CaseInsensitive)) {
                    m_ui->cb_triggerActivation->setCurrentIndex(kRisingEdgeItem);
                } else if (activation.contains(QLatin1String("Falling"), Qt::CaseInsensitive)) {
                    m_ui->cb_triggerActivation->setCurrentIndex(kFallingEdgeItem);
                }
            }
            // Follows the same rule as the boxes: the last type that is on decides, and only
            // kFrameActive leaves the editor enabled.
            if (m_frameActiveExtendLinesView) {
                if (type == kFrameActive) {
                    m_frameActiveExtendLinesView->setEnabled(true);
                } else {
                    m_frameActiveExtendLinesView->setDisabled(true);
                }
            }
        }
        m_ui->cb_TriggerSource->clear();
        m_ui->cb_TriggerSource->addItems(m_featureManager->getEnumEntryMap(kTriggerSource).values());
        if (!sourceText.isEmpty()) {
            m_ui->cb_TriggerSource->setCurrentText(sourceText);
        } else {
            m_ui->cb_TriggerSource->setCurrentIndex(0);
        }
        if (m_lineFormatEntries.isEmpty()) {
            m_ui->cb_signalType2->setEnabled(false);
        } else {
            // Read back from the box instead of using sourceText, which is empty when no type is
            // on.
            const QString current = m_ui->cb_TriggerSource->currentText();
            m_ui->cb_signalType2->setEnabled(true);
            m_ui->cb_signalType2->clear();
            m_ui->cb_signalType2->addItems(m_lineFormatEntries.value(current).values());
            m_ui->cb_signalType2->setCurrentText(m_lineFormats.value(current));
        }
        setEnabledIfWritable(m_ui->cb_TriggerSource, kTriggerSource);
    } catch (const std::exception& e) {
        logOwnError("FrameTriggerWidget::initTriggerSettings", e.what());
    }
}

void FrameTriggerWidget::initTriggerSignalDetectionMode() {
    try {
        // The detection mode shown first is the one the camera holds for kFrameActive, whichever
        // type the selector box shows.
        ScopedFeatureValue scope(kTriggerSelector, kFrameActive, m_featureManager.get());
        // Needed because setupUiInternal has already connected this box to
        // onSignalDetectionChanged.
        const QSignalBlocker blocker(m_ui->cb_TriggerSignalDetection);
        m_ui->cb_TriggerSignalDetection->setCurrentText(
            m_signalDetectionModes.value(m_featureManager->getString(kSignalDetectionMode)));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(
            QStringLiteral("Error in initializing widgets for Trigger-Signal Detection mode feature") + errorText(e));
    }
}

void FrameTriggerWidget::initTriggerDelayLines() {
    try {
        const QSignalBlocker blocker(m_ui->sb_TriggerDelayLines);
        // Reads the delay under the selector as it stands and drops any fraction.
        m_ui->sb_TriggerDelayLines->setValue(static_cast<int>(m_featureManager->getValueAsDouble(kTriggerDelayLines)));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Error in initializing and displaying Trigger Delay lines") +
                                       errorText(e));
    }
}

void FrameTriggerWidget::initFrameActiveExtendLines() {
    try {
        // The editor is initialised while kFrameActive is selected, the only type it applies to on
        // this page.
        ScopedFeatureValue scope(kTriggerSelector, kFrameActive, m_featureManager.get());
        if (m_frameActiveExtendLinesView) m_frameActiveExtendLinesView->initialize();
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Error in initializing Frame-Active extend lines") +
                                       errorText(e));
    }
}

// Adds the extension lines to the image height: 1024 lines with an extension of 16 show 1040. With
// another trigger type selected on the camera it returns early and the field keeps its last text.
void FrameTriggerWidget::updateResultingImageHeight() {
    try {
        if (m_featureManager->getString(kTriggerSelector) != kFrameActive) return;
        const int height = static_cast<int>(m_featureManager->getValueAsDouble(kHeight));
        const int extension = static_cast<int>(m_featureManager->getValueAsDouble(kFrameActiveExtendLines));
        m_ui->le_rsltImgHeight->setText(QString::number(height + extension));
    } catch (const std::exception&) {
        PluginLogger::instance().error(QStringLiteral(
            "Error in initializing and displaying the resulting image height value with Frame-Active extend lines"));
    }
}

// Converts the displayed text to the trigger type's key, so that it can be compared with the
// camera's selector value.
QString FrameTriggerWidget::getTriggerSelectorValueFromUI() {
    return triggerTypeOfText(m_ui->cb_triggerSelector->currentText());
}

// Any failure gives an empty string instead of an exception, so callers can compare the result
// without a handler of their own.
QString FrameTriggerWidget::getTriggerSelectorValueFromDevice() {
    try {
        return triggerTypeOfText(m_featureManager->getString(kTriggerSelector));
    } catch (...) {
        return QString();
    }
}

QString FrameTriggerWidget::getLineFormatValueFromUI() {
    return lineFormatKeyOfText(m_ui->cb_signalType2->currentText());
}

// The flags apply to the rows in the order of the array: rising, falling, high, low. Passing
// false, false, true, true disables rows 0 and 1 and leaves the two level items selectable. A
// model with fewer than four rows ends the loop early, and a row without an item is skipped.
void FrameTriggerWidget::setActivationItemsEnabled(QStandardItemModel* model, bool risingEdge, bool fallingEdge,
                                                   bool levelHigh, bool levelLow) {
    const bool enabled[] = {risingEdge, fallingEdge, levelHigh, levelLow};
    for (int row = 0; row < 4 && row < model->rowCount(); ++row) {
        if (QStandardItem* item = model->item(row)) item->setEnabled(enabled[row]);
    }
}

// Chooses the left picture by line format and the right one by trigger type, both taken from the
// boxes and not from the camera, so the boxes must be up to date before the call. Both pictures
// are needed: a known format with an unknown type leaves right empty, and the label is cleared and
// hidden.
void FrameTriggerWidget::updateDiagram() {
    try {
        QString left;
        const QString format = getLineFormatValueFromUI();
        if (format == kSingleEnded) left = kSingleEndedPicture;
        if (format == kDifferential) left = kDifferentialPicture;
        QString right;
        const QString type = getTriggerSelectorValueFromUI();
        if (type == kFrameActive) right = kFrameActivePicture;
        if (type == kFrameStart) right = kFrameStartPicture;
        if (type == kFrameBurstStart) right = kFrameBurstStartPicture;
        if (!left.isEmpty() && !right.isEmpty()) {
            showSvg(left, right, m_svgWidth, m_ui->l_svgView);
            m_ui->l_svgView->show();
        } else {
            m_ui->l_svgView->clear();
            m_ui->l_svgView->hide();
        }
    } catch (...) {
        // A diagram that cannot be drawn is simply not shown.
    }
}
