/*
 * Shows a warning balloon under a widget, and finds or replaces the number between an optional
 * prefix and suffix.
 */
#include "panels/CorrectionBalloon.h"

#include <QWidget>

#include "panels/BalloonTip.h"
#include "panels/ObjectNames.h"

namespace brindle::panels {

void showCorrectionBalloon(QWidget* widget, const QString& message) {
    const QPoint local = widget->pos() + QPoint(5, widget->height());
    // pos() is relative to the parent, so the parent maps it; without one it is already a screen
    // position.
    const QPoint anchor = widget->parentWidget() ? widget->parentWidget()->mapToGlobal(local) : local;
    BalloonTip::showMessage(3, QString(names::kInvalidValueTitle), message, anchor, true);
}

namespace {

struct Split {
    qsizetype start;
    qsizetype length;
};

Split split(const QString& text, const QString& prefix, const QString& suffix) {
    qsizetype start = 0;
    qsizetype end = text.size();
    if (!prefix.isEmpty() && text.startsWith(prefix, Qt::CaseInsensitive)) start = prefix.size();
    // The length test keeps prefix and suffix from overlapping. "t=40ms" with "t=" and "ms" gives
    // start 2, length 2.
    if (!suffix.isEmpty() && end - start >= suffix.size() && text.endsWith(suffix, Qt::CaseInsensitive)) {
        end -= suffix.size();
    }
    return {start, end - start};
}

}  // namespace

QString numberPart(const QString& text, const QString& prefix, const QString& suffix) {
    const Split s = split(text, prefix, suffix);
    return text.mid(s.start, s.length);
}

// Prefix and suffix keep their typed case.
QString replaceNumberPart(const QString& text, const QString& prefix, const QString& suffix, const QString& number) {
    const Split s = split(text, prefix, suffix);
    QString out = text;
    return out.replace(s.start, s.length, number);
}

}  // namespace brindle::panels
