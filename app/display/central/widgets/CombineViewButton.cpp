/*
 * Gives a custom view button its normal and hover pictures and the translated tip for combining.
 */
#include "display/central/CombineViewButton.h"

#include "display/central/ObjectNames.h"

CombineViewButton::CombineViewButton(int width, int height, QWidget* parent) : CustomViewButton(width, height, parent) {
    setPictures(":/combine.png", ":/combine_hover.png");
    setToolTip(tr(brindle::display::central::names::kCombineTip));
}
