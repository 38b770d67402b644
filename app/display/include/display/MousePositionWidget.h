// The strip under a display that shows the image position and the pixel values under
// the mouse. Its nested filter turns an image view's mouse events into signals.
#pragma once

#include <memory>

#include <QObject>
#include <QWidget>

#include "display/MousePixelInfo.h"

namespace Ui {
class mousePositionWidget;
}

class MousePositionWidget : public QWidget {
    Q_OBJECT

public:
    // Emits the target's mouse signals for every press, release, move and wheel event
    // of the object it watches; it never consumes an event.
    class MouseMoveEventFilter : public QObject {
    public:
        MouseMoveEventFilter(MousePositionWidget* target, QObject* parent);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        MousePositionWidget* m_target;
    };

    explicit MousePositionWidget(QWidget* parent = nullptr);
    ~MousePositionWidget() override;

    // An empty value list clears every field; one, three or four values fill grey or
    // R, G, B (and A); any other count shows only the position.
    void setPixelInfo(const MousePixelInfo& info);

signals:
    void mouseMove(QEvent* event);
    void mousePress(QEvent* event);
    void mouseRelease(QEvent* event);
    void mouseWheel(QEvent* event);

public slots:
    // 1: one grey field; 3: R, G, B; 4: R, G, B, A; other counts change nothing.
    void onNumChannelsChanged(int numChannels);

private:
    std::unique_ptr<Ui::mousePositionWidget> m_ui;
};
