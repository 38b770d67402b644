/*
 * Shows and hides groups of widgets by the state of a feature and places info icons beside
 * widgets. Visibility changes go through setWidgetShown, except in the plain hideWidget and
 * showWidget. An icon is placed by swapping the widget in its parent's layout for a container that
 * then holds both.
 */
#include "plugin_base/FeatureWidgets.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLayoutItem>
#include <QWidget>

#include "plugin_base/InfoIcon.h"
#include "plugin_base/FeatureManager.h"

namespace {

void setAllShown(QWidget* widget, const std::vector<QWidget*>& related, bool shown) {
    setWidgetShown(widget, shown);
    for (QWidget* other : related) setWidgetShown(other, shown);
}

}  // namespace

// Accepts null. The policy is a copy and has to be set back; without retained size, a hidden
// widget gives its space to its neighbours.
void setWidgetShown(QWidget* widget, bool shown) {
    if (!widget) return;
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    widget->setSizePolicy(policy);
    widget->setVisible(shown);
}

// Only ever hides, and looks at the index alone; updateWidgetVisibility handles features that come
// and go.
void hideWidgetsIfFeatureMissing(FeatureManager& manager, QString featureName, QWidget* widget,
                                 std::vector<QWidget*> related) {
    if (!manager.hasFeature(featureName)) setAllShown(widget, related, false);
}

// The main widget's state decides for the whole group. An unknown feature name throws from
// isAvailable.
void updateWidgetVisibility(FeatureManager& manager, QString featureName, QWidget* widget,
                            std::vector<QWidget*> related) {
    if (!widget) return;
    const bool available = manager.isAvailable(featureName);
    // Hidden means hidden by us, not merely on a page that is not shown.
    if (!widget->isHidden() && !available) {
        setAllShown(widget, related, false);
    } else if (widget->isHidden() && available) {
        setAllShown(widget, related, true);
    }
}

InfoIcon* wrapWithInfoIcon(QWidget* widget) {
    QWidget* parent = widget ? widget->parentWidget() : nullptr;
    if (!parent || !parent->layout()) return nullptr;
    auto* container = new QWidget;
    container->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    // The recursive search also finds widgets in nested layouts. On failure the container has no
    // parent yet and must be deleted by hand; on success the caller owns the returned item.
    QLayoutItem* replaced = parent->layout()->replaceWidget(widget, container, Qt::FindChildrenRecursively);
    if (!replaced) {
        delete container;
        return nullptr;
    }
    // Deletes the old layout item only; the widget itself lives on and moves into the container
    // next.
    delete replaced;
    layout->addWidget(widget);
    // The constructor takes its parent as anchor, so the widget is passed here although the layout
    // then moves the icon to the container.
    auto* icon = new InfoIcon(widget);
    layout->addWidget(icon);
    return icon;
}

// An empty text returns before the layout is touched. Null also comes back when the widget could
// not be wrapped.
InfoIcon* addInfoIcon(QWidget* widget, const QString& text) {
    if (text.isEmpty()) return nullptr;
    InfoIcon* icon = wrapWithInfoIcon(widget);
    if (!icon) return nullptr;
    icon->setObjectName(QStringLiteral("InfoIcon"));
    icon->setMessage(text);
    icon->show();
    return icon;
}

void hideWidget(QWidget* widget) {
    if (widget) widget->hide();
}

void showWidget(QWidget* widget) {
    if (widget) widget->show();
}
