/*
 * Keeps the matrix that draws an image at a given position and scale in a widget, and the matrix
 * that takes widget pixels back to image pixels. A setter stores a changed value and raises
 * m_dirty; the next getMatrix rebuilds and lowers it, so several changes cost one rebuild. Both
 * matrices rest on one shape: a square narrowed to the image's aspect, mirrored, then rotated.
 */
#include "display/OpenGLTransform.h"

#include <algorithm>

#include "display/WidgetToImageOpenGLTransform.h"

const QMatrix4x4& OpenGLTransform::getMatrix() {
    if (m_dirty) updateMatrix();
    return m_matrix;
}

void OpenGLTransform::setImageSize(QSize size) {
    if (size == m_imageSize) return;
    m_imageSize = size;
    // An empty size keeps the square rather than dividing by zero.
    if (size.width() > 0 && size.height() > 0) {
        const float w = static_cast<float>(size.width());
        const float h = static_cast<float>(size.height());
        // The longer side keeps 1: an image of 200 x 100 gives 1 and 0.5.
        m_aspectX = std::min(w / h, 1.0f);
        m_aspectY = std::min(h / w, 1.0f);
    } else {
        m_aspectX = m_aspectY = 1.0f;
    }
    m_dirty = true;
}

void OpenGLTransform::setWidgetSize(QSize size) {
    if (size == m_widgetSize) return;
    m_widgetSize = size;
    m_dirty = true;
}

void OpenGLTransform::setScale(float scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    m_dirty = true;
}

void OpenGLTransform::setVirtualPos(QPoint pos) {
    if (pos == m_virtualPos) return;
    m_virtualPos = pos;
    m_dirty = true;
}

void OpenGLTransform::setVerticalMirror(bool mirror) {
    if (mirror == m_verticalMirror) return;
    m_verticalMirror = mirror;
    m_dirty = true;
}

QMatrix4x4 OpenGLTransform::modelShape() const {
    QMatrix4x4 m;
    m.rotate(m_angle, 0.0f, 0.0f, 1.0f);
    m.scale(m_horizontalMirror ? -1.0f : 1.0f, m_verticalMirror ? -1.0f : 1.0f);
    m.scale(m_aspectX, m_aspectY);
    return m;
}

QRectF OpenGLTransform::getBorderRect() const { return modelShape().mapRect(QRectF(-1.0, -1.0, 2.0, 2.0)); }

void OpenGLTransform::updateMatrix() {
    const float w = static_cast<float>(std::max(1, m_widgetSize.width()));
    const float h = static_cast<float>(std::max(1, m_widgetSize.height()));
    const QRectF border = getBorderRect();
    const float s = m_scale;
    QMatrix4x4 m;
    // Puts the top left corner of the turned shape's bounding box at m_virtualPos. With w 400,
    // scale 100, x 50 and border width 2 the shift is -0.25, and the left edge lands at -0.5 -
    // 0.25 = -0.75, which is pixel 50.
    m.translate((2.0f * m_virtualPos.x() + s * float(border.width()) - w) / w,
                -(2.0f * m_virtualPos.y() + s * float(border.height()) - h) / h);
    m.scale(2.0f * s / w, 2.0f * s / h);
    m_matrix = m * modelShape();
    m_dirty = false;
}

void WidgetToImageOpenGLTransform::updateMatrix() {
    const QRectF border = getBorderRect();
    const auto rw = static_cast<float>(border.width());
    const auto rh = static_cast<float>(border.height());
    // Built last step first: QMatrix4x4 multiplies each operation on the right.
    QMatrix4x4 m;
    m.scale(static_cast<float>(m_imageSize.width()), static_cast<float>(m_imageSize.height()));
    m.translate(0.5f, 0.5f);
    // From here to the rotation modelShape is undone in reverse order; a mirror is its own
    // inverse, so its signs stay.
    m.scale(0.5f / m_aspectX, 0.5f / m_aspectY);
    m.scale(m_horizontalMirror ? -1.0f : 1.0f, m_verticalMirror ? -1.0f : 1.0f);
    m.rotate(-m_angle, 0.0f, 0.0f, 1.0f);
    m.translate(-rw / 2.0f, rh / 2.0f);
    m.scale(1.0f / m_scale, -1.0f / m_scale);
    // The half moves from a pixel's corner to its centre.
    m.translate(0.5f - m_virtualPos.x(), 0.5f - m_virtualPos.y());
    m_matrix = m;
    m_dirty = false;
}
