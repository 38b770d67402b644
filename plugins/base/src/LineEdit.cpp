/*
 * Shows a feature as text in a QLineEdit and sends edits back. updateValue asks the text provider
 * and fills the editor with signals blocked; a change by the operator runs through onTextChanged
 * into setString, and a different text read back or an exception refreshes the editor. Without a
 * custom provider, defaultText formats the value by its type.
 */
#include "plugin_base/LineEdit.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>

#include <QLineEdit>
#include <QSignalBlocker>

#include "model/FeatureValueText.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"

LineEdit::LineEdit(QLineEdit* editor, FeatureManager& manager, const QString& featureName,
                   const std::vector<QWidget*>& related, bool readOnly)
    : FeatureView(editor, manager, featureName, related, readOnly, true),
      m_lineEdit(editor),
      m_textProvider([this] { return defaultText(); }) {
    connectEditor();
}

LineEdit::LineEdit(QLineEdit* editor, FeatureManager& manager, const QString& featureName,
                   std::function<QString()> textProvider, const std::vector<QWidget*>& related, bool readOnly)
    : FeatureView(editor, manager, featureName, related, readOnly, true),
      m_lineEdit(editor),
      m_textProvider(std::move(textProvider)) {
    connectEditor();
}

// The connection belongs to the line edit, which may outlive the view; without this its next
// signal would call into a destroyed object.
LineEdit::~LineEdit() { QObject::disconnect(m_connection); }

void LineEdit::connectEditor() {
    m_connection = QObject::connect(m_lineEdit, &QLineEdit::textChanged, m_lineEdit,
                                    [this](const QString& text) { onTextChanged(text); });
}

void LineEdit::updateValue() {
    // setText emits textChanged, which would write the shown text straight back to the feature.
    const QSignalBlocker blocker(m_lineEdit);
    // An empty provider would throw inside a Qt slot; the value as text stands in.
    m_lineEdit->setText(m_textProvider ? m_textProvider() : defaultText());
    m_lineEdit->setEnabled(!m_readOnly);
}

// Picks the format by feature type and treats types without a case of their own as whole numbers.
// An error is logged and gives an empty text, so updateValue can use the result without a handler.
QString LineEdit::defaultText() {
    const QSignalBlocker blocker(m_lineEdit);
    try {
        switch (m_manager.getType(m_featureName)) {
            case FeatureManager::kString:
            case FeatureManager::kEnumeration: return m_manager.getString(m_featureName);
            case FeatureManager::kFloat: {
                const double value = m_manager.getValueAsDouble(m_featureName);
                // A description that cannot be read leaves GenICam's default format.
                std::int32_t notation = VYX_NOTATION_AUTOMATIC;
                int precision = VYX::kDefaultFloatPrecision;
                auto parameter = std::make_unique<vyxFeatureParameter>();
                if (m_manager.getFeature(m_featureName)->getParameter(parameter.get()) == 0) {
                    notation = parameter->displayNotation;
                    precision = parameter->displayPrecision;
                }
                return QString::fromStdString(VYX::floatFeatureText(value, notation, precision));
            }
            case FeatureManager::kBoolean:
                // getValueAsDouble gives exactly 1 or 0 for a boolean, so the comparison only
                // separates the two.
                return m_manager.getValueAsDouble(m_featureName) > 0.0 ? QStringLiteral("On") : QStringLiteral("Off");
            default: {
                // A double of 2^63 - 1 rounds up past the 64-bit range.
                const double value = m_manager.getValueAsDouble(m_featureName);
                // The upper literal is stored as 2^63, one more than the type can hold, so the
                // test must be >= and come before the cast. The next lower double, 2^63 - 1024,
                // fits and is cast normally. NaN has no integer value and is shown as 0.
                const qint64 number = std::isnan(value)                 ? 0
                                      : value >= 9223372036854775807.0  ? INT64_MAX
                                      : value <= -9223372036854775808.0 ? INT64_MIN
                                                                        : static_cast<qint64>(value);
                return QString::number(number, 10);
            }
        }
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to init feature UI element: ") + m_featureName +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
        return QString();
    }
}

// textChanged fires on each edit, so a text is sent while it is still being typed. If the feature
// returns another text, the editor is refilled; updateValue blocks signals, so this does not call
// itself again.
void LineEdit::onTextChanged(const QString& text) {
    try {
        if (m_manager.setString(m_featureName, text) != text) updateValue();
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to set value to feature: ") + m_featureName +
                                       QStringLiteral(" Value: ") + text + QStringLiteral(" Err: ") +
                                       QString::fromUtf8(e.what()));
        // After a failed write the editor still holds the refused text; this puts the feature's
        // own text back.
        updateValue();
    }
}
