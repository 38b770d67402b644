/*
 * Registers the compiled-in pictures once per process, even with concurrent callers, and draws
 * them centred.
 */
#include "CentralResources.h"

#include <mutex>

#include <QPainter>

// Stays outside the namespace: Q_INIT_RESOURCE declares a global function, which it could not
// reach from inside one.
static void initCentralQrc() { Q_INIT_RESOURCE(central); }

namespace brindle::display::central {

void initCentralResources() {
    static std::once_flag once;
    std::call_once(once, initCentralQrc);
}

void paintCentred(QPainter& painter, const QRect& area, const QPixmap& picture, QSize size) {
    if (picture.isNull() || size.isEmpty()) {
        return;
    }
    QRect target(QPoint(0, 0), size);
    target.moveCenter(area.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, picture);
}

}  // namespace brindle::display::central
