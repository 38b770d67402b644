/*
 * Shows one SVG, from a file or from memory, scaled to a given width, and paints it in grey while
 * the view is disabled. Both loaders build an item and pass it to showItem, which checks it,
 * replaces the old one and scales it. m_document holds the bytes of an in-memory diagram and is
 * emptied once a file is loaded.
 */
#include "plugin_base/SvgView.h"

#include <algorithm>
#include <climits>

#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QPaintEvent>
#include <QPainter>
#include <QSvgRenderer>

SvgView::SvgView(QWidget* parent) : QGraphicsView(parent) {
    setScene(new QGraphicsScene(this));
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

bool SvgView::loadSvg(const QString& fileName, const int& width) {
    if (!showItem(new QGraphicsSvgItem(fileName), width)) return false;
    m_document.clear();
    return true;
}

bool SvgView::loadSvgData(const QByteArray& document, int width) {
    auto* item = new QGraphicsSvgItem;
    // The renderer goes with the item, which the scene owns.
    auto* renderer = new QSvgRenderer(document, item);
    item->setSharedRenderer(renderer);
    if (!showItem(item, width)) return false;
    m_document = document;
    return true;
}

// Takes ownership of the item: it is deleted if invalid, otherwise the scene gets it. The check
// comes before the clear, so a bad document leaves the old diagram in place.
bool SvgView::showItem(QGraphicsSvgItem* item, int width) {
    if (!item->renderer()->isValid()) {
        delete item;
        return false;
    }
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Deletes the previous item, so m_item dangles until it is set again below.
    scene()->clear();
    resetTransform();
    m_item = item;
    m_item->setCacheMode(QGraphicsItem::NoCache);
    m_item->setZValue(0);
    scene()->addItem(m_item);

    // In floating point: the integer polygon of mapFromScene would add a pixel.
    const QSizeF size = viewportTransform().mapRect(m_item->sceneBoundingRect()).size();
    // An empty picture stays unscaled, as its size is the divisor below.
    if (size.isEmpty()) return true;
    const QSizeF target = size.scaled(width, INT_MAX, Qt::KeepAspectRatio);
    // A 200 by 100 picture at width 50 has the target 50 by 25, which gives the factor 0.25.
    const double factor = std::min(target.width() / size.width(), target.height() / size.height());
    m_item->setTransform(QTransform::fromScale(factor, factor), true);
    return true;
}

void SvgView::paintEvent(QPaintEvent* event) {
    if (isEnabled()) {
        QGraphicsView::paintEvent(event);
        return;
    }
    // The image is kept between paints and made anew only when the viewport changes size.
    if (m_greyPicture.size() != viewport()->size()) {
        m_greyPicture = QImage(viewport()->size(), QImage::Format_Grayscale8);
    }
    // Cleared first, or a diagram loaded since would show over the old one's remains.
    m_greyPicture.fill(viewport()->palette().color(viewport()->backgroundRole()));
    {
        QPainter picturePainter(&m_greyPicture);
        render(&picturePainter, QRectF(m_greyPicture.rect()), viewport()->rect(), Qt::KeepAspectRatio);
    }
    QPainter painter(viewport());
    painter.drawImage(viewport()->rect().topLeft(), m_greyPicture);
}
