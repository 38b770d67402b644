// The corner button of a viewer tab widget that requests the vertical split.
#pragma once

#include "display/central/CustomViewButton.h"

class VerticalSplitButton : public CustomViewButton {
    Q_OBJECT

public:
    VerticalSplitButton(int width, int height, QWidget* parent = nullptr);
};
