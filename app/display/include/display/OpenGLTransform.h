// Model square (-1..1, scaled to the image's proportions) to normalised device
// coordinates, so that one model unit spans `scale` widget pixels and the picture's
// top-left corner lands on the virtual position. The shader's MVP matrix.
#pragma once

#include <QMatrix4x4>
#include <QPoint>
#include <QRectF>
#include <QSize>

#include "display/AbstractOpenGLTransform.h"

class OpenGLTransform : public AbstractOpenGLTransform {
    Q_OBJECT

public:
    explicit OpenGLTransform(QObject* parent = nullptr) : AbstractOpenGLTransform(parent) {}

    const QMatrix4x4& getMatrix() override;
    virtual void updateMatrix();

    void setImageSize(QSize size);
    void setWidgetSize(QSize size);
    void setScale(float scale);
    void setVirtualPos(QPoint pos);
    void setVerticalMirror(bool mirror);
    // The image's extent in model units after aspect, mirrors and rotation.
    QRectF getBorderRect() const;

protected:
    // Aspect, then mirrors, then rotation: the model-space part both matrices share.
    QMatrix4x4 modelShape() const;

    bool m_dirty = true;
    QMatrix4x4 m_matrix;
    QSize m_imageSize{1, 1};
    float m_aspectX = 1.0f;
    float m_aspectY = 1.0f;
    float m_angle = 0.0f;
    bool m_horizontalMirror = false;
    bool m_verticalMirror = false;
    QSize m_widgetSize{1, 1};
    QPoint m_virtualPos{0, 0};
    float m_scale = 1.0f;
};
