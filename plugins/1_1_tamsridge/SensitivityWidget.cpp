/*
 * Builds a table with one combo box per channel and keeps it in step with a camera value reached
 * through a selector. Construction reads the maximum, then the channel entries, then fills the
 * table; only the first step decides whether the page counts as initialised. Later, a changed
 * value refreshes the combos from the camera, while a user's choice travels from combo to signal
 * mapper to onSensitivityChosen and is written. Both paths move the shared selector first and
 * touch the value only after the camera confirmed the channel.
 */
#include "SensitivityWidget.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QTableWidgetItem>

#include "SensitivityTexts.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "ui_Sensitivity.h"

using namespace sensitivity;

SensitivityWidget::SensitivityWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::Sensitivity>()),
      m_pageFeatures(features),
      m_pluginHost(host) {
    // The form must exist before initializeSensitivity, which inserts columns into its table.
    m_ui->setupUi(this);
    m_featureNames = QStringList{kValue};
    initializeSensitivity();
}

SensitivityWidget::~SensitivityWidget() {
    // The views use m_pageFeatures; they go first.
    viewsByChannel.clear();
    // Owns the views; viewsByChannel holds bare pointers to the same objects and is therefore
    // emptied first.
    channelViews.clear();
}

void SensitivityWidget::log(const QString& text) { m_pluginHost.Log(PlugInHostLogError, text); }

bool SensitivityWidget::selectChannel(const QString& channel) {
    // setString returns the entry the camera holds afterwards, so a silent refusal shows up as a
    // difference here.
    const QString kept = m_pageFeatures.setString(kSelector, channel);
    if (kept == channel) return true;
    log(QStringLiteral("Error in selecting the sensitivity channel ") + channel + QStringLiteral(": ") + kSelector +
        QStringLiteral(" kept \"") + kept + QStringLiteral("\""));
    return false;
}

void SensitivityWidget::initializeSensitivity() {
    try {
        if (!buildSensitivityValues()) return;
        // Set before the channels and the table are built: a failure there is logged, yet the page
        // still counts as initialised.
        initialized = true;
        channelMapper = new QSignalMapper(this);
        buildChannelList();
        buildSensitivityTable();
    } catch (const std::exception& e) {
        log(kInitError + QString::fromUtf8(e.what()));
    }
}

bool SensitivityWidget::buildSensitivityValues() {
    try {
        const vyxFeatureParameter parameter = m_pageFeatures.getFeatureParameter(kValue);
        if (parameter.intMax > kMaximumSensitivity) {
            throw std::out_of_range("maximum " + std::to_string(parameter.intMax) + " is above " +
                                    std::to_string(kMaximumSensitivity));
        }
        // The maximum is included: 3 gives the keys 0, 1, 2 and 3. Key and value are equal here,
        // but the lookups below treat them separately.
        for (int i = 0; i <= parameter.intMax; ++i) sensitivityValues[i] = i;
        return true;
    } catch (const std::exception& e) {
        log(kValuesError + QString::fromUtf8(e.what()));
        return false;
    }
}

void SensitivityWidget::buildChannelList() {
    try {
        const QMap<QString, QString> entries = m_pageFeatures.getEnumEntryMap(kSelector);
        channelNames.clear();
        const QStringList colours{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
        const bool anyColour = std::any_of(colours.cbegin(), colours.cend(),
                                           [&](const QString& colour) { return entries.contains(colour); });
        // White does not count as a colour here, so a camera with only White and All gets the
        // single All column.
        if (!anyColour && entries.contains(QStringLiteral("All"))) {
            channelNames << QStringLiteral("All");
            return;
        }
        // Walking this fixed list gives Red, Green, Blue, White; the map's own key order would put
        // Blue first.
        for (const QString& channel : colours + QStringList{QStringLiteral("White")}) {
            if (entries.contains(channel)) channelNames << channel;
        }
    } catch (const std::exception& e) {
        log(kChannelsError + QString::fromUtf8(e.what()));
    }
}

void SensitivityWidget::buildSensitivityTable() {
    if (channelNames.isEmpty()) return;
    QTableWidget* table = m_ui->tb_zuzaroSensitivity;
    viewsByChannel.clear();
    channelViews.clear();
    // The slots stay null until their column is finished, so a throw in the loop leaves the later
    // ones empty.
    channelViews.resize(channelNames.size());
    // The first addItem on an empty combo changes its current text and so fires the mapper;
    // blocked, it passes nothing on while the table is filled.
    const QSignalBlocker blocker(channelMapper);
    try {
        for (int f = 0; f < channelNames.size(); ++f) {
            const QString& channel = channelNames.at(f);
            table->insertColumn(f);
            // The table shows the columns whatever the camera keeps selected; no value is
            // written here, so a refused entry only goes to the log.
            selectChannel(channel);
            auto* header = new QTableWidgetItem(channel == QStringLiteral("All") ? kAllChannels : channel);
            header->setFlags(header->flags() & ~Qt::ItemIsEditable);
            header->setData(Qt::BackgroundRole, QColor(Qt::lightGray));
            table->setItem(0, f, header);
            auto* combo = new QComboBox(table);
            table->setCellWidget(1, f, combo);
            auto view = std::make_unique<ComboBox>(combo, m_pageFeatures, kValue, std::vector<QWidget*>{}, false);
            // The view only holds the editor: the page writes through onSensitivityChosen.
            combo->disconnect();
            connect(combo, &QComboBox::currentTextChanged, channelMapper, qOverload<>(&QSignalMapper::map));
            // Lets one handler serve all the columns: the mapper turns the sending combo into its
            // channel name.
            channelMapper->setMapping(combo, channel);
            for (auto it = sensitivityValues.cbegin(); it != sensitivityValues.cend(); ++it) {
                combo->addItem(QString::number(it.value(), 'g', 6));
            }
            viewsByChannel[channel] = view.get();
            channelViews[f] = std::move(view);
        }
        // Made only after the loop has finished: if a column throws, the combos built so far stay
        // unconnected and their choices write nothing.
        connect(channelMapper, &QSignalMapper::mappedString, this, &SensitivityWidget::onSensitivityChosen,
                Qt::UniqueConnection);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        m_pluginHost.logMessage(PlugInHostLogInfo, kNotice);
    } catch (const std::exception& e) {
        log(kTableError + QString::fromUtf8(e.what()));
    }
}

QString SensitivityWidget::shownNumber(double value) const {
    // Converting NaN or infinity to int is undefined, so these become 0 first. Fractions are cut
    // off, and a key that is not offered falls back to 0: with a maximum of 3, a camera value of 9
    // is shown as "0".
    const int key = std::isfinite(value) ? static_cast<int>(value) : 0;
    return QString::number(sensitivityValues.value(key, 0.0), 'g', 6);
}

void SensitivityWidget::updateChangedFeatures() {
    if (m_changedFeatures.contains(kValue)) refreshSensitivityTable();
}

void SensitivityWidget::refreshSensitivityTable() {
    if (!initialized) return;
    // setCurrentText below would otherwise reach onSensitivityChosen through the mapper and could
    // write a value just read back to the camera.
    const QSignalBlocker blocker(channelMapper);
    try {
        // A failed read, or put-back, ends in the error line; after an error the selector stays.
        ScopedFeatureValue selector(kSelector, m_pageFeatures, {.afterError = false});
        for (const QString& channel : channelNames) {
            // A table whose building stopped part-way has no view for the later channels.
            ComboBox* view = viewsByChannel.value(channel);
            auto* combo = view ? qobject_cast<QComboBox*>(view->editor()) : nullptr;
            if (!combo) continue;
            // Another channel's value must not show in this column.
            if (!selectChannel(channel)) continue;
            // Has to follow selectChannel, because the value read belongs to whichever channel is
            // selected at that moment.
            combo->setCurrentText(shownNumber(m_pageFeatures.getValueAsDouble(kValue)));
        }
        selector.restore();
        m_pluginHost.logMessage(PlugInHostLogInfo, kNotice);
    } catch (const std::exception& e) {
        log(kRefreshError + QString::fromUtf8(e.what()));
    }
}

void SensitivityWidget::onSensitivityChosen(const QString& channel) {
    ComboBox* view = viewsByChannel.value(channel);
    auto* combo = view ? qobject_cast<QComboBox*>(view->editor()) : nullptr;
    // Only the combo with the keyboard focus may write, which keeps text changes made by code in
    // the other combos away from the camera.
    if (!combo || !combo->hasFocus()) return;
    try {
        const double chosen = combo->currentText().toDouble();
        // Looks up the key behind the shown number: "2" becomes 2.0 and finds key 2. Without a
        // match the key stays 0.
        int key = 0;
        for (auto it = sensitivityValues.cbegin(); it != sensitivityValues.cend(); ++it) {
            if (it.value() == chosen) {
                key = it.key();
                break;
            }
        }
        // Nothing to put back when the selector is not writable; a failed put-back ends in the
        // error line, and after an error the selector stays on the channel.
        ScopedFeatureValue selector(kSelector, m_pageFeatures, {.onlyIfWritable = true, .afterError = false});
        if (!selectChannel(channel)) {
            // Writing now would change the channel the camera kept selected.
            selector.restore();
            return;
        }
        const double readBack = m_pageFeatures.setValue(kValue, key);
        // Written as a negated equality so that a NaN read back also counts as a mismatch.
        if (!(readBack == key)) {
            try {
                // Runs this handler once more with the camera's value, which reads back equal.
                combo->setCurrentText(shownNumber(m_pageFeatures.getValueAsDouble(kValue)));
            } catch (const std::exception& e) {
                PluginLogger::instance().error(QStringLiteral("Failed to set value to feature: ") + kValue +
                                               QStringLiteral(" Value: ") + QString::number(key) +
                                               QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
            }
        }
        // Called explicitly inside the try, so that a failing put-back is caught and logged below.
        selector.restore();
    } catch (const std::exception& e) {
        log(kWriteError + QString::fromUtf8(e.what()));
    }
}
