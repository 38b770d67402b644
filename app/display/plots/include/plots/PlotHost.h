// What a plot's channel options window and its ROI controller ask of the plot they belong
// to. The plot implements it, so neither needs the plot's own header.
#pragma once

#include <QImage>

class GLImageView;

class PlotHost {
public:
    virtual ~PlotHost() = default;

    // For the options window.
    virtual GLImageView* getImageView() = 0;
    virtual bool hasAlphaData() = 0;
    virtual bool isHistogram() = 0;
    // Draws the data as it is now and shows the picture.
    virtual void updatePlotViewImage() = 0;

    // For the ROI controller.
    virtual QImage getLastImage() = 0;
    virtual void onROIChanged(bool changed) = 0;
};
