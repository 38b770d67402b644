// The plot's value labels: a number shown whole, or elided with the whole number in the tool tip.
#include "NumberLabel.h"

#include <algorithm>

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace brindle::plots {

NumberLabel::NumberLabel(QWidget* parent) : QLabel(parent) {}

QString NumberLabel::shownText() const {
    const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
    if (fontMetrics().horizontalAdvance(text()) <= room) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

bool NumberLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && isElided()) {
        // The whole number first, then what the tool tip tells besides.
        const QString tip = toolTip().isEmpty() || toolTip() == text() ? text() : text() + '\n' + toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QLabel::event(event);
}

void NumberLabel::paintEvent(QPaintEvent* event) {
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

}  // namespace brindle::plots
