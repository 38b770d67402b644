// What the two slider boxes share: the layout of spin box and slider and the test
// for "editing finished" in their event filter.
#pragma once

class QEvent;
class QObject;
class QWidget;

namespace brindle::panels {

// Sizes, focus, event filter, layout and tab order of a spin box and slider pair.
void arrangeSliderPair(QWidget* box, QWidget* spinBox, QWidget* slider, bool sliderFirst);

// True when the event ends editing of the pair: one child loses the focus while the
// other does not have it, or Enter/Return is released on either.
bool endsPairEditing(QObject* watched, QEvent* event, QWidget* spinBox, QWidget* slider);

}  // namespace brindle::panels
