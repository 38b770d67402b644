// The viewer area's pictures (a resource file in a static library needs an explicit
// initialisation) and the one way its buttons draw them.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>

class QPainter;

namespace brindle::display::central {

void initCentralResources();
// Draws the picture scaled to `size`, centred in `area`.
void paintCentred(QPainter& painter, const QRect& area, const QPixmap& picture, QSize size);

}  // namespace brindle::display::central
