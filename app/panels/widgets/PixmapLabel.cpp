/*
 * Label that shows m_image at its own size and proportions, rescaling from the stored image on
 * each resize so that quality is not lost step by step.
 */
#include "panels/PixmapLabel.h"

#include <cmath>

PixmapLabel::PixmapLabel(QWidget* parent) : QLabel(parent) {
    setMinimumSize(1, 1);
    setScaledContents(false);
}

int PixmapLabel::heightForWidth(int width) const {
    if (m_image.isNull()) return QLabel::heightForWidth(width);
    // A 1920 by 1080 image at width 960 gives 540.
    return static_cast<int>(static_cast<double>(m_image.height()) * width / m_image.width());
}

QSize PixmapLabel::sizeHint() const { return QSize(width(), heightForWidth(width())); }

void PixmapLabel::resizeEvent(QResizeEvent* event) {
    if (!m_image.isNull()) setPixmap(scaledPixmap());
    if (event != nullptr) QLabel::resizeEvent(event);
}

QPixmap PixmapLabel::scaledPixmap() const {
    if (m_image.isNull()) return QPixmap();
    const qreal ratio = devicePixelRatioF();
    // Scaled in device pixels: 200 wide at ratio 1.5 becomes 300.
    const QSize target(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
    QPixmap scaled = QPixmap::fromImage(m_image).scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}
