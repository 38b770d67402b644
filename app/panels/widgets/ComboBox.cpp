/*
 * Keeps wheel scrolling from changing an unfocused combo box; the ignored event goes on to its
 * parent.
 */
#include "panels/ComboBox.h"

#include <QWheelEvent>

namespace brindle::panels {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void ComboBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) {
        QComboBox::wheelEvent(event);
    } else {
        event->ignore();
    }
}

}  // namespace brindle::panels
