/*
 * Shows and edits a camera's gain per colour channel, and starts and follows automatic gain runs.
 * Construction fills the form, then reads the channel list, then builds three tables with one
 * column per channel, so column i, view i and channel i belong together. Edits travel from a spin
 * box through one shared signal mapper to a handler, which selects the channel, writes the value
 * and reads back what the camera kept. In the other direction updateChangedFeatures re-reads the
 * features reported as changed. The mode last started or seen is remembered, so that the end of a
 * run can be recognised when the camera reports Off again.
 */
#include "GainWidget.h"

#include <cmath>
#include <exception>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPixmap>
#include <QSignalMapper>
#include <QSpinBox>
#include <QTableWidgetItem>

#include "GainTexts.h"
#include "plugin_base/FeatureWidgets.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/SvgView.h"
#include "ui_Gain.h"

using namespace gain;

namespace {

// status is compared for exact equality with the camera's text, so the order of the rows has no
// effect. type sets the level of the notification, while the log line goes out as information for
// each row. text is decoded as Latin-1.
struct StatusRow {
    const char* status;
    PlugInHostLogLevel type;
    const char* text;
};

// What the camera reports after an automatic run, and how the page tells it.
const StatusRow kStatusRows[] = {
    {"ControlOff", PlugInHostLogInfo, " No Automatic Gain control is in Progress"},
    {"ControlSuccessful", PlugInHostLogInfo, "The automatic gain control was successfully performed."},
    {"ControlInProgress", PlugInHostLogInfo, "The automatic gain control is in progress."},
    {"ControlStopped", PlugInHostLogInfo,
     "Continuous gain control temporarily stopped. Gain stop control enabled; gain stop condition reached!"},
    {"LowerGainLimit", PlugInHostLogWarning, "The automatic gain control has reached lower gain limit!"},
    {"UpperGainLimit", PlugInHostLogWarning, "The automatic gain control has reached upper gain limit!"},
    {"ReferenceTimeout", PlugInHostLogInfo,
     "No reference data from the gain control region available! Camera might be in triggered mode. Probably there "
     "are no trigger pulses."},
};

// The message is decoded as UTF-8, so a library that reports in another encoding would show
// replacement characters here.
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Compares first, so a refresh that finds the wanted state does not touch the widget. isEnabled
// also answers false while a parent is disabled, in which case a request to disable is skipped.
void setEnabledIfNot(QWidget* widget, bool enabled) {
    if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

}  // namespace

// The feature manager gets its own member besides the base class, since the views and handlers
// below all work through m_pageFeatures. setupUi has to run before anything else, because
// initWidgets hangs its views on the form's widgets.
GainWidget::GainWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                       QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::Gain>()),
      m_pageFeatures(features),
      m_pluginHost(host) {
    m_ui->setupUi(this);
    // Each name that updateChangedFeatures looks for is listed here, so a feature added there
    // needs an entry here as well. The two selectors are left out: the page moves them itself
    // during reads and writes.
    m_featureNames =
        QStringList{kTargetValue, kGain,       kCurrentValue, kGainAuto, kGainAutoStatus, kSyncMode, kRegionVisible,
                    kStopControl, kStopFactor, kOffsetX,      kOffsetY,  kWidth,          kHeight,   kAverageSamples};
    initWidgets();
    // Draws the first picture from the checkbox's initial state; it also runs when initWidgets
    // gave up early, which is why the method checks for a missing view.
    updateSyncModeDiagram();
}

// Defined here rather than in the header because m_ui needs the complete Ui::Gain to be destroyed,
// and the header only declares it. The views are declared after m_ui and so go first, while the
// widgets they edit still exist as children of the page.
GainWidget::~GainWidget() = default;

void GainWidget::log(const QString& text) { m_pluginHost.Log(PlugInHostLogError, text); }

// Sets up the parts that do not depend on the channels, then the channel list, then the tables.
// When the first part throws, the method returns before the channel list is read: channels stays
// empty, the tables get no columns and views not yet built stay null, which the refresh code
// allows for.
void GainWidget::initWidgets() {
    try {
        // The group makes manual and automatic exclude each other wherever the form places the two
        // buttons.
        auto* modes = new QButtonGroup(this);
        modes->addButton(m_ui->rb_manualGain);
        modes->addButton(m_ui->rb_automaticGain);
        modes->setExclusive(true);
        signalMapper = new QSignalMapper(this);
        diagramView = new SvgView(this);
        diagramView->setObjectName(QStringLiteral("diagramView"));
        m_ui->svgViewHolder->layout()->addWidget(diagramView);
        m_ui->pb_continuous->setStyleSheet(kStyleIdle);
        m_ui->pb_adjustGainOnce->setStyleSheet(kStyleIdle);

        const std::vector<QWidget*> none;
        autoSyncModeView = std::make_unique<CheckBox>(m_ui->chb_autoSyncModeEnable, m_pageFeatures, kSyncMode, none,
                                                      false, m_ui->chb_autoSyncModeEnable->text(), true);
        regionVisibleView = std::make_unique<CheckBox>(m_ui->chb_gainCtrlRgnVisible, m_pageFeatures, kRegionVisible,
                                                       none, false, m_ui->chb_gainCtrlRgnVisible->text(), true);
        stopControlView = std::make_unique<CheckBox>(m_ui->chb_gainAutoStopCtrlEnable, m_pageFeatures, kStopControl,
                                                     none, false, m_ui->chb_gainAutoStopCtrlEnable->text(), true);
        // The exponent 2 makes the box a percentage: the camera's 0.05 is shown as 5.
        // onStopControlStateChanged undoes the same scaling with the same constant, so the two
        // have to change together.
        stopFactorView = std::make_unique<DoubleSpinBox>(m_ui->sb_gainautoStopFactor, m_pageFeatures, kStopFactor, none,
                                                         false, 0.01, stopFactorExponent);
        offsetXView =
            std::make_unique<SpinBox>(m_ui->sb_GainCtrlRgnOffsetX, m_pageFeatures, kOffsetX, none, false, true);
        offsetYView =
            std::make_unique<SpinBox>(m_ui->sb_GainCtrlRgnOffsetY, m_pageFeatures, kOffsetY, none, false, true);
        widthView = std::make_unique<SpinBox>(m_ui->sb_GainCtrlRgbWidth, m_pageFeatures, kWidth, none, false, true);
        heightView = std::make_unique<SpinBox>(m_ui->sb_GainCtrlRgnHeight, m_pageFeatures, kHeight, none, false, true);
        averageSamplesView =
            std::make_unique<SpinBox>(m_ui->sb_gainAverageSamples, m_pageFeatures, kAverageSamples, none, false, true);

        connect(m_ui->chb_gainAutoStopCtrlEnable, &QCheckBox::stateChanged, this,
                [this](int state) { onStopControlStateChanged(state); });
        // Both radio buttons report to the same handler, so one change of mode calls it twice,
        // once with false for the button being left and once with true for the chosen one.
        connect(m_ui->rb_manualGain, &QRadioButton::toggled, this,
                [this](bool checked) { onGainModeToggled(checked); });
        connect(m_ui->rb_automaticGain, &QRadioButton::toggled, this,
                [this](bool checked) { onGainModeToggled(checked); });
        // clicked is emitted for the operator's click but not for setChecked, so
        // updateAutoGainButtons can move these buttons without writing a mode back to the camera.
        connect(m_ui->pb_continuous, &QPushButton::clicked, this, [this] { onContinuousClicked(); });
        connect(m_ui->pb_adjustGainOnce, &QPushButton::clicked, this, [this] { onOnceClicked(); });
    } catch (const std::exception& e) {
        log(kInitWidgetsError + errorText(e));
        return;
    }
    // The channel list has to be read first, as the three table builders loop over it. Each step
    // catches its own errors, so a failure in one table still leaves the others to be built.
    initChannels();
    initCurrentValueTable();
    initManualGainTable();
    initTargetValueTable();
}

// The shown name and the camera's entry are kept apart: an entry spelled "red" becomes the column
// "Red", and m_channelEntries gives "red" back when the selector is written. When reading the
// entries fails, the list stays empty and the tables stay without columns.
void GainWidget::initChannels() {
    try {
        channels.clear();
        for (const GainChannel& channel : gainChannels(m_pageFeatures.getEnumEntryMap(kGainSelector))) {
            channels << channel.name;
            m_channelEntries[channel.name] = channel.entry;
        }
    } catch (const std::exception& e) {
        log(kChannelsError + errorText(e));
    }
}

// Only a column is inserted, so the form has to bring the two rows: row 0 for the name and row 1
// for the value. The table takes ownership of the header item and of cell. With a null cell the
// caller fills row 1 itself.
void GainWidget::addChannelColumn(QTableWidget* table, int column, const QString& name, QWidget* cell) {
    table->insertColumn(column);
    auto* header = new QTableWidgetItem(name);
    header->setFlags(header->flags() & ~Qt::ItemIsEditable);
    header->setData(Qt::BackgroundRole, QColor(Qt::lightGray));
    table->setItem(0, column, header);
    if (cell) table->setCellWidget(1, column, cell);
}

// Fills the table once at construction; refreshCurrentValues later rewrites the same items. An
// exception ends the loop, so the table can be left with fewer columns than there are channels.
void GainWidget::initCurrentValueTable() {
    if (channels.isEmpty()) return;
    QTableWidget* table = m_ui->tb_currentGain;
    try {
        for (int i = 0; i < channels.size(); ++i) {
            const QString& channel = channels.at(i);
            addChannelColumn(table, i, channel, nullptr);
            auto* value = new QTableWidgetItem;
            value->setFlags(value->flags() & ~Qt::ItemIsEditable);
            table->setItem(1, i, value);
            // A refused channel leaves its cell empty rather than showing another channel.
            if (selectChannel(kRegionSelector, channel)) {
                // Six significant digits without trailing zeros: 100 is shown as 100 and 1234567
                // as 1.23457e+06.
                value->setText(QString::number(m_pageFeatures.getValueAsDouble(kCurrentValue), 'g', 6));
            }
        }
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    } catch (const std::exception& e) {
        log(kCurrentTableError + errorText(e));
    }
}

// Builds an editable box per channel. The vector owns the views by column for the refresh, and the
// map points to the same views by channel name for the edit handler, so both are cleared together.
void GainWidget::initManualGainTable() {
    QTableWidget* table = m_ui->tb_manualGain;
    gainViews.clear();
    gainViewsByChannel.clear();
    // Sized before the loop, so that view i sits at channel i; columns not reached after an
    // exception stay null and refreshChannelViews skips them.
    gainViews.resize(channels.size());
    try {
        for (int i = 0; i < channels.size(); ++i) {
            const QString& channel = channels.at(i);
            auto* box = new QDoubleSpinBox(table);
            addChannelColumn(table, i, channel, box);
            auto view =
                std::make_unique<DoubleSpinBox>(box, m_pageFeatures, kGain, std::vector<QWidget*>{}, false, 1.0, 0);
            // The view only shows; the page writes with the channel selected.
            box->disconnect();
            // Has to follow the disconnect above, which drops every connection made from the box's
            // signals so far and would take this one with it.
            connect(box, &QDoubleSpinBox::valueChanged, signalMapper, qOverload<>(&QSignalMapper::map));
            signalMapper->setMapping(box, channel);
            gainViewsByChannel[channel] = view.get();
            gainViews[i] = std::move(view);
            // The mapper is one object for all boxes, so its signal is connected once. Connected
            // per column, a single edit with four channels would run the handler four times.
            if (i == 0) {
                connect(signalMapper, &QSignalMapper::mappedString, this,
                        [this](const QString& name) { onGainValueChanged(name); });
            }
        }
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    } catch (const std::exception& e) {
        log(kManualTableError + errorText(e));
    }
}

// Mirrors the manual table with whole-number boxes. It shares the signal mapper and its channel
// names with that table, so an edit in either one reaches both handlers; each then looks at its
// own box for the channel and goes on only if that box has the focus.
void GainWidget::initTargetValueTable() {
    QTableWidget* table = m_ui->tb_autoGain;
    targetViews.clear();
    targetViewsByChannel.clear();
    targetViews.resize(channels.size());
    try {
        for (int i = 0; i < channels.size(); ++i) {
            const QString& channel = channels.at(i);
            auto* box = new QSpinBox(table);
            addChannelColumn(table, i, channel, box);
            auto view =
                std::make_unique<SpinBox>(box, m_pageFeatures, kTargetValue, std::vector<QWidget*>{}, false, true);
            box->disconnect();
            connect(box, &QSpinBox::valueChanged, signalMapper, qOverload<>(&QSignalMapper::map));
            signalMapper->setMapping(box, channel);
            targetViewsByChannel[channel] = view.get();
            targetViews[i] = std::move(view);
            if (i == 0) {
                connect(signalMapper, &QSignalMapper::mappedString, this,
                        [this](const QString& name) { onTargetValueChanged(name); });
            }
        }
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    } catch (const std::exception& e) {
        log(kTargetTableError + errorText(e));
    }
}

// setString answers with the entry the camera holds afterwards, and only an exact match counts as
// selected. If Green is asked for and Red is kept, the refusal is logged and the result is false;
// a caller that went on would read or write Red's value as Green's. A channel without a mapped
// entry is tried under its own name.
bool GainWidget::selectChannel(const QString& selector, const QString& channel) {
    const QString entry = m_channelEntries.value(channel, channel);
    const QString kept = m_pageFeatures.setString(selector, entry);
    if (kept == entry) return true;
    log(kRefusedEntry.arg(entry, selector, kept));
    return false;
}

// The sink captures the page itself and a copy of the name, so it must not be used after the page
// is gone. The callers hand it to scoped objects that end with their own function.
ScopedFeatureValue::ErrorSink GainWidget::selectorError(const QString& name) {
    return [this, name](const std::exception&) { log(kSelectorError + name); };
}

// Runs for each value change in either table. Without the focus it does nothing, so a refresh that
// moves a box the operator is not in writes nothing back. The selector is put back when the scoped
// object leaves the try block, after the read-back.
void GainWidget::onGainValueChanged(const QString& channel) {
    DoubleSpinBox* view = gainViewsByChannel.value(channel);
    auto* box = view ? qobject_cast<QDoubleSpinBox*>(view->editor()) : nullptr;
    if (!box || !box->hasFocus()) return;
    const double v = box->value();
    const QString failure =
        kWriteFailed + QStringLiteral("Gain Value: ") + QString::number(v, 'g', 6) + QStringLiteral(" Err: ");
    try {
        // A failed read ends the edit, and a failed write leaves the channel selected.
        const ScopedFeatureValue selector(
            kGainSelector, m_pageFeatures,
            {.onlyIfWritable = true, .afterError = false, .onPutBackError = selectorError(kGainSelector)});
        // The gain would go to the channel the camera kept.
        if (!selectChannel(kGainSelector, channel)) return;
        const double r = m_pageFeatures.setValue(kGain, v);
        // Written as a negation so that a NaN answer counts as different too. With a step of 0.25,
        // a typed 5.3 comes back as 5.25 and the box is corrected to it.
        if (!(r == v)) {
            try {
                // Comes back here once with the camera's value, which reads back equal.
                box->setValue(m_pageFeatures.getValueAsDouble(kGain));
            } catch (const std::exception& e) {
                PluginLogger::instance().error(failure + errorText(e));
            }
        }
    } catch (const std::exception& e) {
        PluginLogger::instance().error(failure + errorText(e));
    }
}

// Works like onGainValueChanged, but through the region selector, which numbers and selects its
// channels independently of the gain selector. Using the other selector here would direct the
// write to whatever region channel happened to be chosen.
void GainWidget::onTargetValueChanged(const QString& channel) {
    SpinBox* view = targetViewsByChannel.value(channel);
    auto* box = view ? qobject_cast<QSpinBox*>(view->editor()) : nullptr;
    if (!box || !box->hasFocus()) return;
    const int v = box->value();
    const QString failure = kWriteFailed + QStringLiteral("GainControlRegionTargetValue Value: ") + QString::number(v) +
                            QStringLiteral(" Err: ");
    try {
        const ScopedFeatureValue selector(
            kRegionSelector, m_pageFeatures,
            {.onlyIfWritable = true, .afterError = false, .onPutBackError = selectorError(kRegionSelector)});
        if (!selectChannel(kRegionSelector, channel)) return;
        const double r = m_pageFeatures.setValue(kTargetValue, static_cast<double>(v));
        if (!(r == static_cast<double>(v))) {
            try {
                // The feature is read as a double while the box holds whole numbers, so a fraction
                // is cut off toward zero: 700.9 is shown as 700.
                box->setValue(static_cast<int>(std::trunc(m_pageFeatures.getValueAsDouble(kTargetValue))));
            } catch (const std::exception& e) {
                PluginLogger::instance().error(failure + errorText(e));
            }
        }
    } catch (const std::exception& e) {
        PluginLogger::instance().error(failure + errorText(e));
    }
}

// Depends on which button is checked now as well as on the argument. After a switch to automatic,
// the call for the left manual button carries false and the one for automatic carries true; the
// latter comes last in Qt and leaves manual disabled and automatic enabled.
void GainWidget::onGainModeToggled(bool checked) {
    if (m_ui->rb_manualGain->isChecked()) {
        m_ui->manualGainContainer->setEnabled(checked);
        m_ui->automaticGainContainer->setEnabled(!checked);
    }
    if (m_ui->rb_automaticGain->isChecked()) {
        m_ui->manualGainContainer->setEnabled(!checked);
        m_ui->automaticGainContainer->setEnabled(checked);
        // Enabling the container brings its children back, so the stop factor is switched off
        // explicitly while its checkbox is clear.
        if (!m_ui->chb_gainAutoStopCtrlEnable->isChecked()) m_ui->sb_gainautoStopFactor->setEnabled(false);
    }
}

// Starts a single run. pendingAutoMode is set only after the camera took the mode, so a failed
// write leaves nothing to be reported later. White is selected beforehand if the camera offers it.
// The other button stays locked until updateAutoGainButtons sees the run end.
void GainWidget::onOnceClicked() {
    try {
        if (gainViewsByChannel.contains(kWhite)) {
            m_pageFeatures.setString(kGainSelector, m_channelEntries.value(kWhite));
        }
        if (!m_ui->pb_adjustGainOnce->isChecked()) return;
        m_pageFeatures.setString(kGainAuto, kOnce);
        m_ui->pb_adjustGainOnce->setStyleSheet(kStyleActive);
        pendingAutoMode = kOnce;
        setEnabledIfNot(m_ui->pb_continuous, false);
    } catch (const std::exception&) {
        log(kOnceError);
    }
}

void GainWidget::onContinuousClicked() {
    try {
        if (gainViewsByChannel.contains(kWhite)) {
            m_pageFeatures.setString(kGainSelector, m_channelEntries.value(kWhite));
        }
        if (m_ui->pb_continuous->isChecked()) {
            m_pageFeatures.setString(kGainAuto, kContinuous);
            m_ui->pb_continuous->setStyleSheet(kStyleActive);
            pendingAutoMode = kContinuous;
            setEnabledIfNot(m_ui->pb_adjustGainOnce, false);
        } else {
            // pendingAutoMode keeps its value here. The next refresh finds Off with Continuous
            // pending and does the final reset of both buttons.
            m_pageFeatures.setString(kGainAuto, kOff);
            m_ui->pb_continuous->setStyleSheet(kStyleIdle);
            setEnabledIfNot(m_ui->pb_adjustGainOnce, true);
        }
    } catch (const std::exception&) {
        log(kContinuousError);
    }
}

void GainWidget::onStopControlStateChanged(int state) {
    if (state == Qt::Checked) {
        m_ui->sb_gainautoStopFactor->setEnabled(true);
        try {
            // The box shows a percentage and the camera takes a fraction: 5 / 10^2 gives 0.05. The
            // factor is written at the moment the control is switched on, because a value set in
            // the box without the focus has not reached the camera.
            const double factor = m_ui->sb_gainautoStopFactor->value() / std::pow(10.0, stopFactorExponent);
            m_pageFeatures.setValue(kStopFactor, factor);
        } catch (const std::exception& e) {
            log(kStopFactorError + errorText(e));
        }
    } else if (state == Qt::Unchecked) {
        m_ui->sb_gainautoStopFactor->setEnabled(false);
    }
    updateSyncModeDiagram();
}

// Brings both buttons in line with the camera's mode, including a mode that was set elsewhere. Off
// matters only if a run was pending, so a page opened on an idle camera passes through the first
// branch unchanged. The button of the running mode stays enabled and checked, the other is locked.
void GainWidget::updateAutoGainButtons() {
    QPushButton* once = m_ui->pb_adjustGainOnce;
    QPushButton* continuous = m_ui->pb_continuous;
    try {
        if (m_pageFeatures.getStringIfWritable(kGainAuto) == kOff) {
            if (pendingAutoMode == kOnce) {
                once->setChecked(false);
                once->setStyleSheet(kStyleIdle);
                // Only the end of a single run is reported. Setting the pending mode to Off right
                // after it keeps the next refresh from reporting the same run again.
                showGainAutoStatus(QStringLiteral("once"));
                pendingAutoMode = kOff;
                setEnabledIfNot(continuous, true);
            }
            if (pendingAutoMode == kContinuous) {
                continuous->setChecked(false);
                continuous->setStyleSheet(kStyleIdle);
                pendingAutoMode = kOff;
                setEnabledIfNot(once, true);
            }
        }
        if (m_pageFeatures.getStringIfWritable(kGainAuto) == kContinuous) {
            if (once->isChecked() || once->isEnabled()) {
                once->setChecked(false);
                once->setEnabled(false);
            }
            setEnabledIfNot(continuous, true);
            continuous->setChecked(true);
            continuous->setStyleSheet(kStyleActive);
            // Remembered even if the page did not start the run, so that its end resets the
            // buttons in the same way.
            pendingAutoMode = kContinuous;
        }
        if (m_pageFeatures.getStringIfWritable(kGainAuto) == kOnce) {
            if (continuous->isChecked() || continuous->isEnabled()) {
                continuous->setChecked(false);
                continuous->setEnabled(false);
            }
            setEnabledIfNot(once, true);
            once->setChecked(true);
            once->setStyleSheet(kStyleActive);
            pendingAutoMode = kOnce;
        }
    } catch (const std::exception& e) {
        log(kButtonsError + errorText(e));
    }
}

// Looks the status up and tells the operator through a notification and a log line. A status
// without a row produces neither.
void GainWidget::showGainAutoStatus(const QString& context) {
    try {
        const QString status = m_pageFeatures.getString(kGainAutoStatus);
        for (const StatusRow& row : kStatusRows) {
            if (status != QLatin1String(row.status)) continue;
            const QString text = QString::fromLatin1(row.text);
            m_pluginHost.sendNotification(NotificationMessage{row.type, kStatusTitle + ' ' + context, text});
            // The first row's text begins with its own blank.
            const QString prefix = status == QLatin1String("ControlOff")
                                       ? QStringLiteral("[Camera Image Calibration: Gain] Performed gain adjustment")
                                       : kLogPrefix;
            // Adds a blank only if the text does not bring one, so each line reads "once. "
            // followed by the text with a single blank between.
            const QString suffix = QStringLiteral(".") + (text.startsWith(' ') ? text : ' ' + text);
            m_pluginHost.logMessage(PlugInHostLogInfo, prefix + ' ' + context + suffix);
            return;
        }
    } catch (const std::exception& e) {
        log(kStatusError + errorText(e));
    }
}

// Each channel has its own try block, so one that fails keeps its old text while the rest are
// still updated. The selector goes back once, after the loop, rather than after each channel.
void GainWidget::refreshCurrentValues() {
    const ScopedFeatureValue selector(kRegionSelector, m_pageFeatures,
                                      {.onlyIfWritable = true,
                                       .onReadError = selectorError(kRegionSelector),
                                       .onPutBackError = selectorError(kRegionSelector)});
    QTableWidget* table = m_ui->tb_currentGain;
    // The column count is checked as well because building the table may have stopped early. The
    // null check on the item covers a column whose value cell was never made.
    for (int i = 0; i < channels.size() && i < table->columnCount(); ++i) {
        try {
            if (!selectChannel(kRegionSelector, channels.at(i))) continue;
            const double value = m_pageFeatures.getValueAsDouble(kCurrentValue);
            if (QTableWidgetItem* item = table->item(1, i)) item->setText(QString::number(value, 'g', 6));
        } catch (const std::exception& e) {
            log(kCurrentTableError + errorText(e));
        }
    }
}

void GainWidget::updateSyncModeDiagram() {
    try {
        if (!diagramView) return;
        // Follows the checkbox and not the camera, so the checkbox has to be updated before this
        // is called.
        const QString picture = m_ui->chb_autoSyncModeEnable->isChecked() ? kDiagramOn : kDiagramOff;
        diagramView->loadSvg(picture, diagramWidth);
        diagramView->setProperty(kDiagramProperty, picture);
        diagramView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        diagramView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The view gets the picture's proportions at the fixed width: a picture of 1000 by 400
        // gives 500 by 200. With the scroll bars switched off, nothing else would bring hidden
        // parts into view.
        diagramView->setFixedSize(QPixmap(picture).scaledToWidth(diagramWidth, Qt::FastTransformation).size());
    } catch (const std::exception& e) {
        log(kDiagramError + errorText(e));
    }
}

// Both features have to be available. If the question itself throws, shown is still false and the
// table is hidden together with its label.
void GainWidget::updateTargetTableVisibility() {
    bool shown = false;
    try {
        shown = m_pageFeatures.isAvailable(kGainAuto) && m_pageFeatures.isAvailable(kTargetValue);
    } catch (const std::exception&) {
        // A missing feature counts as unavailable.
    }
    setWidgetShown(m_ui->tb_autoGain, shown);
    setWidgetShown(m_ui->label, shown);
}

template <typename View>
void GainWidget::refreshChannelViews(const QString& selector, const std::vector<std::unique_ptr<View>>& views) {
    const ScopedFeatureValue kept(
        selector, m_pageFeatures,
        {.onlyIfWritable = true, .onReadError = selectorError(selector), .onPutBackError = selectorError(selector)});
    // Both bounds are checked because the view list is empty when its table was never built. The
    // index is the only link between a view and its channel, so neither list may be reordered
    // alone.
    for (std::size_t i = 0; i < views.size() && i < static_cast<std::size_t>(channels.size()); ++i) {
        try {
            // A refused entry would show another channel's value in this column.
            if (views[i] && selectChannel(selector, channels.at(static_cast<int>(i)))) views[i]->update();
        } catch (const std::exception& e) {
            log(kSelectorError + selector + QStringLiteral(" Err: ") + errorText(e));
        }
    }
}

// Works through the names collected in m_changedFeatures. The channel views need a selector moved
// around each read and are handled first by name; the features with a single value share the loop
// at the end.
void GainWidget::updateChangedFeatures() {
    const QStringList& pending = m_changedFeatures;
    if (pending.contains(kGain)) refreshChannelViews(kGainSelector, gainViews);
    if (pending.contains(kTargetValue)) {
        refreshChannelViews(kRegionSelector, targetViews);
        updateTargetTableVisibility();
    }
    if (pending.contains(kCurrentValue)) {
        refreshCurrentValues();
        updateWidgetVisibility(m_pageFeatures, kCurrentValue, m_ui->tb_currentGain, {m_ui->gb_currentGain});
    }
    // A change of either feature leads to the same pass, since the end of a run is judged from the
    // mode and then explained by the status.
    if (pending.contains(kGainAuto) || pending.contains(kGainAutoStatus)) {
        updateAutoGainButtons();
        updateTargetTableVisibility();
    }
    if (pending.contains(kSyncMode)) {
        // The checkbox comes first, because the diagram is chosen from its state.
        if (autoSyncModeView) autoSyncModeView->update();
        updateSyncModeDiagram();
    }
    // The single views are missing when the form could not be set up.
    const std::pair<const QString&, FeatureView*> singleViews[] = {{kRegionVisible, regionVisibleView.get()},
                                                                   {kStopControl, stopControlView.get()},
                                                                   {kStopFactor, stopFactorView.get()},
                                                                   {kOffsetX, offsetXView.get()},
                                                                   {kOffsetY, offsetYView.get()},
                                                                   {kWidth, widthView.get()},
                                                                   {kHeight, heightView.get()},
                                                                   {kAverageSamples, averageSamplesView.get()}};
    for (const auto& [name, view] : singleViews) {
        if (view && pending.contains(name)) view->update();
    }
}
