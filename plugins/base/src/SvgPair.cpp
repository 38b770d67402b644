/*
 * Draws two SVG files side by side on white and shows the result in a label, scaled to the wanted
 * width. An empty file name or a missing label gives false and leaves the label alone.
 */
#include "plugin_base/SvgPair.h"

#include <algorithm>
#include <climits>

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QPixmap renderOnWhite(const QString& file) {
    QSvgRenderer renderer(file);
    QPixmap pixmap(renderer.defaultSize());
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

bool showSvgPair(const QString& leftFile, const QString& rightFile, int width, QLabel* label) {
    if (leftFile.isEmpty() || rightFile.isEmpty() || !label) return false;
    const QPixmap left = renderOnWhite(leftFile);
    const QPixmap right = renderOnWhite(rightFile);
    QPixmap both(left.width() + right.width(), std::max(left.height(), right.height()));
    both.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixmap is scaled.
        QPainter painter(&both);
        painter.drawPixmap(0, 0, left);
        painter.drawPixmap(left.width(), 0, right);
    }
    // With the height unbounded the width decides: a 200 by 100 pair shown at width 100 becomes
    // 100 by 50.
    label->setPixmap(both.scaled(width, INT_MAX, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignCenter);
    return true;
}
