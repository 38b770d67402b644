/*
 * Asks the user to mark a given number of regions on an image and hands them back as rectangles.
 * The drawing is done by an ImageWidget inside a scroll area, which is given the same count as its
 * upper limit. OK only closes the dialog; the count is checked when the caller fetches the
 * regions, so that call has to be ready for an exception.
 */
#include "colour/dialog/ROISelectionDialog.h"

#include <stdexcept>
#include <string>

#include <QDialogButtonBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include "colour/dialog/ImageWidget.h"
#include "plots/RoiGeometry.h"

namespace Marlo {

ROISelectionDialog::ROISelectionDialog(const QImage& image, unsigned roiCount, QWidget* parent, bool wholeLines,
                                       const QString& title)
    : QDialog(parent),
      m_image(image),
      m_roiCount(roiCount),
      m_scale(brindle::plots::initialRoiDialogScale(image.size())) {
    setWindowTitle(title);
    setFixedSize(1000, 800);
    m_imageWidget = new ImageWidget(m_image, m_scale, roiCount, wholeLines, this);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The scroll area takes ownership of the image widget here, replacing the parent given at
    // construction.
    m_scrollArea->setWidget(m_imageWidget);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ROISelectionDialog::onOkButtonClicked);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_scrollArea);
    layout->addWidget(buttons);
}

void ROISelectionDialog::onOkButtonClicked() { accept(); }

QList<QRect> ROISelectionDialog::getROIs() const {
    auto* widget = dynamic_cast<ImageWidget*>(m_imageWidget);
    if (widget == nullptr) throw std::runtime_error("Error when getting rois!");
    const QList<QRect> rois = brindle::plots::clampToImage(widget->rois(), m_image.size());
    // Counted after clamping, and the match must be exact: with two regions requested and one
    // drawn, this throws and the text names both numbers.
    if (rois.size() != static_cast<qsizetype>(m_roiCount)) {
        throw std::runtime_error("You should select " + std::to_string(m_roiCount) + " rois, but only found " +
                                 std::to_string(rois.size()) + " valid rois!");
    }
    return rois;
}

}  // namespace Marlo
