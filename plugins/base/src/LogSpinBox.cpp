/*
 * Places a spin box in a container widget and binds it to a feature. FeatureView shows, hides and
 * enables the container, while the spin box carries limits, value and write access. setupEditor
 * sets the limits, updateValue refreshes the value, and edits go to the static onValueChanged.
 */
#include "plugin_base/LogSpinBox.h"

#include <exception>

#include <QHBoxLayout>
#include <QSignalBlocker>

#include "IntegerViews.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/customSpinBox.h"

using brindle::plugin_base::toSpinBoxInt;

LogSpinBox::LogSpinBox(QWidget* container, FeatureManager& manager, const QString& featureName,
                       const std::vector<QWidget*>& related, bool readOnly, bool hideWhenUnavailable)
    : FeatureView(container, manager, featureName, related, readOnly, hideWhenUnavailable),
      m_spinBox(new customSpinBox(container)) {
    // A layout already on the container is kept and extended, since a widget can have only one.
    QLayout* layout = container->layout();
    if (!layout) {
        layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(m_spinBox);
    // Otherwise typing 120 would send 1, 12 and 120 to the feature; now the value is sent when the
    // input is finished.
    m_spinBox->setKeyboardTracking(false);
    m_connection = QObject::connect(m_spinBox, &QSpinBox::valueChanged, m_spinBox, [this](int value) {
        LogSpinBox::onValueChanged(m_manager, m_featureName, m_spinBox, value);
    });
}

// The container owns the spin box and may outlive the view, whose address the connected lambda
// holds.
LogSpinBox::~LogSpinBox() { QObject::disconnect(m_connection); }

void LogSpinBox::setupEditor() {
    // setRange can move the old value into the new limits and emit valueChanged, which would write
    // to the feature.
    const QSignalBlocker blocker(m_spinBox);
    try {
        double min = 0.0, max = 0.0, increment = 0.0;
        const double value = m_manager.getRange(m_featureName, &min, &max, &increment);
        // The range comes first because setValue clamps to it: with QSpinBox's default maximum of
        // 99, a value of 500 would become 99.
        m_spinBox->setRange(toSpinBoxInt(min), toSpinBoxInt(max));
        m_spinBox->setSingleStep(increment > 0.0 ? toSpinBoxInt(increment) : 1);
        m_spinBox->setValue(toSpinBoxInt(value));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to init feature UI element: ") + m_featureName +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}

void LogSpinBox::updateValue() {
    // An error of the writability query goes to FeatureView::update.
    const bool writable = m_manager.isWritable(m_featureName);
    m_spinBox->setEnabled(writable);
    // The box still shows a current value when setupEditor has read it earlier in the same update.
    if (!writable) return;
    const QSignalBlocker blocker(m_spinBox);
    try {
        m_spinBox->setValue(toSpinBoxInt(m_manager.getValueAsDouble(m_featureName)));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to update value of feature UI element: ") +
                                       m_featureName + QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}
