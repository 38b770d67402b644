// The "New tab" button that follows the last tab of a viewer tab widget.
#pragma once

#include <QAbstractButton>
#include <QIcon>

class AddTabButton : public QAbstractButton {
    Q_OBJECT

public:
    AddTabButton(int width, int height, QWidget* parent = nullptr);

    // The tab widget sizes its corner from this; without it the button gets no room.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width;
    int m_height;
    QIcon m_icon;
};
