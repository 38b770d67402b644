// The style of every info icon: the application's style with a short tooltip delay.
#pragma once

#include <QProxyStyle>

class TooltipHoverStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int kToolTipWakeUpDelay = 500;  // milliseconds

    // Over the application's style, which it does not own.
    TooltipHoverStyle() = default;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
