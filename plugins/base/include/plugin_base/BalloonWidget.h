// A speech balloon with rounded corners, a pointer towards an anchor widget and a drop
// shadow; it opens below or above the anchor so that it stays inside the active window.
// Without an active window it is built but never shown.
#pragma once

#include <memory>

#include <QPainterPath>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace Ui {
class BalloonWidget;
}

class BalloonWidget : public QWidget {
    Q_OBJECT

public:
    // Where a balloon of size goes for an anchor at anchorPosition (global) of anchorSize
    // inside the active window's geometry; size is the balloon's size hint.
    struct Placement {
        bool below = true;        // the pointer on the top edge
        bool pointerLeft = true;  // the pointer near the left end
    };
    static Placement placementFor(const QPoint& anchorPosition, const QSize& size, const QRect& window);
    static QPoint positionFor(const Placement& placement, const QPoint& anchorPosition, const QSize& anchorSize,
                              const QSize& size, const QRect& window);
    // The outline of a balloon of size, the pointer where placement puts it.
    static QPainterPath outline(const Placement& placement, const QSize& size);

    BalloonWidget(const QPoint& anchorPosition, const QSize& anchorSize, const QString& message, QWidget* parent);
    ~BalloonWidget() override;

    QString message() const;
    const Placement& placement() const { return m_placement; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::BalloonWidget> m_ui;
    Placement m_placement;
    QPixmap m_picture;
};
