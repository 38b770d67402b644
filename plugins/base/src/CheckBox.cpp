/*
 * Ties a check box to a camera feature read and written as a number. Clicks go through
 * onStateChanged to the camera, and camera values come back through showCameraValue. Only
 * setupEditor blocks the signals; elsewhere a state the view sets itself runs the handler too.
 */
#include "plugin_base/CheckBox.h"

#include <exception>

#include <QCheckBox>
#include <QSignalBlocker>

#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"

namespace {

Qt::CheckState checkStateOf(double value) { return static_cast<float>(value) == 0.0f ? Qt::Unchecked : Qt::Checked; }

}  // namespace

CheckBox::CheckBox(QCheckBox* checkBox, FeatureManager& featureManager, const QString& featureName,
                   const std::vector<QWidget*>& relatedWidgets, bool readOnly, QString text, bool hideWhenUnavailable)
    : FeatureView(checkBox, featureManager, featureName, relatedWidgets, readOnly, hideWhenUnavailable),
      m_checkBox(checkBox) {
    // Direct, so that a state set by the view itself runs the handler at once.
    m_connection = QObject::connect(
        m_checkBox, &QCheckBox::stateChanged, m_checkBox, [this](int state) { onStateChanged(state); },
        Qt::DirectConnection);
    m_checkBox->setText(text);
}

// The handler captures this but hangs on the check box, which may outlive the view.
CheckBox::~CheckBox() { QObject::disconnect(m_connection); }

void CheckBox::showCameraValue() { m_checkBox->setCheckState(checkStateOf(m_manager.getValueAsDouble(m_featureName))); }

void CheckBox::setupEditor() {
    const QSignalBlocker blocker(m_checkBox);
    try {
        showCameraValue();
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to init feature UI element: ") + m_featureName +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void CheckBox::updateValue() {
    // A disabled box is left alone, so isWritable cannot switch a read-only view back on.
    if (!m_checkBox->isEnabled()) return;
    try {
        m_checkBox->setEnabled(m_manager.isWritable(m_featureName));
        showCameraValue();
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to update value of feature UI element: ") +
                                       m_featureName + QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void CheckBox::onStateChanged(int state) {
    const QString failure = QStringLiteral("Failed to set value to feature: ") + m_featureName +
                            QStringLiteral(" Value: ") + QString::number(state) + QStringLiteral(" Err: ");
    try {
        // A checked box sends 2.0, the value of Qt::Checked. If the camera reads back 1.0, the two
        // differ and the value is shown again, but 1.0 also means checked, so no signal follows.
        // If the camera still holds 0, the box is unchecked and this handler runs once more,
        // nested, writing 0.0.
        if (m_manager.setValue(m_featureName, static_cast<double>(state)) == static_cast<double>(state)) return;
    } catch (const std::exception& e) {
        PluginLogger::instance().error(failure + QString::fromUtf8(e.what()));
    }
    try {
        showCameraValue();
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("AGAIN ") + failure + QString::fromUtf8(e.what()));
    }
}
