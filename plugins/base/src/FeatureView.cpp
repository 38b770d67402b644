/*
 * Ties an editor widget and its related widgets to one named feature. update() is the refresh:
 * initialize sets the enabled state and, for an available feature, the tool tip and the limits,
 * then updateValue shows the value, updateEnabledState follows the availability, and the info icon
 * gets its text. Derived views supply setupEditor and updateValue. The editor is used without a
 * null check and must outlive the view, while related widgets may be null.
 */
#include "plugin_base/FeatureView.h"

#include <exception>

#include <QWidget>

#include "plugin_base/FeatureWidgets.h"
#include "plugin_base/InfoIcon.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"

namespace {

QString tableRow(const QString& label, const QString& text) {
    return QStringLiteral("<tr><td width=\"100\">") + label + QStringLiteral("</td><td>") + text +
           QStringLiteral("</td></tr>");
}

}  // namespace

FeatureView::FeatureView(QWidget* editor, FeatureManager& manager, const QString& featureName,
                         const std::vector<QWidget*>& related, bool readOnly, bool hideWhenUnavailable)
    : m_editor(editor),
      m_manager(manager),
      m_featureName(featureName),
      m_readOnly(readOnly),
      m_related(related),
      m_hideWhenUnavailable(hideWhenUnavailable) {
    // A name missing from the index hides the widgets whatever m_hideWhenUnavailable says. Since
    // such a feature never counts as available, updateEnabledState does not show them again.
    if (!m_manager.hasFeature(m_featureName)) {
        setWidgetShown(m_editor, false);
        for (QWidget* widget : m_related) setWidgetShown(widget, false);
    }
}

// The condition is asked again on each initialize, so it may depend on changing state; an empty
// function means no condition.
void FeatureView::setEnableCondition(std::function<bool()> condition) { m_enableCondition = std::move(condition); }

void FeatureView::setDisabled(bool disabled) { m_editor->setDisabled(disabled); }

void FeatureView::setEnabled(bool enabled) { m_editor->setEnabled(enabled); }

void FeatureView::setInfoText(const QString& text) {
    createInfoIcon();
    m_infoText = text;
    if (!m_infoIcon) return;
    m_infoIcon->setMessage(currentInfoText());
    m_infoIcon->show();
}

// Which text appears depends on the availability: while the feature is available, the icon keeps
// the text from setInfoText and this one is only stored.
void FeatureView::setUnavailableInfoText(const QString& text) {
    createInfoIcon();
    m_unavailableInfoText = text;
    if (!m_infoIcon) return;
    m_infoIcon->setMessage(currentInfoText());
    m_infoIcon->show();
}

void FeatureView::showInfoIcon() {
    if (m_infoIcon) m_infoIcon->show();
}

// Without force, an icon that has a normal info text stays visible. A forced hide lasts only until
// an update finds a text to show.
void FeatureView::hideInfoIcon(bool force) {
    if (m_infoIcon && (force || m_infoText.isEmpty())) m_infoIcon->hide();
}

// Wraps the editor once, because a second call would nest it in another container. After a failure
// the pointer stays null, and the next text that is set tries again.
void FeatureView::createInfoIcon() {
    if (m_infoIcon) return;
    m_infoIcon = wrapWithInfoIcon(m_editor);
    if (!m_infoIcon) {
        PluginLogger::instance().error(QStringLiteral("No place for the info icon of ") + m_featureName +
                                       QStringLiteral(": the editor is not in its parent's layout"));
    }
}

// hasFeature comes first because isAvailable throws for an unknown name. An error gives an empty
// text, which makes update hide the icon.
QString FeatureView::currentInfoText() {
    try {
        if (m_manager.hasFeature(m_featureName) && m_manager.isAvailable(m_featureName)) return m_infoText;
        return m_unavailableInfoText;
    } catch (const std::exception&) {
        return QString();
    }
}

// Turns the exception for an unknown name into a log entry and false, so the state checks can call
// it without a handler.
bool FeatureView::isFeatureAvailable() {
    try {
        return m_manager.isAvailable(m_featureName);
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QString::fromUtf8(e.what()));
        return false;
    }
}

void FeatureView::updateToolTip() {
    QString tip = QStringLiteral("<table>");
    tip += tableRow(QStringLiteral("<b>Info:</b>"), m_manager.getToolTip(m_featureName));
    tip += tableRow(QStringLiteral("<b>Feature name:</b>"), m_featureName);
    try {
        const int type = m_manager.getType(m_featureName);
        if (type == FeatureManager::kInteger || type == FeatureManager::kFloat) {
            double min = 0.0, max = 0.0, increment = 0.0;
            // One call delivers all three numbers before a row is added, so the tip has either all
            // of the number rows or none.
            m_manager.getRange(m_featureName, &min, &max, &increment);
            tip += tableRow(QStringLiteral("<b>Min:</b>"), QString::number(min, 'g', 6));
            tip += tableRow(QStringLiteral("<b>Max:</b>"), QString::number(max, 'g', 6));
            tip += tableRow(QStringLiteral("<b>Increment:</b>"), QString::number(increment, 'g', 6));
        }
    } catch (const std::exception&) {
        // The table closes without the number rows.
    }
    tip += QStringLiteral("</table>");
    m_editor->setToolTip(tip);
}

// Disables or hides, depending on m_hideWhenUnavailable. Widgets are touched only when the
// editor's state and the availability disagree, and the related ones follow the editor rather than
// their own state.
void FeatureView::updateEnabledState() {
    if (!m_hideWhenUnavailable) {
        if (!m_editor->isEnabled() && isFeatureAvailable()) {
            m_editor->setEnabled(true);
            for (QWidget* widget : m_related) {
                if (widget) widget->setEnabled(true);
            }
        }
        if (m_editor->isEnabled() && !isFeatureAvailable()) {
            m_editor->setEnabled(false);
            for (QWidget* widget : m_related) {
                if (widget) widget->setEnabled(false);
            }
        }
        return;
    }
    // Hidden means hidden by a view, not merely on a page that is not shown.
    if (!m_editor->isHidden() && !isFeatureAvailable()) {
        setWidgetShown(m_editor, false);
        for (QWidget* widget : m_related) setWidgetShown(widget, false);
    }
    // Not an else branch: the availability is asked anew, so a feature that returns in between is
    // shown at once.
    if (m_editor->isHidden() && isFeatureAvailable()) {
        setWidgetShown(m_editor, true);
        for (QWidget* widget : m_related) setWidgetShown(widget, true);
    }
}

// The tool tip and setupEditor query the feature, so they run only while it is available. For a
// read-only view the enable condition is not evaluated at all.
void FeatureView::initialize() {
    const bool disabled = m_readOnly || (m_enableCondition && !m_enableCondition()) || !isFeatureAvailable();
    m_editor->setEnabled(!disabled);
    if (isFeatureAvailable()) {
        updateToolTip();
        setupEditor();
    }
}

// The order matters: initialize sets the limits of an editor before updateValue fills in a value
// that has to fit them. An exception skips the remaining steps and is logged, leaving them to the
// next update.
void FeatureView::update() {
    try {
        initialize();
        updateValue();
        updateEnabledState();
        if (m_infoIcon) {
            const QString text = currentInfoText();
            if (text.isEmpty()) {
                if (!m_infoIcon->isHidden()) m_infoIcon->hide();
            } else {
                m_infoIcon->setMessage(text);
                if (m_infoIcon->isHidden()) m_infoIcon->show();
            }
        }
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QString::fromUtf8(e.what()));
    }
}
