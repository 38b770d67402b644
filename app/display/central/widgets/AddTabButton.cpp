/*
 * A button that paints nothing but a plus picture, centred, at the size the style gives a tab's
 * close indicator. The constructor sets the initial size, which sizeHint reports to layouts as
 * well.
 */
#include "display/central/AddTabButton.h"

#include <QPainter>
#include <QStyle>

#include "CentralResources.h"
#include "display/central/ObjectNames.h"

namespace names = brindle::display::central::names;

AddTabButton::AddTabButton(int width, int height, QWidget* parent)
    : QAbstractButton(parent), m_width(width), m_height(height) {
    brindle::display::central::initCentralResources();
    setToolTip(tr(names::kNewTabTip));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    resize(m_width, m_height);
}

QSize AddTabButton::sizeHint() const { return {m_width, m_height}; }

void AddTabButton::paintEvent(QPaintEvent*) {
    if (m_icon.isNull()) {
        // Loaded at the first paint and kept, so later paints only ask the icon for a pixmap.
        m_icon = QIcon(names::kPlusPicture);
    }
    const QSize size(style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this),
                     style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this));
    QPainter painter(this);
    brindle::display::central::paintCentred(painter, rect(), m_icon.pixmap(size), size);
}
