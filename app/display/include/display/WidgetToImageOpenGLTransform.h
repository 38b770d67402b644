// Widget pixel to image pixel, the inverse path of OpenGLTransform (pixel centres,
// scroll offset, scale, aspect and mirrors).
#pragma once

#include "display/OpenGLTransform.h"

class WidgetToImageOpenGLTransform : public OpenGLTransform {
    Q_OBJECT

public:
    explicit WidgetToImageOpenGLTransform(QObject* parent = nullptr) : OpenGLTransform(parent) {}

    void updateMatrix() override;
};
