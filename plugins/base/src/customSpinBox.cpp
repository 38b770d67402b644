/*
 * Steps by doubling and halving instead of adding: from 8, one step up gives 16 and one step down
 * gives 4.
 */
#include "plugin_base/customSpinBox.h"

#include <algorithm>
#include <climits>

customSpinBox::customSpinBox(QWidget* parent) : QSpinBox(parent) {}

void customSpinBox::stepBy(int steps) {
    // In 64 bits: doubling a value above 2^30 overflows an int.
    const qint64 current = value();
    qint64 next;
    if (steps == 1) {
        next = current * 2;
    } else if (steps == -1) {
        next = current / 2;
    } else {
        // Larger steps, such as the ten of Page Up, do nothing.
        return;
    }
    setValue(static_cast<int>(std::clamp<qint64>(next, INT_MIN, INT_MAX)));
}
