/*
 * Packs a tab's drag point into bytes and back, and works out a tab bar's button size and split
 * state.
 */
#include "display/central/TabDrag.h"

#include <QDataStream>
#include <QIODevice>

namespace brindle::display::central {

QByteArray encodeTabDragPoint(QPoint point) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << point;
    return data;
}

std::optional<QPoint> decodeTabDragPoint(const QByteArray& data) {
    QDataStream in(data);
    QPoint point;
    in >> point;
    // Data cut short, say 5 of the 8 bytes, fails the stream status and gives no point.
    if (in.status() != QDataStream::Ok) {
        return std::nullopt;
    }
    return point;
}

int cornerButtonSize(int tabBarHeight, int margin) {
    return tabBarHeight > margin ? tabBarHeight - margin : tabBarHeight;
}

std::optional<bool> splitButtonsEnabled(int tabCount) {
    if (tabCount >= 2) {
        return true;
    }
    if (tabCount == 1) {
        return false;
    }
    return std::nullopt;
}

}  // namespace brindle::display::central
