// The adjustment window: construction, the frame hand-off from the delivery thread,
// scanning with the camera, dropping the live source, the help view and closing.
#include "adjust/window/JustageWindow.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QResizeEvent>
#include <QStyle>
#include <QTabBar>

#include <brindle/log/log.h>

#include "JustageShared.h"
#include "adjust/window/WindowMath.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "model/QImageContainer.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"

using namespace brindle::adjust;
using namespace brindle::adjust::window;
namespace central = brindle::display::central;

// The clock is read once, so the date and the time half describe the same instant even when the
// call falls on midnight.
QString justage::stamp() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("dd:MM:yyyy")) + QStringLiteral(" : ") +
           now.toString(QStringLiteral("hh:mm:ss.zzz"));
}

// The order of the steps matters. The widgets must exist before the displays are put into their
// tab widget, the displays before connectControls wires their signals, and m_camera must be set
// before abortCameraAcquisition can reach the camera. A missing camera or a failed display does
// not stop construction; the window then works with what is left.
JustageWindow::JustageWindow(QWidget* parent, vyxHandle cameraHandle, CameraQt* camera,
                             std::shared_ptr<ConfigData> settings)
    : QDialog(parent), m_hostDialog(parent), m_settings(std::move(settings)) {
    // Without the registration a queued requestImageUpdate would be dropped unseen.
    VYX::registerBaseImageContainerPtr();
    setupUi(this);
    pushButtonHelp->hide();

    // A camera without a usable stream counts as no camera.
    vyxDataStreamInfo firstStream{};
    // Stays null when there is no camera, when its stream list is empty or when reading it throws,
    // so the single test after the block covers these cases.
    DataStreamQt* stream = nullptr;
    if (camera != nullptr) {
        try {
            const std::vector<vyxDataStreamInfo> streams = camera->getDataStreamInfo();
            if (!streams.empty()) {
                firstStream = streams.front();
                stream = camera->getDataStream(firstStream.streamIndex);
            }
        } catch (const std::exception& e) {
            BLOG_ERROR_TAG("JustageWindow::JustageWindow")
                << "The camera's data streams could not be read: " << e.what();
        }
    }
    // Pointer and handle are dropped together. A zero handle keeps both scan buttons disabled and
    // turns the camera helpers below into no-ops.
    if (stream == nullptr) {
        camera = nullptr;
        cameraHandle = 0;
    }
    if (camera != nullptr) {
        // The length is bounded by the size of the array, so a name that fills it without a
        // terminating zero is not read past its end.
        const QString name = QString::fromLatin1(
            firstStream.streamName, static_cast<int>(qstrnlen(firstStream.streamName, sizeof(firstStream.streamName))));
        // The scan tab is added before the static one and so comes first; without a camera the
        // static tab is the only one added here. A null result is tolerated, because later uses of
        // the display test for it.
        m_scanDisplay = createDisplay(streamNamesOf(camera), name, true);
        if (m_scanDisplay == nullptr) {
            BLOG_ERROR_TAG("JustageWindow::JustageWindow") << "Could not complete center display setup for scan image!";
        }
    }
    m_staticDisplay = createDisplay(QStringList(), QStringLiteral("Static Image"), false);
    if (m_staticDisplay == nullptr) {
        BLOG_ERROR_TAG("JustageWindow::JustageWindow") << "Could not complete center display setup for static image!";
    }

    // Must come after both createDisplay calls: a display that is still null here is skipped, and
    // its view type and channel changes would never reach the window.
    connectControls();

    m_cameraHandle = cameraHandle;
    m_camera = camera;
    // Ends an acquisition that may already be running on the camera, so that frames come only
    // after one of the scan buttons is pressed.
    abortCameraAcquisition();

    m_calculator = std::make_unique<AdjustmentCalculator>();
    initParameterFilePaths();
    readParameterFiles();
    enableCameraButtons();

    m_chartHolder = std::make_unique<AdjustmentCalculator>();
    m_chartSettings.showLimits = true;
    // Copied after showLimits is set, so both sets of settings start with the limits shown.
    m_holderSettings = m_chartSettings;
    buildChartRows();
    // setChecked does not emit clicked, so on_radioButtonDisplayBar_clicked does not run here.
    radioButtonDisplayBar->setChecked(true);

    pushButtonStartScan->setEnabled(m_cameraHandle != 0);
    pushButtonStartSingleScan->setEnabled(m_cameraHandle != 0);
    pushButton_ResetModMax->setEnabled(true);

    for (QWidget* w : std::initializer_list<QWidget*>{tabWidget, groupBoxCalculation, groupBoxTarget, groupBoxLimits}) {
        w->setAutoFillBackground(true);
    }
    // A style sheet without a selector also reaches the child widgets, so the boxes below get a
    // white one of their own, which takes precedence over the inherited grey.
    tabWidget->setStyleSheet(QStringLiteral("background-color: rgb(240,240,240)"));
    for (QDoubleSpinBox* box :
         {doubleSpinBoxSafetyMargin, doubleSpinBoxSafetyMod, doubleSpinBoxSafetyN, doubleSpinBoxSafetyMiddle,
          doubleSpinBoxSchwelle, doubleSpinBoxLimitDeltaX, doubleSpinBoxLimitDeltaY, doubleSpinBoxLimitAngle,
          doubleSpinBoxLimitDeviation, doubleSpinBoxLimitModulation}) {
        box->setAutoFillBackground(false);
        box->setStyleSheet(QStringLiteral("background-color: rgb(255,255,255)"));
    }
    tabWidget->setCurrentIndex(0);

    // setValue emits valueChanged only when the box's value really changes, and the box rounds to
    // its number of decimals. The evaluation input is therefore set directly as well, with the
    // unrounded threshold.
    doubleSpinBoxSchwelle->setValue(m_rulerSetup.calcData.threshold);
    m_evaluationInput.barThreshold = m_rulerSetup.calcData.threshold;
    applyLimitsToCharts();
}

// After a regular close, closeEvent has already released the calculator and the chart widgets. The
// chart holder is not touched there and is released here in both cases.
JustageWindow::~JustageWindow() {
    if (!m_closed) {
        // Destroyed without a close: the chart engines go with the window's children.
        m_calculator.reset();
    }
    m_chartHolder.reset();
    // Queued: the hosting dialog may be the one deleting this window right now.
    if (m_hostDialog != nullptr && parentWidget() == m_hostDialog) {
        // If the host is itself being destroyed, Qt discards the posted call together with it. The
        // parent test before it leaves the host open when this window has been moved to another
        // parent.
        QMetaObject::invokeMethod(m_hostDialog, "close", Qt::QueuedConnection);
    }
    m_currentFrame.reset();
    m_displayFrame.reset();
    m_settings.reset();
}

// To be called once per window: connect does not filter duplicates, so a second call would run
// each slot twice per signal.
void JustageWindow::connectControls() {
    connect(pushButtonStartScan, &QPushButton::clicked, this, &JustageWindow::on_pushButtonStartScan_clicked);
    connect(pushButtonStartSingleScan, &QPushButton::clicked, this,
            &JustageWindow::on_pushButtonStartSingleScan_clicked);
    connect(pushButtonHelp, &QPushButton::clicked, this, &JustageWindow::showHelp);
    connect(checkBox_showLimit, &QCheckBox::clicked, this, &JustageWindow::on_checkBox_showLimit_clicked);
    connect(checkBox_showRed, &QCheckBox::clicked, this, &JustageWindow::on_checkBox_showRed_clicked);
    connect(checkBox_showGreen, &QCheckBox::clicked, this, &JustageWindow::on_checkBox_showGreen_clicked);
    connect(checkBox_showBlue, &QCheckBox::clicked, this, &JustageWindow::on_checkBox_showBlue_clicked);
    connect(checkBox_showValues, &QCheckBox::clicked, this, &JustageWindow::on_checkBox_showValues_clicked);
    connect(pushButton_ResetModMax, &QPushButton::clicked, this, &JustageWindow::on_pushButton_ResetModMax_clicked);
    connect(radioButtonDisplayBar, &QRadioButton::clicked, this, &JustageWindow::on_radioButtonDisplayBar_clicked);
    connect(radioButtonDisplayPointer, &QRadioButton::clicked, this,
            &JustageWindow::on_radioButtonDisplayPointer_clicked);
    connect(pushButtonLoadRuler, &QPushButton::clicked, this, &JustageWindow::on_pushButtonLoadRuler_clicked);
    connect(pushButtonReadRuler, &QPushButton::clicked, this, &JustageWindow::on_pushButtonReadRuler_clicked);
    connect(pushButtonSaveCalcPar, &QPushButton::clicked, this, &JustageWindow::on_pushButtonSaveCalcPar_clicked);
    connect(pushButtonSaveLimits, &QPushButton::clicked, this, &JustageWindow::on_pushButtonSaveLimits_clicked);
    connect(lineEditScaleFactor, &QLineEdit::editingFinished, this,
            &JustageWindow::on_lineEditScaleFactor_editingFinished);
    connect(doubleSpinBoxLimitDeltaX, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxLimitDeltaX_valueChanged);
    connect(doubleSpinBoxLimitDeltaY, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxLimitDeltaY_valueChanged);
    connect(doubleSpinBoxLimitAngle, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxLimitAngle_valueChanged);
    connect(doubleSpinBoxLimitDeviation, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxLimitDeviation_valueChanged);
    connect(doubleSpinBoxLimitModulation, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxLimitModulation_valueChanged);
    connect(doubleSpinBoxSafetyMargin, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxSafetyMargin_valueChanged);
    connect(doubleSpinBoxSafetyMod, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxSafetyMod_valueChanged);
    connect(doubleSpinBoxSafetyN, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxSafetyN_valueChanged);
    connect(doubleSpinBoxSafetyMiddle, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxSafetyMiddle_valueChanged);
    connect(doubleSpinBoxSchwelle, &QDoubleSpinBox::valueChanged, this,
            &JustageWindow::on_doubleSpinBoxSchwelle_valueChanged);
    connect(pushButtonLoadImage, &QPushButton::clicked, this, &JustageWindow::on_pushButtonLoadImage_clicked);
    connect(pushButtonSaveImage, &QPushButton::clicked, this, &JustageWindow::on_pushButtonSaveImage_clicked);
    connect(radioButton_SelectCam1, &QRadioButton::clicked, this, &JustageWindow::on_radioButton_SelectCam1_clicked);
    connect(radioButton_SelectCam2, &QRadioButton::clicked, this, &JustageWindow::on_radioButton_SelectCam2_clicked);
    connect(radioButton_SelectCam3, &QRadioButton::clicked, this, &JustageWindow::on_radioButton_SelectCam3_clicked);
    connect(radioButton_SelectCam4, &QRadioButton::clicked, this, &JustageWindow::on_radioButton_SelectCam4_clicked);
    connect(radioButton_SelectCam5, &QRadioButton::clicked, this, &JustageWindow::on_radioButton_SelectCam5_clicked);
    connect(radioButton_SelectCam6, &QRadioButton::clicked, this, &JustageWindow::on_radioButton_SelectCam6_clicked);
    // The connection type is automatic: an emit from a thread other than the window's is queued,
    // and the slot then runs on the window's thread, where widgets may be touched. This is what
    // needs the type registration in the constructor.
    connect(this, &JustageWindow::requestImageUpdate, this, &JustageWindow::updateScrolledImageDisplay);
    connect(this, &JustageWindow::closeLive, this, &JustageWindow::closeLiveWidget);
    // QWidget::update has several overloads; the empty qOverload picks the one without arguments,
    // which schedules a repaint of the whole window.
    connect(this, &JustageWindow::requestGUIUpdate, this, qOverload<>(&JustageWindow::update));
    for (CentralDisplay* display : {m_scanDisplay, m_staticDisplay}) {
        if (display == nullptr) continue;
        // The lambda carries the display along, so one handler serves both and can tell which of
        // them changed. With this as context object, the connection ends when either side is
        // destroyed.
        connect(display, &CentralDisplay::viewTypeChanged, this,
                [this, display](const QString& text) { onDisplayViewTypeChanged(display, text); });
        connect(display, &CentralDisplay::selChannelChanged, this,
                [this, display](const QString& text) { onDisplayChannelChanged(display, text); });
    }
}

// Returns null when the display's constructor throws; the error is logged and no tab is added.
// Otherwise the display has become a page of centralTabWidget and knows its tab index.
CentralDisplay* JustageWindow::createDisplay(const QStringList& streamNames, const QString& streamName, bool scan) {
    CentralDisplay* display = nullptr;
    try {
        display = new CentralDisplay(m_settings, streamNames, streamName, m_viewType, this, QString(), QString());
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("JustageWindow::JustageWindow") << e.what();
        return nullptr;
    }
    // Both children are looked up by object name. A renamed one is simply not found and its
    // adjustment below is skipped without a message.
    auto* label = display->findChild<QLabel*>(QStringLiteral("label_3"));
    auto* selector = display->findChild<QComboBox*>(QStringLiteral("cb_selectChannel"));
    // In the scan display the channel label and selector are visible only in the single channel
    // view. The static display keeps its own visibility and just gets the selector enabled in that
    // view.
    if (scan) {
        display->setImageOptionsEnabled(false);
        if (label != nullptr) label->setVisible(m_viewType == central::kSingleChannel);
        if (selector != nullptr) selector->setVisible(m_viewType == central::kSingleChannel);
    } else if (selector != nullptr && m_viewType == central::kSingleChannel) {
        selector->setEnabled(true);
    }
    const int index = centralTabWidget->addTab(
        display, streamName + QStringLiteral(" - ") + CentralDisplay::viewTypeToName(m_viewType));
    display->setTabIndex(index);
    return display;
}

QStringList JustageWindow::streamNamesOf(CameraQt* camera) {
    // The main window answers by name; it sits somewhere above the hosting dialog.
    for (QObject* o = parent(); o != nullptr; o = o->parent()) {
        // The signature is compared as text, so it must match the main window's invokable method
        // exactly; after a rename this still compiles but yields an empty list. Testing first also
        // avoids the warning invokeMethod prints for each ancestor without the method.
        if (o->metaObject()->indexOfMethod("getAllDataStreamNamesForAdjust(CameraQt*)") < 0) continue;
        QStringList names;
        // A return value can only be fetched from a direct call, not from a queued one.
        if (QMetaObject::invokeMethod(o, "getAllDataStreamNamesForAdjust", Qt::DirectConnection,
                                      Q_RETURN_ARG(QStringList, names), Q_ARG(CameraQt*, camera))) {
            return names;
        }
    }
    return {};
}

// --- camera ------------------------------------------------------------------------

std::int64_t JustageWindow::readCameraInt(const char* name) {
    std::int64_t value = 0;
    if (m_cameraHandle != 0) VYX::vyx().getFeatureInt(m_cameraHandle, name, &value, VYX::VYX_DEVICE_MODULE);
    return value;
}

void JustageWindow::writeCameraInt(const char* name, std::int64_t value) {
    if (m_cameraHandle != 0) VYX::vyx().setFeatureInt(m_cameraHandle, name, value, VYX::VYX_DEVICE_MODULE);
}

// Errors are logged and not thrown on, so the constructor and the frame slot carry on after a
// failed abort. Only the pointer is tested: an acquisition can still be stopped after
// closeLiveWidget has cleared the handle.
void JustageWindow::abortCameraAcquisition() {
    if (m_camera == nullptr) return;
    try {
        m_camera->abortAcquisition();
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("JustageWindow::abortCameraAcquisition") << e.what();
    }
}

void JustageWindow::startCameraAcquisition() {
    // Unlike the abort, a start also needs the handle, so nothing can be started once
    // closeLiveWidget has run.
    if (m_camera == nullptr || m_cameraHandle == 0) return;
    try {
        m_camera->startAcquisition(-1);
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("JustageWindow::startCameraAcquisition") << e.what();
    }
}

void JustageWindow::showPositionsWarning() {
    QMessageBox::warning(this, QStringLiteral("Calculate Positions"),
                         QStringLiteral("Parameter Error at Calculate RulerPostions"), QMessageBox::Ok);
}

// Height 300 for the scan, the camera's width for the intervals. A failed interval
// computation puts the camera's height back.
void JustageWindow::prepareScan() {
    if (m_cameraHandle == 0) return;
    std::int64_t height = 0;
    // Read before 300 is written, or the scan height itself would be remembered. When the read
    // fails, m_savedHeight keeps its earlier value.
    if (VYX::vyx().getFeatureInt(m_cameraHandle, "Height", &height, VYX::VYX_DEVICE_MODULE) == 0)
        m_savedHeight = height;
    writeCameraInt("Height", 300);
    std::int64_t width = 0;
    if (VYX::vyx().getFeatureInt(m_cameraHandle, "Width", &width, VYX::VYX_DEVICE_MODULE) == 0) {
        // Both callers run updateRulerIntervals right after this method, so the pixel count has to
        // be in place by then. A failed read leaves the previous count.
        m_rulerSetup.numberOfUsedPixels = static_cast<double>(width);
    }
}

void JustageWindow::setScanControlsEnabled(bool enabled) {
    lineEditScaleFactor->setEnabled(enabled);
    if (!enabled) {
        for (QRadioButton* b : justage::cameraButtons(this)) b->setEnabled(false);
    } else {
        // Enabling goes through the ruler count instead of switching all six buttons on, so
        // cameras without a ruler stay unselectable after a scan.
        enableCameraButtons();
    }
}

void JustageWindow::enableCameraButtons() {
    // Limits the count to the six existing buttons. A rulerCount of 4 enables the first four and
    // disables the other two, 8 enables all six, and 0 or less enables none.
    const int n = std::min<std::int32_t>(m_rulerSetup.rulerCount, 6);
    const auto buttons = justage::cameraButtons(this);
    for (int i = 0; i < 6; ++i) buttons[static_cast<std::size_t>(i)]->setEnabled(i < n);
}

void JustageWindow::on_pushButtonStartScan_clicked() {
    // The button's text is the state of the scan: "Start" in it means idle. Changing or
    // translating the caption without adapting this test would break the toggle.
    if (pushButtonStartScan->text().contains(QStringLiteral("Start"))) {
        m_rebuildCharts = true;
        BLOG_DEBUG << "startscancont";
        if (m_cameraHandle != 0) {
            prepareScan();
            m_resetMaxima = true;
            // A nonzero result means the intervals could not be computed. Leaving here, before the
            // caption and the controls change, keeps the window in its idle state.
            if (updateRulerIntervals() != 0) {
                writeCameraInt("Height", m_savedHeight);
                showPositionsWarning();
                return;
            }
        }
        setScanControlsEnabled(false);
        startCameraAcquisition();
        m_maxima.clear();
        // Consumed by the next frame that gets displayed, since the view can only be fitted once
        // it has an image of the new size.
        m_fitOnNextImage = true;
        pushButtonStartScan->setText(QStringLiteral("Stop Scan"));
        BLOG_DEBUG << "startend";
    } else {
        pushButtonStartScan->setText(QStringLiteral("Start Scan"));
        setScanControlsEnabled(true);
        writeCameraInt("Height", m_savedHeight);
        // Stopping does not abort the acquisition here. The flag lets the next accepted frame do
        // it in updateScrolledImageDisplay, which then writes the saved height once more.
        m_singleScanPending = true;
    }
}

// Takes the same path as the continuous scan, but leaves the caption and the controls alone and
// does not reset the maxima.
void JustageWindow::on_pushButtonStartSingleScan_clicked() {
    m_rebuildCharts = true;
    if (m_cameraHandle != 0) {
        prepareScan();
        if (updateRulerIntervals() != 0) {
            writeCameraInt("Height", m_savedHeight);
            showPositionsWarning();
            return;
        }
    }
    startCameraAcquisition();
    // Makes the first accepted frame end the acquisition and restore the height.
    m_singleScanPending = true;
    m_fitOnNextImage = true;
}

// --- frame hand-off ------------------------------------------------------------------

void JustageWindow::setPendingFrameNumber(std::uint32_t frameNumber) { m_pendingFrame.store(frameNumber); }

bool JustageWindow::isProcessingFrame() const { return m_processing.load(); }

void JustageWindow::updateScrolledImageDisplay(BaseImageContainerPtr img) {
    // Drops frames that have been overtaken while queued: with 7 and 8 waiting and 8 pending, 7 is
    // skipped. A dropped frame neither sets the processing flag nor emits frameProcessed.
    if (!img || static_cast<std::uint32_t>(img->getFrameId()) != m_pendingFrame.load()) return;
    m_processing.store(true);
    // Cleared on every way out, or the hosting dialog would never offer a frame again.
    struct ClearOnExit {
        std::atomic<bool>& flag;
        ~ClearOnExit() { flag.store(false); }
    } clear{m_processing};
    ++m_processedFrames;

    try {
        const VYX::vyxImageInfo info = img->getImageInfo();
        const std::uint32_t pending = m_pendingFrame.load();
        BLOG_DEBUG << "start update scrolled " << justage::stamp().toStdString() << ' ' << img->getFrameId() << ' '
                   << pending << ' ' << info.channels;

        // Set by a single scan and by Stop Scan alike. It is cleared first, so only one frame ends
        // the acquisition, and the abort comes before the height is written back.
        if (m_singleScanPending) {
            m_singleScanPending = false;
            abortCameraAcquisition();
            writeCameraInt("Height", m_savedHeight);
        }
        m_liveImage = true;
        m_evaluationInput.imageRows = static_cast<std::int32_t>(info.height);
        setFrames(img);

        BLOG_WARNING_TAG("JustageWindow::updateScrolledImageDisplay")
            << "The image " << img->getFrameId() << " has following parameters: width = " << info.width
            << "; height = " << info.height << "; number = " << img->getFrameId() << info.channels;

        // The whole frame as the camera laid it out: line size × height bytes.
        const std::uint64_t bytes = rawCopyBytes(info, img->getSize());
        const std::uint8_t* data = static_cast<const VYX::Frame&>(*img).getData();
        // The cast makes the product 64 bits wide. With a line size of 12288 and a height of 300
        // the copy must have 3686400 bytes; any other result, or missing data, leads to no copy at
        // all instead of a partial one.
        if (data != nullptr && bytes == static_cast<std::uint64_t>(info.lineSize) * info.height) {
            m_rawCopy.assign(data, data + bytes);
            m_rawInfo = info;
        } else {
            // Data and description are cleared together, so m_rawInfo never describes a frame
            // whose bytes are not held.
            m_rawCopy.clear();
            m_rawInfo = VYX::vyxImageInfo{};
        }

        // In the single channel view of a three-channel image, the chosen plane replaces the
        // frames set above before evaluation and display. The raw copy keeps the full image. If no
        // plane can be extracted, the full frame stays in use.
        if (m_viewType == central::kSingleChannel && info.channels == 3) {
            QImage plane =
                extractChannelPlane(data, img->getSize(), info, m_channel, info.pixelFormat == justage::kBgr8);
            if (!plane.isNull()) setFrames(std::make_shared<QImageContainer>(std::move(plane), img.get(), 8u));
        }

        BLOG_DEBUG << "start calculate " << justage::stamp().toStdString() << ' ' << img->getFrameId() << ' '
                   << pending;
        Position position{};
        Modulation modulation;
        Deviation deviation{};
        evaluateLive(position, modulation, deviation);
        drawBand();

        if (m_scanDisplay != nullptr && m_displayFrame) {
            showOnScanDisplay(m_displayFrame, m_viewType == central::kSingleChannel);
        }
        // Fitted only after the image has been handed to the display, and only once per scan
        // start, so a zoom chosen by the user survives the following frames. After an exception
        // the request stays set for the next frame.
        if (m_fitOnNextImage) {
            fitScanView();
            m_fitOnNextImage = false;
        }
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("JustageWindow::updateScrolledImageDisplay") << e.what();
    }
    // Also emitted when the processing above threw, so a receiver waiting for this frame number is
    // not left hanging. The processing flag is still set while directly connected receivers run;
    // it falls only when the function returns.
    emit frameProcessed(static_cast<std::uint32_t>(img->getFrameId()));
}

void JustageWindow::showOnScanDisplay(const BaseImageContainerPtr& frame, bool asIndexed) {
    if (m_scanDisplay == nullptr || !frame) return;
    const VYX::vyxImageInfo info = frame->getImageInfo();
    // A single-channel frame is shown as an indexed grey image in this mode. Frames with more
    // channels, and those where the conversion yields a null image, fall through to the container
    // overload.
    if (asIndexed && info.channels == 1) {
        const QImage image = indexedGreyImage(static_cast<const VYX::Frame&>(*frame).getData(), frame->getSize(),
                                              static_cast<int>(info.width), static_cast<int>(info.height));
        if (!image.isNull()) {
            m_scanDisplay->displayStaticImage(image);
            return;
        }
    }
    m_scanDisplay->displayStaticImage(frame);
}

void JustageWindow::fitScanView() {
    if (m_scanDisplay == nullptr) return;
    // The shared pointer keeps the viewer alive for the duration of the call; either step may
    // yield null, and then nothing is fitted.
    if (const std::shared_ptr<CentralViewer> viewer = m_scanDisplay->getCentralViewer()) {
        if (GLImageView* view = viewer->getImageView()) view->onFitToViewRect();
    }
}

void JustageWindow::fitStaticView() {
    if (m_staticDisplay == nullptr) return;
    if (const std::shared_ptr<CentralViewer> viewer = m_staticDisplay->getCentralViewer()) {
        if (GLImageView* view = viewer->getImageView()) view->onFitToViewRect();
    }
}

// --- live source, help, closing ---------------------------------------------------

void JustageWindow::closeLiveWidget() {
    m_cameraHandle = 0;
    if (m_scanDisplay != nullptr) {
        CentralDisplay* display = m_scanDisplay;
        // Cleared before the tab is removed, so that code running during the removal or the close
        // finds no display instead of one about to be deleted.
        m_scanDisplay = nullptr;
        const int index = centralTabWidget->indexOf(display);
        // removeTab only takes the page out of the tab widget and does not delete it, hence the
        // explicit delete below.
        if (index >= 0) centralTabWidget->removeTab(index);
        display->close();
        delete display;
    }
    pushButtonStartScan->setEnabled(false);
    pushButtonStartSingleScan->setEnabled(false);
}

void JustageWindow::showHelp() {
    // The view is built on first use and then kept, so later calls only toggle it. The drawing is
    // looked up in the process's current directory, not next to the program.
    if (m_helpView == nullptr) {
        auto* scene = new QGraphicsScene(this);
        auto* item = new QGraphicsSvgItem(QDir::currentPath() + QStringLiteral("/adjusthelp.svg"));
        scene->addItem(item);
        m_helpView = new QGraphicsView(scene, this);
        // Gives the view a window of its own although this window is its parent, so it is still
        // destroyed together with it.
        m_helpView->setWindowFlag(Qt::Window);
        m_helpView->resize(scene->sceneRect().size().toSize() + QSize(4, 4));
        m_helpView->setWindowTitle(QStringLiteral("help adjustment"));
    }
    // The view's visibility decides, not the caption: if the user closed the help by its title
    // bar, the next click shows it again.
    if (m_helpView->isVisible()) {
        m_helpView->hide();
        pushButtonHelp->setText(QStringLiteral("Help"));
    } else {
        m_helpView->show();
        pushButtonHelp->setText(QStringLiteral("Close Help"));
    }
}

void JustageWindow::closeEvent(QCloseEvent* event) {
    // A window can be closed more than once. The guard frees the charts and emits
    // closedJustageWindow only the first time, and m_closed tells the destructor that this has
    // happened.
    if (!m_closed) {
        m_closed = true;
        for (int i = 0; i < kChartCount; ++i) {
            delete m_engines[static_cast<std::size_t>(i)];
            m_engines[static_cast<std::size_t>(i)] = nullptr;
            delete m_containers[static_cast<std::size_t>(i)];
            m_containers[static_cast<std::size_t>(i)] = nullptr;
        }
        // Inner widgets go before those that may contain them. Deleting a parent first would take
        // its children along, and the later delete would hit freed memory.
        delete m_positionRow;
        delete m_modulationRow;
        delete m_positionGroup;
        delete m_modulationGroup;
        m_positionRow = m_modulationRow = nullptr;
        m_positionGroup = m_modulationGroup = nullptr;
        m_positionGrid = m_modulationGrid = nullptr;
        m_chartsBuilt = false;
        m_calculator.reset();
        // Swapping with an empty temporary gives the memory back; clear would keep the capacity of
        // a whole frame.
        std::vector<std::uint8_t>().swap(m_rawCopy);
        emit closedJustageWindow();
    }
    QDialog::closeEvent(event);
}

// --- layout -----------------------------------------------------------------------

void JustageWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeAreas(m_viewType, true);
}

// Example for resizing in an image view, 1200 by 900 with a 250 pixel panel: side is 290, so the
// tab widget becomes 910 by 280. The position area then spans 305 to 585 vertically, and the
// modulation area follows without a gap from 585 to 865.
void JustageWindow::placeAreas(int viewType, bool resizing) {
    const int w = width();
    const int h = height();
    const bool image = viewType == central::kAllChannel || viewType == central::kSingleChannel;
    const int margin = resizing ? 5 : 10;
    // The right-hand panel is 250 pixels wide, or as wide as its tab bar needs to show every tab.
    const QMargins inner = groupBoxFlatField->layout()->contentsMargins();
    const int frames = 4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // With a tab bar of 300, margins of 9 on each side and a frame width of 1, the panel becomes
    // 322 wide; a sum below 250 gives 250. groupBoxFlatField must have a layout, since its margins
    // are read without a test.
    const int panel = std::max(250, tabWidget->tabBar()->sizeHint().width() + inner.left() + inner.right() + frames);
    const int side = panel + (resizing ? 40 : 24);
    centralTabWidget->setGeometry(margin, margin, w - side, (image ? h / 3 : h / 2) - 20);
    // Read back instead of reusing the computed numbers, because setGeometry respects the widget's
    // minimum and maximum size; the areas below then follow the real height.
    const int t = centralTabWidget->height();
    const int tw = centralTabWidget->width();
    if (resizing) {
        if (image) {
            widgetPosition->setGeometry(0, t + 25, tw + 10, t);
            widgetModulation->setGeometry(0, 2 * t + 25, tw + 10, t);
        } else {
            // In the other views the tab widget takes about half the height and the two areas are
            // half as high as it. At a window height of 900, t is 430, so they start at 455 and
            // 670, each 215 high.
            widgetPosition->setGeometry(0, t + 25, tw, t / 2);
            widgetModulation->setGeometry(0, t + 5 + (h - t) / 2, tw, t / 2);
        }
        // The group box ends 5 pixels before the right edge: at 1200 wide with a 250 pixel panel
        // it starts at 924 and is 271 wide.
        groupBoxFlatField->setGeometry(w - panel - 26, 10, panel + 21, 2 * h - 20);
    } else {
        if (image) {
            widgetPosition->setGeometry(10, t + 30, tw, t);
            widgetModulation->setGeometry(10, 2 * t + 30, tw, t);
        } else {
            widgetPosition->setGeometry(10, t + 30, tw, t / 2);
            widgetModulation->setGeometry(10, t + 10 + (h - t) / 2, tw, t / 2);
        }
        groupBoxFlatField->setGeometry(w - panel - 4, 10, panel, 2 * h - 20);
    }
}

void JustageWindow::arrangeForViewType(bool forStaticDisplay, ViewType viewType) {
    // Stored first, because later resizes and incoming frames take the view type from this member.
    m_viewType = viewType;
    placeAreas(viewType, false);
    // The last frame is shown again at once, so the new layout does not stay empty until another
    // image arrives. The flag selects which of the two displays gets it.
    if ((viewType == central::kAllChannel || viewType == central::kSingleChannel) && m_currentFrame) {
        if (forStaticDisplay) {
            if (m_staticDisplay != nullptr) m_staticDisplay->displayStaticImage(m_currentFrame);
            fitStaticView();
        } else if (m_scanDisplay != nullptr) {
            m_scanDisplay->displayStaticImage(m_currentFrame);
            fitScanView();
        }
    }
    emit requestGUIUpdate();
}
