// Collapsing a widget that is hidden, so that layouts give its space to the neighbours.
#pragma once

class QWidget;

namespace Utils {

// Hides the widget and lets layouts give its space to the neighbours; a null widget is left alone.
void hideWidget(QWidget* widget);

}  // namespace Utils
