/*
 * Supplies the vertical split pictures and a translated tooltip; size and painting come from
 * CustomViewButton.
 */
#include "display/central/VerticalSplitButton.h"

#include "display/central/ObjectNames.h"

VerticalSplitButton::VerticalSplitButton(int width, int height, QWidget* parent)
    : CustomViewButton(width, height, parent) {
    setPictures(":/split_vertical.png", ":/split_vertical_hover.png");
    setToolTip(tr(brindle::display::central::names::kVerticalSplitTip));
}
