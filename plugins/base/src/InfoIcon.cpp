/*
 * Shows an icon that opens a balloon with a message at its anchor widget while the pointer is over
 * it. enterEvent switches the image and builds the balloon, leaveEvent undoes both, and at most
 * one balloon exists at a time.
 */
#include "plugin_base/InfoIcon.h"

#include <QEnterEvent>
#include <QIcon>
#include <QPixmap>

#include "plugin_base/BalloonWidget.h"
#include "plugin_base/TooltipHoverStyle.h"

namespace {

constexpr int kIconSize = 16;
const char* const kNormalIcon = ":/info_16.png";
const char* const kActiveIcon = ":/info_active.png";

}  // namespace

// The anchor stays the constructor's parent even if a layout moves the icon elsewhere. setStyle
// does not take ownership, so the destructor deletes the style.
InfoIcon::InfoIcon(QWidget* parent) : QLabel(parent), m_anchor(parent), m_style(new TooltipHoverStyle) {
    setStyle(m_style);
    setFixedSize(kIconSize, kIconSize);
    setPixmap(QPixmap(QString::fromLatin1(kNormalIcon)));
    setAttribute(Qt::WA_Hover);
}

InfoIcon::~InfoIcon() {
    delete m_balloon;
    // Back to the application's style before ours goes.
    setStyle(nullptr);
    delete m_style;
}

void InfoIcon::setMessage(const QString& message) { m_message = message; }

void InfoIcon::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    setPixmap(QIcon(QString::fromLatin1(kActiveIcon)).pixmap(kIconSize, kIconSize, QIcon::Active));
    // Removes a balloon left from an enter without a leave. The pointer is cleared before the
    // early return so that it cannot dangle.
    delete m_balloon;
    m_balloon = nullptr;
    if (!m_anchor) return;
    // The anchor's own mapping holds whether or not a view has wrapped icon and anchor.
    m_balloon = new BalloonWidget(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size(), m_message, this);
}

void InfoIcon::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    setPixmap(QIcon(QString::fromLatin1(kNormalIcon)).pixmap(kIconSize, kIconSize, QIcon::Normal));
    delete m_balloon;
    m_balloon = nullptr;
}
