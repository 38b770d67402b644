/*
 * Keeps the geometry of a zoomed picture: scale times border gives the virtual size in whole
 * pixels, and virtual height over image height gives the zoom percentage. Fitting, percentage and
 * relative zoom all end in setScale, which limits the scale and refreshes the virtual size.
 * Setters store the new value before they emit, and stay silent when nothing changed.
 */
#include "display/Viewrect.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int truncatedPixels(double v) { return static_cast<int>(std::clamp(std::trunc(v), 0.0, double(INT_MAX))); }

}  // namespace

void Viewrect::fitToSize(QSize widgetSize) {
    const auto bw = static_cast<float>(m_border.width());
    const auto bh = static_cast<float>(m_border.height());
    // The smaller ratio wins so that the whole border fits: 400 x 300 in a 200 x 100 widget gives
    // 1/3, not 1/2.
    setScale(std::min(static_cast<float>(widgetSize.width()) / bw, static_cast<float>(widgetSize.height()) / bh));
}

void Viewrect::setImageSize(QSize size) {
    if (size == m_imageSize) return;
    m_imageSize = size;
    emitZoomValue();
}

float Viewrect::oneToOneScale() const {
    return std::min(static_cast<float>(m_imageSize.width()) / static_cast<float>(m_border.width()),
                    static_cast<float>(m_imageSize.height()) / static_cast<float>(m_border.height()));
}

// Percent is relative to the one-to-one scale: if that is 2, 50 percent sets scale 1.
void Viewrect::setZoomPercent(double percent) { setScale(static_cast<float>(oneToOneScale() * percent * 0.01)); }

void Viewrect::fitToImageSize() { setScale(oneToOneScale()); }

void Viewrect::setVirtualPos(QPoint pos) {
    if (pos == m_virtualPos) return;
    m_virtualPos = pos;
    emitZoomValue();
    emit virtualPosChanged(m_virtualPos);
}

void Viewrect::setHorizontalVirtualPos(int hpos) { setVirtualPos(QPoint(hpos, m_virtualPos.y())); }

void Viewrect::setVerticalVirtualPos(int vpos) { setVirtualPos(QPoint(m_virtualPos.x(), vpos)); }

void Viewrect::setBorder(QRectF border_rect) {
    if (border_rect.topLeft() == m_border.topLeft() && border_rect.size() == m_border.size()) return;
    m_border = border_rect;
    // Slots run here before the virtual size follows the new border.
    emit borderChanged(m_border);
    updateVirtualSize();
}

void Viewrect::setScale(float scale) {
    const auto bw = static_cast<float>(m_border.width());
    const auto bh = static_cast<float>(m_border.height());
    // The limits keep the shorter side at one pixel or more and the longer within 2^31: a 400 x
    // 200 border allows 0.005 to about 5.37 million.
    const float lower = 1.0f / std::min(bw, bh);
    const float upper = 2147483648.0f / std::max(bw, bh);
    // A NaN scale fails the comparison and becomes the lower limit.
    const float clamped = std::min(upper, scale > lower ? scale : lower);
    if (clamped == m_scale) return;
    m_scale = clamped;
    emit scaleChanged(m_scale);
    updateVirtualSize();
}

void Viewrect::zoom(double zoom_factor) {
    // Without an image there is no zoom value to cap against.
    if (m_imageSize.height() > 0) {
        const double current = m_virtualSize.height() * 100.0 / m_imageSize.height();
        // At 400 percent a factor of 3 would give 1200, so it is cut to 2.5.
        if (current * zoom_factor > 1000.0) zoom_factor = 1000.0 / current;
    }
    setScale(static_cast<float>(zoom_factor * m_scale));
}

void Viewrect::updateVirtualSize() {
    const QSize size(truncatedPixels(double(m_scale) * float(m_border.width())),
                     truncatedPixels(double(m_scale) * float(m_border.height())));
    // A scale step too small to change a whole pixel ends here, without a size or zoom signal.
    if (size == m_virtualSize) return;
    m_virtualSize = size;
    emitZoomValue();
    emit virtualSizeChanged(m_virtualSize);
}

void Viewrect::emitZoomValue() {
    if (m_imageSize.height() <= 0 || m_virtualSize.height() <= 0) return;
    emit zoomValueChanged(static_cast<float>(m_virtualSize.height() * 100.0 / m_imageSize.height()));
}
