// A matrix the image view keeps in step with its zoom state.
#pragma once

#include <QMatrix4x4>
#include <QObject>

class AbstractOpenGLTransform : public QObject {
    Q_OBJECT

public:
    explicit AbstractOpenGLTransform(QObject* parent = nullptr) : QObject(parent) {}
    virtual const QMatrix4x4& getMatrix() = 0;
};
