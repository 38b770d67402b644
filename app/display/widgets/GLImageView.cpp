// GLImageView: frames handed over from any thread, and the zoom, pan and size of the view.
#include "display/GLImageView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QResizeEvent>
#include <QWheelEvent>

#include <brindle/log/log.h>

#include "display/OpenGLTransform.h"
#include "display/WidgetToImageOpenGLTransform.h"

namespace bd = brindle::display;

// --- hand-over (any thread) ---

void GLImageView::onNewImageData(BaseImageContainerPtr img) {
    VYX::vyxImageInfo info{};
    {
        std::lock_guard lock(m_frameLock);
        if (!img) return;
        info = img->getImageInfo();
        if (info.width == 0 || info.height == 0) return;
        // Refused here, so that neither its size nor a repaint is announced.
        if (!bd::frameHoldsItsImage(info, bd::textureFormatOf(*img), img->getSize())) {
            BLOG_ERROR_TAG("GLImageView::onNewImageData")
                << "The frame does not hold its image: width " << info.width << ", line size " << info.lineSize
                << ", height " << info.height << ", bytes " << img->getSize();
            return;
        }
        // The first frame, and each one in single-buffer mode, goes into the slot that is read
        // next.
        if (m_readIndex < 0 || m_singleBuffer) {
            m_readIndex = 0;
            m_frames[0] = std::move(img);
        } else {
            // The other slot is filled, and a frame still waiting there is replaced: a slow GUI
            // skips frames and does not queue them.
            m_frames[1 - m_readIndex] = std::move(img);
        }
        // Still under the lock, which the destructor takes: a view handed to the GUI thread right
        // after this call is seen to end after every access of it.
        const std::uint64_t accepted = ++m_acceptedFrames;
        // With a divisor of 3, frames 3, 6 and 9 are announced. The others are stored too, but
        // m_uploaded stays as it is and no repaint is asked for.
        if (accepted % static_cast<std::uint64_t>(m_displayDivisor.load()) != 0) return;
        m_uploaded = false;
    }
    // The size goes out before the repaint request, so the transforms know it when the frame is
    // drawn.
    emit updateImageSize(QSize(static_cast<int>(info.width), static_cast<int>(info.height)));
    emit requestGUIUpdate();
}

// Looks into the read slot, moves on to the other and tries once more. With index 0 and a frame in
// slot 1, the first round finds nothing and turns the index to 1; the second takes the frame and
// turns it back to 0. In single-buffer mode the index stays. Null means no frame is waiting.
BaseImageContainerPtr GLImageView::takeNextFrame() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::lock_guard lock(m_frameLock);
        BaseImageContainerPtr frame;
        if (m_readIndex == 0 || m_readIndex == 1) frame = std::move(m_frames[m_readIndex]);
        if (!m_singleBuffer) m_readIndex = m_readIndex == 0 ? 1 : 0;
        if (frame) return frame;
    }
    return {};
}

void GLImageView::clearFrames() {
    std::lock_guard lock(m_frameLock);
    m_frames[0].reset();
    m_frames[1].reset();
}

// The divisor is used as a modulus in onNewImageData, so 0 must not get through.
void GLImageView::setDisplayDivisor(int n) { m_displayDivisor = std::max(1, n); }

void GLImageView::setSingleBufferMode(bool single) { m_singleBuffer = single; }

void GLImageView::setGamma(double gamma) { m_gamma = gamma; }

// Taking the lock and dropping it at once blocks the caller until the current holder is done.
void GLImageView::waitForTextureUpload() { std::lock_guard lock(m_textureLock); }

// --- zoom and size ---

QPoint GLImageView::mapWidgetToImage(QPoint widgetPos) {
    if (widgetPos == QPoint(0, 0)) return widgetPos;
    const QVector4D p = m_toImage->getMatrix().map(QVector4D(float(widgetPos.x()), float(widgetPos.y()), 0.0f, 1.0f));
    return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

void GLImageView::setFitToWindow(bool fit) {
    if (fit == m_fitToWindow) return;
    m_fitToWindow = fit;
    // Only switching on changes the view; switching off leaves scale and position as they are.
    if (fit) viewrect.fitToSize(size());
}

void GLImageView::onFitToViewRect() { viewrect.fitToSize(size()); }

void GLImageView::onMouseWheel(QEvent* event) {
    auto* wheel = dynamic_cast<QWheelEvent*>(event);
    if (wheel == nullptr || (m_texture == 0 && m_stripTextures.empty())) return;
    const QPointF at = wheel->position();
    // A usual wheel step of 120 gives exp(0.05), about 1.051, and -120 its reciprocal, so a step
    // up and one down cancel out unless a zoom limit steps in.
    zoomAt(std::exp(wheel->angleDelta().y() / 2400.0), QPointF(std::round(at.x()), std::round(at.y())));
}

void GLImageView::zoomWithMouseWheel(QWheelEvent* wheelEvent) {
    if (wheelEvent == nullptr || (m_texture == 0 && m_stripTextures.empty())) return;
    zoomAt(std::exp(wheelEvent->angleDelta().y() / 2400.0), QRectF(rect()).center());
}

void GLImageView::zoomAt(double factor, QPointF anchor) {
    m_fitToWindow = false;
    const QPoint position = viewrect.virtualPos();
    // Kept from before the zoom, which may stop at a limit: the position is then worked out from
    // the scale really reached, not from the factor.
    const float before = viewrect.scale();
    viewrect.zoom(factor);
    viewrect.setVirtualPos(bd::zoomAnchoredPosition(position, before, viewrect.scale(), anchor));
}

void GLImageView::scaleChanged(float scale) {
    m_mvp->setScale(scale);
    m_toImage->setScale(scale);
    update();
}

void GLImageView::virtualPosChanged(QPoint vpos) {
    m_mvp->setVirtualPos(vpos);
    m_toImage->setVirtualPos(vpos);
    update();
}

void GLImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);  // the framebuffer follows at the next paint
    m_mvp->setWidgetSize(event->size());
    m_toImage->setWidgetSize(event->size());
    // The first resize has no valid old size; the image is fitted then even when fit-to-window is
    // off.
    if (m_fitToWindow || !event->oldSize().isValid()) viewrect.fitToSize(event->size());
}

void GLImageView::onImageSizeChanged(QSize size) {
    if (size != m_sizeHint) {
        m_sizeHint = size;
        // Must precede getBorderRect, whose rectangle follows the image's aspect.
        m_mvp->setImageSize(size);
        m_toImage->setImageSize(size);
        viewrect.setBorder(m_mvp->getBorderRect());
    }
    // Compared on its own, since the view rectangle may still lack a size that equals the hint.
    if (viewrect.imageSize() != size) viewrect.setImageSize(size);
}
