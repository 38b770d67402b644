/*
 * Gives a custom view button its normal and hover pictures and the translated tip for combining
 * all.
 */
#include "display/central/CombineAllViewsButton.h"

#include "display/central/ObjectNames.h"

CombineAllViewsButton::CombineAllViewsButton(int width, int height, QWidget* parent)
    : CustomViewButton(width, height, parent) {
    setPictures(":/combine_all.png", ":/combine_all_hover.png");
    setToolTip(tr(brindle::display::central::names::kCombineAllTip));
}
