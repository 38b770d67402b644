/*
 * Ties a double spin box to a camera feature shown in another unit: the shown value is the
 * camera's times ten to the power m_exponent. With an exponent of 3, a camera value of 0.025 shows
 * as 25, and an entered 30 is written as 0.03. setupEditor and updateValue multiply by factor(),
 * onValueChanged divides by it, and m_defaultStep is kept in the camera's unit.
 */
#include "plugin_base/DoubleSpinBox.h"

#include <cmath>
#include <exception>

#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"

DoubleSpinBox::DoubleSpinBox(QDoubleSpinBox* editor, FeatureManager& manager, const QString& featureName,
                             const std::vector<QWidget*>& related, bool readOnly, double defaultStep, int exponent)
    : FeatureView(editor, manager, featureName, related, readOnly, true),
      m_spinBox(editor),
      m_defaultStep(defaultStep),
      m_exponent(exponent) {
    // Without keyboard tracking, typing 250 signals once when the entry is finished, instead of
    // writing 2 and 25 to the camera on the way.
    m_spinBox->setKeyboardTracking(false);
    m_connection = QObject::connect(m_spinBox, &QDoubleSpinBox::valueChanged, m_spinBox,
                                    [this](double shown) { onValueChanged(shown); });
}

DoubleSpinBox::~DoubleSpinBox() { QObject::disconnect(m_connection); }

double DoubleSpinBox::factor() const { return std::pow(10.0, m_exponent); }

void DoubleSpinBox::setupEditor() {
    const QSignalBlocker blocker(m_spinBox);
    try {
        const double p = factor();
        double min = 0.0, max = 0.0, increment = 0.0;
        const double value = m_manager.getRange(m_featureName, &min, &max, &increment);
        // The limits go in before the value, because the spin box clamps a value to the range it
        // has at that moment. With an exponent of 3, limits 0.001 and 1 become 1 and 1000; if the
        // camera gives no increment, a default step of 0.01 becomes 10.
        m_spinBox->setMinimum(p * min);
        m_spinBox->setMaximum(p * max);
        m_spinBox->setSingleStep(p * (increment > 0.0 ? increment : m_defaultStep));
        m_spinBox->setValue(p * value);
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to init feature UI element: ") + m_featureName +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void DoubleSpinBox::updateValue() {
    // Not blocked: without the focus the handler writes nothing anyway.
    try {
        m_spinBox->setEnabled(m_manager.isWritable(m_featureName));
        m_spinBox->setValue(factor() * m_manager.getValueAsDouble(m_featureName));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to update value of feature UI element: ") +
                                       m_featureName + QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void DoubleSpinBox::onValueChanged(double shown) {
    // The focus tells the operator's input from values set by updateValue while the operator is
    // elsewhere.
    if (!m_spinBox->hasFocus()) return;
    const double p = factor();
    const double value = shown / p;
    // For the log only, at six significant digits; the write below uses the unrounded value.
    const QString valueText = QString::number(value, 'g', 6);
    bool refresh = false;
    try {
        const double readBack = m_manager.setValue(m_featureName, value);
        // The comparison is exact, so a camera that rounds to its own steps triggers a refresh: if
        // 0.0301 is written and 0.03 read back, an exponent of 3 brings the display to 30.
        refresh = !(readBack == value);  // NaN differs too
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to set value to feature: ") + m_featureName +
                                       QStringLiteral(" Value: ") + valueText + QStringLiteral(" Err: ") +
                                       QString::fromUtf8(e.what()));
        refresh = true;
    }
    if (!refresh) return;
    try {
        // Comes back here once with the camera's value, which the camera then keeps.
        m_spinBox->setValue(p * m_manager.getValueAsDouble(m_featureName));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("AGAIN Failed to set value to feature: ") + m_featureName +
                                       QStringLiteral(" Value: ") + valueText + QStringLiteral(" Err: ") +
                                       QString::fromUtf8(e.what()));
    }
}
