// What a plot window shows, for the plot tests' waits.
#pragma once

#include "display/GLImageView.h"
#include "plots/Plot.h"

namespace plottest {

// A picture has been rendered from data and shown in the plot's view.
inline bool plotted(Plot& plot) {
    return plot.isInitialized() && plot.getImageView()->getDisplayedImageInfo().width > 0;
}

// The picture shown is as high as the view's zoom makes it: drawn again after the view was fitted.
inline bool drawnAtItsZoom(Plot& plot) {
    GLImageView* view = plot.getImageView();
    const int zoomedHeight = view->viewrect.virtualSize().height();
    return plotted(plot) && zoomedHeight > 1 && int(view->getDisplayedImageInfo().height) == zoomedHeight;
}

}  // namespace plottest
