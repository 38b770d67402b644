/*
 * Shows and edits a camera's image format: pixel format, colour filter, binning, scaling, offsets
 * and size, with a diagram of the image area. Most editors are wrapped in views that tie a form
 * widget to one feature; the two combo boxes are handled here directly. Data goes two ways: an
 * edit reaches the camera through a view or a combo box handler, and updateChangedFeatures brings
 * changed features back into the form. Views are built before the logging handlers are connected,
 * and may be null when the camera lacks a feature or setup stopped early.
 */
#include "ImageFormatWidget.h"

#include <climits>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include "ImageSizeDiagram.h"
#include "ObjectNames.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/FeatureWidgets.h"
#include "plugin_base/InfoIcon.h"
#include "plugin_base/LineEdit.h"
#include "plugin_base/LogSpinBox.h"
#include "plugin_base/PageGates.h"
#include "plugin_base/SpinBox.h"
#include "plugin_base/SvgView.h"
#include "plugin_base/customSpinBox.h"
#include "ui_ImageFormat.h"

using namespace brindle::imageformat;

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A view is null when the camera has no such feature or when setup failed before making it; the
// refresh then skips it.
template <typename View>
void updateView(const std::unique_ptr<View>& view) {
    if (view) view->update();
}

// An entry that is not in the list gives index -1, which leaves the box without a selection
// instead of on a wrong entry.
void selectEntry(QComboBox* box, const QString& entry) { box->setCurrentIndex(box->findText(entry)); }

}  // namespace

ImageFormatWidget::ImageFormatWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_ui(std::make_unique<Ui::ImageFormat>()) {
    m_ui->setupUi(this);
    // Holds each feature name that updateChangedFeatures asks about; the two have to be kept in
    // step.
    m_featureNames = {kPixelFormat,       kTimeDelayIntegration,
                      kBinningHorizontal, kZuzaroWidth,
                      kDecimation,        kOffsetX,
                      kTriggerDelayLines, kWidth,
                      kWidthMax,          kHeight,
                      kTriggerMode,       kTriggerSelector,
                      kPixelColorFilter,  kColorTransformationEnable};
    setupUiInternal();
}

// Defined here because deleting the form through its unique_ptr needs the complete type, which
// comes from ui_ImageFormat.h.
ImageFormatWidget::~ImageFormatWidget() = default;

void ImageFormatWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

// The steps depend on their order: the lists are filled while no handler is connected yet, and
// connectEditors needs the views from buildViews. An exception ends the setup and is logged rather
// than thrown out of the constructor, so whatever was not reached stays unset and later code has
// to test for it.
void ImageFormatWidget::setupUiInternal() {
    try {
        initPixelFormatLists();
        // Owned by its Qt parent, not by a smart pointer.
        m_svgView = new SvgView(this);
        m_ui->roiSizeImage->layout()->addWidget(m_svgView);
        InfoIcon* mono8Icon = addInfoIcon(m_ui->cb_PixelFormat, kMono8Info);
        m_infoIcons[m_ui->cb_PixelFormat] = mono8Icon;
        // The icon starts hidden; onPixelFormatChanged decides when it is shown.
        if (mono8Icon) mono8Icon->hide();
        hideWidgetsIfFeatureMissing(*m_featureManager, kPixelFormat, m_ui->cb_PixelFormat, {m_ui->gb_PixelFormat});
        buildViews();
        connectEditors();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in initializing the \"Image Format Widget\" plugin widget") + errorText(e));
    }
}

// Filling the boxes changes their current text, but this runs before connectEditors, so nothing is
// written to the camera.
void ImageFormatWidget::initPixelFormatLists() {
    m_ui->cb_PixelFormat->clear();
    m_ui->cb_colorFilter->clear();
    const QStringList formats = m_featureManager->getAvailableEnumEntries(kPixelFormat);
    const QString format = m_featureManager->getString(kPixelFormat);
    // A camera without a colour filter (a mono camera) still gets the rest of the page.
    QStringList filters;
    QString filter;
    if (m_featureManager->hasFeature(kPixelColorFilter)) {
        filters = m_featureManager->getAvailableEnumEntries(kPixelColorFilter);
        filter = m_featureManager->getString(kPixelColorFilter);
    } else {
        setWidgetShown(m_ui->cb_colorFilter, false);
        setWidgetShown(m_ui->l_colorFilter, false);
    }
    m_ui->cb_PixelFormat->addItems(formats);
    m_ui->cb_colorFilter->addItems(filters);
    selectEntry(m_ui->cb_PixelFormat, format);
    // The entry to return to if the camera turns down the user's next choice.
    m_lastPixelFormat = format;
    selectEntry(m_ui->cb_colorFilter, filter);
}

// Binds form widgets to camera features. The scaling views exist only when the scale factor is
// available, so code that uses them must allow for null; the other views are made in any case.
void ImageFormatWidget::buildViews() {
    FeatureManager& manager = *m_featureManager;
    m_verticalBinning = std::make_unique<SpinBox>(m_ui->sb_VerticalBinningNumPixels, manager, kTimeDelayIntegration,
                                                  std::vector<QWidget*>{m_ui->gb_VerticalBinning}, false, true);
    m_verticalBinning->setUnavailableInfoText(kTdiUnavailable);
    m_verticalBinning->update();

    m_horizontalBinning = std::make_unique<LogSpinBox>(m_ui->sb_HorizBinningNumPixels, manager, kBinningHorizontal,
                                                       std::vector<QWidget*>{m_ui->gb_HorizBinning}, false, true);
    m_horizontalBinning->setInfoText(kModifiesWidthInfo);
    m_zuzaroWidth =
        std::make_unique<LineEdit>(m_ui->le_ZuzaroWidth, manager, kZuzaroWidth, std::vector<QWidget*>{}, true);
    m_maxImageWidth =
        std::make_unique<LineEdit>(m_ui->le_MaxImageWidth, manager, kWidthMax, std::vector<QWidget*>{}, true);

    // A camera without the scale factor at all gets no scaling group either.
    if (manager.hasFeature(kDecimation) && manager.isAvailable(kDecimation)) {
        m_scaleFactor = std::make_unique<DoubleSpinBox>(m_ui->dsb_ScaleFactor, manager, kDecimation,
                                                        std::vector<QWidget*>{m_ui->gb_HorizScaling}, false, 0.1, 0);
        m_scaleFactor->setInfoText(kModifiesWidthInfo);
        m_scaleFactor->setUnavailableInfoText(kDecimationUnavailable);
        m_widthBeforeScaling = std::make_unique<LineEdit>(m_ui->le_ImageWidthBefScale, manager, kZuzaroWidth,
                                                          std::vector<QWidget*>{}, true);
        // This view reads the same feature as the one before scaling, but its text comes from the
        // callback. Because that also depends on the scale factor, a change of either feature has
        // to refresh it. The callback uses this object, which owns the view.
        m_widthAfterScaling = std::make_unique<LineEdit>(
            m_ui->le_ImageWidthAfterScale, manager, kZuzaroWidth, [this] { return scaledText(kZuzaroWidth); },
            std::vector<QWidget*>{}, true);
        m_offsetBeforeScaling =
            std::make_unique<LineEdit>(m_ui->le_offsetBfrScaling, manager, kOffsetX, std::vector<QWidget*>{}, true);
        m_offsetAfterScaling = std::make_unique<LineEdit>(
            m_ui->le_offsetAftrScaling, manager, kOffsetX, [this] { return scaledText(kOffsetX); },
            std::vector<QWidget*>{}, true);
    } else {
        m_ui->gb_HorizScaling->setEnabled(false);
        setWidgetShown(m_ui->gb_HorizScaling, false);
    }

    // Each size box goes with its own label only: a camera without an offset still shows
    // its width, height and the diagram.
    m_offsetX = std::make_unique<SpinBox>(m_ui->sb_OffsetX, manager, kOffsetX, std::vector<QWidget*>{m_ui->lbl_offsetX},
                                          false, true);
    m_offsetY = std::make_unique<SpinBox>(m_ui->sb_OffsetY, manager, kTriggerDelayLines,
                                          std::vector<QWidget*>{m_ui->lbl_offsetY}, false, false);
    // The vertical offset can be edited only while areFrameTriggersOff returns false. That is why
    // updateChangedFeatures also refreshes this view when the trigger mode changes.
    m_offsetY->setEnableCondition([this] { return !areFrameTriggersOff(*m_featureManager); });
    m_offsetY->setUnavailableInfoText(kTriggerDelayLinesUnavailable);
    m_width =
        std::make_unique<SpinBox>(m_ui->sb_Width, manager, kWidth, std::vector<QWidget*>{m_ui->lbl_width}, false, true);
    m_height = std::make_unique<SpinBox>(m_ui->sb_Height, manager, kHeight, std::vector<QWidget*>{m_ui->lbl_height},
                                         false, true);
    m_height->setInfoText(kHeightInfo);
}

// Has to follow buildViews: Qt calls the slots of a signal in the order they were connected, and
// the horizontal binning view is used here without a null test.
void ImageFormatWidget::connectEditors() {
    // Each view connected its editor first, so the camera has the new value when these run.
    if (m_scaleFactor) {
        // The cast only fits the value to the slot's int parameter, which
        // onHorizontalScalingChanged ignores; it reads the resulting width and offset from the
        // camera.
        connect(m_ui->dsb_ScaleFactor, &QDoubleSpinBox::valueChanged, this,
                [this](double value) { onHorizontalScalingChanged(static_cast<int>(value)); });
    }
    connect(m_ui->sb_OffsetY, &QSpinBox::valueChanged, this, &ImageFormatWidget::onTriggerDelayLinesChanged);
    // The operator edits the spin box the view made inside the form's container.
    connect(m_horizontalBinning->spinBox(), &QSpinBox::valueChanged, this,
            &ImageFormatWidget::onHorizontalScalingChanged);
    connect(m_ui->sb_VerticalBinningNumPixels, &QSpinBox::valueChanged, this,
            &ImageFormatWidget::onVerticalBinningChanged);
    // This signal also fires when code changes the selection, not just the user, so functions that
    // refill the box block its signals first.
    connect(m_ui->cb_PixelFormat, &QComboBox::currentTextChanged, this, &ImageFormatWidget::onPixelFormatChanged);
    connect(m_ui->cb_colorFilter, &QComboBox::currentTextChanged, this, &ImageFormatWidget::onColorFilterChanged);
}

bool ImageFormatWidget::pending(const QString& name) const { return m_changedFeatures.contains(name); }

bool ImageFormatWidget::pendingAny(const QString& first, const QString& second) const {
    return pending(first) || pending(second);
}

// Refreshes only what depends on the changed features; one feature may feed several views. Direct
// reads from the camera have their own catch blocks, so one that fails is logged and the rest of
// the page is still refreshed. The diagram comes last and is drawn at most once per call.
void ImageFormatWidget::updateChangedFeatures() {
    if (pendingAny(kPixelFormat, kColorTransformationEnable)) {
        try {
            configureUIPixelFormat();
            updateWidgetVisibility(*m_featureManager, kPixelFormat, m_ui->cb_PixelFormat, {m_ui->gb_PixelFormat});
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in configuring the pixel format into widget. Error: ") + errorText(e));
        }
    }
    if (pending(kPixelColorFilter)) {
        try {
            configureUIColorFilter();
            updateWidgetVisibility(*m_featureManager, kPixelFormat, m_ui->cb_colorFilter, {m_ui->gb_PixelFormat});
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in configuring the pixel format into widget. Error: ") + errorText(e));
        }
    }
    if (pending(kTimeDelayIntegration)) updateView(m_verticalBinning);
    if (pending(kBinningHorizontal)) updateView(m_horizontalBinning);
    if (pending(kZuzaroWidth)) {
        updateView(m_zuzaroWidth);
        updateView(m_widthBeforeScaling);
    }
    // The width after scaling is a quotient of both features, so either one makes it stale.
    if (pendingAny(kZuzaroWidth, kDecimation)) updateView(m_widthAfterScaling);
    if (pending(kDecimation)) updateView(m_scaleFactor);
    if (pending(kOffsetX)) {
        updateView(m_offsetX);
        updateView(m_width);
        updateView(m_offsetBeforeScaling);
        try {
            // Kept as the old value for the next message of logWidthAndOffsetChange. That message
            // shows a difference only if it is written before this refresh replaces the number.
            m_lastOffsetX = static_cast<std::int32_t>(m_featureManager->getValueAsDouble(kOffsetX));
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in getting the \"OffsetX\" value. Error: ") + errorText(e));
        }
    }
    if (pendingAny(kDecimation, kOffsetX)) updateView(m_offsetAfterScaling);
    if (pendingAny(kTriggerDelayLines, kTriggerMode) && m_offsetY) {
        m_offsetY->update();
        // isHidden is true only for an editor that was hidden itself, unlike a test for
        // visibility, which would also react to the tab being in the background.
        if (m_offsetY->editor()->isHidden()) m_offsetY->hideInfoIcon(false);
    }
    if (pending(kWidth)) {
        updateView(m_width);
        updateView(m_widthBeforeScaling);
        try {
            m_lastWidth = static_cast<std::int32_t>(m_featureManager->getValueAsDouble(kWidth));
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in getting the \"Width\" value. Error: ") + errorText(e));
        }
    }
    if (pending(kWidthMax)) updateView(m_maxImageWidth);
    // In frame-active mode configureUIImageSize has emptied and disabled the height box, and an
    // update here would put a number back into it.
    if (pending(kHeight)) {
        try {
            // A camera without triggers has no frame-active height to leave alone.
            if (!m_featureManager->hasFeature(kTriggerSelector) ||
                m_featureManager->getString(kTriggerSelector) != kFrameActive)
                updateView(m_height);
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in getting the \"TriggerSelector\" value. Error: ") + errorText(e));
        }
    }
    // A new trigger selector can switch the height box on or off. configureUIImageSize also draws
    // the diagram, so the other branch is needed only when the selector did not change.
    if (pending(kTriggerSelector)) {
        configureUIImageSize();
    } else if (m_svgView && (pendingAny(kWidth, kOffsetX) || pendingAny(kHeight, kWidthMax))) {
        try {
            drawDiagram();
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in drawing the image size diagram. Error: ") + errorText(e));
        }
    }
}

void ImageFormatWidget::configureUIPixelFormat() {
    QComboBox* box = m_ui->cb_PixelFormat;
    // Clearing and refilling changes the current text several times. Without the blocker each step
    // would run onPixelFormatChanged and write an entry to the camera that nobody chose.
    const QSignalBlocker blocker(box);
    try {
        const bool writable = m_featureManager->isWritable(kPixelFormat);
        box->setEnabled(writable);
        // A locked format only disables the box; its list and selection stay as they are.
        if (!writable) return;
        const QString current = m_featureManager->getString(kPixelFormat);
        const QStringList entries = m_featureManager->getAvailableEnumEntries(kPixelFormat);
        box->clear();
        box->addItems(entries);
        selectEntry(box, current);
        // Called by hand because the signals are blocked. It sets the Mono8 icon and records the
        // format as the one to fall back to.
        onPixelFormatChanged(current);
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in updating the \"PixelFormat\" feature in the widget.") + errorText(e));
    }
}

// Shows the camera's colour filter and then fetches the pixel formats again. If the filter cannot
// be read, as on a mono camera, it ends without a log entry.
void ImageFormatWidget::configureUIColorFilter() {
    QString current;
    try {
        current = m_featureManager->getString(kPixelColorFilter);
        m_ui->cb_colorFilter->setEnabled(m_featureManager->isWritable(kPixelColorFilter));
    } catch (const std::exception&) {
        return;
    }
    // Not blocked: a different selection runs onColorFilterChanged.
    selectEntry(m_ui->cb_colorFilter, current);
    try {
        // The list is fetched even when the selection above did not change, since in that case
        // onColorFilterChanged has not run.
        refillPixelFormats();
    } catch (const std::exception&) {
        // The refresh just ends; the box's signals are restored by the blocker.
    }
}

// Exceptions are left to the callers: configureUIColorFilter drops them, onColorFilterChanged logs
// them. The blocker is released either way.
void ImageFormatWidget::refillPixelFormats() {
    QComboBox* box = m_ui->cb_PixelFormat;
    const QSignalBlocker blocker(box);
    box->clear();
    const QStringList entries = m_featureManager->getAvailableEnumEntries(kPixelFormat);
    const QString current = m_featureManager->getString(kPixelFormat);
    box->addItems(entries);
    selectEntry(box, current);
    onPixelFormatChanged(current);
}

// Throws when a value cannot be read or the picture does not render, so callers need a catch
// block. A feature the camera lacks counts as 0 and does not stop the drawing.
void ImageFormatWidget::drawDiagram() {
    const auto value = [this](const QString& name) -> qint64 {
        if (!m_featureManager->hasFeature(name)) return 0;
        return static_cast<qint64>(m_featureManager->getValueAsDouble(name));
    };
    ImageSizeValues values;
    values.widthMax = value(kWidthMax);
    values.width = value(kWidth);
    values.height = value(kHeight);
    // Passed on separately because an offset of 0 can be a real setting or stand for a missing
    // feature.
    values.hasOffset = m_featureManager->hasFeature(kOffsetX);
    values.offsetX = value(kOffsetX);
    if (!m_svgView->loadSvgData(imageSizeDiagram(values), m_svgWidth)) {
        throw std::runtime_error("the image size diagram does not render");
    }
    // The size is fixed once, after the first successful load. INT_MAX leaves the height
    // unbounded, so the width alone decides: a 400 x 300 diagram scaled to a width of 200 becomes
    // 200 x 150.
    if (!m_svgLoaded) {
        m_svgView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_svgView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_svgView->setFixedSize(QSize(kDiagramWidth, kDiagramHeight).scaled(m_svgWidth, INT_MAX, Qt::KeepAspectRatio));
        m_svgLoaded = true;
    }
}

// Redraws the diagram and sets the height box for the trigger selector. In frame-active mode the
// box is empty, disabled and explained by its icon; in other modes it is editable.
void ImageFormatWidget::configureUIImageSize() {
    try {
        if (m_svgView) drawDiagram();
        // A camera without triggers has no frame-active height to hide.
        const bool frameActive = m_featureManager->hasFeature(kTriggerSelector) &&
                                 m_featureManager->getString(kTriggerSelector) == kFrameActive;
        if (!m_height) return;
        if (frameActive) {
            m_ui->sb_Height->clear();
            m_height->setDisabled(true);
            m_height->showInfoIcon();
        } else {
            m_height->setEnabled(true);
            m_height->hideInfoIcon(true);
            // Needed to bring the number back, as the frame-active branch may have cleared the
            // text.
            m_height->update();
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in updating the pixel format value in the Datatype list of the \"Image "
                                "format\" tab. Error: ") +
                 errorText(e));
    }
}

// Runs when the user picks a format and when the list has been refilled. It writes the entry and
// compares it with what the camera reports back; a difference counts as a refusal, which restores
// the last accepted entry and tells the user.
void ImageFormatWidget::onPixelFormatChanged(const QString& entry) {
    QComboBox* box = m_ui->cb_PixelFormat;
    try {
        const auto icon = m_infoIcons.find(box);
        if (icon != m_infoIcons.end() && icon->second) {
            // The hint concerns Mono8 on a camera that has a colour filter; on a mono camera that
            // format needs no remark.
            icon->second->setVisible(m_featureManager->hasFeature(kPixelColorFilter) && entry == kMono8);
        }
        if (!m_featureManager->isWritable(kPixelFormat)) return;
        const QString readBack = m_featureManager->setString(kPixelFormat, entry);
        if (readBack != entry) {
            {
                // Going back must not trigger another write. The inner scope ends the block before
                // the dialog opens, and the blocker restores the earlier state, so a block set by
                // a refilling caller stays in force.
                const QSignalBlocker blocker(box);
                selectEntry(box, m_lastPixelFormat);
            }
            QMessageBox::warning(this, kRefusedTitle, refusedPixelFormatText(entry), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        } else {
            // Moves only after the camera has confirmed the entry, so a refused format never
            // becomes the fallback.
            m_lastPixelFormat = entry;
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting the selected pixel format. Error: ") + errorText(e));
    }
}

// The filter is written first so that the list fetched afterwards belongs to the new setting.
void ImageFormatWidget::onColorFilterChanged(const QString& entry) {
    try {
        m_featureManager->setString(kPixelColorFilter, entry);
        refillPixelFormats();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting the pixel color filter. Error: ") + errorText(e));
    }
}

// Both values are read before anything is logged, so a failed read gives one error and no half
// report. The old numbers are those kept by updateChangedFeatures. The prefix lets each caller
// word its own error. Fractions are cut: 1023.9 is logged as 1023.
void ImageFormatWidget::logWidthAndOffsetChange(const QString& errorPrefix) {
    try {
        const double width = m_featureManager->getValueAsDouble(kWidth);
        const double offsetX = m_featureManager->getValueAsDouble(kOffsetX);
        m_host.logMessage(PlugInHostLogInfo, kMessagePrefix + QStringLiteral("The image width is changed from ") +
                                                 QString::number(m_lastWidth) + QStringLiteral(" to value ") +
                                                 QString::number(static_cast<std::int32_t>(width)) +
                                                 QStringLiteral(" pixels"));
        m_host.logMessage(PlugInHostLogInfo, kMessagePrefix + QStringLiteral("The OffsetX value is changed from ") +
                                                 QString::number(m_lastOffsetX) + QStringLiteral(" to value ") +
                                                 QString::number(static_cast<std::int32_t>(offsetX)) +
                                                 QStringLiteral(" pixels"));
    } catch (const std::exception& e) {
        logError(errorPrefix + errorText(e));
    }
}

void ImageFormatWidget::onHorizontalScalingChanged(int) {
    logWidthAndOffsetChange(
        QStringLiteral("Error in getting the updated \"Width\" and \"OffsetX\" feature values and "
                       "displaying the difference in \"Message-Log\" widnow. Error:"));
}

// Reports width and offset like a horizontal change does, with a shorter error prefix.
void ImageFormatWidget::onVerticalBinningChanged(int) { logWidthAndOffsetChange(QStringLiteral(" Error:")); }

// Only reports the edit; the view of the box has already passed the value to the camera.
void ImageFormatWidget::onTriggerDelayLinesChanged(int value) {
    m_host.logMessage(PlugInHostLogInfo,
                      kMessagePrefix +
                          QStringLiteral("The \"TriggerDelayLines\" is modified outside the external frame trigger "
                                         "settings. Value: ") +
                          QString::number(value));
}

// Supplies the text of the two fields after scaling: a width of 2047 at a scale factor of 2 gives
// 1023.5 and is shown as 1023. Without a scale factor the value is shown undivided. Failures give
// an empty field, not an exception into the view that asked.
QString ImageFormatWidget::scaledText(const QString& featureName) {
    try {
        double value = m_featureManager->getValueAsDouble(featureName);
        if (m_featureManager->hasFeature(kDecimation)) value /= m_featureManager->getValueAsDouble(kDecimation);
        // A zero scale factor would make the conversion undefined.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return QString();
        return QString::number(static_cast<qint64>(value));
    } catch (const std::exception&) {
        return QString();
    }
}
