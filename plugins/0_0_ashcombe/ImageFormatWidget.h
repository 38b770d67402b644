// The "Image Format" page: pixel format and colour filter, vertical and horizontal
// binning, sensor and maximum widths, horizontal scaling and the region of interest
// with its size diagram. Width and X offset changes caused by binning and scaling go
// to the camera window's message log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QString>

#include "plugin_base/BasePluginWidget.h"

class DoubleSpinBox;
class InfoIcon;
class LineEdit;
class LogSpinBox;
class SpinBox;
class SvgView;

namespace Ui {
class ImageFormat;
}

class ImageFormatWidget : public BasePluginWidget {
    Q_OBJECT

public:
    ImageFormatWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~ImageFormatWidget() override;

public slots:
    void onPixelFormatChanged(const QString& entry);
    void onColorFilterChanged(const QString& entry);
    void onHorizontalScalingChanged(int value);
    void onVerticalBinningChanged(int value);
    void onTriggerDelayLinesChanged(int value);

protected:
    void updateChangedFeatures() override;

private:
    void setupUiInternal();
    void initPixelFormatLists();
    void buildViews();
    void connectEditors();
    void configureUIPixelFormat();
    void configureUIColorFilter();
    void configureUIImageSize();
    // Draws the diagram from the camera's width, offset and height.
    void drawDiagram();
    // Clears cb_PixelFormat, fills it with the available entries, selects the current one
    // and runs onPixelFormatChanged with it, all with the box's signals blocked.
    void refillPixelFormats();
    // "Width" or "OffsetX" as shown after scaling: divided by the scale factor, truncated.
    QString scaledText(const QString& featureName);
    void logWidthAndOffsetChange(const QString& errorPrefix);
    void logError(const QString& text);
    bool pending(const QString& name) const;
    bool pendingAny(const QString& first, const QString& second) const;

    std::unique_ptr<Ui::ImageFormat> m_ui;
    std::unique_ptr<SpinBox> m_verticalBinning;
    std::unique_ptr<LogSpinBox> m_horizontalBinning;
    std::unique_ptr<LineEdit> m_zuzaroWidth;
    std::unique_ptr<LineEdit> m_maxImageWidth;
    // The scaling group's views exist only when the scale factor was available at construction.
    std::unique_ptr<DoubleSpinBox> m_scaleFactor;
    std::unique_ptr<LineEdit> m_widthBeforeScaling;
    std::unique_ptr<LineEdit> m_widthAfterScaling;
    std::unique_ptr<LineEdit> m_offsetBeforeScaling;
    std::unique_ptr<LineEdit> m_offsetAfterScaling;
    std::unique_ptr<SpinBox> m_offsetX;
    std::unique_ptr<SpinBox> m_offsetY;
    std::unique_ptr<SpinBox> m_width;
    std::unique_ptr<SpinBox> m_height;
    std::int32_t m_lastWidth = 0;
    std::int32_t m_lastOffsetX = 0;
    QString m_lastPixelFormat;
    SvgView* m_svgView = nullptr;
    int m_svgWidth = 600;
    bool m_svgLoaded = false;
    std::map<QWidget*, InfoIcon*> m_infoIcons;
};
