// Shows one SVG diagram scaled to a given width, in grey while the view is disabled.
#pragma once

#include <QByteArray>
#include <QGraphicsView>
#include <QImage>
#include <QString>

class QGraphicsSvgItem;

class SvgView : public QGraphicsView {
    Q_OBJECT
    // Readable by name where the class itself is another library's copy (a plug-in's).
    Q_PROPERTY(QByteArray document READ document)

public:
    explicit SvgView(QWidget* parent = nullptr);

    // Replaces the shown diagram by the file or resource scaled to width; false, and the
    // old diagram kept, when the file is no valid SVG.
    bool loadSvg(const QString& fileName, const int& width);
    // The same for a document drawn in memory.
    bool loadSvgData(const QByteArray& document, int width);
    QGraphicsSvgItem* item() const { return m_item; }
    // The document last given to loadSvgData (empty after loadSvg).
    const QByteArray& document() const { return m_document; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool showItem(QGraphicsSvgItem* item, int width);

    QGraphicsSvgItem* m_item = nullptr;  // owned by the scene
    QByteArray m_document;
    QImage m_greyPicture;
};
