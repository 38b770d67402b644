/*
 * Builds the exposure controls at run time to suit the sensor, ties them to camera features and
 * keeps both in step. The constructor creates the controls first; setupUiInternal then finds them
 * by object name and attaches the views, so a control that was not created gets no view. Edits in
 * the channel table reach the camera through a selector that is moved for the length of one write.
 * Changes on the camera side arrive in updateChangedFeatures, which refreshes the views, the table
 * and the visible page of the stack.
 */
#include "ExposureWidget.h"

#include <exception>

#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ObjectNames.h"
#include "plugin_base/ComboBox.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/LineEdit.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "ui_Exposure.h"

namespace {

const QString kExposureTime = QStringLiteral("ExposureTime");
const QString kHeight = QStringLiteral("Height");
const QString kMode = QStringLiteral("ExposureTimeMode");
const QString kSelector = QStringLiteral("ExposureTimeSelector");
const QString kSensitivity = QStringLiteral("ZuzaroSensitivity");
const QString kCommon = QStringLiteral("Common");

// Sensitivity maxima of sensors with several colour channels.
constexpr qint64 kFirstMultiChannelMaximum = 3;
// Maxima from 3 to 7 get the channel table; 2 and below get the single box, and 8 and above are
// logged and get no exposure control.
constexpr qint64 kLastKnownMaximum = 7;

QSpacerItem* horizontalSpacer() { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); }

QLabel* exposureLabel() {
    return new QLabel(QStringLiteral("Exposure time (") + QChar(0x00B5) + QStringLiteral("s)     "));
}

// Enough decimals to show every step of the grid; two when there is none.
int decimalsFor(double increment) {
    // Written as a negation so that NaN counts as no grid too, along with zero and negative steps.
    if (!(increment > 0.0)) return 2;
    // Fixed notation always has a point for a finite step, so the loop stops there and keeps the
    // zeros of the whole part. A step of 0.1 gives "0.100000", then "0.1", hence one decimal; a
    // step of 10 gives "10." and none.
    QString text = QString::number(increment, 'f', 6);
    while (text.endsWith('0')) text.chop(1);
    const int point = static_cast<int>(text.indexOf('.'));
    return point < 0 ? 0 : static_cast<int>(text.size()) - point - 1;
}

// Each guard puts back the selector value it found; the last one made goes first, so
// the selector ends where it started.
struct SelectorGuards {
    std::vector<std::unique_ptr<ScopedFeatureValue>> guards;
    // Runs during an exception as well, so the selector is put back before the caller's catch
    // block logs.
    ~SelectorGuards() { release(); }
    // Pops one by one because a vector promises no order when it destroys its elements. Starting
    // at Common, the guards for Red, Green, Blue and Infrared have found Common, Red, Green and
    // Blue; undone from the back they end at Common, from the front they would end at Blue.
    void release() {
        while (!guards.empty()) guards.pop_back();
    }
};

}  // namespace

ExposureWidget::ExposureWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                               PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::Exposure>()),
      m_pageFeatures(features),
      m_pluginHost(&host) {
    // Has to come first: it creates the group box and the line edits that the two build steps
    // below use.
    m_ui->setupUi(this);
    // The names updateChangedFeatures tests for. The sensitivity is not among them, as a change of
    // it does not rebuild the layout.
    m_featureNames = {kExposureTime, kHeight, kMode, kSelector};
    buildExposureControls();
    setupUiInternal();
}

// Defined here, where the ui and view classes are complete; the header only declares them, and
// unique_ptr needs the full type to delete.
ExposureWidget::~ExposureWidget() = default;

void ExposureWidget::logError(const QString& text) { m_pluginHost->Log(PlugInHostLogError, text); }

void ExposureWidget::buildExposureControls() {
    // A camera without the sensitivity feature has one channel: the single box.
    qint64 maximum = 0;
    if (m_pageFeatures.hasFeature(kSensitivity)) {
        try {
            // If this throws, maximum keeps its 0, so a camera whose sensitivity cannot be read
            // gets the single box after the log line.
            maximum = m_pageFeatures.getFeatureParameter(kSensitivity).intMax;
        } catch (const std::exception& e) {
            logError(
                QStringLiteral("Error in detecting the device sensor type and initializing the sensitivity list.") +
                QString::fromUtf8(e.what()));
        }
    }
    m_channelMapper = new QSignalMapper(this);
    QGroupBox* group = m_ui->gb_exposureTime;
    if (maximum < kFirstMultiChannelMaximum) {
        m_individualExposure = false;
        auto* row = new QHBoxLayout(group);
        row->addWidget(exposureLabel());
        auto* box = new QDoubleSpinBox(group);
        // The common page of the stack uses the same name, so one lookup in setupUiInternal serves
        // both layouts.
        box->setObjectName(exposure::kExposureTimeBox);
        row->addWidget(box);
        row->addItem(horizontalSpacer());
        return;
    }
    if (maximum > kLastKnownMaximum) {
        logError(QStringLiteral("Error in detecting the device sensor type and initializing the sensitivity list."));
        // The group stays empty and m_individualExposure false, so only the two rate fields get
        // views.
        return;
    }
    m_individualExposure = true;
    auto* column = new QVBoxLayout(group);
    auto* modeRow = new QHBoxLayout;
    modeRow->setContentsMargins(0, 0, 0, 0);
    auto* modeLabel = new QLabel(QStringLiteral("Exposure time Mode    "), group);
    modeLabel->setObjectName(exposure::kModeLabel);
    auto* mode = new QComboBox(group);
    mode->setObjectName(exposure::kModeCombo);
    mode->clear();
    // The order must match the pages of the stack, because onExposureModeChanged uses the combo
    // index as the page index: Common 0, Individual 1. The items go in before the signal is
    // connected, since adding the first one selects it and would otherwise write the selector.
    mode->addItems({kCommon, QStringLiteral("Individual")});
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(mode);
    modeRow->addItem(horizontalSpacer());
    column->addLayout(modeRow);

    auto* stack = new QStackedWidget(group);
    stack->setObjectName(exposure::kStack);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* commonPage = new QWidget(stack);
    auto* commonRow = new QHBoxLayout(commonPage);
    commonRow->addWidget(exposureLabel());
    auto* box = new QDoubleSpinBox(commonPage);
    box->setObjectName(exposure::kExposureTimeBox);
    commonRow->addWidget(box);
    commonRow->addItem(horizontalSpacer());
    stack->addWidget(commonPage);
    auto* table = new QTableWidget(stack);
    table->setObjectName(exposure::kChannelTable);
    // Row 0 holds the channel names, row 1 their spin boxes; the columns are added one per
    // channel.
    table->setRowCount(2);
    table->setMaximumSize(400, 50);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(table);
    column->addWidget(stack);

    buildIndividualExposureTable(table);
    // Before the mode view exists, so the selector is set before the mode is written.
    connect(mode, &QComboBox::currentTextChanged, this, [this] { onExposureModeChanged(); });
}

// Detects a refusal by reading the selector back, so it must be called while a guard for the
// channel is alive. A read that throws is left to the callers, which both catch it.
bool ExposureWidget::channelSelected(const QString& channel) {
    const QString selected = m_pageFeatures.getString(kSelector);
    if (selected == channel) return true;
    logError(QStringLiteral("Feature: Exposure - The camera does not select the exposure channel \"") + channel +
             QStringLiteral("\" (the selector reads \"") + selected + QStringLiteral("\"); the channel is skipped."));
    return false;
}

// Reads all camera values first and adds the columns afterwards, so a read that throws leaves the
// table without columns. A refused channel still gets its column, but a disabled one.
void ExposureWidget::buildIndividualExposureTable(QTableWidget* table) {
    try {
        // These names serve both as selector entries and as header texts; later edits and updates
        // find their column by comparing them.
        const QStringList channels = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                                      QStringLiteral("Infrared")};
        // Holds only the channels the camera accepted; a missing key marks a refused one further
        // down.
        QMap<QString, double> values;
        {
            SelectorGuards selector;
            for (const QString& channel : channels) {
                selector.guards.push_back(std::make_unique<ScopedFeatureValue>(kSelector, channel, &m_pageFeatures));
                // A channel the camera refuses would read the one still selected.
                if (channelSelected(channel)) values.insert(channel, m_pageFeatures.getValueAsDouble(kExposureTime));
            }
        }
        m_channelNames = channels;
        // Qt's 0 to 99.99 would clamp real exposure times: the boxes take the camera's grid.
        double min = 0.0, max = 0.0, increment = 0.0;
        // Read after the guards are gone, so under the selector found at the start, and once for
        // all columns.
        m_pageFeatures.getRange(kExposureTime, &min, &max, &increment);
        for (int i = 0; i < m_channelNames.size(); ++i) {
            const QString& channel = m_channelNames[i];
            table->insertColumn(i);
            auto* item = new QTableWidgetItem(channel);
            // The name cells must keep their text, as the column lookups depend on it.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            auto* box = new QDoubleSpinBox(table);
            // Decimals first: the range and value are rounded to them.
            box->setDecimals(decimalsFor(increment));
            box->setRange(min, max);
            if (increment > 0.0) box->setSingleStep(increment);
            // A refused channel yields 0 here, which the box raises to min if that is higher.
            box->setValue(values.value(channel));
            // With tracking on, typing 250 could write 2, then 25, then 250 to the camera.
            box->setKeyboardTracking(false);
            table->setItem(0, i, item);
            table->setCellWidget(1, i, box);
            table->model()->setData(table->model()->index(0, i), QColor(Qt::lightGray), Qt::BackgroundRole);
            if (!values.contains(channel)) {
                box->setEnabled(false);
                continue;
            }
            // Connected after setValue, so filling the box writes nothing. A refused channel never
            // gets here, so its box cannot reach the camera even when code changes it.
            connect(box, &QDoubleSpinBox::valueChanged, m_channelMapper, qOverload<>(&QSignalMapper::map));
            m_channelMapper->setMapping(box, channel);
        }
        // Connected once, outside the loop; inside it, one edit would be handled once per column.
        connect(m_channelMapper, &QSignalMapper::mappedString, this, &ExposureWidget::onIndividualExposureChanged);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
    } catch (const std::exception& e) {
        logError(
            QStringLiteral("Feature: Exposure - Error in getting the current exposure time value and displaying it. ") +
            QString::fromUtf8(e.what()));
    }
}

void ExposureWidget::setupUiInternal() {
    if (auto* box = m_ui->gb_exposureTime->findChild<QDoubleSpinBox*>(exposure::kExposureTimeBox)) {
        m_exposureTimeView = std::make_unique<DoubleSpinBox>(
            box, m_pageFeatures, kExposureTime, std::vector<QWidget*>{m_ui->gb_exposureTime}, false, 1.0, 0);
    }
    if (m_individualExposure) {
        if (auto* mode = m_ui->gb_exposureTime->findChild<QComboBox*>(exposure::kModeCombo)) {
            m_exposureModeView = std::make_unique<ComboBox>(mode, m_pageFeatures, kMode,
                                                            std::vector<QWidget*>{m_ui->gb_exposureTime}, false);
        }
    }
    m_lineRateView = std::make_unique<LineEdit>(
        m_ui->le_lineRate, m_pageFeatures, kExposureTime,
        [this]() -> QString {
            try {
                // With the time in microseconds, 50 gives 20000. Six significant digits turn the
                // result for 0.3 into 3.33333e+06.
                return QString::number(1000000.0 / m_pageFeatures.getValueAsDouble(kExposureTime), 'g', 6);
            } catch (const std::exception&) {
                return QString();
            }
        },
        std::vector<QWidget*>{m_ui->gb_maxAcqSpeed}, true);
    m_lineRateView->setInfoText(QStringLiteral(" = 1000000 / ExposureTime"));
    // Bound to Height but computed from ExposureTime as well, so updateChangedFeatures has to
    // refresh it for either one.
    m_frameRateView = std::make_unique<LineEdit>(
        m_ui->le_frameRate, m_pageFeatures, kHeight,
        [this]() -> QString {
            try {
                const double height = m_pageFeatures.getValueAsDouble(kHeight);
                // A height of 1000 at 50 microseconds gives 1000000 / 50000 = 20.
                return QString::number(1000000.0 / (height * m_pageFeatures.getValueAsDouble(kExposureTime)), 'g', 6);
            } catch (const std::exception&) {
                return QString();
            }
        },
        std::vector<QWidget*>{m_ui->lb_frameRate}, true);
    m_frameRateView->setInfoText(QStringLiteral(" = 1000000 / (ExposureTime * Height)"));
}

void ExposureWidget::onIndividualExposureChanged(const QString& channel) {
    try {
        auto* table = m_ui->gb_exposureTime->findChild<QTableWidget*>(exposure::kChannelTable);
        if (!table) return;
        int column = -1;
        for (int i = 0; i < table->columnCount() && column < 0; ++i) {
            if (table->item(0, i) && table->item(0, i)->text() == channel) column = i;
        }
        if (column < 0) return;
        auto* box = qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, column));
        if (!box) return;
        const double value = box->value();
        // Holds the selector on the channel until the block is left, by the early return or an
        // exception too. With Infrared selected, an edit of Red writes the selector Red, the time,
        // then the selector Infrared.
        ScopedFeatureValue selector(kSelector, channel, &m_pageFeatures);
        // Written under a refused selector, the value would land on another channel.
        if (!channelSelected(channel)) return;
        m_pageFeatures.setValue(kExposureTime, value);
    } catch (const std::exception& e) {
        logError(QStringLiteral("Feature: Exposure - Error in setting individual exposure time. ") +
                 QString::fromUtf8(e.what()));
    }
}

// Runs when the combo text changes and also from updateChangedFeatures, so it must work when the
// mode is already the one shown.
void ExposureWidget::onExposureModeChanged() {
    try {
        auto* mode = m_ui->gb_exposureTime->findChild<QComboBox*>(exposure::kModeCombo);
        if (!mode) return;
        const int index = mode->currentIndex();
        // The common box writes ExposureTime under whatever the selector names, so Common has to
        // be selected as well. Individual needs no write, as each table edit moves the selector
        // itself. If this throws, the page is not switched.
        if (mode->currentText() == kCommon) m_pageFeatures.setString(kSelector, kCommon);
        if (auto* stack = m_ui->gb_exposureTime->findChild<QStackedWidget*>(exposure::kStack)) {
            stack->setCurrentIndex(index);
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in update stacked widget in exposure time plugin") +
                 QString::fromUtf8(e.what()));
    }
}

// Refreshes just the column the selector names, since the time read belongs to that channel. With
// Common selected no column matches and the table stays as it is.
void ExposureWidget::updateIndividualExposure() {
    try {
        const QString selected = m_pageFeatures.getString(kSelector);
        const double value = m_pageFeatures.getValueAsDouble(kExposureTime);
        auto* table = m_ui->gb_exposureTime->findChild<QTableWidget*>(exposure::kChannelTable);
        if (!table) return;
        for (int i = 0; i < table->columnCount(); ++i) {
            if (!table->item(0, i) || table->item(0, i)->text() != selected) continue;
            if (auto* box = qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, i))) {
                // Without the blocker, setValue would emit valueChanged and this refresh would be
                // written back to the camera.
                const QSignalBlocker blocker(box);
                box->setValue(value);
            }
            return;
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in getting exposure time") + QString::fromUtf8(e.what()));
    }
}

void ExposureWidget::updateChangedFeatures() {
    if (m_changedFeatures.contains(kExposureTime)) {
        if (m_exposureTimeView) m_exposureTimeView->update();
        // The rate views exist in every layout, so they need no null test, unlike the exposure
        // view.
        m_lineRateView->update();
        m_frameRateView->update();
        if (m_individualExposure) updateIndividualExposure();
    }
    if (m_changedFeatures.contains(kHeight)) m_frameRateView->update();
    if (m_changedFeatures.contains(kMode) && m_individualExposure) {
        // The combo must take the camera's mode first, because onExposureModeChanged reads the
        // combo and not the camera.
        if (m_exposureModeView) m_exposureModeView->update();
        onExposureModeChanged();
    }
    if (m_changedFeatures.contains(kSelector) && m_individualExposure) {
        QString selected;
        try {
            selected = m_pageFeatures.getString(kSelector);
        } catch (const std::exception&) {
            logError(QStringLiteral("Error in reading Exposure Time Selector time value."));
            return;
        }
        // Only a single channel calls for a change of mode; Common leaves the mode alone.
        if (selected == kCommon) return;
        try {
            m_pageFeatures.setString(kMode, QStringLiteral("Individual"));
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in switching the exposure time mode to Individual. ") +
                     QString::fromUtf8(e.what()));
        }
        // Reached after a failed switch too, so the combo and the stack are still refreshed.
        if (m_exposureModeView) m_exposureModeView->update();
        onExposureModeChanged();
    }
}
