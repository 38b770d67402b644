/*
 * Lets the operator load or acquire a chart image, crop it and run a colour calculation that is
 * configured by a recipe file. The image source set by loading or acquiring decides whether later
 * steps read the disk matrix or the camera image. Camera frames arrive through a listener that
 * stores them in a mutex-protected hand-over object and then signals the dialog. The chart and
 * metric buttons edit the recipe and save it, since the calculation is started with its path.
 * Loading, cropping, calculating and sending run through one guard that turns exceptions into
 * message boxes.
 */
#include "colour/dialog/ColvixCalcDialog.h"

#include <filesystem>
#include <stdexcept>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTableWidget>

#include <opencv2/imgcodecs.hpp>
#include <pfnc/pfnc.h>

#include "colour/dialog/CalibrationResults.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"

#include "model/PixelFormatConversion.h"
#include "model/QImageContainer.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "colour/dialog/ROISelectionDialog.h"
#include "widgets/WaitDialog.h"

#include "RecipeKeys.h"

// Outside every namespace: the resource's initialiser is declared where it is used.
static bool provideDefaultRecipe() {
    // Registers the embedded files, which a static library does not do by itself. It must come
    // before the resource path below is opened, and it may be repeated.
    Q_INIT_RESOURCE(colour_defaults);
    return ConfigData::provideDefaultFile(QStringLiteral(":/colour/defaults/QDImageProcessing.ColvixCalcRecipe.json"),
                                          QStringLiteral("recipe/QDImageProcessing.ColvixCalcRecipe.json"));
}

namespace Marlo {

namespace {

// These names are both written to the recipe and compared with its text, so changing one would
// stop existing recipes from matching.
const char* const kColorChecker = "XRite-ColorChecker";
const char* const kColorCheckerSG = "XRite-ColorCheckerDigitalSG";
const char* const kIt8 = "ANSI_CGATS_IT8";

// The values double as button ids in the groups, which is how the click handlers learn what was
// chosen.
enum ChartId { ChartColorChecker = 0, ChartColorCheckerSG = 1, ChartIt8 = 2 };
enum MetricId { MetricDeltaE = 0, MetricDeltaE2000 = 1 };

// Gives bits per channel: 24 bits a pixel in three channels gives 8. With a channel count of zero
// the whole pixel depth is returned, which avoids dividing by zero.
std::uint32_t bitDepthOf(const VYX::vyxImageInfo& info) {
    const std::uint32_t bitsPerPixel = brindle::pfnc::bitsPerPixel(info.pixelFormat);
    return info.channels == 0 ? bitsPerPixel : bitsPerPixel / info.channels;
}

}  // namespace

// Provides the real file, region and message dialogs. They are held as functions, so a caller of
// the constructor can pass others and run the dialog's logic without modal windows.
ColvixCalcServices ColvixCalcServices::builtIn() {
    ColvixCalcServices services;
    services.openFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };
    // Cancelling gives no value. Accepting without having drawn a region makes getROIs throw, and
    // in selectRoi that exception reaches the guard.
    services.selectRegion = [](QWidget* parent, const QImage& image) -> std::optional<QRect> {
        ROISelectionDialog dialog(image, 1, parent, false, ColvixCalcDialog::tr("Select ROIs"));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.getROIs().first();
    };
    services.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        box.exec();
    };
    return services;
}

// The order of the steps matters: setupUi creates the widgets that the rest uses, and the recipe
// is applied before the click handlers are connected.
ColvixCalcDialog::ColvixCalcDialog(const QStringList& streamNames, QWidget* parent, CameraQt* device,
                                   std::shared_ptr<ConfigData> settings, ColvixCalcServices services)
    : QDialog(parent),
      m_streamNames(streamNames),
      m_device(device),
      m_settings(std::move(settings)),
      m_services(std::move(services)) {
    setupUi(this);
    createDisplays();

    // The groups must exist before a choice is checked: the buttons share one parent
    // and would otherwise exclude each other across the rows.
    auto* charts = new QButtonGroup(this);
    // The object names are needed later, when setupConnections looks the groups up by them.
    charts->setObjectName("bg_chart");
    charts->addButton(rb_colorChecker, ChartColorChecker);
    charts->addButton(rb_colorCheckerSG, ChartColorCheckerSG);
    charts->addButton(rb_it8, ChartIt8);
    auto* spaces = new QButtonGroup(this);
    spaces->setObjectName("bg_colourSpace");
    spaces->addButton(rb_sRgb, 0);
    spaces->addButton(rb_adobeRgb, 1);
    spaces->addButton(rb_eciRgb, 2);
    auto* metrics = new QButtonGroup(this);
    metrics->setObjectName("bg_metric");
    metrics->addButton(rb_de, MetricDeltaE);
    metrics->addButton(rb_de2000, MetricDeltaE2000);

    // These defaults stay in place when the recipe cannot be read or names an unknown chart or
    // metric.
    tabWidget->setCurrentIndex(0);
    rb_colorChecker->setChecked(true);
    rb_de->setChecked(true);

    // Must exist before setupInternal, because a recipe failure there ends in runGuarded, which
    // closes this dialog.
    m_waitDialog = new WaitDialog(this);
    m_waitDialog->message()->setText(tr("Calculating color correction matrix..."));

    setupInternal();
    setupConnections();

    if (m_device) {
        createDataStreamListener();
        pb_send2Camera->setEnabled(true);
        // Without a stream to listen on, an acquired image would never arrive.
        pb_acquireImage->setEnabled(m_listener.isActive());
    }
}

ColvixCalcDialog::~ColvixCalcDialog() {
    // Ends the subscription first. The callback shares ownership of the hand-over object, so the
    // mutex stays valid for a callback that is still running.
    m_listener.reset();
    // A callback already under way finishes its hand-over before the dialog goes. The
    // last frame goes back to its stream outside the lock.
    std::shared_ptr<const VYX::Frame> last;
    {
        std::lock_guard lock(m_frame->mutex);
        // A callback that gets the lock after this sees a null pointer and leaves without touching
        // the dialog.
        m_frame->dialog = nullptr;
        last = std::move(m_frame->frame);
    }
}

void ColvixCalcDialog::createDisplays() {
    // Without a device, or with an empty list, the displays get no stream name. Otherwise the last
    // name is used.
    const QString streamName = m_device && !m_streamNames.isEmpty() ? m_streamNames.last() : QString();
    for (QGroupBox* box : {gb_imageView, gb_patchesView, gb_imageViewCCM}) {
        auto* display =
            new CentralDisplay(m_settings, m_streamNames, streamName, CentralDisplay::ViewType::kAllChannel, this);
        // Source, frame-burst, stitching and option controls mean nothing for a still image.
        if (auto* controls = display->findChild<QWidget*>("scrollArea_3")) controls->hide();
        // Adding the display to the layout makes it a child of the group box, which is how
        // showImageInView finds it again.
        box->layout()->addWidget(display);
    }
}

// A box without a display or viewer is skipped silently, so callers need not check. The view is
// fitted after the new image is handed over, as its size may differ from the previous one.
void ColvixCalcDialog::showImageInView(QGroupBox* box, const QImage& image) {
    if (!box) return;
    auto* display = box->findChild<CentralDisplay*>();
    if (!display) return;
    if (const auto viewer = display->getCentralViewer()) {
        viewer->onNewImageData(image, true);
        if (GLImageView* view = viewer->getImageView()) view->onFitToViewRect();
    }
}

// matToQImage throws for types it cannot convert, so callers need the guard around them.
void ColvixCalcDialog::showImageInView(QGroupBox* box, const cv::Mat& image) {
    showImageInView(box, matToQImage(image));
}

// Listens to the first stream only. If there is none, the subscription stays inactive and the
// constructor disables the acquire button.
void ColvixCalcDialog::createDataStreamListener() {
    DataStreamQt* stream = m_device->getDataStream(0);
    if (!stream) return;
    if (!stream->isOpen()) {
        try {
            stream->open();
        } catch (const std::exception&) {
            // A stream that cannot be opened simply delivers nothing.
        }
    }
    // Keeps an existing subscription, so a second call does not deliver each frame twice.
    if (m_listener.isActive()) return;
    // Set before subscribing, because a frame may arrive as soon as the subscription exists and
    // would be refused while the pointer is null.
    m_frame->dialog = this;
    // Captures the shared hand-over object and not the dialog, so a late callback finds valid
    // memory.
    m_listener = stream->subscribeFrames([handOver = m_frame](const std::shared_ptr<const VYX::Frame>& frame) {
        // The destructor clears the pointer under the same lock, so the dialog cannot go away
        // between the test and the signal.
        std::lock_guard lock(handOver->mutex);
        if (!handOver->dialog || !frame) return false;
        // Only the newest frame is kept. One that was not shown yet is replaced.
        handOver->frame = frame;
        // The connection type is automatic, so a callback on another thread only queues the slot.
        // showSourceImage then takes the same mutex later, on the dialog's thread.
        emit handOver->dialog->newReferenceImageRecieved();
        return true;
    });
}

void ColvixCalcDialog::acquireImage() {
    // Set before the snap, so that the arriving frame is shown and not the image from disk.
    m_imageSource = Camera;
    if (m_device) m_device->snapImage();
}

void ColvixCalcDialog::showSourceImage() {
    switch (m_imageSource) {
        case Disk: showImageInView(gb_imageView, m_sourceMat); break;
        case Camera: {
            std::shared_ptr<const VYX::Frame> frame;
            {
                // The lock covers only the copy of the pointer. That keeps the frame alive during
                // the conversion, while the callback can already store the next one.
                std::lock_guard lock(m_frame->mutex);
                frame = m_frame->frame;
            }
            if (!frame) break;
            const QImage image = ImageProcessing::frameToQImage(frame);
            if (image.isNull()) break;  // a format the conversion does not handle
            // Releases the old container before the new one is built, so the two never exist
            // together.
            m_imageContainer.reset();
            m_imageContainer = std::make_shared<QImageContainer>(image, frame.get(), bitDepthOf(frame->getImageInfo()));
            // A deep copy makes the source image independent of the container and the frame, so
            // cropping and calculating work after both are gone.
            m_sourceImage = m_imageContainer->getImage().copy();
            showImageInView(gb_imageView, m_sourceImage);
            break;
        }
        case None: break;
    }
}

void ColvixCalcDialog::loadImageFromDisk() {
    const QString path = m_services.openFileName(this, tr("Open file"), QString(), tr("TIFF(*.tif *.tiff)"));
    // An empty path means that the operator cancelled, and the current image stays.
    if (path.isEmpty()) return;
    // Keeps the file's own depth and channels. The default mode would reduce everything to 8-bit
    // colour.
    cv::Mat image = cv::imread(path.toUtf8().toStdString(), cv::IMREAD_UNCHANGED);
    if (image.empty()) throw std::runtime_error("Invalid image!");
    switch (image.depth()) {
        case CV_8U:
        case CV_16U: break;
        case CV_32F:
        // Floating-point samples are taken as 0 to 1 and spread over 16 bits: 0.25 becomes
        // 16383.75, rounded to 16384. Values outside that range saturate at 0 or 65535.
        case CV_64F: image.convertTo(image, CV_MAKETYPE(CV_16U, image.channels()), 65535.0); break;
        default: throw std::runtime_error("Not supported pixel format.");
    }
    // Stored only after the file was read and its depth accepted, so those failures leave the
    // earlier image and source in place.
    m_sourceMat = image;
    m_imageSource = Disk;
    showImageInView(gb_imageView, m_sourceMat);
    tabWidget->setCurrentWidget(tab_image);
}

// Replaces the source with the chosen part, so a second selection works within the first. To get
// the full picture back, it must be loaded or acquired again.
void ColvixCalcDialog::selectRoi() {
    QImage shown;
    switch (m_imageSource) {
        case Disk:
            if (m_sourceMat.empty()) throw std::runtime_error("Invalid image from disk");
            shown = matToQImage(m_sourceMat);
            break;
        case Camera: shown = m_sourceImage; break;
        case None: break;
    }
    const std::optional<QRect> region = m_services.selectRegion(this, shown);
    if (!region) return;
    const QRect r = *region;
    switch (m_imageSource) {
        case Disk:
            // The smaller matrix shares the pixels of the full one, so its rows are not
            // contiguous. A rectangle reaching outside makes OpenCV throw, which the guard
            // reports.
            m_sourceMat = m_sourceMat(cv::Rect(r.x(), r.y(), r.width(), r.height()));
            showImageInView(gb_imageView, m_sourceMat);
            break;
        case Camera:
            // Unlike the matrix above, this copies the pixels of the region.
            m_sourceImage = m_sourceImage.copy(r);
            showImageInView(gb_imageView, m_sourceImage);
            break;
        case None: break;
    }
}

// Guarded so that an unreadable recipe produces a message while the dialog still opens.
void ColvixCalcDialog::setupInternal() {
    runGuarded([this] { applyRecipeToUi(); });
}

void ColvixCalcDialog::applyRecipeToUi() {
    // Set before anything that can throw, because loadedRecipe needs the path for its later
    // attempt.
    m_recipePath = ConfigData::getColvixCalcRecipePath().toUtf8().toStdString();
    // A data folder without a recipe (a fresh machine) gets the default one.
    provideDefaultRecipe();
    m_recipe = QD::Utils::ConfigFile(m_recipePath);

    // Checking a button from code does not emit idClicked, so applying the recipe never writes it
    // back.
    const std::string chart = recipeText(recipe::kChart);
    if (chart == kColorChecker)
        rb_colorChecker->setChecked(true);
    else if (chart == kColorCheckerSG)
        rb_colorCheckerSG->setChecked(true);
    else if (chart == kIt8)
        rb_it8->setChecked(true);

    const std::string metric = recipeText(recipe::kDistanceMetric);
    if (metric == "DeltaE")
        rb_de->setChecked(true);
    else if (metric == "DeltaE2000")
        rb_de2000->setChecked(true);

    if (recipeText(recipe::kColourDomain) == "sRGB") rb_sRgb->setChecked(true);
}

// Returns the member itself, so changes made through the reference stay in memory until the caller
// saves them.
QD::Utils::ConfigFile& ColvixCalcDialog::loadedRecipe() {
    // A recipe that could not be read when the dialog opened is read now; what fails
    // here reaches the operator through the guard.
    if (!m_recipe.hasDocument()) {
        provideDefaultRecipe();
        m_recipe = QD::Utils::ConfigFile(m_recipePath);
    }
    return m_recipe;
}

std::string ColvixCalcDialog::recipeText(const QD::Utils::KeyPath& path) { return loadedRecipe().getText(path); }

void ColvixCalcDialog::onChartTypeClicked(int id) {
    const char* chart = id == ChartColorChecker ? kColorChecker : id == ChartColorCheckerSG ? kColorCheckerSG : nullptr;
    if (!chart) return;
    auto& file = loadedRecipe();
    // A choice that changes nothing leaves the file alone.
    if (file.getText(recipe::kChart) == chart && file.getText(recipe::kTargetValues) == chart) return;
    // Chart and target values change together. The test above looks at both, so a file in which
    // only one of them matches is still brought into line.
    file.setValue(recipe::kChart, std::string(chart));
    file.setValue(recipe::kTargetValues, std::string(chart));
    file.save(m_recipePath);
}

// An id without a metric name leaves the recipe alone, and so does a click on the metric already
// stored there.
void ColvixCalcDialog::onDistanceMetricClicked(int id) {
    const char* metric = id == MetricDeltaE ? "DeltaE" : id == MetricDeltaE2000 ? "DeltaE2000" : nullptr;
    if (!metric) return;
    auto& file = loadedRecipe();
    if (file.getText(recipe::kDistanceMetric) == metric) return;
    file.setValue(recipe::kDistanceMetric, std::string(metric));
    file.save(m_recipePath);
}

void ColvixCalcDialog::onColourSpaceClicked(int) { loadedRecipe().save(m_recipePath); }

void ColvixCalcDialog::calculate() {
    // With an error code, exists reports a file system problem as false instead of throwing, so it
    // leads to the same message as a missing file.
    std::error_code ec;
    if (!std::filesystem::exists(m_recipePath, ec)) {
        m_services.message(this, QMessageBox::Critical, tr("Error"),
                           QStringLiteral("File not found : ") + QString::fromStdString(m_recipePath));
        close();
        return;
    }
    // Taken before the wait dialog is shown, so an unusable image is reported without it appearing
    // first.
    const cv::Mat image = getSourceImage();
    if (image.empty()) throw std::runtime_error("Invalid image");
    // Stricter than loading: 16-bit or grey pictures can be shown and cropped but are refused
    // here.
    if (image.type() != CV_8UC3) throw std::runtime_error("Invalid image format");
    loadedRecipe();  // the result display reads its artefact names from it

    // A range of 0 to 0 turns the bar into a busy indicator, as no progress is known.
    if (auto* progress = m_waitDialog->findChild<QProgressBar*>("progressBar")) progress->setRange(0, 0);
    m_waitDialog->show();
    // The calculation blocks this thread, so pending events are handled now to give the wait
    // dialog a chance to be drawn.
    QCoreApplication::processEvents();

    // Receives the path and reads the settings from there, so a change that was not saved would
    // have no effect.
    m_calc.init(m_recipePath);
    m_calc.process(image);
    // Connected directly, so the result is handled before emit returns and while the guard is
    // still active.
    emit artefactReady();
}

// Returns pixels that the calculation can change without affecting the source. Without a source
// the result is empty, which calculate reports as an invalid image.
cv::Mat ColvixCalcDialog::getSourceImage() {
    switch (m_imageSource) {
        case Disk:
            if (m_sourceMat.empty()) throw std::runtime_error("Invalid image from disk");
            return m_sourceMat.clone();
        case Camera:
            if (m_sourceImage.isNull()) throw std::runtime_error("Invalid from camera");
            return qImageToMat(m_sourceImage);
        case None: break;
    }
    return {};
}

// The runtime error is caught first because it derives from std::exception. Other kinds, such as a
// logic error or one thrown by OpenCV, get the second wording.
void ColvixCalcDialog::runGuarded(const std::function<void()>& action) {
    QString text;
    try {
        action();
        return;
    } catch (const std::runtime_error& e) {
        text = QStringLiteral("Caught a runtime error: ") + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        text = QStringLiteral("Caught an exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknow Error");
    }
    m_services.message(this, QMessageBox::Warning, tr("Exception"), text);
    // Needed when a calculation fails after the wait dialog was shown. For the other actions it is
    // already hidden and this changes nothing.
    m_waitDialog->close();
}

void ColvixCalcDialog::setupConnections() {
    connect(pb_close, &QPushButton::clicked, this, [this] { close(); });
    connect(pb_loadImage, &QPushButton::clicked, this, [this] { runGuarded([this] { loadImageFromDisk(); }); });
    connect(pb_acquireImage, &QPushButton::clicked, this, [this] { acquireImage(); });
    // The receiver is the dialog, so the slot runs on its thread even when a stream callback emits
    // the signal.
    connect(this, &ColvixCalcDialog::newReferenceImageRecieved, this,
            [this] { runGuarded([this] { showSourceImage(); }); });
    // The direct type keeps the result handling inside the call that emits the signal, which is
    // why it needs no guard of its own here.
    connect(
        this, &ColvixCalcDialog::artefactReady, this, [this] { onArtefactReady(); }, Qt::DirectConnection);
    connect(pb_calc, &QPushButton::clicked, this, [this] { runGuarded([this] { calculate(); }); });
    connect(pb_send2Camera, &QPushButton::clicked, this, [this] { runGuarded([this] { sendToCamera(); }); });
    // The choice handlers and the load are guarded too: a recipe that is missing or
    // cannot be saved must reach the operator, not escape the slot.
    connect(findChild<QButtonGroup*>("bg_chart"), &QButtonGroup::idClicked, this,
            [this](int id) { runGuarded([this, id] { onChartTypeClicked(id); }); });
    connect(findChild<QButtonGroup*>("bg_colourSpace"), &QButtonGroup::idClicked, this,
            [this](int id) { runGuarded([this, id] { onColourSpaceClicked(id); }); });
    connect(findChild<QButtonGroup*>("bg_metric"), &QButtonGroup::idClicked, this,
            [this](int id) { runGuarded([this, id] { onDistanceMetricClicked(id); }); });
    connect(pb_roiSelection, &QPushButton::clicked, this, [this] { runGuarded([this] { selectRoi(); }); });
}

}  // namespace Marlo
