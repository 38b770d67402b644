// The drag data of a viewer tab and the rules of the tab corner buttons, free of widgets.
#pragma once

#include <optional>

#include <QByteArray>
#include <QPoint>

namespace brindle::display::central {

// The press point on the source tab bar as Qt's data stream writes it (x, y, big-endian).
QByteArray encodeTabDragPoint(QPoint point);
// Empty when the data is too short to hold a point.
std::optional<QPoint> decodeTabDragPoint(const QByteArray& data);

// Corner buttons are square: the tab bar's height less the margin, or the full height
// when that height does not exceed the margin.
int cornerButtonSize(int tabBarHeight, int margin);

// Split buttons: enabled with two or more tabs, disabled with one, left alone without tabs.
std::optional<bool> splitButtonsEnabled(int tabCount);

}  // namespace brindle::display::central
