/*
 * Supplies the horizontal split pictures and a translated tooltip; size and painting come from
 * CustomViewButton.
 */
#include "display/central/HorizontalSplitButton.h"

#include "display/central/ObjectNames.h"

HorizontalSplitButton::HorizontalSplitButton(int width, int height, QWidget* parent)
    : CustomViewButton(width, height, parent) {
    setPictures(":/split_horizontal.png", ":/split_horizontal_hover.png");
    setToolTip(tr(brindle::display::central::names::kHorizontalSplitTip));
}
