/*
 * Lets a parent widget treat a spin box and a slider as one editor. arrangeSliderPair lays them
 * out and makes the parent their event filter; endsPairEditing is meant to be called from that
 * filter and tells when the user has left the pair or confirmed with a key.
 */
#include "panels/SliderPair.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QWidget>

namespace brindle::panels {

void arrangeSliderPair(QWidget* box, QWidget* spinBox, QWidget* slider, bool sliderFirst) {
    box->setAutoFillBackground(true);
    for (QWidget* w : {box, spinBox, slider}) w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    box->setMinimumSize(0, 22);
    box->setMaximumSize(16777215, 22);
    spinBox->setMinimumWidth(60);
    slider->setMinimumWidth(60);
    spinBox->installEventFilter(box);
    slider->installEventFilter(box);
    spinBox->setFocusPolicy(Qt::StrongFocus);
    slider->setFocusPolicy(Qt::StrongFocus);

    // Installs itself on the box, which must not have a layout yet.
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(6);
    QWidget* first = sliderFirst ? slider : spinBox;
    QWidget* second = sliderFirst ? spinBox : slider;
    layout->addWidget(first);
    layout->addWidget(second);
    QWidget::setTabOrder(first, second);
    // Giving focus to the box passes it to the leftmost child.
    box->setFocusProxy(first);
}

bool endsPairEditing(QObject* watched, QEvent* event, QWidget* spinBox, QWidget* slider) {
    if (event->type() == QEvent::FocusOut) {
        // Qt moves the focus before it sends FocusOut, so the partner already reports it here.
        // Going from one to the other therefore does not end editing.
        if (watched == slider) return !spinBox->hasFocus();
        if (watched == spinBox) return !slider->hasFocus();
        return false;
    }
    if (event->type() == QEvent::KeyRelease && (watched == spinBox || watched == slider)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the keypad key, Key_Return the main one.
        return key == Qt::Key_Enter || key == Qt::Key_Return;
    }
    return false;
}

}  // namespace brindle::panels
