// The corner button of a viewer tab widget that requests combining a tab widget into its left neighbour.
#pragma once

#include "display/central/CustomViewButton.h"

class CombineViewButton : public CustomViewButton {
    Q_OBJECT

public:
    CombineViewButton(int width, int height, QWidget* parent = nullptr);
};
