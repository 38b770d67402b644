/*
 * Places the tab bar at the left edge by shifting it by the width of the left corner widget, and
 * puts that widget right after the last tab.
 */
#include "display/central/CustomTabStyle.h"

CustomTabStyle::CustomTabStyle(QObject* parent) : QProxyStyle() {
    // QProxyStyle takes no QObject parent in its constructor; ownership still follows it.
    setParent(parent);
}

QRect CustomTabStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    const QRect base = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_TabWidgetTabBar) {
        // Asks the base class directly: the override's left corner case calls back for the tab
        // bar, so using it here would recurse without end.
        const QRect corner = QProxyStyle::subElementRect(SE_TabWidgetLeftCorner, option, widget);
        return base.translated(-corner.width(), 0);
    }
    if (element == SE_TabWidgetLeftCorner) {
        const QRect tabs = subElementRect(SE_TabWidgetTabBar, option, widget);
        return QRect(QPoint(tabs.width(), 3), base.size());
    }
    return base;
}
