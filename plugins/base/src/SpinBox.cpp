/*
 * Connects a spin box to an integer feature. User edits go to the camera through LogSpinBox, while
 * setupEditor and updateValue bring range, step, value and writability back into the editor. Both
 * block the editor's signals meanwhile, since a refresh would otherwise be written back as if the
 * user had typed it. Errors go to the logger and do not leave these two methods.
 */
#include "plugin_base/SpinBox.h"

#include <exception>

#include <QSignalBlocker>
#include <QSpinBox>

#include "IntegerViews.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/LogSpinBox.h"
#include "plugin_base/PluginLogger.h"

using brindle::plugin_base::toSpinBoxInt;

SpinBox::SpinBox(QSpinBox* editor, FeatureManager& manager, const QString& featureName,
                 const std::vector<QWidget*>& related, bool readOnly, bool hideWhenUnavailable)
    : FeatureView(editor, manager, featureName, related, readOnly, hideWhenUnavailable), m_spinBox(editor) {
    // Without this, typing 120 would report 1, 12 and 120, and each would be written to the
    // camera.
    m_spinBox->setKeyboardTracking(false);
    m_connection = QObject::connect(m_spinBox, &QSpinBox::valueChanged, m_spinBox, [this](int value) {
        LogSpinBox::onValueChanged(m_manager, m_featureName, m_spinBox, value);
    });
}

// The handler captures this but lives as long as the editor, which may outlast the view.
SpinBox::~SpinBox() { QObject::disconnect(m_connection); }

void SpinBox::setupEditor() {
    const QSignalBlocker blocker(m_spinBox);
    try {
        double min = 0.0, max = 0.0, increment = 0.0;
        const double value = m_manager.getRange(m_featureName, &min, &max, &increment);
        m_spinBox->setRange(toSpinBoxInt(min), toSpinBoxInt(max));
        // An increment of zero or less falls back to single steps.
        m_spinBox->setSingleStep(increment > 0.0 ? toSpinBoxInt(increment) : 1);
        const double shown = toSpinBoxInt(value);
        // A value outside the limits is logged and not shown, as setValue would silently clamp it
        // to the nearest limit.
        if (shown < min || shown > max) {
            PluginLogger::instance().error(QStringLiteral("The value is not in range!"));
        } else {
            m_spinBox->setValue(static_cast<int>(shown));
        }
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to init feature UI element: ") + m_featureName +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void SpinBox::updateValue() {
    // A disabled editor keeps its number, and nothing is read for it.
    if (!m_spinBox->isEnabled()) return;
    const QSignalBlocker blocker(m_spinBox);
    try {
        m_spinBox->setEnabled(m_manager.isWritable(m_featureName));
        m_spinBox->setValue(toSpinBoxInt(m_manager.getValueAsDouble(m_featureName)));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to update value of feature UI element: ") +
                                       m_featureName + QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}
