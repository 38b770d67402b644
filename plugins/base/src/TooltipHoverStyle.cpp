/*
 * Answers the tooltip wake-up delay with its own constant and leaves other style hints to the
 * proxied style.
 */
#include "plugin_base/TooltipHoverStyle.h"

int TooltipHoverStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return kToolTipWakeUpDelay;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
