// The wizard's reference image (acquired or loaded), the PRNU line band with its two-click
// selection, the edge extrapolation windows and the PRNU targets.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/MousePositionWidget.h"
#include "display/TiffImageContainer.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ObjectNames.h"
#include "flatfield/FlatFieldDialog.h"
#include "flatfield/ObjectNames.h"
#include "model/PixelFormatConversion.h"
#include "model/QImageContainer.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "plots/Plot.h"
#include "ui_flatFieldDialog.h"

namespace ff = brindle::flatfield;
namespace names = brindle::flatfield::names;

namespace {

// The widest line a camera of the suite sends.
constexpr std::uint32_t kMaxLineWidth = 16384;

// Sets a line edit without its signals.
void setQuietly(QLineEdit* edit, std::int64_t value) {
    const QSignalBlocker blocker(edit);
    edit->setText(QString::number(value));
}

}  // namespace

// Wires the controls used for PRNU alone. Most handlers do the same two things: bring m_parameters
// up to date, then call updateAppliedPrnuReference, which must find the new values there.
void FlatFieldDialog::connectPrnuWidgets() {
    connect(m_ui->chk_left, &QCheckBox::clicked, this, [this](bool checked) {
        m_ui->le_extrapolationLeft->setEnabled(checked);
        // Both edges share one width field, so it stays enabled as long as either of them is
        // checked. updateMarkedShadingArea relies on this state when it writes the width back.
        m_ui->le_extrapolationWidth->setEnabled(checked || m_ui->chk_right->isChecked());
        onExtrapolationEdgeClicked();
    });
    connect(m_ui->chk_right, &QCheckBox::clicked, this, [this](bool checked) {
        m_ui->le_extrapolationRight->setEnabled(checked);
        m_ui->le_extrapolationWidth->setEnabled(checked || m_ui->chk_left->isChecked());
        onExtrapolationEdgeClicked();
    });
    connect(m_ui->chk_calcImprove, &QCheckBox::clicked, this, [this](bool checked) {
        m_parameters.outlierSuppression = checked;
        updateAppliedPrnuReference();
    });
    // Each spin box is paired with the parameter it sets, so one handler serves all four.
    const std::array<std::pair<QSpinBox*, std::int64_t vyxCalibrationParameters::*>, 4> targetBoxes{{
        {m_ui->sb_targetValueR, &vyxCalibrationParameters::targetRed},
        {m_ui->sb_targetValueG, &vyxCalibrationParameters::targetGreen},
        {m_ui->sb_targetValueB, &vyxCalibrationParameters::targetBlue},
        {m_ui->sb_targetValue4thChannel, &vyxCalibrationParameters::targetFourth},
    }};
    for (const auto& [box, field] : targetBoxes) {
        // The init capture is needed because a structured binding cannot be captured by name
        // before C++20. valueChanged also fires when code sets the box, so methods that fill
        // several boxes block the signals.
        connect(box, &QSpinBox::valueChanged, this, [this, field = field](int value) {
            m_parameters.*field = value;
            updateAppliedPrnuReference();
        });
    }
    for (QLineEdit* edit : {m_ui->le_extrapolationLeft, m_ui->le_extrapolationRight, m_ui->le_extrapolationWidth,
                            m_ui->le_yStart, m_ui->le_height}) {
        // Typing alone applies nothing; the fields are read on Return, or when something else
        // calls updateMarkedShadingArea. That call comes first because it brings the values into
        // range and stores them.
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            updateMarkedShadingArea();
            updateAppliedPrnuReference();
        });
    }
    connect(m_ui->pb_twoClickSelection, &QPushButton::clicked, this, &FlatFieldDialog::onTwoClickButton);
    if (MousePositionWidget* mouse = m_displays[0]->getMousePositionWidget())
        connect(mouse, &MousePositionWidget::mouseRelease, this, &FlatFieldDialog::handleLeftMouseTwoClick);
    if (auto* zoom = m_displays[0]->findChild<QComboBox*>(brindle::display::central::names::kZoomBox))
        connect(zoom, &QComboBox::currentTextChanged, this, &FlatFieldDialog::onZoomTextChanged);
    connect(m_ui->pb_findChannelMax, &QPushButton::clicked, this, &FlatFieldDialog::onFindChannelMax);
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 1 is the tab with the calculated images. Its plot is reset on entering the tab,
        // provided it has been initialized.
        if (index != 1 || !m_displays[3]) return;
        auto viewer = m_displays[3]->getCentralViewer();
        if (auto* plot = dynamic_cast<Plot*>(viewer.get()); plot && plot->isInitialized()) plot->resetPlotWindow();
    });
    connect(this, &FlatFieldDialog::refImageReady, this, &FlatFieldDialog::onRefImageReady);
    // stateChanged also fires when code changes the box, unlike clicked. grabImage relies on that
    // when it switches contrast off.
    connect(m_ui->chk_activateContrast, &QCheckBox::stateChanged, this,
            [this](int state) { onContrastToggled(state == Qt::Checked); });
    for (QDoubleSpinBox* box : {m_ui->sb_contrast, m_ui->sb_brightness}) {
        connect(box, &QDoubleSpinBox::textChanged, this, [this] {
            updateAppliedPrnuReference();
            sendBrightnessContrastToCamera();
        });
    }
}

// updateMarkedShadingArea returns early without a frame, so both flags are also stored here. The
// choice of edges is then kept even before an image is there.
void FlatFieldDialog::onExtrapolationEdgeClicked() {
    updateMarkedShadingArea();
    m_parameters.extrapolateLeft = m_ui->chk_left->isChecked();
    m_parameters.extrapolateRight = m_ui->chk_right->isChecked();
    updateAppliedPrnuReference();
}

// Takes the reference image in three steps: calibration mode on, snap, mode off. The frame does
// not come back from here but through the stream listener and onNewReferenceImageRecieved. If the
// mode cannot be set, the method leaves with a status text and m_imageSource unchanged.
void FlatFieldDialog::grabImage() {
    if (!m_device) {
        setStatus(QStringLiteral("Status: No camera object found. \n\nPlease close the wizard.\n"));
        return;
    }
    const bool dsnu = m_kind == ff::kDsnu;
    const char* entry = dsnu ? names::kModeDsnu : names::kModePrnu;
    const vyxErr mode =
        VYX::vyx().setFeatureEnum(cameraHandle(), names::kCalibrationMode, entry, VYX::VYX_DEVICE_MODULE);
    if (mode == VYX::NotFound) {
        // Not a passing state of the camera: saying "try again" would send the user round in circles.
        setStatus(QStringLiteral("Status: The camera has no %1 mode %2, so it cannot take the %3 image.\n"
                                 "Please load an image from disk instead.")
                      .arg(QLatin1String(names::kCalibrationMode), QLatin1String(entry), ff::kindName(m_kind)));
        return;
    }
    if (mode != 0) {
        setStatus(QStringLiteral("Status: Setting ImageCalibrationMode as ") + entry +
                  (dsnu ? QStringLiteral(" failed. Maybe the device is streaming. Please stop it and try again.")
                        : QStringLiteral(" failed. Maybe you should stop streaming and activate DSNU look up table.")));
        return;
    }
    // Source 2 is the camera, 1 a file and 0 nothing chosen yet. It is set before the snap because
    // the receiving slot picks its branch by it.
    m_imageSource = 2;
    // Unchecking the box runs onContrastToggled at once, so contrast is switched off before the
    // image is taken.
    if (m_ui->chk_activateContrast->isChecked()) m_ui->chk_activateContrast->setChecked(false);
    m_device->snapImage();
    (void)VYX::vyx().setFeatureEnum(cameraHandle(), names::kCalibrationMode, names::kModeOff, VYX::VYX_DEVICE_MODULE);
    setStatus(QStringLiteral("Status: Waiting for image..."));
}

// Opens the page for loading and marks a file as the source; the file itself is chosen in
// onOpenImageClicked. The box offers a single button, so its answer is not looked at.
void FlatFieldDialog::loadImageFromDisk() {
    message(QMessageBox::Warning, names::kWarningTitle, names::kSameConditionsText, QMessageBox::Yes);
    m_imageSource = 1;
    showLoadImageGroup(true);
}

// If the user cancels, the path already shown is used again and that file is read anew. With no
// path shown either, readImageFile returns without a message.
void FlatFieldDialog::onOpenImageClicked() {
    const QString path =
        m_services.openFileName(this, QStringLiteral("Open file"), QString(), QStringLiteral("TIFF(*.tif *.tiff)"));
    // The path shows once its file is in; a refused file leaves the wizard as it was.
    m_candidateImagePath = path.isEmpty() ? m_ui->le_openImagePath->text() : path;
    if (m_imageSource != 0) {
        m_imageSource = 1;
        onNewReferenceImageRecieved();
    }
    // The candidate is valid for this one call. Left in place, it would win over the shown path
    // the next time the slot runs.
    m_candidateImagePath.clear();
}

// Reads a file into m_rawFrame and m_displayFrame and returns whether it worked. Both members and
// the shown path change only after the last check, so a refused file leaves the earlier image in
// use.
bool FlatFieldDialog::readImageFile(const QString& path) {
    const auto refuse = [&](const QString& why) {
        BLOG_ERROR_TAG("FlatFieldDialog::onNewReferenceImageRecieved")
            << "The TIFF file could not be read: " << path.toStdString() << " (" << why.toStdString() << ")";
        const QString text = QStringLiteral("The TIFF file could not be read: %1\n(%2)").arg(path, why);
        setStatus(QStringLiteral("Status: ") + text);
        // The status line belongs to the group of taken images, hidden while a file is loaded:
        // the refusal is also shown in front of the page the user is on.
        message(QMessageBox::Warning, QStringLiteral("Open file"), text, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    };
    if (path.isEmpty()) return false;
    // The wizard works on the raw frame, which only a TIFF file holds.
    if (!QFileInfo(path).completeSuffix().contains(QStringLiteral("TIF"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("not a TIFF file"));
    auto tiff = std::make_shared<TiffImageContainer>(path.toStdString());
    if (tiff->isEmpty()) return refuse(QString::fromStdString(tiff->loadError()));
    // The views draw a line as one texture row: a line wider than any camera's is not shown.
    if (const std::uint32_t width = tiff->getImageInfo().width; width > kMaxLineWidth)
        return refuse(QStringLiteral("the image is %1 pixels wide, wider than the %2 pixels of any camera line")
                          .arg(width)
                          .arg(kMaxLineWidth));
    // Two versions are kept: the raw frame with its original pixel values, and a converted picture
    // on which the marks can be drawn.
    m_rawFrame = tiff;
    const std::uint32_t depth = ff::bitDepthFromPixelFormat(m_rawFrame->getImageInfo().pixelFormat);
    m_displayFrame =
        std::make_shared<QImageContainer>(Marlo::ImageProcessing::frameToQImage(m_rawFrame), m_rawFrame.get(), depth);
    m_ui->le_openImagePath->setText(path);
    return true;
}

// Displays 2 and 3 may not exist, so a null display or frame is skipped. Fitting is requested for
// the image view and left out for the line plot.
void FlatFieldDialog::showFrame(CentralDisplay* display, const BaseImageContainerPtr& frame, bool fit) {
    if (!display || !frame) return;
    display->displayStaticImage(frame);
    if (!fit) return;
    if (auto viewer = display->getCentralViewer()) {
        if (GLImageView* view = viewer->getImageView()) view->onFitToViewRect();
    }
}

// Common entry for a new image, called by the stream's signal and by onOpenImageClicked. It
// settles m_rawFrame and m_displayFrame, shows them, adapts the fields to the size of the image
// and, for PRNU, resets the targets and marks the band.
void FlatFieldDialog::onNewReferenceImageRecieved() {
    {
        std::lock_guard lock(m_incomingLock);
        // The flag is tested rather than the pointer, because a failed snap delivers a null frame.
        // That null has to replace the old image so that the test below reports the failure
        // instead of showing the earlier one.
        if (m_incomingArrived) {
            m_rawFrame = std::move(m_incomingFrame);
            m_incomingFrame.reset();
            m_incomingArrived = false;
        }
    }
    if (m_imageSource == 2) {
        if (!m_rawFrame) {
            setStatus(QStringLiteral("Status: Snapping Image failed. Please try\n again."));
            return;
        }
        const std::uint32_t depth = ff::bitDepthFromPixelFormat(m_rawFrame->getImageInfo().pixelFormat);
        m_displayFrame = std::make_shared<QImageContainer>(Marlo::ImageProcessing::frameToQImage(m_rawFrame),
                                                           m_rawFrame.get(), depth);
        setStatus(QStringLiteral("Status: The ") + ff::kindName(m_kind) +
                  QStringLiteral(" image was generated correctly."));
    } else if (m_imageSource == 1) {
        // The candidate is empty when the slot was not started by onOpenImageClicked; then the
        // file already shown in the form is read again.
        const QString path = m_candidateImagePath.isEmpty() ? m_ui->le_openImagePath->text() : m_candidateImagePath;
        if (!readImageFile(path)) return;
    }
    // With no source chosen, neither branch above has checked the frame.
    if (!m_rawFrame) return;

    const VYX::vyxImageInfo info = m_rawFrame->getImageInfo();
    // The band starts out as high as the image; updateMarkedShadingArea below fits it to the start
    // line.
    m_ui->le_height->setText(QString::number(info.height));
    m_mono = ff::isMonoPixelFormat(info.pixelFormat);
    showFrame(m_displays[0], m_rawFrame, true);
    showFrame(m_displays[1], m_rawFrame, false);
    // Puts the right window against the edge of the image: for 4096 pixels and a window of 100 the
    // field becomes 3995.
    setQuietly(m_ui->le_extrapolationRight,
               std::int64_t(info.width) - m_ui->le_extrapolationWidth->text().toLongLong() - 1);
    m_ui->pb_storeDataOnDisk->setEnabled(true);
    setTargetValueElementsVisibility();
    if (m_kind != ff::kPrnu) {
        arrangeGroupBoxes({m_ui->gb_loadImage, m_ui->gb_activateReferenceData, m_ui->pb_close});
        return;
    }
    arrangeGroupBoxes({m_ui->gb_loadImage, m_ui->gb_roiSelection, m_ui->gb_activateReferenceData,
                       m_ui->gb_adjustImageContrast, m_ui->pb_done});
    onUpdateTargetValueSpinBox();
    // Comes last because it reads the height and right edge set above. It also replaces the plain
    // image just shown with the marked one.
    updateMarkedShadingArea();
}

// The text of the button doubles as the on/off state. handleLeftMouseTwoClick tests it for "Start"
// as well, so the wording in the form and in both methods has to match.
void FlatFieldDialog::onTwoClickButton() {
    if (m_ui->pb_twoClickSelection->text().contains(QStringLiteral("Start"))) {
        m_ui->pb_twoClickSelection->setText(QStringLiteral("Abort 2-Click-Selection"));
        m_twoClickState = 0;
    } else {
        m_ui->pb_twoClickSelection->setText(QStringLiteral("Start 2-Click-Selection"));
        m_twoClickState = 2;
    }
}

// Turns two clicks into the band. The first one stores its line; the second fills in start and
// height and ends the selection.
void FlatFieldDialog::handleLeftMouseTwoClick(QEvent* /*event*/) {
    if (m_ui->pb_twoClickSelection->text().contains(QStringLiteral("Start"))) return;
    const QPoint position = m_displays[0]->getMouseCoordinates();
    // The position (0, 0) is taken as no position, and the click does not count.
    if (position.x() == 0 && position.y() == 0) return;
    const int y = position.y();
    if (m_twoClickState == 0) {
        m_firstClickedLine = y;
        m_twoClickState = 1;
    } else if (m_twoClickState == 1) {
        if (y < m_firstClickedLine) {
            m_ui->le_yStart->setText(QString::number(y));
            m_ui->le_height->setText(QString::number(m_firstClickedLine - y));
        } else {
            m_ui->le_yStart->setText(QString::number(m_firstClickedLine));
            m_ui->le_height->setText(QString::number(y - m_firstClickedLine));
        }
        // setText does not fire returnPressed, so the two calls of that handler are made here by
        // hand.
        updateMarkedShadingArea();
        updateAppliedPrnuReference();
        m_ui->pb_twoClickSelection->setText(QStringLiteral("Start 2-Click-Selection"));
        m_twoClickState = 2;
    }
}

// Central step for the band and the edge windows: reads the fields, has clampShadingArea bring
// them into the image, and passes the result to the form, the drawn marks, m_parameters and the
// plots. Callers that need current parameters run it first. Without a frame there is nothing to
// clamp against, and all stays as it is.
void FlatFieldDialog::updateMarkedShadingArea() {
    if (!m_rawFrame) return;
    const VYX::vyxImageInfo info = m_rawFrame->getImageInfo();
    const QSignalBlocker b1(m_ui->le_yStart), b2(m_ui->le_height), b3(m_ui->le_extrapolationLeft),
        b4(m_ui->le_extrapolationRight), b5(m_ui->le_extrapolationWidth);
    ff::BandFields fields;
    fields.yStart = m_ui->le_yStart->text().toLongLong();
    fields.height = m_ui->le_height->text().toLongLong();
    fields.left = m_ui->le_extrapolationLeft->text().toLongLong();
    fields.right = m_ui->le_extrapolationRight->text().toLongLong();
    fields.width = m_ui->le_extrapolationWidth->text().toLongLong();
    fields.leftOn = m_ui->chk_left->isChecked();
    fields.rightOn = m_ui->chk_right->isChecked();
    // The marks are drawn on the display picture, so its width is passed along with that of the
    // raw frame.
    const int displayWidth = m_displayFrame ? m_displayFrame->getImage().width() : int(info.width);
    const ff::ShadingArea area = ff::clampShadingArea(fields, info.width, info.height, displayWidth);
    const ff::BandFields& f = area.fields;
    // Fields that did not change are not written, since setText would move the cursor to the end
    // and clear the undo history.
    const auto write = [](QLineEdit* edit, std::int64_t before, std::int64_t after) {
        if (before != after) edit->setText(QString::number(after));
    };
    write(m_ui->le_yStart, fields.yStart, f.yStart);
    write(m_ui->le_height, fields.height, f.height);
    write(m_ui->le_extrapolationLeft, fields.left, f.left);
    write(m_ui->le_extrapolationRight, fields.right, f.right);
    // Has to follow the writing of start and height, because drawMarkedAreas reads those two from
    // the form and not from its arguments.
    drawMarkedAreas(area.leftMark, area.rightMark);
    // The width field is written only while an edge is checked; the clamped width reaches the
    // members and m_parameters either way.
    if (m_ui->le_extrapolationWidth->isEnabled()) m_ui->le_extrapolationWidth->setText(QString::number(f.width));
    m_extrapolationLeftStart = f.left;
    m_extrapolationRightEnd = f.right;
    m_extrapolationWidth = f.width;

    m_parameters.roiStartLine = f.yStart;
    m_parameters.roiLineCount = f.height;
    m_parameters.extrapolationLeftStart = f.left;
    m_parameters.extrapolationRightEnd = f.right;
    m_parameters.extrapolationWidth = f.width;
    m_parameters.extrapolateLeft = f.leftOn;
    m_parameters.extrapolateRight = f.rightOn;
    for (CentralDisplay* display : {m_displays[1], m_displays[3]}) {
        // The second plot exists for PRNU alone.
        if (!display) continue;
        auto viewer = display->getCentralViewer();
        if (auto* plot = dynamic_cast<Plot*>(viewer.get())) plot->setROI(area.plotRegion);
    }
}

// Draws the band in blue and the edge windows in green. It paints on a converted copy, so
// m_displayFrame stays unmarked and earlier marks do not add up.
void FlatFieldDialog::drawMarkedAreas(const QRect& left, const QRect& right) {
    if (!m_displayFrame || !m_rawFrame) return;
    if (m_ui->le_yStart->text().toLongLong() < 0 || m_ui->le_height->text().toLongLong() < 0) return;
    QImage picture = m_displayFrame->getImage().convertToFormat(QImage::Format_RGB32);
    // The pen gets thicker as the view is zoomed out, so that the lines stay visible: 20 pixels at
    // a factor of 0.25, 5 at 1.0 and never less than 5.
    const int width = std::max(5, int(5.0 / m_zoomFactor));
    {
        // The painter lives in a block of its own so that painting has ended before the picture is
        // handed on.
        QPainter painter(&picture);
        painter.setPen(QPen(QColor(0, 0, 255), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(QRect(0, m_ui->le_yStart->text().toInt(), int(m_rawFrame->getImageInfo().width),
                               m_ui->le_height->text().toInt()));
        painter.setPen(QPen(QColor(0, 255, 0), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        if (!left.isNull()) painter.drawRect(left);
        if (!right.isNull()) painter.drawRect(right);
    }
    const std::uint32_t depth = ff::bitDepthFromPixelFormat(m_rawFrame->getImageInfo().pixelFormat);
    m_displays[0]->displayStaticImage(std::make_shared<QImageContainer>(picture, nullptr, depth));
}

// Takes the factor from the text of the zoom box: "25.0 %" gives 0.25. A text without decimals,
// such as "100 %", does not match and leaves the old factor. The marks are drawn again because
// their pen width depends on it.
void FlatFieldDialog::onZoomTextChanged(const QString& text) {
    static const QRegularExpression number(QStringLiteral("(\\d+\\.\\d+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return;
    m_zoomFactor = match.captured(1).toDouble() / 100.0;
    updateMarkedShadingArea();
}

// Camera images are evaluated from the raw frame, loaded ones from the converted picture. Null
// means that no source has been chosen.
BaseImageContainerPtr FlatFieldDialog::frameForImageSource() const {
    if (m_imageSource == 2) return m_rawFrame;
    if (m_imageSource == 1) return m_displayFrame;
    return nullptr;
}

// The order red, green, blue, fourth is the one fillCalibrationParameters takes the values out in.
std::array<std::int64_t, 4> FlatFieldDialog::targets() const {
    return {m_ui->sb_targetValueR->value(), m_ui->sb_targetValueG->value(), m_ui->sb_targetValueB->value(),
            m_ui->sb_targetValue4thChannel->value()};
}

// Returns the largest value of each channel, with the band and edges taken from the form as it
// stands. Without a frame it returns kNoPixelValues.
ff::PixelValueInfo FlatFieldDialog::getMaxPixelValue() {
    if (!m_rawFrame) return ff::kNoPixelValues;
    const BaseImageContainerPtr frame = m_imageSource == 2 ? m_rawFrame : BaseImageContainerPtr(m_displayFrame);
    if (!frame) return ff::kNoPixelValues;
    const VYX::vyxImageInfo info = frame->getImageInfo();
    // Holds a bare pointer to the pixels; the local frame keeps the container alive until the
    // evaluation is done.
    ff::ImageBytes image{frame->getData(), frame->getSize(), info.width,      info.height,
                         info.lineSize,    info.channels,    info.pixelFormat};
    ff::BandFields band;
    band.yStart = m_ui->le_yStart->text().toLongLong();
    band.height = m_ui->le_height->text().toLongLong();
    band.left = m_ui->le_extrapolationLeft->text().toLongLong();
    band.right = m_ui->le_extrapolationRight->text().toLongLong();
    band.leftOn = m_ui->chk_left->isChecked();
    band.rightOn = m_ui->chk_right->isChecked();
    return ff::maxPixelValue(image, band);
}

// Sets the targets from the brightest values found. The three lists of maxima, boxes and
// parameters use the same channel order and are walked with one index.
void FlatFieldDialog::onFindChannelMax() {
    const BaseImageContainerPtr frame = frameForImageSource();
    if (!frame) return;
    const std::uint32_t pixelFormat = frame->getImageInfo().pixelFormat;
    const ff::PixelValueInfo maxima = getMaxPixelValue();
    QSpinBox* boxes[] = {m_ui->sb_targetValueR, m_ui->sb_targetValueG, m_ui->sb_targetValueB,
                         m_ui->sb_targetValue4thChannel};
    std::int64_t vyxCalibrationParameters::*fields[] = {
        &vyxCalibrationParameters::targetRed, &vyxCalibrationParameters::targetGreen,
        &vyxCalibrationParameters::targetBlue, &vyxCalibrationParameters::targetFourth};
    {
        // With the signals blocked, updateAppliedPrnuReference runs once at the end instead of
        // once per changed box. The handlers that store the targets are silent too, so
        // m_parameters is written in the loop.
        const QSignalBlocker b0(boxes[0]), b1(boxes[1]), b2(boxes[2]), b3(boxes[3]);
        for (int c = 0; c < 4; ++c) {
            // A channel without a positive maximum keeps its present target.
            if (maxima[c] <= 0.0) continue;
            const std::int64_t target = ff::targetForMaximum(maxima[c], pixelFormat);
            boxes[c]->setValue(int(target));
            m_parameters.*fields[c] = target;
        }
        updateAppliedPrnuReference();
    }
}

void FlatFieldDialog::onUpdateTargetValueSpinBox() {
    const BaseImageContainerPtr frame = frameForImageSource();
    if (!frame) return;
    const int largest = int(ff::maxPixelValueForFormat(frame->getImageInfo().pixelFormat));
    for (QSpinBox* box :
         {m_ui->sb_targetValueR, m_ui->sb_targetValueG, m_ui->sb_targetValueB, m_ui->sb_targetValue4thChannel}) {
        const QSignalBlocker blocker(box);
        // The maximum goes first, because setValue cuts off at the current one: with an old limit
        // of 255, a new value of 4095 would end as 255. Raising or lowering it may change the
        // value as well, which the blocker keeps quiet.
        box->setMaximum(largest);
        box->setValue(largest);
    }
    // The blocked signals would have stored these, so all four are set directly.
    m_parameters.targetRed = m_parameters.targetGreen = m_parameters.targetBlue = m_parameters.targetFourth = largest;
}

// Shows as many target fields as the frame has channels: red alone for one, green and blue added
// for three, the fourth for four. Without a frame one channel is assumed. The column is arranged
// again afterwards, with the visible one of the two band groups in second place.
void FlatFieldDialog::setTargetValueElementsVisibility() {
    if (m_kind != ff::kPrnu) return;
    const std::uint32_t channels = m_rawFrame ? m_rawFrame->getImageInfo().channels : 1;
    const bool colour = channels == 3 || channels == 4;
    m_ui->l_targetValueG->setVisible(colour);
    m_ui->sb_targetValueG->setVisible(colour);
    m_ui->l_targetValueB->setVisible(colour);
    m_ui->sb_targetValueB->setVisible(colour);
    m_ui->l_targetValue4thChannel->setVisible(channels == 4);
    m_ui->sb_targetValue4thChannel->setVisible(channels == 4);
    QWidget* second = m_ui->gb_extrapolation->isVisibleTo(this) ? m_ui->gb_extrapolation : m_ui->gb_roiSelection;
    arrangeGroupBoxes(
        {m_ui->gb_generateImage, second, m_ui->gb_activateReferenceData, m_ui->gb_adjustImageContrast, m_ui->pb_done});
}

// Returns true only when there is a frame and the targets raise no problem. False with an empty
// text means that there is no image; otherwise the text says what is wrong.
bool FlatFieldDialog::checkTargetValues(QString& text) {
    text.clear();
    if (!m_rawFrame) return false;
    text = ff::targetValueProblems(getMaxPixelValue(), targets());
    return text.isEmpty();
}
