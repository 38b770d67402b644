// Base of the painted split and combine buttons in a viewer tab widget's corner: a fixed
// size, a picture and a hover picture, nothing but the picture drawn.
#pragma once

#include <QAbstractButton>
#include <QString>

class CustomViewButton : public QAbstractButton {
    Q_OBJECT

public:
    CustomViewButton(int width, int height, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void setPictures(const QString& picture, const QString& hoverPicture);
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width;
    int m_height;
    QString m_picture;
    QString m_hoverPicture;
};
