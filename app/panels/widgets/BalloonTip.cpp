/*
 * Shows one tooltip-like balloon at a time, with an optional arrow pointing at a given position.
 * showMessage removes the balloon on display, builds a new one and hands it to positionAt, which
 * picks the side, draws the outline into a mask and a pixmap, and shows the window. The current
 * balloon is tracked in one shared pointer that showing, hiding and destruction all keep up to
 * date. A mouse press anywhere in the application closes it.
 */
#include "panels/BalloonTip.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QGridLayout>
#include <QLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include "panels/EditMath.h"

namespace {

constexpr int kArrowHeight = 18;
constexpr int kArrowOffset = 18;
constexpr int kRadius = 7;

// A QPointer turns null by itself when the balloon is deleted, so closing by mouse leaves no
// dangling pointer behind.
QPointer<BalloonTip>& currentBalloon() {
    static QPointer<BalloonTip> balloon;
    return balloon;
}

QRect primaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

}  // namespace

BalloonTip::BalloonTip(int icon, const QString& title, const QString& message)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), m_message(message) {
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // Installed on the application, the filter sees the events of all its objects, not just the
    // balloon's own.
    qApp->installEventFilter(this);

    auto* titleLabel = new QLabel(this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    QFont font = titleLabel->font();
    font.setWeight(QFont::Bold);
    titleLabel->setFont(font);

    auto* messageLabel = new QLabel(this);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setText(message);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A message wider than a third of the screen wraps: on a width of 1920 the limit is 640, and
    // the height follows from the wrapped text.
    const int limit = (screen ? screen->availableGeometry().width() : 800) / 3;
    if (messageLabel->sizeHint().width() > limit) {
        messageLabel->setWordWrap(true);
        messageLabel->setFixedSize(limit, messageLabel->heightForWidth(limit));
    }

    QIcon iconImage;
    switch (icon) {
        case 1: iconImage = style()->standardIcon(QStyle::SP_MessageBoxInformation); break;
        case 2: iconImage = style()->standardIcon(QStyle::SP_MessageBoxWarning); break;
        case 3: iconImage = style()->standardIcon(QStyle::SP_MessageBoxCritical); break;
        // Any other number leaves the icon null, and the title then starts in the first column.
        default: break;
    }

    auto* layout = new QGridLayout(this);
    if (!iconImage.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(iconImage.pixmap(18, 18));
        iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        iconLabel->setMargin(2);
        layout->addWidget(iconLabel, 0, 0);
        layout->addWidget(titleLabel, 0, 1);
    } else {
        layout->addWidget(titleLabel, 0, 0, 1, 2);
    }
    layout->addWidget(messageLabel, 1, 0, 1, 3);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 225));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
}

BalloonTip::~BalloonTip() {
    // By now another balloon may be the current one; its entry must stay.
    if (currentBalloon() == this) currentBalloon() = nullptr;
}

void BalloonTip::showMessage(int icon, const QString& title, const QString& message, const QPoint& pos,
                             bool showArrow) {
    // Comes before the empty check, so a call with neither title nor message just removes the
    // balloon on display.
    hideCurrent();
    if (title.isEmpty() && message.isEmpty()) return;
    auto* balloon = new BalloonTip(icon, title, message);
    currentBalloon() = balloon;
    balloon->positionAt(pos, showArrow);
}

void BalloonTip::hideCurrent() {
    if (BalloonTip* balloon = currentBalloon()) {
        // Cleared first, so current() no longer returns a balloon that is going away. It is
        // hidden, not closed, so WA_DeleteOnClose does not schedule a second deletion.
        currentBalloon() = nullptr;
        balloon->hide();
        delete balloon;
    }
}

BalloonTip* BalloonTip::current() { return currentBalloon(); }

void BalloonTip::positionAt(const QPoint& pos, bool showArrow) {
    const QRect screen = primaryScreen();
    const QSize firstHint = sizeHint();
    // With pos.y() 500, a hint height of 60 and a screen height of 1080, 578 < 1080 puts the arrow
    // strip on top.
    const bool top = pos.y() + kArrowHeight + firstHint.height() < screen.height();
    if (top) {
        setContentsMargins(4, kArrowHeight + 3, 4, 3);
    } else {
        setContentsMargins(4, 3, 4, kArrowHeight + 3);
    }
    updateGeometry();
    // Forces the layout to take in the new margins; otherwise the second size hint could lack the
    // arrow strip.
    layout()->invalidate();
    layout()->activate();
    const QSize sh = sizeHint();
    resize(sh);
    const auto placement = brindle::panels::placeBalloon(pos, firstHint, sh, screen);

    // The drawing follows the placement, while the margins followed the check above. Both must
    // agree, or the arrow strip lies on the wrong edge.
    m_arrowAtTop = placement.arrowAtTop;
    m_arrowAtLeft = placement.arrowAtLeft;

    // Top and bottom of the body without the arrow: for a height of 84 they are 18 and 83 with the
    // arrow on top, 0 and 65 with it below.
    const int mt = m_arrowAtTop ? kArrowHeight : 0;
    const int mr = sh.width() - 1;
    const int mb = m_arrowAtTop ? sh.height() - 1 : sh.height() - kArrowHeight - 1;
    const int d = kRadius * 2;
    QPainterPath path;
    path.moveTo(kRadius, mt);
    // The outline runs clockwise from the top left. A left arrow leaves the edge at x 18, has its
    // tip straight above and returns at x 36.
    if (m_arrowAtTop && showArrow) {
        if (m_arrowAtLeft) {
            path.lineTo(kArrowOffset, mt);
            path.lineTo(kArrowOffset, mt - kArrowHeight);
            path.lineTo(kArrowOffset + kArrowHeight, mt);
        } else {
            path.lineTo(mr - kArrowOffset - kArrowHeight, mt);
            path.lineTo(mr - kArrowOffset, mt - kArrowHeight);
            path.lineTo(mr - kArrowOffset, mt);
        }
    }
    path.lineTo(mr - kRadius, mt);
    path.arcTo(QRect(mr - d, mt, d, d), 90, -90);
    path.lineTo(mr, mb - kRadius);
    path.arcTo(QRect(mr - d, mb - d, d, d), 0, -90);
    if (!m_arrowAtTop && showArrow) {
        if (!m_arrowAtLeft) {
            path.lineTo(mr - kArrowOffset, mb);
            path.lineTo(mr - kArrowOffset, mb + kArrowHeight);
            path.lineTo(mr - kArrowOffset - kArrowHeight, mb);
        } else {
            path.lineTo(kArrowOffset + kArrowHeight, mb);
            path.lineTo(kArrowOffset, mb + kArrowHeight);
            path.lineTo(kArrowOffset, mb);
        }
    }
    path.lineTo(kRadius, mb);
    path.arcTo(QRect(0, mb - d, d, d), -90, -90);
    path.lineTo(0, mt + kRadius);
    path.arcTo(QRect(0, mt, d, d), 180, -90);

    QBitmap mask(sh);
    // A new bitmap has undefined content. Only the pixels set to color1 stay part of the window.
    mask.clear();
    {
        QPainter painter(&mask);
        painter.setBrush(QBrush(Qt::color1));
        painter.setPen(QPen(Qt::color1, 1));
        painter.drawPath(path);
    }
    setMask(mask);

    // Drawn once from the same path, so paintEvent only has to copy it.
    m_pixmap = QPixmap(sh);
    m_pixmap.fill(Qt::transparent);
    {
        QPainter painter(&m_pixmap);
        painter.setPen(QPen(palette().color(QPalette::Window).darker(160), 1));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawPath(path);
    }
    move(placement.windowPos);
    show();
}

bool BalloonTip::eventFilter(QObject* watched, QEvent* event) {
    // The press is not consumed: the base filter returns false, so the clicked widget still
    // receives it.
    if (event->type() == QEvent::MouseButtonPress) close();
    return QWidget::eventFilter(watched, event);
}

void BalloonTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), m_pixmap);
}
