// Construction, form and step column of the wizard; the reference image, band and targets
// live in FlatFieldImage.cpp, the preview, contrast, upload and save in FlatFieldOutput.cpp.
#include "flatfield/FlatFieldDialog.h"

#include <algorithm>

#include <QScrollArea>
#include <QStyle>

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <brindle/log/log.h>

#include "display/GLImageView.h"
#include "display/CentralViewer.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ObjectNames.h"
#include "flatfield/ObjectNames.h"
#include "model/Module.h"
#include "model/SnapImageContainer.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/DataStreamQt.h"
#include "ui_flatFieldDialog.h"
#include "widgets/WaitDialog.h"

namespace ff = brindle::flatfield;
namespace names = brindle::flatfield::names;

// The order of the calls matters. The displays exist before setupUIInternal, which connects to
// widgets of the first one, and checkCameraPixelFormat comes before the test of m_device because
// it may clear that pointer. connectWidgets runs after the first texts and groups are set, so
// those changes fire none of its handlers, and fillCalibrationParameters comes last because it
// reads the fields as they then stand.
FlatFieldDialog::FlatFieldDialog(const QStringList& streamNames, QWidget* parent, bool /*unused*/, int kind,
                                 CameraQt* device, std::shared_ptr<ConfigData> settings, ff::FlatFieldServices services)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::flatFieldDialog>()),
      m_services(std::move(services)),
      m_kind(kind),
      m_device(device),
      m_settings(std::move(settings)),
      m_streamNames(streamNames) {
    m_waitDialog = new WaitDialog(this);
    m_ui->setupUi(this);
    fitIntoTheScreen();
    createDisplays();
    checkCameraPixelFormat();
    setupUIInternal();
    // A null device means that the caller passed none or that checkCameraPixelFormat dropped it.
    // Acquiring, sending and contrast need the camera; loading an image from disk stays possible.
    if (!m_device) {
        m_ui->pb_acquireImage->setEnabled(false);
        m_ui->pb_sendData2Camera->setEnabled(false);
        m_ui->gb_adjustImageContrast->setEnabled(false);
    } else {
        m_ui->pb_sendData2Camera->setEnabled(true);
    }

    QRect frame = geometry();
    frame.setHeight(880);
    setGeometry(frame);
    // availableGeometry leaves out task bars and docks, so the dialog is centred in the usable
    // part of the primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred = geometry();
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }

    showLoadImageGroup(false);
    m_ui->le_offsetPixelRoiData->setText(QStringLiteral("0"));
    m_ui->pb_openImage->setToolTip(
        QStringLiteral("For TIF(F):Mono or RGB8 or RGBA8 is supported.\nCurrent Qt 5.15.2 does not support "
                       "BitsPerChannel>8 such as Mono10, Mono12"));
    connectWidgets();
    if (m_device) createDataStreamListener();
    // The line edit is the validator's parent and deletes it. Without a range the validator
    // accepts any int, negative ones included.
    m_ui->le_offsetPixelRoiData->setValidator(new QIntValidator(m_ui->le_offsetPixelRoiData));
    fillCalibrationParameters();
}

// The listener goes first because its callback captures this and writes to the members below. The
// waiting frame is then dropped under the same lock the callback takes.
FlatFieldDialog::~FlatFieldDialog() {
    m_listener.reset();
    std::lock_guard lock(m_incomingLock);
    m_incomingFrame.reset();
}

// Fills m_displays: 0 is the reference image and 1 its line plot, 2 and 3 are the calculated image
// and its plot. The last two are created for PRNU alone, so code that serves both kinds has to
// test them for null.
void FlatFieldDialog::createDisplays() {
    // A camera without data streams has no stream to name.
    const QString stream = m_device && !m_streamNames.isEmpty() ? m_streamNames.last() : QString();
    // Each display gets the dialog as its parent and goes into the group's existing layout, so the
    // group must have one in the form.
    const auto make = [&](CentralDisplay::ViewType type, QWidget* group) {
        auto* display = new CentralDisplay(m_settings, m_streamNames, stream, type, this, QString(), QString());
        if (auto* bar = display->findChild<QWidget*>(brindle::display::central::names::kControlBar)) bar->hide();
        group->layout()->addWidget(display);
        return display;
    };
    m_displays[0] = make(brindle::display::central::kAllChannel, m_ui->gb_imageView);
    m_displays[1] = make(brindle::display::central::kHorizontalLinePlot, m_ui->gb_linePlot);
    // Without a focus policy these buttons cannot take the keyboard focus away from the fields of
    // the step column.
    for (auto* button : m_ui->gb_linePlot->findChildren<QPushButton*>()) button->setFocusPolicy(Qt::NoFocus);
    if (m_kind != ff::kPrnu) return;
    m_displays[2] = make(brindle::display::central::kAllChannel, m_ui->gb_imageViewCalculated);
    if (auto viewer = m_displays[2]->getCentralViewer()) {
        if (GLImageView* view = viewer->getImageView()) view->setSingleBufferMode(true);
    }
    m_displays[3] = make(brindle::display::central::kHorizontalLinePlot, m_ui->gb_linePlotCalculated);
}

// Drops the camera when its pixel format is not supported. A failed read counts as unsupported
// too. Clearing m_device is what switches the later steps over: the constructor disables the
// camera buttons and creates no listener, and closeEvent leaves the device alone.
void FlatFieldDialog::checkCameraPixelFormat() {
    if (!m_device) return;
    std::int64_t format = 0;
    const vyxErr result =
        VYX::vyx().getFeatureInt(cameraHandle(), names::kPixelFormat, &format, VYX::VYX_DEVICE_MODULE);
    if (result == 0 && ff::isSupportedCameraPixelFormat(format)) return;
    message(QMessageBox::Warning, names::kUnsupportedTitle, names::kUnsupportedText);
    m_device = nullptr;
}

// Shapes the form for its kind. Any kind but PRNU takes the short path: no band, extrapolation,
// contrast or second tab, a target of 0 and pb_close as the closing button. PRNU keeps both tabs,
// starts with a target of 255 and closes through pb_done.
void FlatFieldDialog::setupUIInternal() {
    if (m_kind != ff::kPrnu) {
        connect(m_ui->pb_close, &QPushButton::clicked, this, &QDialog::close);
        for (QWidget* w : {static_cast<QWidget*>(m_ui->gb_roiSelection), static_cast<QWidget*>(m_ui->gb_extrapolation),
                           static_cast<QWidget*>(m_ui->gb_adjustImageContrast), static_cast<QWidget*>(m_ui->pb_options),
                           static_cast<QWidget*>(m_ui->pb_done), static_cast<QWidget*>(m_ui->l_enableCalcImprove),
                           static_cast<QWidget*>(m_ui->chk_calcImprove)})
            w->hide();
        arrangeGroupBoxes({m_ui->gb_generateImage, m_ui->gb_activateReferenceData, m_ui->pb_close});
        m_ui->tabWidget->removeTab(m_ui->tabWidget->indexOf(m_ui->tab_2));
        m_ui->le_targetValue->setText(QStringLiteral("0"));
        return;
    }
    m_ui->le_targetValue->setText(QStringLiteral("255"));
    // Has to run before connectPrnuWidgets. It sets the contrast box and both spin boxes, and once
    // connected those changes would be sent straight back to the camera they were read from.
    readBrightnessContrast();
    connectPrnuWidgets();
    connect(m_ui->pb_done, &QPushButton::clicked, this, &QDialog::close);
    // State 2 means that no selection is running; 0 waits for the first click and 1 for the
    // second.
    m_twoClickState = 2;
    m_zoomFactor = 1.0;

    m_ui->gb_generateImage->setTitle(QStringLiteral("1. Generate PRNU image"));
    m_ui->gb_loadImage->setTitle(QStringLiteral("1. Generate PRNU image"));
    m_ui->gb_activateReferenceData->setTitle(QStringLiteral("3. Send and activate PRNU data"));
    m_ui->l_info->setText(
        QStringLiteral("Please finish the adjustment of the gain setting (white balancing) and generating the DSNU "
                       "reference before creating the PRNU reference."));
    m_ui->l_infoSendAndActivateReferenceData->setText(
        m_ui->l_infoSendAndActivateReferenceData->text().replace(QStringLiteral("DSNU"), QStringLiteral("PRNU")));

    m_ui->pb_close->hide();
    // The extrapolation group shares its place with the ROI group. It starts hidden, and
    // toggleRoiAndExtrapolationGroups swaps the two.
    m_ui->gb_extrapolation->hide();
    arrangeGroupBoxes({m_ui->gb_generateImage, m_ui->gb_roiSelection, m_ui->gb_activateReferenceData,
                       m_ui->gb_adjustImageContrast, m_ui->pb_done});
    m_ui->tabWidget->setCurrentWidget(m_ui->tab);
}

// Takes the contrast settings over from the camera into the form. Whatever cannot be read falls
// back to a neutral value: contrast off, gain 1.0, offset 0.0. Without a camera the same defaults
// are shown.
void FlatFieldDialog::readBrightnessContrast() {
    constexpr const char* kTag = "FlatFieldDialog::setupUIInternal";
    bool enabled = false;
    double gain = 1.0;
    double offset = 0.0;
    if (m_device) {
        const VYX::VyxCalls& calls = VYX::vyx();
        const vyxHandle handle = cameraHandle();
        const vyxErr enableRead =
            calls.getFeatureBool(handle, names::kContrastEnable, &enabled, VYX::VYX_DEVICE_MODULE);
        if (enableRead != 0) {
            enabled = false;
            BLOG_ERROR_TAG(kTag) << "PRNU Wizard: Getting \"BrightnessContrastEnable\" feature value failed. Error: "
                                 << enableRead;
        }
        char selector[512] = {};
        // The size goes in as the room in the buffer. The buffer is zeroed beforehand, so an empty
        // answer still reads as a terminated string.
        std::uint64_t size = sizeof selector;
        // Gain and offset are read below for whichever channel is selected, so the selector is
        // settled first. "White" is kept; any other channel is switched to "Red", which changes
        // the setting in the camera. If the selector cannot be read, it is left as it is.
        if (calls.getFeatureString(handle, names::kChannelSelector, selector, &size, VYX::VYX_DEVICE_MODULE) == 0 &&
            std::string(selector) != "White") {
            const vyxErr set = calls.setFeatureEnum(handle, names::kChannelSelector, "Red", VYX::VYX_DEVICE_MODULE);
            if (set != 0) BLOG_ERROR_TAG(kTag) << "PRNU Wizard: Selecting the \"Red\" channel failed. Error: " << set;
        }
        if (calls.getFeatureFloat(handle, names::kGain, &gain, VYX::VYX_DEVICE_MODULE) != 0) {
            gain = 1.0;
            BLOG_ERROR_TAG(kTag) << "PRNU Wizard: Getting \"BrightnessContrastGain\" feature value failed. Hence "
                                    "setting the default value of 1.0";
        }
        if (calls.getFeatureFloat(handle, names::kOffset, &offset, VYX::VYX_DEVICE_MODULE) != 0) {
            offset = 0.0;
            BLOG_ERROR_TAG(kTag) << "PRNU Wizard: Getting BrightnessContrastOffset feature value failed. Hence "
                                    "setting the default value of 0.0";
        }
    }
    m_ui->chk_activateContrast->setChecked(enabled);
    m_ui->sb_brightness->setValue(offset);
    m_ui->sb_contrast->setValue(gain);
    // Gain and offset can be edited only while contrast is on, matching the check box set above.
    m_ui->sb_brightness->setEnabled(enabled);
    m_ui->sb_contrast->setEnabled(enabled);
}

void FlatFieldDialog::connectWidgets() {
    connect(m_ui->pb_acquireImage, &QPushButton::clicked, this, &FlatFieldDialog::grabImage);
    connect(m_ui->pb_loadDiskImage, &QPushButton::clicked, this, &FlatFieldDialog::loadImageFromDisk);
    connect(m_ui->pb_previousStep, &QPushButton::clicked, this, [this] { showLoadImageGroup(false); });
    connect(m_ui->pb_openImage, &QPushButton::clicked, this, &FlatFieldDialog::onOpenImageClicked);
    // The signal is emitted from the stream's callback. With the default connection type Qt queues
    // the call when that happens in another thread, so the slot touches the widgets in the
    // dialog's own thread.
    connect(this, &FlatFieldDialog::newReferenceImageRecieved, this, &FlatFieldDialog::onNewReferenceImageRecieved);
    connect(m_ui->pb_storeDataOnDisk, &QPushButton::clicked, this, &FlatFieldDialog::onSaveRefFileToLocalPc);
    connect(m_ui->pb_sendData2Camera, &QPushButton::clicked, this, &FlatFieldDialog::onActiavateDataToCamera);
    connect(m_ui->pb_options, &QPushButton::clicked, this, &FlatFieldDialog::toggleRoiAndExtrapolationGroups);
    // toLongLong gives 0 for a text that is no number, so an empty field or a lone minus sign
    // counts as offset 0.
    connect(m_ui->le_offsetPixelRoiData, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_parameters.firstValidPixel = text.toLongLong(); });
}

// Subscribes to the camera's first stream. The callback parks a copy of each frame in
// m_incomingFrame and signals; onNewReferenceImageRecieved collects it there. One slot is enough,
// because a newer frame replaces one that has not been collected yet.
void FlatFieldDialog::createDataStreamListener() {
    DataStreamQt* stream = m_device->getDataStream(0);
    if (!stream) {
        // Nothing to listen on: the wizard can still work on files.
        m_ui->pb_acquireImage->setEnabled(false);
        return;
    }
    // A failed opening is logged and does not end the method: the subscription below is still
    // tried.
    try {
        if (!stream->isOpen()) stream->open();
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("FlatFieldDialog::createDataStreamListener") << "Opening the data stream failed: " << e.what();
    }
    // A second call must not replace a subscription that is already running.
    if (m_listener.isActive()) return;
    m_listener = stream->subscribeFrames([this](const std::shared_ptr<const VYX::Frame>& frame) {
        // A copy of its own: the stream's buffer goes back to the camera.
        BaseImageContainerPtr copy = frame ? BaseImageContainerPtr(makeSnapImage(frame.get())) : nullptr;
        {
            std::lock_guard lock(m_incomingLock);
            m_incomingFrame = std::move(copy);
            // The flag is set for a null frame as well. That lets the receiver tell a failed snap
            // from no news at all.
            m_incomingArrived = true;
        }
        // Emitted after the lock is released, because the slot takes the same lock and may run
        // directly inside this call.
        emit newReferenceImageRecieved();
        return true;
    });
}

// Copies the whole form into m_parameters once, at the end of construction. Later changes are
// written by the handlers of the single fields and by updateMarkedShadingArea.
void FlatFieldDialog::fillCalibrationParameters() {
    const bool prnu = m_kind == ff::kPrnu;
    m_parameters.roiEnabled = prnu ? 1 : 0;
    m_parameters.roiStartLine = m_ui->le_yStart->text().toLongLong();
    m_parameters.extrapolationLeftStart = m_ui->le_extrapolationLeft->text().toLongLong();
    m_parameters.extrapolationRightEnd = m_ui->le_extrapolationRight->text().toLongLong();
    m_parameters.extrapolationWidth = m_ui->le_extrapolationWidth->text().toLongLong();
    m_parameters.firstValidPixel = m_ui->le_offsetPixelRoiData->text().toLongLong();
    std::int64_t height = 0;
    // The camera's own height wins as the number of lines; the form's field serves when there is
    // no camera or the read fails.
    if (m_device &&
        VYX::vyx().getFeatureInt(cameraHandle(), names::kHeightFeature, &height, VYX::VYX_DEVICE_MODULE) == 0) {
        m_parameters.roiLineCount = height;
    } else {
        m_parameters.roiLineCount = m_ui->le_height->text().toLongLong();
    }
    const auto t = targets();
    m_parameters.targetRed = t[0];
    m_parameters.targetGreen = t[1];
    m_parameters.targetBlue = t[2];
    m_parameters.targetFourth = t[3];
    // The check boxes also exist in the form for the other kind, where they are hidden, so the
    // kind is tested along with them.
    m_parameters.extrapolateLeft = prnu && m_ui->chk_left->isChecked();
    m_parameters.extrapolateRight = prnu && m_ui->chk_right->isChecked();
    m_parameters.outlierSuppression = prnu && m_ui->chk_calcImprove->isChecked();
    m_parameters.contrast = m_ui->sb_contrast->value();
    m_parameters.brightness = m_ui->sb_brightness->value();
    m_parameters.generatorOption = 0;
}

// The column is a vertical layout: the widgets take its places in the given order, each
// 20 pixels below the one before (the layout's spacing).
void FlatFieldDialog::arrangeGroupBoxes(const QList<QWidget*>& widgets) {
    // The cast is unchecked: the contents widget of the scroll area must keep a box layout in the
    // form.
    auto* column = static_cast<QBoxLayout*>(m_ui->scrollAreaWidgetContents->layout());
    // The two image groups share the first place: one of them is always hidden.
    QList<QWidget*> order;
    for (QWidget* widget : widgets) {
        if (widget == m_ui->gb_generateImage || widget == m_ui->gb_loadImage) {
            if (!order.contains(m_ui->gb_generateImage)) order << m_ui->gb_generateImage << m_ui->gb_loadImage;
        } else {
            order << widget;
        }
    }
    // The places below this index are already settled. A row is taken out and put in at the index,
    // which pushes the unnamed rows behind the named ones. For gb_generateImage,
    // gb_activateReferenceData and pb_close the places are 0 and 1 for the two image groups, 2 for
    // the data group and 3 for the close row.
    int place = 0;
    for (QWidget* widget : order) {
        // The two closing buttons sit in rows of their own; pb_options shares pb_done's.
        QWidget* row = widget == m_ui->pb_close ? m_ui->w_closeRow : widget == m_ui->pb_done ? m_ui->w_doneRow : widget;
        // isHidden asks whether the button itself was hidden. isVisible would also be false while
        // the dialog is not on screen yet, as during construction.
        if (row == m_ui->w_closeRow || row == m_ui->w_doneRow) row->setVisible(!widget->isHidden());
        column->removeWidget(row);
        column->insertWidget(place++, row);
    }
}

// isVisibleTo ignores whether the dialog itself is shown, so the answer also holds before the
// first show.
QWidget* FlatFieldDialog::visibleImageGroup() const {
    return m_ui->gb_generateImage->isVisibleTo(const_cast<FlatFieldDialog*>(this)) ? m_ui->gb_generateImage
                                                                                   : m_ui->gb_loadImage;
}

// Keeps whichever of the ROI and extrapolation groups is showing in second place. If neither is
// visible, the column stays as it is.
void FlatFieldDialog::arrangePrnuColumn(QWidget* first) {
    const bool roi = m_ui->gb_roiSelection->isVisibleTo(this);
    const bool extrapolation = m_ui->gb_extrapolation->isVisibleTo(this);
    if (roi)
        arrangeGroupBoxes({first, m_ui->gb_roiSelection, m_ui->gb_activateReferenceData, m_ui->gb_adjustImageContrast,
                           m_ui->pb_done});
    if (extrapolation)
        arrangeGroupBoxes({first, m_ui->gb_extrapolation, m_ui->gb_activateReferenceData, m_ui->gb_adjustImageContrast,
                           m_ui->pb_done});
}

// Switches between taking and loading an image. Visibility is what makes the difference here:
// arrangeGroupBoxes places both image groups whichever one it is given.
void FlatFieldDialog::showLoadImageGroup(bool fromDisk) {
    m_ui->gb_generateImage->setVisible(!fromDisk);
    m_ui->gb_loadImage->setVisible(fromDisk);
    QWidget* shown = fromDisk ? m_ui->gb_loadImage : m_ui->gb_generateImage;
    if (m_kind != ff::kPrnu) {
        arrangeGroupBoxes({shown, m_ui->gb_activateReferenceData, m_ui->pb_close});
        return;
    }
    arrangePrnuColumn(shown);
}

void FlatFieldDialog::toggleRoiAndExtrapolationGroups() {
    QWidget* first = visibleImageGroup();
    if (!m_ui->gb_roiSelection->isVisibleTo(this)) {
        m_ui->gb_roiSelection->show();
        m_ui->gb_extrapolation->hide();
        arrangeGroupBoxes({first, m_ui->gb_roiSelection, m_ui->gb_activateReferenceData, m_ui->gb_adjustImageContrast,
                           m_ui->pb_done});
    } else {
        m_ui->gb_roiSelection->hide();
        m_ui->gb_extrapolation->show();
        // The target fields depend on the channels of the current frame, so their visibility is
        // renewed when this group appears.
        setTargetValueElementsVisibility();
        arrangeGroupBoxes({first, m_ui->gb_extrapolation, m_ui->gb_activateReferenceData, m_ui->gb_adjustImageContrast,
                           m_ui->pb_done});
    }
}

// Both closing buttons end up here through close(). The calibration mode is switched off so that
// the camera does not stay in it; the result is ignored and closing goes ahead.
void FlatFieldDialog::closeEvent(QCloseEvent* event) {
    if (m_device) {
        (void)VYX::vyx().setFeatureEnum(cameraHandle(), names::kCalibrationMode, names::kModeOff,
                                        VYX::VYX_DEVICE_MODULE);
    }
    event->accept();
}

vyxHandle FlatFieldDialog::cameraHandle() const { return m_device ? m_device->nativeHandle() : 0; }

QMessageBox::StandardButton FlatFieldDialog::message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton) {
    return m_services.message(this, icon, title, text, buttons, defaultButton);
}

void FlatFieldDialog::fitIntoTheScreen() {
    // The displays' control rows are wider than a 1280-pixel screen leaves beside the step
    // column: the image side scrolls instead of pushing the dialog off the screen.
    QWidget* tabs = m_ui->tabWidget;
    if (QLayout* layout = tabs->parentWidget() ? tabs->parentWidget()->layout() : nullptr) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("imageSideScrollArea"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setSizePolicy(tabs->sizePolicy());
        // replaceWidget hands back the old layout item, which the caller has to delete. The swap
        // must come before setWidget, because that call gives the tabs a new parent and so takes
        // them out of this layout.
        delete layout->replaceWidget(tabs, scroll);
        scroll->setWidget(tabs);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size();
        // Only shrinks: a dialog of 1600 x 900 on a usable area of 1280 x 1000 becomes 1280 x 900.
        resize(std::min(width(), room.width()), std::min(height(), room.height()));
    }
}

void FlatFieldDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Measured once the dialog is laid out at the size it is shown with.
    QTimer::singleShot(0, this, &FlatFieldDialog::giveImageSideItsRoom);
}

// Say the image side needs 1100 pixels and its viewport has 800, so 300 are missing. A step column
// 400 wide with a minimum of 300 gives 100, and the dialog grows by the other 200 unless the
// screen's width stops it. On a later show nothing is missing any more and the method returns
// early.
void FlatFieldDialog::giveImageSideItsRoom() {
    auto* side = findChild<QScrollArea*>(QStringLiteral("imageSideScrollArea"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (side == nullptr || side->widget() == nullptr || screen == nullptr) return;
    // The image side scrolls only where the screen leaves no other way: the step column gives
    // up its spare width first (its texts wrap), then the dialog grows up to the screen's width.
    const int missing = side->widget()->minimumSizeHint().width() - side->viewport()->width();
    if (missing <= 0) return;
    QWidget* steps = m_ui->scrollArea;
    const int given = std::min(missing, std::max(steps->width() - steps->minimumWidth(), 0));
    // The maximum width is what makes the column shrink; it stays in force afterwards, so the
    // column cannot take the room back.
    steps->setMaximumWidth(steps->width() - given);
    resize(std::min(width() + missing - given, screen->availableGeometry().width()), height());
}

void FlatFieldDialog::setStatus(const QString& text) { m_ui->l_infoActivateStatus->setText(text); }
