// Construction, viewer creation and wiring, view types, channels and grabbing of a display.
// The status bars are in CentralDisplayStatus.cpp.
#include "display/central/CentralDisplay.h"

#include <algorithm>
#include <array>

#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <brindle/log/log.h>

#include "CentralResources.h"
#include "display/GLImageView.h"
#include "display/ImageOptions.h"
#include "display/ImageViewScrolled.h"
#include "display/MousePositionWidget.h"
#include "display/central/ObjectNames.h"
#include "display/central/StitchedImageView.h"
#include "display/central/WrapLayout.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "plots/EachLineInfoBlockPlot.h"
#include "plots/HistogramPlot.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/VerticalLinePlot.h"
#include "ui_CentralDisplay.h"

namespace central = brindle::display::central;
namespace names = brindle::display::central::names;

namespace {

// Shared by all displays of the process. The constructor takes the value from before the
// increment, so the first display gets id 0 and the next one 1; an id is not given back when its
// display goes.
std::atomic<std::uint64_t> g_displayCount{0};

// On this result fillChannelTypes offers the full channel list; other failures are logged and
// leave the box empty.
constexpr vyxErr kNotFound = -104;

bool isImageViewer(int viewType) {
    // An unknown view type has no row and counts as no image viewer, so connecting and
    // disconnecting skip the image steps for it.
    const central::ViewTypeRow* row = central::viewTypeRow(viewType);
    return row != nullptr && central::showsImage(row->viewer);
}

// The viewer as the plot its view type makes, or null when the view type makes none.
Plot* plotOfViewType(CentralViewer* viewer, int viewType) {
    const central::ViewTypeRow* row = central::viewTypeRow(viewType);
    return row == nullptr || central::showsImage(row->viewer) ? nullptr : qobject_cast<Plot*>(viewer);
}

// What the table's viewer column stands for.
CentralViewer* makeViewer(central::Viewer viewer, const std::shared_ptr<ConfigData>& settings) {
    switch (viewer) {
        case central::Viewer::Image: return new ImageViewScrolled(settings);
        case central::Viewer::Stitched: return new StitchedImageView(settings);
        case central::Viewer::HorizontalLinePlot: return new HorizontalLinePlot(settings);
        case central::Viewer::VerticalLinePlot: return new VerticalLinePlot(settings);
        case central::Viewer::Histogram: return new HistogramPlot(settings);
        case central::Viewer::EachLineInfoBlockPlot: return new EachLineInfoBlockPlot(settings);
    }
    return nullptr;
}

ImageViewScrolled::Channel channelFromText(const QString& text) {
    using Channel = ImageViewScrolled::Channel;
    // Upper and lower case do not matter, and text that matches no channel, the empty text
    // included, selects all channels: "RED" gives Channel::Red, "Mono" gives Channel::AllChannels.
    const QString lower = text.toLower();
    if (lower == QLatin1String("red")) return Channel::Red;
    if (lower == QLatin1String("green")) return Channel::Green;
    if (lower == QLatin1String("blue")) return Channel::Blue;
    if (lower == QLatin1String("alpha")) return Channel::Alpha;
    if (lower == QLatin1String("grey")) return Channel::Grey;
    return Channel::AllChannels;
}

// A viewer leaves with its sub-window, later and on the GUI thread, once nobody holds it.
void releaseOnGuiThread(CentralViewer* viewer) {
    // The sub-window is the viewer's parent and deletes it as its child, so only one of the two
    // may be posted for deletion. deleteLater can be called from any thread, which matters because
    // the last holder may be a delivering thread.
    QObject* owner = viewer->parentWidget() != nullptr ? static_cast<QObject*>(viewer->parentWidget()) : viewer;
    owner->deleteLater();
}

}  // namespace

// The order of the steps matters. connectControls puts in the wrapping info bar, and the mouse
// widget, its filter and the spacer must exist before connectViewer, which uses all of them.
// createViewerWidget reads m_viewType and must come before connectViewer, which returns at once
// without a viewer.
CentralDisplay::CentralDisplay(std::shared_ptr<ConfigData> settings, const QStringList& sourceNames,
                               const QString& dataStreamName, ViewType viewType, QWidget* parent,
                               const QString& selectedChannel, const QString& serialNumber, Clock clock)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::centralDisplay>()),
      m_settings(std::move(settings)),
      m_sourceNames(sourceNames),
      m_dataStreamName(dataStreamName),
      m_viewType(viewType),
      m_serialNumber(serialNumber),
      m_id(g_displayCount.fetch_add(1)),
      m_arrivals(std::make_shared<FrameArrivals>(std::move(clock))) {
    central::initCentralResources();
    m_spacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_ui->setupUi(this);
    {
        const QSignalBlocker blocker(m_ui->cb_source);
        m_ui->cb_source->addItems(m_sourceNames);
    }
    connectControls();
    connect(&m_rateTimer, &QTimer::timeout, this, &CentralDisplay::checkRatesIdle);
    m_rateTimer.start(1000);
    m_mouseWidget = new MousePositionWidget(this);
    m_mouseFilter = new MousePositionWidget::MouseMoveEventFilter(m_mouseWidget, this);
    setupLineEditSizes();
    {
        // The slots are connected by now. Unblocked, preselecting the source and the view type
        // would emit dataStreamChanged and viewTypeChanged from within the constructor. A name
        // that is not in its box leaves the box as it is.
        const QSignalBlocker sourceBlocker(m_ui->cb_source);
        const QSignalBlocker viewTypeBlocker(m_ui->cb_viewType);
        const int source = m_ui->cb_source->findText(m_dataStreamName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (source >= 0) {
            m_ui->cb_source->setCurrentIndex(source);
        }
        const int type = m_ui->cb_viewType->findText(viewTypeToName(m_viewType));
        if (type >= 0) {
            m_ui->cb_viewType->setCurrentIndex(type);
        }
        createViewerWidget();
    }
    connectViewer();

    for (QWidget* hidden :
         std::initializer_list<QWidget*>{m_ui->label_3, m_ui->line_2, m_ui->line_3, m_ui->line_4, m_ui->line_5,
                                         m_ui->pb_enableCalc, m_ui->pb_options, m_ui->pb_zoomWindow}) {
        hidden->hide();
    }
    if (m_viewType != central::kSingleChannel) {
        m_ui->cb_selectChannel->hide();
        // Disabled as well as hidden: onViewTypeChanged reads the enabled state to decide whether
        // the channel selection has to be brought back.
        m_ui->cb_selectChannel->setEnabled(false);
    }
    if (m_viewType != central::kStitchedImage) {
        setStitchingControlsVisible(false);
    }
    m_selectedChannel = 0;
    if (!selectedChannel.isEmpty()) {
        const int index = m_ui->cb_selectChannel->findText(selectedChannel, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            // Signals are not blocked here. A changed index runs onSelChannelChanged, which
            // replaces the 0 set above, and in the single channel view it also hands the channel
            // to the connected image viewer.
            m_ui->cb_selectChannel->setCurrentIndex(index);
        }
        m_ui->line_2->show();
    }
    m_ui->scrollArea_3->setBackgroundRole(QPalette::Light);
    {
        const QSignalBlocker blocker(m_ui->cb_zoom);
        for (const central::ZoomEntry& entry : central::kZoomEntries) {
            // The factor travels as item data; connectImageViewer multiplies it by 100 for
            // setZoomPercent, so a factor of 0.5 zooms to 50 percent.
            m_ui->cb_zoom->addItem(QString::fromLatin1(entry.text), entry.factor);
        }
        m_ui->cb_zoom->setEditable(true);
        // Stays disabled until connectImageViewer's queued handler has shown a first frame report.
        // The text is emptied below because adding entries made the first one current.
        m_ui->cb_zoom->setEnabled(false);
        m_ui->cb_zoom->setEditText(QString());
    }
}

CentralDisplay::~CentralDisplay() {
    // Cut by hand and first: a delivery may still hold the viewer and emit from another thread.
    // QObject's own destructor would cut these connections only after the members their handlers
    // use are destroyed.
    for (const auto& connection : m_viewerConnections) {
        disconnect(connection);
    }
    m_viewerConnections.clear();
    releaseViewer();
    // The bar does not own an item that is out of it.
    if (!m_spacerInBar) {
        delete m_spacer;
    }
}

// Runs once, from the constructor. What depends on the current viewer is connected in
// connectViewer instead and kept in m_viewerConnections, so that it can be cut when the viewer is
// replaced.
void CentralDisplay::connectControls() {
    connect(m_ui->cb_source, &QComboBox::currentTextChanged, this, &CentralDisplay::onSourceChanged);
    connect(m_ui->cb_viewType, &QComboBox::currentTextChanged, this, &CentralDisplay::onViewTypeChanged);
    connect(m_ui->cb_selectChannel, &QComboBox::currentTextChanged, this, &CentralDisplay::onSelChannelChanged);
    m_imageInfo.valid = true;
    m_networkValid.store(true);
    connect(m_ui->pushButton_3, &QPushButton::clicked, this, &CentralDisplay::onPlusClicked);
    QSizePolicy policy = m_ui->networkInfosContainer->sizePolicy();
    // With this off, the hidden container takes no room in its layout.
    policy.setRetainSizeWhenHidden(false);
    m_ui->networkInfosContainer->setSizePolicy(policy);
    m_ui->networkInfosContainer->hide();
    for (QLineEdit* field : {m_ui->lineEditTxSpeed, m_ui->lineEditAcquiredPckts, m_ui->lineEditLostPckts,
                             m_ui->lineEditDrawnImgs, m_ui->lineEditDroppedImgs}) {
        field->setText(names::kNotAvailable);
    }
    addAction(m_ui->actionReset_View);
    addAction(m_ui->actionFill_Screen);
    addAction(m_ui->actionSave_Image);
    // The buttons only trigger their action, and connectViewer ties the actions to the current
    // viewer. Replacing a viewer therefore leaves these connections untouched.
    connect(m_ui->fitToScreen_btn, &QPushButton::clicked, m_ui->actionFill_Screen, &QAction::trigger);
    connect(m_ui->resetView_btn, &QPushButton::clicked, m_ui->actionReset_View, &QAction::trigger);
    connect(m_ui->saveImage_btn, &QPushButton::clicked, m_ui->actionSave_Image, &QAction::trigger);
    m_ui->bottomBarsLayout->addStretch();
    // The button mirrors the action, so setLockedControlsEnabled needs to switch the action only.
    // Connected before the setEnabled(false) below, whose change signal carries the state to the
    // button.
    connect(
        m_ui->actionSave_Image, &QAction::changed, m_ui->saveImage_btn,
        [this] { m_ui->saveImage_btn->setEnabled(m_ui->actionSave_Image->isEnabled()); }, Qt::DirectConnection);
    m_ui->actionSave_Image->setEnabled(false);
    // Both bars wrap instead of scrolling sideways; the area follows their height.
    m_imageInfoBar = central::WrapLayout::replace(m_ui->imageInfoStatusBar);
    m_ui->imageInfoStatusBar = nullptr;
    // The new layout is not kept here, unlike the info bar's, because only the info bar has the
    // mouse widget and the spacer put in and taken out later.
    central::WrapLayout::replace(m_ui->networkStatusBar);
    m_ui->networkStatusBar = nullptr;
    // The image options wrap too when a wide side panel leaves the display narrow.
    central::WrapLayout::replace(m_ui->controlLayout);
    m_ui->controlLayout = nullptr;
    m_ui->scrollArea_3->setMinimumHeight(0);
    for (QWidget* watched : {static_cast<QWidget*>(m_ui->scrollArea), m_ui->scrollAreaWidgetContents,
                             static_cast<QWidget*>(m_ui->scrollArea_3), m_ui->scrollAreaWidgetContents_3}) {
        // eventFilter tells these four apart: from the two areas it uses Resize, from their
        // contents LayoutRequest.
        watched->installEventFilter(this);
    }
    connect(m_ui->scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &CentralDisplay::onScrollbarRangeChanged);
}

// Makes the viewer for m_viewType, so that must be set before the call. It does not connect the
// viewer: connectViewer has to follow, and disconnectViewer has to come before when a viewer is
// being replaced.
void CentralDisplay::createViewerWidget() {
    const central::ViewTypeRow* row = central::viewTypeRow(m_viewType);
    // Returns before releaseViewer, so with an unknown type the previous viewer, if there is one,
    // stays current.
    if (row == nullptr) {
        BLOG_ERROR_TAG("CentralDisplay::createViewerWidget") << names::kUnknownViewType;
        return;
    }
    CentralViewer* viewer = makeViewer(row->viewer, m_settings);
    // From here until the assignment at the end getCentralViewer returns null, so delivering
    // threads must check for it and let the frame go.
    releaseViewer();
    QMdiSubWindow* window = m_ui->mdiArea->addSubWindow(viewer, Qt::FramelessWindowHint);
    window->show();
    window->showMaximized();
    m_ui->mdiArea->setViewMode(QMdiArea::SubWindowView);
    // Published last: once m_viewer is set, another thread may deliver to it, and by then the
    // viewer sits in its window. That is also the parent releaseOnGuiThread looks for when the
    // last holder lets go.
    const std::lock_guard<std::mutex> guard(m_viewerLock);
    m_viewer = std::shared_ptr<CentralViewer>(viewer, releaseOnGuiThread);
}

void CentralDisplay::releaseViewer() {
    // Only the swap happens under the lock, so a thread in getCentralViewer never waits for the
    // window work below. If nobody else holds the viewer, the end of this method drops the last
    // reference and posts the deletion.
    std::shared_ptr<CentralViewer> old;
    {
        const std::lock_guard<std::mutex> guard(m_viewerLock);
        old.swap(m_viewer);
    }
    if (!old) {
        return;
    }
    // Out of the MDI area at once (it would delete the window with itself); the window and
    // the viewer go when the last delivery holding the viewer returns.
    if (auto* window = qobject_cast<QMdiSubWindow*>(old->parentWidget())) {
        m_ui->mdiArea->removeSubWindow(window);
        // Out of the area the window has no parent and counts as a top-level window, so it must
        // stay hidden until it is deleted.
        window->hide();
    }
}

// Hands out a share in the viewer, not a bare pointer: the viewer cannot be deleted while the
// caller keeps the copy. Keep it for the whole use, even if the display changes its viewer
// meanwhile, and expect null between two viewers.
std::shared_ptr<CentralViewer> CentralDisplay::getCentralViewer() const {
    const std::lock_guard<std::mutex> guard(m_viewerLock);
    return m_viewer;
}

// Ties the current viewer to the controls and the readout. m_viewType must already be the type the
// viewer was made for, as it selects the branch below. Each connection made here or in the helpers
// belongs in m_viewerConnections; one left out would survive disconnectViewer and double up when
// the next viewer is connected.
void CentralDisplay::connectViewer() {
    const std::shared_ptr<CentralViewer> viewer = getCentralViewer();
    if (!viewer) {
        return;
    }
    // May be null; the steps that need an image view are then left out, while the save action and
    // the image options are still set up.
    GLImageView* view = viewer->getImageView();
    m_viewerConnections << connect(
        m_mouseWidget, &MousePositionWidget::mouseMove, this,
        [this](QEvent* event) {
            // The event exists only while the signal is being delivered, which is why the
            // connection is direct. Other kinds of event leave the last position alone and only
            // refresh the readout.
            if (event != nullptr && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
                m_lastMousePosition = static_cast<QMouseEvent*>(event)->position().toPoint();
                m_mouseOverView = true;
            }
            updateMousePixelInfo();
        },
        Qt::DirectConnection);
    // A new viewer starts without a known mouse position; the first move or press over it sets
    // one.
    m_mouseOverView = false;
    if (view != nullptr) {
        view->installEventFilter(m_mouseFilter);
        view->installEventFilter(this);  // leaving ends the readout
        // A new frame can change the value under a mouse that rests, so the readout is refreshed
        // after each painted image and not only on moves.
        m_viewerConnections << connect(view, &GLImageView::imagePainted, this, &CentralDisplay::updateMousePixelInfo,
                                       Qt::DirectConnection);
    }
    // The lambda holds a bare pointer because a shared one would keep the viewer alive for as long
    // as the connection exists. With the viewer as the context object, Qt drops the connection
    // when the viewer is deleted.
    CentralViewer* raw = viewer.get();
    m_viewerConnections << connect(m_ui->actionSave_Image, &QAction::triggered, raw,
                                   [raw] { raw->saveCurrentImage(); });
    // Replaces the options of the previous viewer. Must come before connectStitchingControls,
    // which switches the options on or off by way of setStitchingControlsVisible.
    m_imageOptions = std::make_unique<Marlo::ImageOptions>(view);
    m_imageOptions->connectToOptionsButton(this);

    if (isImageViewer(m_viewType)) {
        connectImageViewer(raw);
    } else if (Plot* plot = plotOfViewType(raw, m_viewType)) {
        connectPlot(plot);
    }
    connectStitchingControls(raw);

    if (view != nullptr) {
        m_viewerConnections << connect(m_ui->actionReset_View, &QAction::triggered, &view->viewrect,
                                       &Viewrect::fitToImageSize);
        m_viewerConnections << connect(m_ui->actionFill_Screen, &QAction::triggered, view,
                                       &GLImageView::onFitToViewRect);
    }
}

// Connects zoom, channels and frame reports of a viewer that shows images, and puts the mouse
// readout into the info bar. disconnectViewer takes the readout out again but leaves the spacer,
// which is why the spacer is handled here.
void CentralDisplay::connectImageViewer(CentralViewer* viewer) {
    GLImageView* view = viewer->getImageView();
    if (view != nullptr) {
        m_viewerConnections << connect(m_mouseWidget, &MousePositionWidget::mouseWheel, view,
                                       &GLImageView::onMouseWheel);
        m_viewerConnections << connect(&view->viewrect, &Viewrect::zoomValueChanged, this,
                                       &CentralDisplay::onZoomValueChanged);
        // activated comes only from a choice the user makes, so the text resetViewer writes into
        // the box does not zoom.
        m_viewerConnections << connect(m_ui->cb_zoom, &QComboBox::activated, view, [this, view](int index) {
            view->viewrect.setZoomPercent(m_ui->cb_zoom->itemData(index).toDouble() * 100.0);
        });
    }
    // Taken out and added again behind the mouse widget, so the spacer stays last and is never in
    // the bar twice. The flag also tells the destructor whether it has to delete the spacer
    // itself.
    if (m_spacerInBar) {
        m_imageInfoBar->removeItem(m_spacer);
        m_spacerInBar = false;
    }
    // The readout follows the channels the image view draws, in every view type: a grey frame
    // shows one value, not four fields of which three stay empty.
    if (view != nullptr) {
        m_viewerConnections << connect(view, &GLImageView::numberOfChannelsChanged, m_mouseWidget,
                                       &MousePositionWidget::onNumChannelsChanged);
    }
    auto* imageViewer = qobject_cast<ImageViewScrolled*>(viewer);
    if (m_viewType == central::kSingleChannel) {
        // Fills the box from the camera's pixel format for now; the viewer's own channel count
        // replaces the list as soon as it is reported.
        fillChannelTypes(-1);
        if (imageViewer != nullptr) {
            m_viewerConnections << connect(
                imageViewer, &ImageViewScrolled::numberOfChannelsChanged, this,
                [this](int channels) { fillChannelTypes(channels); }, Qt::QueuedConnection);
            m_viewerConnections << connect(m_ui->cb_selectChannel, &QComboBox::currentTextChanged, imageViewer,
                                           [this, imageViewer](const QString& text) {
                                               imageViewer->setChannel(channelFromText(text));
                                               emit viewTypeChanged(text);
                                           });
            // fillChannelTypes blocks the box's signals, so the new viewer has not heard of the
            // current channel. Emitting by hand passes it to the viewer and to
            // onSelChannelChanged.
            emit m_ui->cb_selectChannel->currentTextChanged(m_ui->cb_selectChannel->currentText());
        }
    }
    m_imageInfoBar->addWidget(m_mouseWidget);
    m_imageInfoBar->addItem(m_spacer);
    m_spacerInBar = true;
    if (imageViewer != nullptr) {
        // Counted where the frame arrives; shown on the GUI thread, the newest report only.
        m_viewerConnections << connect(
            imageViewer, &ImageViewScrolled::newImageInfo, this,
            [arrivals = m_arrivals](VYX::vyxImageInfo info, int frame, int64_t timeStamp, double fps, bool isStatic) {
                // Runs on the thread that emits. It uses only the shared record, which the
                // captured pointer keeps alive, and no widget or member of the display.
                countArrival(*arrivals, info, frame, timeStamp, fps, isStatic);
            },
            Qt::DirectConnection);
        imageViewer->newestImageInfoTaken();  // a call queued to a display before is not this one's
        m_viewerConnections << connect(
            imageViewer, &ImageViewScrolled::newestImageInfoWaiting, this,
            [this, imageViewer] {
                // Taken before it is read: a frame counted meanwhile queues this again.
                imageViewer->newestImageInfoTaken();
                // The order of the operands matters: showNewestArrival does the showing. Put
                // second, it would no longer be called once the zoom box is enabled.
                if (showNewestArrival() && !m_ui->cb_zoom->isEnabled()) {
                    m_ui->cb_zoom->setEnabled(true);
                }
            },
            Qt::QueuedConnection);
    }
    // connectPlot hides both, so they have to be shown again when the view changes from a plot to
    // an image.
    m_ui->scrollArea->show();
    m_mouseWidget->show();
}

void CentralDisplay::connectPlot(CentralViewer* viewer) {
    // The cast is unchecked. connectViewer passes only what plotOfViewType returned, and that has
    // already been through a qobject_cast to Plot.
    auto* plot = static_cast<Plot*>(viewer);
    m_ui->scrollArea->hide();
    m_mouseWidget->hide();
    if (m_viewType != central::kHistogram) {
        m_viewerConnections << connect(m_mouseWidget, &MousePositionWidget::mouseMove, plot, &Plot::onMouseMove);
    }
    m_viewerConnections << connect(m_mouseWidget, &MousePositionWidget::mouseWheel, plot, &Plot::onMouseWheel);
    // resizeEvent emits resized before the base class handles the event. Queued, the plot reacts
    // after that handling is finished.
    m_viewerConnections << connect(this, &CentralDisplay::resized, plot, &Plot::onResize, Qt::QueuedConnection);
    if (m_viewType == central::kEachLineInfoBlockPlot) {
        if (QComboBox* subView = plot->getSubViewTypeComboBox()) {
            m_viewerConnections << connect(subView, &QComboBox::currentIndexChanged, this,
                                           &CentralDisplay::subViewTypeChanged);
        }
    }
}

// The slider and the spin box are two controls for one number, the viewer's image count. Runs for
// each new viewer: other view types get both controls set to 0 and hidden, a stitched view gets
// them filled, connected and shown.
void CentralDisplay::connectStitchingControls(CentralViewer* viewer) {
    auto* stitched = qobject_cast<StitchedImageView*>(viewer);
    QSlider* slider = m_ui->s_stitchedImageNumber;
    QSpinBox* spinBox = m_ui->sb_stitchedImageNumber;
    if (m_viewType != central::kStitchedImage || stitched == nullptr) {
        disconnect(slider, nullptr, this, nullptr);
        disconnect(spinBox, nullptr, this, nullptr);
        // Blocked, so that setting the controls to 0 does not pass for a user's choice.
        const QSignalBlocker sliderBlocker(slider);
        const QSignalBlocker spinBlocker(spinBox);
        slider->setValue(0);
        spinBox->setValue(0);
        setStitchingControlsVisible(false);
        return;
    }
    {
        // The viewer counts in 64 bits and the controls in int: a count of 5000000000 is cut to
        // 2147483647 instead of wrapping to some other number.
        const int count = static_cast<int>(std::min<std::uint64_t>(stitched->getImageCount(), INT32_MAX));
        const QSignalBlocker sliderBlocker(slider);
        const QSignalBlocker spinBlocker(spinBox);
        slider->setValue(count);
        spinBox->setValue(count);
    }
    // Gives the viewer the count and the stream at least 5 buffers: 3 images ask for 5 buffers, 12
    // images for 12. The control that did not send the change follows with its signals blocked,
    // since its own valueChanged would call this again. The sender passes null for itself.
    const auto apply = [this, stitched](int value, QAbstractSlider* otherSlider, QSpinBox* otherSpin) {
        stitched->setImageCount(static_cast<std::uint64_t>(std::max(value, 0)));
        if (m_settings) {
            const auto buffers = std::max(static_cast<unsigned>(value), 5u);
            m_settings->setNumBuffersForStream(m_dataStreamName.toUtf8().constData(),
                                               static_cast<std::int32_t>(buffers));
        }
        if (otherSlider != nullptr) {
            const QSignalBlocker blocker(otherSlider);
            otherSlider->setValue(value);
        }
        if (otherSpin != nullptr) {
            const QSignalBlocker blocker(otherSpin);
            otherSpin->setValue(value);
        }
    };
    m_viewerConnections << connect(slider, &QSlider::valueChanged, this,
                                   [apply, spinBox](int value) { apply(value, nullptr, spinBox); });
    m_viewerConnections << connect(spinBox, &QSpinBox::valueChanged, this,
                                   [apply, slider](int value) { apply(value, slider, nullptr); });
    setStitchingControlsVisible(true);
}

// The frame burst controls and the stitching controls take turns: one group is shown exactly when
// the other is hidden.
void CentralDisplay::setStitchingControlsVisible(bool on) {
    // Null when connectViewer found no viewer, as with an unknown view type; the constructor calls
    // this even then.
    if (m_imageOptions) {
        m_imageOptions->setOptionsEnabled(!on);
    }
    m_ui->l_frameburst->setVisible(!on);
    m_ui->s_frameburst->setVisible(!on);
    m_ui->sb_frameburst->setVisible(!on);
    m_ui->l_imageNumber->setVisible(on);
    m_ui->s_stitchedImageNumber->setVisible(on);
    m_ui->sb_stitchedImageNumber->setVisible(on);
}

// Undoes connectViewer but leaves the viewer in place; createViewerWidget or the destructor
// releases it. Must run while m_viewType is still the type of this viewer, because that tells
// whether the mouse widget is in the info bar.
void CentralDisplay::disconnectViewer() {
    const std::shared_ptr<CentralViewer> viewer = getCentralViewer();
    for (const auto& connection : m_viewerConnections) {
        disconnect(connection);
    }
    m_viewerConnections.clear();
    if (!viewer) {
        return;
    }
    viewer->close();
    if (GLImageView* view = viewer->getImageView()) {
        view->removeEventFilter(m_mouseFilter);
    }
    if (isImageViewer(m_viewType)) {
        m_imageInfoBar->removeWidget(m_mouseWidget);
    }
}

// Replaces the viewer only when the type really changes; choosing the same type again just updates
// the channel selection and emits the signal.
void CentralDisplay::onViewTypeChanged(QString viewType) {
    const ViewType type = viewTypeFromName(viewType);
    if (type != m_viewType) {
        disconnectViewer();
        // Set between the two calls on purpose of order: disconnectViewer needs the old type,
        // createViewerWidget and connectViewer need the new one.
        m_viewType = type;
        createViewerWidget();
        connectViewer();
    }
    if (type == central::kSingleChannel && !m_ui->cb_selectChannel->isEnabled()) {
        setChannelSelectionShown(true);
    }
    if (m_viewType != central::kSingleChannel) {
        setChannelSelectionShown(false);
    }
    emit viewTypeChanged(viewType);
}

void CentralDisplay::setChannelSelectionShown(bool shown) {
    m_ui->line_2->setVisible(shown);
    m_ui->label_3->setVisible(shown);
    m_ui->cb_selectChannel->setEnabled(shown);
    m_ui->cb_selectChannel->setVisible(shown);
}

// Builds a fresh viewer of the same type. Threads may go on delivering meanwhile: they hold the
// old viewer, get null or get the new one.
void CentralDisplay::resetViewer() {
    disconnectViewer();
    createViewerWidget();
    connectViewer();
    if (m_viewType == central::kAllChannel) {
        // The readouts go back to a default record, except for the frame id, which keeps its last
        // value.
        central::ImageInfoRecord zero;
        zero.frameId = m_imageInfo.frameId;
        showImageInfo(zero);
        showNetworkStatistics(central::NetworkRecord{});
        m_ui->cb_zoom->setEditText(QStringLiteral("100%"));
    }
}

void CentralDisplay::onSourceChanged(QString srcDataStrm) { emit dataStreamChanged(srcDataStrm); }

void CentralDisplay::onSelChannelChanged(QString selChannelStr) {
    m_selectedChannel = channelIndexFromName(selChannelStr);
    emit selChannelChanged(selChannelStr);
}

// With -1 the channels come from the camera's pixel format, otherwise from the given count.
// Signals are blocked throughout, so a caller that needs the new selection applied has to emit it,
// as connectImageViewer does.
void CentralDisplay::fillChannelTypes(int numChannels) {
    constexpr const char* kTag = "CentralDisplay::fillChannelTypes";
    QComboBox* box = m_ui->cb_selectChannel;
    const QSignalBlocker blocker(box);
    box->clear();
    if (numChannels == -1) {
        std::array<char, 255> text{};
        std::uint64_t size = text.size();
        const vyxErr result =
            VYX::vyx().getFeatureString(m_cameraHandle, "PixelFormat", text.data(), &size, VYX::VYX_DEVICE_MODULE);
        if (result == 0) {
            // The length is bounded by the buffer, so text that fills all 255 characters without
            // an end mark is not read past its end.
            const QString format =
                QString::fromLatin1(text.data(), static_cast<int>(qstrnlen(text.data(), text.size())));
            if (const auto channels = central::channelNamesFromPixelFormat(format)) {
                box->addItems(*channels);
            } else {
                BLOG_ERROR_TAG(kTag) << names::kUnparsedPixelFormat << format.toStdString();
            }
        } else if (result == kNotFound) {
            box->addItems(central::allChannelNames());
        } else {
            BLOG_ERROR_TAG(kTag) << names::kNoPixelFormat;
        }
        return;
    }
    // Asked of the viewer because clear() has already dropped the box's own selection. If the new
    // list lacks that name, the box keeps the entry it picked when the list was filled.
    QString current;
    if (auto* imageViewer = qobject_cast<ImageViewScrolled*>(getCentralViewer().get())) {
        current = imageViewer->getChannelName();
    }
    if (const auto channels = central::channelNamesFromCount(numChannels)) {
        box->addItems(*channels);
    } else {
        BLOG_ERROR_TAG(kTag) << names::kChannelsUnsupportedHead << numChannels << names::kChannelsUnsupportedTail;
    }
    const int index = box->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        box->setCurrentIndex(index);
    }
}

void CentralDisplay::setCameraHandle(std::uint64_t deviceHandle) {
    m_cameraHandle = deviceHandle;
    // The pixel format is read through the handle, so a new one can mean other channels; only the
    // single channel view offers them.
    if (m_viewType == central::kSingleChannel) {
        fillChannelTypes(-1);
    }
}

void CentralDisplay::displayStaticImage(const QImage& image) {
    m_ui->cb_source->setEnabled(false);
    if (const auto viewer = getCentralViewer()) {
        viewer->onNewImageData(image, true);
    } else {
        BLOG_ERROR_TAG("CentralDisplay::displayStaticImage") << names::kNoViewer;
    }
}

void CentralDisplay::displayStaticImage(BaseImageContainerPtr frame) {
    m_ui->cb_source->setEnabled(false);
    if (const auto viewer = getCentralViewer()) {
        viewer->onNewImageData(std::move(frame), true);
    } else {
        BLOG_ERROR_TAG("CentralDisplay::displayStaticImage") << names::kNoViewer;
    }
}

void CentralDisplay::setImageOptionsEnabled(bool enabled) { m_ui->pb_imageOptions->setEnabled(enabled); }

// Blocks the caller until the image view's texture upload is done. Viewers without an image view
// have nothing to wait for, and the held pointer keeps the viewer alive during the wait.
void CentralDisplay::waitForFrameHandOver() {
    if (const auto viewer = getCentralViewer()) {
        if (GLImageView* view = viewer->getImageView()) {
            view->waitForTextureUpload();
        }
    }
}

// Called with false when grabbing starts and with true when it stops or the display closes. The
// save button follows through its action.
void CentralDisplay::setLockedControlsEnabled(bool enabled) {
    m_ui->actionSave_Image->setEnabled(enabled);
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->cb_source, m_ui->cb_viewType, m_ui->s_stitchedImageNumber, m_ui->sb_stitchedImageNumber}) {
        control->setEnabled(enabled);
    }
}

void CentralDisplay::onGrabbingStart() {
    {
        // The record is shared with the delivering threads, hence the lock. Its scope ends before
        // the wait below, so a delivery that needs the lock is not held up while this thread
        // waits.
        const std::lock_guard<std::mutex> hold(m_arrivals->lock);
        m_arrivals->meter.restart();
    }
    waitForFrameHandOver();
    m_ui->lineEditFPS->setText(names::kFpsAtStart);
    setLockedControlsEnabled(false);
    m_grabbing = true;
}

void CentralDisplay::onGrabbingStop() {
    waitForFrameHandOver();
    setLockedControlsEnabled(true);
    m_grabbing = false;
}

// A burst count from the settings fixes the number of stitched images: 8 gives both controls the
// maximum and value 8 and disables them. With 0 the user chooses, up to 99. The settings must not
// be null; event() checks that before calling.
void CentralDisplay::applyBurstFrameCount() {
    const std::uint64_t count = m_settings->getConfiguration().m_acquisitionBurstFrameCount;
    QSpinBox* spinBox = m_ui->sb_stitchedImageNumber;
    QSlider* slider = m_ui->s_stitchedImageNumber;
    if (count != 0) {
        const int value = static_cast<int>(std::min<std::uint64_t>(count, INT32_MAX));
        // The maximum goes first because setValue cuts to the range: 150 under a maximum of 99
        // would become 99. Signals stay on, so a changed value reaches the viewer and the buffer
        // count.
        spinBox->setMaximum(value);
        spinBox->setValue(value);
        slider->setMaximum(value);
        slider->setValue(value);
        spinBox->setEnabled(false);
        slider->setEnabled(false);
    } else {
        spinBox->setMaximum(99);
        slider->setMaximum(99);
        spinBox->setEnabled(true);
        slider->setEnabled(true);
    }
}

bool CentralDisplay::eventFilter(QObject* watched, QEvent* event) {
    // A new width can change how the bar wraps, and so can a change in its contents; either way
    // the height of the area has to be fitted again.
    if ((watched == m_ui->scrollArea && event->type() == QEvent::Resize) ||
        (watched == m_ui->scrollAreaWidgetContents && event->type() == QEvent::LayoutRequest)) {
        fitBarArea(m_ui->scrollArea, m_ui->scrollAreaWidgetContents);
    }
    if ((watched == m_ui->scrollArea_3 && event->type() == QEvent::Resize) ||
        (watched == m_ui->scrollAreaWidgetContents_3 && event->type() == QEvent::LayoutRequest)) {
        fitBarArea(m_ui->scrollArea_3, m_ui->scrollAreaWidgetContents_3);
    }
    if (event->type() == QEvent::Leave && m_mouseOverView) {
        const std::shared_ptr<CentralViewer> viewer = getCentralViewer();
        if (viewer && watched == viewer->getImageView()) {
            // No value under a mouse that is gone: the fields empty instead of going stale.
            m_mouseOverView = false;
            m_mouseWidget->setPixelInfo({});
        }
    }
    // The events are only observed: the base class's answer is returned, so the watched widgets
    // still get them.
    return QWidget::eventFilter(watched, event);
}

bool CentralDisplay::event(QEvent* event) {
    // Skipped while grabbing: with a burst count of 0, applyBurstFrameCount enables the stitching
    // controls, which would undo the lock set by onGrabbingStart.
    if (event->type() == QEvent::Enter && !m_grabbing) {
        emit activated();
        if (m_settings && qobject_cast<StitchedImageView*>(getCentralViewer().get()) != nullptr) {
            applyBurstFrameCount();
        }
    }
    return QWidget::event(event);
}

void CentralDisplay::closeEvent(QCloseEvent* event) {
    // Disconnected before the stream is told to close, so frames that still arrive no longer reach
    // this display's readouts. The viewer itself stays until it is replaced or the display is
    // destroyed.
    disconnectViewer();
    emit closeDataStream();
    waitForFrameHandOver();
    setLockedControlsEnabled(true);
    m_grabbing = false;
    QWidget::closeEvent(event);
}

void CentralDisplay::resizeEvent(QResizeEvent* event) {
    emit resized();
    QWidget::resizeEvent(event);
}

void CentralDisplay::showEvent(QShowEvent* event) {
    emit displayed();
    QWidget::showEvent(event);
}

QPoint CentralDisplay::getMouseCoordinates() const {
    // Reads the numbers back from the text of the readout, found by object name: renaming those
    // fields would make this return 0 without an error. An empty field gives 0 too, so (0, 0) can
    // also mean that no position is shown.
    const auto* x = m_mouseWidget->findChild<QLineEdit*>(QStringLiteral("lineEditXCoord"));
    const auto* y = m_mouseWidget->findChild<QLineEdit*>(QStringLiteral("lineEditYCoord"));
    return {x != nullptr ? x->text().toInt() : 0, y != nullptr ? y->text().toInt() : 0};
}

QString CentralDisplay::getDataStreamName() const { return m_dataStreamName; }

QString CentralDisplay::getSelectedChannelName() const { return central::channelNameFromIndex(m_selectedChannel); }

QString CentralDisplay::getViewTypeName() const { return viewTypeToName(m_viewType); }

QString CentralDisplay::getSerialNumber() const { return m_serialNumber; }

std::uint64_t CentralDisplay::getId() const { return m_id; }

Marlo::ImageOptions* CentralDisplay::getImageOptions() const { return m_imageOptions.get(); }

MousePositionWidget* CentralDisplay::getMousePositionWidget() const { return m_mouseWidget; }

int CentralDisplay::getTabIndex() const { return m_tabIndex; }

// Changes only the stored name, which the stitching controls read at their next change to set the
// stream's buffers. The source box is not moved and no signal is sent.
void CentralDisplay::setDataStreamName(const QString& name) { m_dataStreamName = name; }

void CentralDisplay::setTabIndex(int index) { m_tabIndex = index; }

CentralDisplay::ViewType CentralDisplay::viewTypeFromName(const QString& name) {
    return central::viewTypeFromName(name);
}

QString CentralDisplay::viewTypeToName(int viewType) { return central::viewTypeToName(viewType); }

int CentralDisplay::channelIndexFromName(const QString& name) { return central::channelIndexFromName(name); }
