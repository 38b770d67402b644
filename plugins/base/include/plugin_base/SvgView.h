// Shows one SVG diagram scaled to a given width, in grey while the view is disabled.
#pragma once

#include <QGraphicsView>
#include <QImage>
#include <QString>

class QGraphicsSvgItem;

class SvgView : public QGraphicsView {
    Q_OBJECT

public:
    explicit SvgView(QWidget* parent = nullptr);

    // Replaces the shown diagram by the file or resource scaled to width; false, and the
    // old diagram kept, when the file is no valid SVG.
    bool loadSvg(const QString& fileName, const int& width);
    QGraphicsSvgItem* item() const { return m_item; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QGraphicsSvgItem* m_item = nullptr;  // owned by the scene
    QImage m_greyPicture;
};
