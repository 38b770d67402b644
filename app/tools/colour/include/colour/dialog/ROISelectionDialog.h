// A modal dialog in which the operator draws a given number of ROIs on one image; the
// caller takes them in image pixels after exec().
#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QRect>

class QScrollArea;

namespace Marlo {

class ROISelectionDialog : public QDialog {
    Q_OBJECT

public:
    ROISelectionDialog(const QImage& image, unsigned roiCount, QWidget* parent, bool wholeLines, const QString& title);

    // The drawn ROIs clamped to the image; std::runtime_error when there are not exactly as
    // many as requested.
    QList<QRect> getROIs() const;
    double initialScale() const { return m_scale; }
    QWidget* imageWidget() const { return m_imageWidget; }

private slots:
    void onOkButtonClicked();

private:
    QImage m_image;
    unsigned m_roiCount;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_imageWidget = nullptr;
    double m_scale;
};

}  // namespace Marlo
