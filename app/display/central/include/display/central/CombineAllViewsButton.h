// The corner button of a viewer tab widget that requests combining all tab widgets into the first.
#pragma once

#include "display/central/CustomViewButton.h"

class CombineAllViewsButton : public CustomViewButton {
    Q_OBJECT

public:
    CombineAllViewsButton(int width, int height, QWidget* parent = nullptr);
};
