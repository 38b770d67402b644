// The style of a viewer tab widget: the tabs start at the left edge and the "New tab"
// corner button follows the last tab instead of sitting before the first.
#pragma once

#include <QProxyStyle>

class CustomTabStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit CustomTabStyle(QObject* parent = nullptr);

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
};
