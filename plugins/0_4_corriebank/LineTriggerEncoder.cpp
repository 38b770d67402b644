// The line trigger page's encoder section: source boxes that exclude each other's
// line, line formats, encoder average, the wiring diagram and the camera's error box.
#include <cstring>
#include <exception>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include "LineTriggerWidget.h"
#include "ObjectNames.h"
#include "OwnLog.h"
#include "plugin_base/FeatureWidgets.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/SvgPair.h"
#include "ui_LineTriggerWidget.h"

using namespace brindle::linetrigger;

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

void enableItem(QComboBox* box, const QString& text, bool enabled) {
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    if (!model) return;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem* item = model->item(row);
        if (item && (text.isNull() || item->text() == text)) item->setEnabled(enabled);
    }
}

// A description field the camera did not supply starts with a blank.
QString suppliedText(const char* field, std::size_t size) {
    if (field[0] == ' ') return QString();
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

QString keyOfValue(const QMap<QString, QString>& table, const QString& value) {
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.value() == value) return it.key();
    }
    return QString();
}

}  // namespace

void showSvg(const QString& leftPath, const QString& rightPath, int width, QLabel* label) {
    if (!showSvgPair(leftPath, rightPath, width, label)) logOwnError("showSvg", "Could not display svg image!");
}

void showDeviceErrorMessage(FeatureManager& featureManager, const std::string& message) {
    try {
        const auto code = static_cast<qint64>(featureManager.getValueAsDouble(kDeviceErrorCode));
        QString text;
        try {
            const vyxFeatureParameter entry = featureManager.getCurrentEnumEntryParameter(kDeviceErrorMessage);
            const QString toolTip = suppliedText(entry.toolTip, sizeof(entry.toolTip));
            const QString displayName = suppliedText(entry.displayName, sizeof(entry.displayName));
            if (!toolTip.isEmpty()) text += toolTip + '\n';
            if (!displayName.isEmpty()) text += displayName + '\n';
        } catch (const std::exception&) {
            // Without a description the code alone still tells what the camera refused.
        }
        text += QStringLiteral("Error code from the device: 0x") + QStringLiteral("%1").arg(code, 8, 16, QChar('0'));
        QMessageBox::warning(nullptr, QStringLiteral("Marlo ") + QString::fromStdString(message), text,
                             QMessageBox::Ok);
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to show the device error: ") + errorText(e));
    }
}

void LineTriggerWidget::initEncoderSourceBoxEntries() {
    const std::pair<QComboBox*, QString> halves[] = {{m_ui->cb_encoderSourceA, kEncoderSourceA},
                                                     {m_ui->cb_encoderSourceB, kEncoderSourceB}};
    for (const auto& [box, feature] : halves) {
        try {
            box->clear();
            const QString current = m_featureManager->getString(feature);
            const TextTable entries = m_featureManager->getEnumEntryMap(feature);
            box->addItems(entries.values());
            box->setCurrentText(entries.value(current));
        } catch (const std::exception& e) {
            logOwnError("LineTriggerWidget::initEncoderSourceBoxEntries", e.what());
        }
    }
    updateLineFormatBoxes();
}

void LineTriggerWidget::initCBEncoderAverage() {
    m_ui->cb_encoderAverage->clear();
    try {
        m_encoderAverageEntries = m_featureManager->getEnumEntryMap(kEncoderAverage);
        m_ui->cb_encoderAverage->addItems(m_encoderAverageEntries.values());
    } catch (const std::exception& e) {
        logOwnError("LineTriggerWidget::initCBEncoderAverage", e.what());
    }
}

void LineTriggerWidget::updateEncoderSourceExclusion() {
    QComboBox* boxA = m_ui->cb_encoderSourceA;
    QComboBox* boxB = m_ui->cb_encoderSourceB;
    const QSignalBlocker blockerA(boxA);
    const QSignalBlocker blockerB(boxB);
    const QString a = boxA->currentText();
    const QString b = boxB->currentText();
    enableItem(boxA, QString(), true);
    enableItem(boxB, QString(), true);
    if (!b.contains(QLatin1String("off"), Qt::CaseInsensitive)) enableItem(boxA, b, false);
    if (!a.contains(QLatin1String("off"), Qt::CaseInsensitive)) enableItem(boxB, a, false);
}

void LineTriggerWidget::onEncoderSourceChanged(QComboBox* box, QComboBox* other, const QString& feature,
                                               const QString& text) {
    try {
        updateEncoderSourceExclusion();
        if (text == other->currentText() && !text.contains(QLatin1String("off"), Qt::CaseInsensitive)) {
            showDeviceErrorMessage(*m_featureManager, kFailedToSetData.toStdString());
            return;
        }
        if (!m_lineDisplayNames.values().contains(text)) return;
        const QString readBack = m_featureManager->setString(feature, entryOfLine(text));
        if (readBack != QString(text).remove(' ')) {
            showDeviceErrorMessage(*m_featureManager, kFailedToSetData.toStdString());
            box->setCurrentText(m_featureManager->getDisplayName(feature));
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting the encoder source ") + feature + QStringLiteral(". Error: ") +
                 errorText(e));
    }
}

void LineTriggerWidget::updateLineFormatBoxes() {
    const QSignalBlocker blockerA(m_ui->cb_lineFormatA);
    const QSignalBlocker blockerB(m_ui->cb_lineFormatB);
    const std::pair<QComboBox*, QComboBox*> pairs[] = {{m_ui->cb_encoderSourceA, m_ui->cb_lineFormatA},
                                                       {m_ui->cb_encoderSourceB, m_ui->cb_lineFormatB}};
    for (const auto& [source, format] : pairs) {
        const QString line = source->currentText();
        format->clear();
        const TextTable formats = m_lineFormats.value(line);
        format->setEnabled(!formats.isEmpty());
        if (formats.isEmpty()) continue;
        format->addItems(formats.values());
        format->setCurrentText(m_lineCurrentFormat.value(line));
    }
    updateEncoderDiagram();
}

void LineTriggerWidget::onLineFormatChanged(QComboBox* sourceBox, QComboBox* formatBox, const QString& text) {
    const QSignalBlocker sourceBlocker(sourceBox);
    const QSignalBlocker formatBlocker(formatBox);
    try {
        const QString line = sourceBox->currentText();
        if (m_featureManager->getDisplayName(kLineSelector) != line) {
            m_featureManager->setString(kLineSelector, entryOfLine(line));
        }
        m_lineCurrentFormat[line] = text;
        m_featureManager->setString(kLineFormat, keyOfValue(m_lineFormats.value(line), text));
        updateEncoderDiagram();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting the line format. Error: ") + errorText(e));
    }
}

void LineTriggerWidget::configureUILineFormat() {
    const QSignalBlocker blockerA(m_ui->cb_lineFormatA);
    const QSignalBlocker blockerB(m_ui->cb_lineFormatB);
    try {
        const QString line = m_featureManager->getDisplayName(kLineSelector);
        const QString format = m_featureManager->getDisplayName(kLineFormat);
        m_lineCurrentFormat[line] = format;
        if (line == m_ui->cb_encoderSourceA->currentText()) {
            m_ui->cb_lineFormatA->setCurrentText(format);
            updateEncoderDiagram();
        }
        if (line == m_ui->cb_encoderSourceB->currentText()) {
            m_ui->cb_lineFormatB->setCurrentText(format);
            updateEncoderDiagram();
        }
    } catch (const std::exception& e) {
        logOwnError("LineTriggerWidget::configureUILineFormat", e.what());
    }
}

void LineTriggerWidget::updateEncoderDiagram() {
    // A box disabled for want of formats counts as empty; the mode's container does not matter.
    QWidget* container = m_ui->externalModeEncoderContainer;
    const QString a = m_ui->cb_lineFormatA->isEnabledTo(container) ? m_ui->cb_lineFormatA->currentText() : QString();
    const QString b = m_ui->cb_lineFormatB->isEnabledTo(container) ? m_ui->cb_lineFormatB->currentText() : QString();
    const auto has = [](const QString& text, const char* word) {
        return text.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    QString left;
    QString right;
    if (!a.isEmpty() && !b.isEmpty()) {
        if (has(a, "single ended") && has(b, "single ended")) {
            left = kTwoChannelSingleEndedLeft;
            right = kTwoChannelRight;
        } else if (has(a, "rs422") && has(b, "rs422")) {
            left = kTwoChannelDifferentialLeft;
            right = kTwoChannelRight;
        }
    } else if (!a.isEmpty() || !b.isEmpty()) {
        const QString format = a.isEmpty() ? b : a;
        right = kOneChannelRight;
        if (has(format, "single ended")) {
            left = kOneChannelSingleEndedLeft;
        } else if (!has(format, "no connect")) {
            left = kOneChannelDifferentialLeft;
        }
    }
    if (!left.isEmpty() && !right.isEmpty()) {
        showSvg(left, right, m_diagramWidth, m_ui->l_svgView);
        m_ui->l_svgView->show();
    } else {
        m_ui->l_svgView->clear();
        m_ui->l_svgView->hide();
    }
}

void LineTriggerWidget::onEncoderAverageChanged(const QString& text) {
    try {
        if (m_encoderAverageEntries.isEmpty() || !m_encoderAverageEntries.values().contains(text)) {
            logError(QStringLiteral("Error in setting value for EncoderAverage"));
            return;
        }
        m_featureManager->setString(kEncoderAverage, keyOfValue(m_encoderAverageEntries, text));
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting value for EncoderAverage") + errorText(e));
    }
}

void LineTriggerWidget::configureUIEncoderAverage() {
    const QSignalBlocker blocker(m_ui->cb_encoderAverage);
    QString value;
    try {
        value = m_featureManager->getString(kEncoderAverage);
    } catch (const std::exception& e) {
        logOwnError("LineTriggerWidget::configureUIEncoderAverage", e.what());
        return;
    }
    if (!m_encoderAverageEntries.contains(value)) {
        logError(kEncoderAverageRefreshError);
        return;
    }
    m_ui->cb_encoderAverage->setCurrentText(m_encoderAverageEntries.value(value));
}

void LineTriggerWidget::refreshEncoderSourceBox(QComboBox* box, QLabel* label, const QString& feature) {
    {
        const QSignalBlocker blocker(box);
        try {
            box->setCurrentText(m_featureManager->getDisplayName(feature));
            updateLineFormatBoxes();
            setEnabledIfWritable(box, feature);
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in getting %1 values.").arg(feature) + errorText(e));
        }
    }
    try {
        updateWidgetVisibility(*m_featureManager, feature, box, {label});
    } catch (const std::exception&) {
        // A missing feature keeps the box as it is.
    }
}

void LineTriggerWidget::onEncoderSourceAChanged(const QString& text) {
    onEncoderSourceChanged(m_ui->cb_encoderSourceA, m_ui->cb_encoderSourceB, kEncoderSourceA, text);
}
void LineTriggerWidget::onEncoderSourceBChanged(const QString& text) {
    onEncoderSourceChanged(m_ui->cb_encoderSourceB, m_ui->cb_encoderSourceA, kEncoderSourceB, text);
}
void LineTriggerWidget::onLineFormatAChanged(const QString& text) {
    onLineFormatChanged(m_ui->cb_encoderSourceA, m_ui->cb_lineFormatA, text);
}
void LineTriggerWidget::onLineFormatBChanged(const QString& text) {
    onLineFormatChanged(m_ui->cb_encoderSourceB, m_ui->cb_lineFormatB, text);
}
