// Helpers for page widgets that have no feature view: hide or show them by the
// feature's presence or availability, and put an info icon beside them.
#pragma once

#include <vector>

#include <QString>

class FeatureManager;
class InfoIcon;
class QWidget;

// Hides widget and related (null entries skipped) when the feature does not exist.
void hideWidgetsIfFeatureMissing(FeatureManager& manager, QString featureName, QWidget* widget,
                                 std::vector<QWidget*> related);
// Hides a shown widget and its related widgets while the feature is not available and
// shows them again once it is; a missing feature raises the manager's not-found error.
void updateWidgetVisibility(FeatureManager& manager, QString featureName, QWidget* widget,
                            std::vector<QWidget*> related);
// An icon named "InfoIcon" beside widget showing text; an empty text adds nothing and
// gives null, as does a widget that does not sit in its parent widget's layout.
InfoIcon* addInfoIcon(QWidget* widget, const QString& text);
void hideWidget(QWidget* widget);
void showWidget(QWidget* widget);

// Puts a container into widget's place in its parent's layout, holding widget and a new
// icon anchored at it; null when widget is not in its parent widget's layout.
InfoIcon* wrapWithInfoIcon(QWidget* widget);
// Hides or shows a widget without keeping its space while hidden.
void setWidgetShown(QWidget* widget, bool shown);
