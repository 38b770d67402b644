/*
 * Builds a message balloon whose pointer aims at an anchor, and shows it as soon as it is
 * constructed. The constructor's steps depend on each other: the first size hint picks the side,
 * the side sets the margins, the margins give the final size, and only then can the position and
 * the outline be computed. One outline path serves both the window mask and the cached picture
 * that paintEvent copies. placementFor, positionFor and outline have to agree on what the two
 * Placement flags mean.
 */
#include "plugin_base/BalloonWidget.h"

#include <algorithm>

#include <QApplication>
#include <QBitmap>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPen>

#include "ui_BalloonWidget.h"

namespace {

constexpr int kPointerDepth = 8;
constexpr int kCornerSquare = 10;
const QColor kOutlineColour(101, 122, 135);

}  // namespace

BalloonWidget::Placement BalloonWidget::placementFor(const QPoint& anchorPosition, const QSize& size,
                                                     const QRect& window) {
    // Both compare with the window's height and width, not with its bottom or right edge.
    Placement placement;
    placement.below = anchorPosition.y() + size.height() + kPointerDepth < window.height();
    placement.pointerLeft = anchorPosition.x() + size.width() - kPointerDepth < window.width();
    return placement;
}

QPoint BalloonWidget::positionFor(const Placement& placement, const QPoint& anchorPosition, const QSize& anchorSize,
                                  const QSize& size, const QRect& window) {
    const int centre = anchorPosition.x() + anchorSize.width() / 2;
    const int y = placement.below ? anchorPosition.y() + anchorSize.height() : anchorPosition.y() - size.height();
    // The pointer's tip lies 21 pixels in from the balloon's side (see outline), so x is the
    // anchor's centre shifted by that much. With window.left() at 0, an anchor at x 100 that is 40
    // wide has its centre at 120 and the balloon starts at 99. Near a window edge the 2-pixel gap
    // wins, and the tip then misses the centre.
    const int x = placement.pointerLeft ? std::max(centre - 21, window.left() + 2)
                                        : std::min(centre - size.width() + 21, window.right() - 2 - size.width());
    return {x, y};
}

QPainterPath BalloonWidget::outline(const Placement& placement, const QSize& size) {
    // The body gives up kPointerDepth rows on the pointer's side. A 200 by 60 balloon below its
    // anchor gets r 199, t 8 and b 59, so the tip at t - kPointerDepth lies on row 0.
    const int r = size.width() - 1;
    const int t = placement.below ? kPointerDepth : 0;
    const int b = placement.below ? size.height() - 1 : size.height() - 1 - kPointerDepth;
    const int c = kCornerSquare;
    QPainterPath path;
    path.moveTo(5, t);
    if (placement.below) {
        if (placement.pointerLeft) {
            path.lineTo(13, t);
            path.lineTo(21, t - kPointerDepth);
            path.lineTo(29, t);
        } else {
            path.lineTo(r - 29, t);
            path.lineTo(r - 21, t - kPointerDepth);
            path.lineTo(r - 13, t);
        }
    }
    path.lineTo(r - 5, t);
    // Qt counts angles counter-clockwise from three o'clock, so a sweep of -90 keeps the path
    // running clockwise. Each arc begins and ends half a kCornerSquare from its corner, which is
    // why the straight lines stop 5 short.
    path.arcTo(r - c, t, c, c, 90, -90);
    path.lineTo(r, b - 5);
    path.arcTo(r - c, b - c, c, c, 0, -90);
    if (!placement.below) {
        if (placement.pointerLeft) {
            path.lineTo(29, b);
            path.lineTo(21, b + kPointerDepth);
            path.lineTo(13, b);
        } else {
            path.lineTo(r - 13, b);
            path.lineTo(r - 21, b + kPointerDepth);
            path.lineTo(r - 29, b);
        }
    }
    path.lineTo(5, b);
    path.arcTo(0, b - c, c, c, -90, -90);
    path.lineTo(0, t + 5);
    path.arcTo(0, t, c, c, 180, -90);
    return path;
}

BalloonWidget::BalloonWidget(const QPoint& anchorPosition, const QSize& anchorSize, const QString& message,
                             QWidget* parent)
    : QWidget(parent, Qt::ToolTip), m_ui(std::make_unique<Ui::BalloonWidget>()) {
    m_ui->setupUi(this);
    m_ui->lbl_message->setText(message);
    const QSize firstHint = sizeHint();

    QWidget* window = QApplication::activeWindow();
    // Without an active window the constructor ends before show(), leaving the balloon unplaced
    // and its picture empty.
    if (!window) return;
    const QRect area = window->geometry();
    m_placement = placementFor(anchorPosition, firstHint, area);
    // The pointer's side gets kPointerDepth more margin than the other (11 against 3), which keeps
    // the text inside the body.
    if (m_placement.below) {
        setContentsMargins(4, 11, 4, 3);
    } else {
        setContentsMargins(4, 3, 4, 11);
    }
    updateGeometry();
    const QSize size = sizeHint();
    // The form's own size would otherwise stay and cut the balloon.
    resize(size);
    move(positionFor(m_placement, anchorPosition, anchorSize, size, area));

    const QPainterPath path = outline(m_placement, size);
    QBitmap mask(size);
    // Pixels left clear here are cut from the window. The inner scope ends the painter before the
    // bitmap is used as the mask.
    mask.clear();
    {
        QPainter painter(&mask);
        painter.setPen(QPen(Qt::blue, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::blue);
        painter.drawPath(path);
    }
    setMask(mask);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(5);
    setGraphicsEffect(shadow);

    m_picture = QPixmap(size);
    m_picture.fill(Qt::transparent);
    {
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(QPen(kOutlineColour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::white);
        painter.drawPath(path);
    }
    show();
}

BalloonWidget::~BalloonWidget() = default;

QString BalloonWidget::message() const { return m_ui->lbl_message->text(); }

void BalloonWidget::mousePressEvent(QMouseEvent*) { close(); }

void BalloonWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), m_picture);
}

void BalloonWidget::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
