/*
 * Ties a combo box to an enumeration feature. m_entries maps each entry's name, which the camera
 * understands, to the display text the user sees; showCameraValue goes from name to text and
 * onCurrentTextChanged from text back to name. m_showingCameraValue separates the two directions,
 * so that showing a value is not taken for a choice. A refused choice reports the device's error
 * and returns the box to what the camera holds.
 */
#include "plugin_base/ComboBox.h"

#include <cstdint>
#include <exception>

#include <QComboBox>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"

ComboBox::ComboBox(QComboBox* comboBox, FeatureManager& featureManager, const QString& featureName,
                   const std::vector<QWidget*>& relatedWidgets, bool readOnly)
    : FeatureView(comboBox, featureManager, featureName, relatedWidgets, readOnly, true), m_comboBox(comboBox) {
    try {
        m_entries = m_manager.getEnumEntryMap(m_featureName);
    } catch (const std::exception& e) {
        PluginLogger::instance().error(
            QStringLiteral("Error on getting available num entries with display name from feature") + m_featureName +
            QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
    // Direct, so that a text set by the view itself runs the handler at once.
    m_connection = QObject::connect(
        m_comboBox, &QComboBox::currentTextChanged, m_comboBox,
        [this](const QString& text) { onCurrentTextChanged(text); }, Qt::DirectConnection);
}

ComboBox::~ComboBox() { QObject::disconnect(m_connection); }

void ComboBox::setupEditor() {
    // The first item added to an empty combo box becomes the current one. Unblocked, that would
    // signal a text change and write the first entry to the camera.
    const QSignalBlocker blocker(m_comboBox);
    try {
        // Cleared before the read, so after a failed read the box is empty and offers no stale
        // entries.
        m_comboBox->clear();
        m_entries = m_manager.getEnumEntryMap(m_featureName);
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) m_comboBox->addItem(it.value());
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to init feature ui element: ") + m_featureName +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void ComboBox::showCameraValue() {
    // Showing what the camera holds is no choice of the user's: the change it signals
    // writes nothing back.
    const QScopedValueRollback showing(m_showingCameraValue, true);
    // An unknown entry gives an empty text, which leaves the selection as it is.
    m_comboBox->setCurrentText(m_entries.value(m_manager.getString(m_featureName)));
}

void ComboBox::updateValue() {
    try {
        m_comboBox->setEnabled(m_manager.isWritable(m_featureName));
        showCameraValue();
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to update value of feature UI element: ") +
                                       m_featureName + QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void ComboBox::onCurrentTextChanged(const QString& text) {
    if (m_showingCameraValue) return;
    // Looks the name up by its display text, so entries of one feature need distinct texts: with
    // two alike, only one of them can be found.
    const QString entry = m_entries.key(text);
    const QString failure = QStringLiteral("Failed to set value to feature: ") + m_featureName +
                            QStringLiteral(" Value: ") + entry + QStringLiteral(" Err: ");
    try {
        // Success means that the camera reads back the very entry written. A different entry and
        // an exception both go on to the error report and the reset below.
        if (m_manager.setString(m_featureName, entry) == entry) return;
    } catch (const std::exception& e) {
        PluginLogger::instance().error(failure + QString::fromUtf8(e.what()));
    }
    // Asked for before the box is reset, right after the failed write, so that no further access
    // to this feature comes in between.
    showDeviceError(m_manager);
    try {
        showCameraValue();
    } catch (const std::exception& e) {
        PluginLogger::instance().error(failure + QString::fromUtf8(e.what()));
    }
}

void ComboBox::showDeviceError(FeatureManager& featureManager) {
    try {
        const auto code = static_cast<std::int64_t>(featureManager.getValueAsDouble(QStringLiteral("DeviceErrorCode")));
        // Zero means that the device reports no error, and no notification is sent.
        if (code == 0) return;
        // Fails when the camera has no such feature.
        featureManager.getString(QStringLiteral("DeviceErrorMessage"));
        const QString displayName = featureManager.getDisplayName(QStringLiteral("DeviceErrorMessage"));
        const QString toolTip = featureManager.getToolTip(QStringLiteral("DeviceErrorMessage"));
        // Pads the code to eight hexadecimal digits: 31 becomes 0x0000001f.
        const QString title = QStringLiteral("DeviceErrorCode: ") + QStringLiteral("0x%1").arg(code, 8, 16, QChar('0'));
        auto& logger = PluginLogger::instance();
        if (logger.m_notificationSink)
            logger.m_notificationSink(PlugInHostLogWarning, title, toolTip + "\n" + displayName);
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to get device error message! Err: ") +
                                       QString::fromUtf8(e.what()));
    }
}
