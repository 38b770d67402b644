// A label that scales its image to its width, keeping the aspect ratio.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>

class PixmapLabel : public QLabel {
    Q_OBJECT

public:
    explicit PixmapLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

public slots:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap scaledPixmap() const;

    QImage m_image;
};
