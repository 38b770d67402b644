// The corner button of a viewer tab widget that requests the horizontal split.
#pragma once

#include "display/central/CustomViewButton.h"

class HorizontalSplitButton : public CustomViewButton {
    Q_OBJECT

public:
    HorizontalSplitButton(int width, int height, QWidget* parent = nullptr);
};
