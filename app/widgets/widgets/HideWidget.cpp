/*
 * Hides a widget and writes back a changed copy of its size policy, without the retain-size flag.
 */
#include "widgets/HideWidget.h"

#include <QSizePolicy>
#include <QWidget>

namespace Utils {

void hideWidget(QWidget* widget) {
    if (widget == nullptr) return;
    widget->hide();
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    widget->setSizePolicy(policy);
}

}  // namespace Utils
