/*
 * Layout that sets items from left to right and starts a new line when the width runs out, keeping
 * a label on the same line as the item after it. The items are first grouped into units, and the
 * size queries and the placing all work on these units. One routine does both the measuring and
 * the placing, so the height reported for a width matches what is later laid out.
 */
#include "display/central/WrapLayout.h"

#include <algorithm>

#include <QLabel>
#include <QWidget>

namespace brindle::display::central {

namespace {

// Spacers and empty items, such as hidden widgets, get no place and no gap.
bool takesRoom(QLayoutItem* item) { return item->spacerItem() == nullptr && !item->isEmpty(); }

bool isLabel(QLayoutItem* item) { return qobject_cast<QLabel*>(item->widget()) != nullptr; }

}  // namespace

WrapLayout::WrapLayout(QWidget* parent) : QLayout(parent) {}

// The layout owns its items. takeAt returns null once the list is empty, which ends the loop.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// Moves the items, margins, spacing and name of a layout into a new WrapLayout. The old layout is
// deleted, so the caller must not use its pointer again.
WrapLayout* WrapLayout::replace(QLayout* row) {
    QWidget* owner = row->parentWidget();
    QList<QLayoutItem*> items;
    while (QLayoutItem* item = row->takeAt(0)) items << item;
    const QMargins margins = row->contentsMargins();
    const int spacing = row->spacing();
    const QString name = row->objectName();
    // All that is needed was read before this. The old layout goes first because a widget that
    // still has its own layout would not accept a new one.
    delete row;
    auto* wrap = new WrapLayout(owner);
    wrap->setObjectName(name);
    wrap->setContentsMargins(margins);
    wrap->setSpacing(spacing);
    for (QLayoutItem* item : items) wrap->addItem(item);
    return wrap;
}

void WrapLayout::addItem(QLayoutItem* item) {
    m_items << item;
    invalidate();
}

int WrapLayout::count() const { return static_cast<int>(m_items.size()); }

// An index out of range gives null, which Qt relies on when it walks through a layout.
QLayoutItem* WrapLayout::itemAt(int index) const { return m_items.value(index, nullptr); }

QLayoutItem* WrapLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations WrapLayout::expandingDirections() const { return {}; }

bool WrapLayout::hasHeightForWidth() const { return true; }

// A dry run of arrange: it measures the lines without moving an item.
int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// Spacing can be negative when it is not set; it then counts as 0. The same gap is used between
// lines.
int WrapLayout::horizontalSpacing() const { return std::max(spacing(), 0); }

// Groups the items into pieces that are never split across lines. With spacing 6, a label 40 wide
// and a field 100 wide form one unit of 146. Labels in a row chain up with the first item that is
// not a label.
QList<WrapLayout::Unit> WrapLayout::units() const {
    QList<Unit> result;
    bool joinNext = false;
    for (int i = 0; i < m_items.size(); ++i) {
        QLayoutItem* item = m_items[i];
        // Skipping leaves joinNext as it is, so a label still joins the next visible item across a
        // spacer or a hidden widget.
        if (!takesRoom(item)) continue;
        const QSize size = item->sizeHint();
        if (joinNext && !result.isEmpty()) {
            Unit& unit = result.last();
            unit.last = i;
            unit.width += horizontalSpacing() + size.width();
            unit.height = std::max(unit.height, size.height());
        } else {
            result << Unit{i, i, size.width(), size.height()};
        }
        joinNext = isLabel(item);
    }
    return result;
}

// Returns the height needed, margins included. With width 200, gap 6 and units of 90, 80 and 60,
// the first two fit (176) and the third wraps (242). If each is 20 high, the lines take 20 + 6 +
// 20 = 46.
int WrapLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QList<Unit> all = units();
    const int gap = horizontalSpacing();
    int y = area.y();
    int used = 0;
    for (int start = 0; start < all.size();) {
        // As many units as fit on this line, at least one.
        int end = start;
        int lineWidth = all[start].width;
        int lineHeight = all[start].height;
        while (end + 1 < all.size() && lineWidth + gap + all[end + 1].width <= area.width()) {
            ++end;
            lineWidth += gap + all[end].width;
            lineHeight = std::max(lineHeight, all[end].height);
        }
        if (apply) {
            int x = area.x();
            for (int u = start; u <= end; ++u) {
                for (int i = all[u].first; i <= all[u].last; ++i) {
                    QLayoutItem* item = m_items[i];
                    // A unit's index range can span items that units() skipped, so they are tested
                    // again here.
                    if (!takesRoom(item)) continue;
                    const QSize size = item->sizeHint();
                    // Widgets with a fixed vertical policy keep their hinted height; other items
                    // grow to the line height, up to their maximum.
                    const bool fixedHeight = item->widget() != nullptr &&
                                             item->widget()->sizePolicy().verticalPolicy() == QSizePolicy::Fixed;
                    const int height = fixedHeight ? size.height() : std::min(lineHeight, item->maximumSize().height());
                    // Centres the item in its line: a height of 20 in a line of 30 starts 5 lower.
                    item->setGeometry(QRect(x, y + (lineHeight - height) / 2, size.width(), height));
                    x += size.width() + gap;
                }
            }
        }
        // Taken before the gap is added, so no gap is counted after the last line.
        used = y + lineHeight - area.y();
        y += lineHeight + gap;
        start = end + 1;
    }
    if (apply) {
        // Spacers kept from a replaced layout are collapsed to an empty rectangle.
        for (QLayoutItem* item : m_items)
            if (item->spacerItem() != nullptr) item->setGeometry(QRect());
    }
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}

// The widest and the tallest unit set the minimum, since the lines can wrap down to one unit each.
QSize WrapLayout::minimumSize() const {
    int width = 0;
    int height = 0;
    for (const Unit& unit : units()) {
        width = std::max(width, unit.width);
        height = std::max(height, unit.height);
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

// The preferred size puts all units on one line: 90, 80 and 60 with gap 6 need 230 + 12 = 242,
// plus margins.
QSize WrapLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    const QList<Unit> all = units();
    for (const Unit& unit : all) {
        width += unit.width;
        height = std::max(height, unit.height);
    }
    if (!all.isEmpty()) width += horizontalSpacing() * static_cast<int>(all.size() - 1);
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

}  // namespace brindle::display::central
