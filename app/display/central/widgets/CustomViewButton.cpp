/*
 * Base for buttons of a given size that show one picture, centred, and another while the mouse is
 * over them and they are enabled. Subclasses hand over the two picture paths, which are turned
 * into an icon only when painting.
 */
#include "display/central/CustomViewButton.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>

#include "CentralResources.h"

CustomViewButton::CustomViewButton(int width, int height, QWidget* parent)
    : QAbstractButton(parent), m_width(width), m_height(height) {
    brindle::display::central::initCentralResources();
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // Makes Qt repaint the button when the mouse enters or leaves; paintEvent picks the picture by
    // underMouse and would otherwise show an old one.
    setAttribute(Qt::WA_Hover);
    resize(m_width, m_height);
}

QSize CustomViewButton::sizeHint() const {
    ensurePolished();
    return {m_width, m_height};
}

QSize CustomViewButton::minimumSizeHint() const { return sizeHint(); }

// Stores the paths without asking for a repaint; a button already on screen changes at its next
// paint.
void CustomViewButton::setPictures(const QString& picture, const QString& hoverPicture) {
    m_picture = picture;
    m_hoverPicture = hoverPicture;
}

void CustomViewButton::paintEvent(QPaintEvent*) {
    const bool hover = isEnabled() && underMouse();
    // Loaded on every paint: the hover state decides which picture is current.
    const QIcon icon(hover ? m_hoverPicture : m_picture);
    const int side = style()->pixelMetric(QStyle::PM_TitleBarButtonIconSize, nullptr, this);
    QPainter painter(this);
    brindle::display::central::paintCentred(painter, rect(), icon.pixmap(side, side), QSize(side, side));
}
