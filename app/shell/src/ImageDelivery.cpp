// Frames of the data streams to the central displays, the last frame of each stream,
// frame synchronisation, still images and saving.
//
// A stream's listener runs on the thread that announces the frame. It never touches the
// list widget or a display directly: it asks the display registry for the viewers of the
// stream (held for the delivery) and hands each the same shared frame.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/TiffImageContainer.h"
#include "display/central/CentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/FrameContainers.h"
#include "model/Module.h"
#include "model/VyxCalls.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/DataStreamSynchronizer.h"
#include "model/qt/IDevice.h"
#include "shell/DisplayRegistry.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "ui_MarloMainWindow.h"

using brindle::shell::DisplayRegistry;

namespace {

constexpr const char* kStaticImageName = "Static Image";

// One frame to the given viewers: one copy for redrawing, which the burst recorder keeps as
// well while the stream records, then the viewers themselves. The adjustment dialog, while
// it is open, takes the frame instead.
void deliverFrame(DisplayRegistry& registry, DataStreamQt* stream, const QString& name,
                  const BaseImageContainerPtr& frame, const std::vector<std::shared_ptr<CentralViewer>>& viewers) {
    if (registry.offerToAdjust(frame) || viewers.empty()) return;
    std::shared_ptr<const VYX::vyxNewBufferEventData> stored = registry.storeLastFrame(name, frame);
    if (stream->isFrameburstActive()) {
        // A frame that could not be stored is refused (and reported) by the recorder itself.
        if (stored) {
            emit stream->sendStoredFrameToBuffer(std::move(stored));
        } else {
            emit stream->sendImageDataToBuffer(frame.get());
        }
    }
    for (const auto& viewer : viewers) viewer->onNewImageData(frame, false);
}

void onStreamFrame(DisplayRegistry& registry, VYX::ModuleInterface* module) {
    auto* stream = dynamic_cast<DataStreamQt*>(module);
    if (stream == nullptr) return;
    const QString name = stream->typeName();
    const DisplayRegistry::Targets targets = registry.targetsOf(name);
    // A stream that is not shown keeps its frame.
    if (!targets.known) return;
    const BaseImageContainerPtr frame = stream->getNextFrame();
    // No frame: a stop or another consumer took it between its arrival and this call.
    if (!frame) return;
    if (frame->isEmpty()) {
        BLOG_ERROR_TAG("MarloMainWindow::createDatastreamListener::<lambda_1>::operator ()")
            << "Recieved image from datastream is empty!";
        return;
    }
    deliverFrame(registry, stream, name, frame, targets.viewers);
}

}  // namespace

// ---- listeners ----

void MarloMainWindow::createDatastreamListener(DataStreamQt* dataStream) {
    if (dataStream == nullptr) return;
    VYX::ModuleInterface* face = dataStream->module();
    if (m_streamListeners.count(face) != 0) return;
    // The callback holds the registry, not the window: a call already under way when the
    // listener is dropped finds the registry alive and emptied.
    const std::shared_ptr<DisplayRegistry> registry = m_displayRegistry;
    auto listener = std::make_shared<VYX::EventListenerWrapper>(
        face, VYX::VYX_EVT_NEWIMAGEDATA,
        [registry](VYX::vyxEventType, VYX::ModuleInterface* module, VYX::CallbackUserData*) {
            onStreamFrame(*registry, module);
        });
    listener->registerListener();
    m_streamListeners[face] = std::move(listener);
    // A stream deleted with its camera takes its entry along (its module is gone, so there
    // is nothing to unregister from).
    connect(
        dataStream, &QObject::destroyed, this, [this, face] { m_streamListeners.erase(face); }, Qt::DirectConnection);
}

void MarloMainWindow::registerAllListeners() {
    for (const auto& [face, listener] : m_streamListeners) listener->registerListener();
}

void MarloMainWindow::UnregisterAllListeners() {
    for (const auto& [face, listener] : m_streamListeners) listener->unregisterListener();
}

void MarloMainWindow::stopImageDelivery() {
    UnregisterAllListeners();
    m_streamListeners.clear();
    if (m_streamSynchronizer) {
        m_streamSynchronizer->removeAllSyncedDataStreamListeners();
        m_streamSynchronizer.reset();
    }
    m_displayRegistry->setAdjustReceiver({});
    m_displayRegistry->clear();
    m_displayRegistry->clearLastFrames();
    // The displays go before the cameras: a viewer repaints and releases the frames it holds
    // while it goes, and their buffers go with their streams.
    for (CentralDisplay* display : findChildren<CentralDisplay*>()) brindle::shell::deleteDisplay(display);
    // Viewers replaced earlier and still waiting for their deletion go now as well.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MarloMainWindow::setAdjustFrameReceiver(std::function<void(const BaseImageContainerPtr&)> receiver) {
    m_displayRegistry->setAdjustReceiver(std::move(receiver));
}

// ---- frame synchronisation ----

void MarloMainWindow::setFrameSynchronization(bool enable) { m_frameSynchronization = enable; }

void MarloMainWindow::onFrameSynchronizationToggled(bool checked) {
    guarded("MarloMainWindow::onFrameSynchronizationToggled", [&] {
        if (!checked) {
            if (m_streamSynchronizer) {
                m_streamSynchronizer->removeAllSyncedDataStreamListeners();
                m_streamSynchronizer.reset();
            }
            for (DataStreamQt* stream : getAllDataStreams()) {
                if (stream->isOpen()) createDatastreamListener(stream);
            }
        } else {
            for (const auto& [face, listener] : m_streamListeners) {
                if (listener->isRegistered()) listener->unregisterListener();
            }
            m_streamListeners.clear();
            if (m_streamSynchronizer) m_streamSynchronizer->removeAllSyncedDataStreamListeners();
            m_streamSynchronizer = std::make_unique<DataStreamSynchronizer>();
            for (DataStreamQt* stream : getAllDataStreams()) {
                if (stream->isOpen()) m_streamSynchronizer->createSyncedDataStreamListener(stream);
            }
            connect(m_streamSynchronizer.get(), &DataStreamSynchronizer::newSyncedImageData, this,
                    &MarloMainWindow::deliverSyncedFrames);
        }
        m_frameSynchronization = checked;
    });
}

void MarloMainWindow::deliverSyncedFrames(bool complete) {
    if (m_frameSynchronization && !complete) return;
    const std::vector<DataStreamQt*> streams = getAllDataStreams();
    QListWidget* list = m_ui->streamsListWidget;
    for (int row = 0; row < list->count(); ++row) {
        const QVariant displays = list->item(row)->data(Qt::UserRole + 1);
        if (!displays.isValid()) continue;
        for (CentralDisplay* display : displays.value<QList<CentralDisplay*>>()) {
            const QString name = display->getDataStreamName();
            for (DataStreamQt* stream : streams) {
                if (stream->typeName() != name) continue;
                const BaseImageContainerPtr frame = stream->getNextFrame();
                if (!frame || frame->isEmpty()) break;
                std::vector<std::shared_ptr<CentralViewer>> viewers;
                if (auto viewer = display->getCentralViewer()) viewers.push_back(std::move(viewer));
                deliverFrame(*m_displayRegistry, stream, name, frame, viewers);
            }
        }
    }
}

// ---- last frame of each stream ----

void MarloMainWindow::storeLastFrame(const QString& streamName, const BaseImageContainerPtr& frame) {
    m_displayRegistry->storeLastFrame(streamName, frame);
}

void MarloMainWindow::showLastFrameOfStream(CentralDisplay* display) {
    if (display == nullptr) return;
    const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
    if (!viewer) return;
    if (const BaseImageContainerPtr frame = m_displayRegistry->lastFrame(display->getDataStreamName()))
        viewer->onNewImageData(frame, true);
}

void MarloMainWindow::updateCentralDisplayFrameCounter(Marlo::IDevice* device, CentralDisplay* centralDisplay) {
    try {
        if (device == nullptr || centralDisplay == nullptr) return;
        std::int64_t count = 0;
        if (VYX::vyx().getFeatureInt(device->VYX::Camera::nativeHandle(), "FrameCount", &count, VYX::VYX_DEVICE_MODULE) ==
            0)
            centralDisplay->updateFrameCounter(static_cast<std::int32_t>(count));
    } catch (const std::exception& e) {
        const char* text = e.what();
        BLOG_ERROR_TAG("MarloMainWindow::updateCentralDisplayFrameCounter") << (text != nullptr ? text : "(null)");
    }
}

// ---- still images and saving ----

void MarloMainWindow::load_display_local_image() {
    guarded("MarloMainWindow::load_display_local_image", [this] {
        // Starts where the last image came from (the home folder the first time).
        QString folder = rememberedValue(brindle::shell::kOpenImageFolderKey, QString()).toString();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
        const QString path = m_services.openFileName(
            this, QStringLiteral("Load and Display Image"), folder,
            QStringLiteral("All Image Files (*.bmp *.tiff *.tif *.jpg *.png);;BMP Files (*.bmp);;TIFF Files (*.tiff "
                           "*.tif);;JPG Files (*.jpg);;PNG Files (*.png)"));
        if (path.isEmpty()) return;
        remember(brindle::shell::kOpenImageFolderKey, QFileInfo(path).absolutePath());
        BaseImageContainerPtr frame;
        QString reason;
        if (path.contains(QStringLiteral(".tif"), Qt::CaseInsensitive)) {
            auto tiff = std::make_shared<TiffImageContainer>(path.toUtf8().toStdString());
            reason = QString::fromStdString(tiff->loadError());
            frame = tiff;
        } else {
            QImageReader reader(path);
            QImage image = reader.read();
            if (image.isNull()) {
                reason = reader.errorString();
            } else {
                if (image.format() != QImage::Format_RGBA8888) image = image.convertToFormat(QImage::Format_RGB888);
                frame = std::make_shared<QImageContainer>(image, nullptr, 8);
            }
        }
        if (!frame || frame->isEmpty()) {
            BLOG_ERROR_TAG("MarloMainWindow::load_display_local_image") << "Created image container is empty.";
            // Shown where the user asked for it, with the file and why.
            m_services.warning(this, QStringLiteral("Load and Display Image"),
                               QStringLiteral("Created image container is empty.\n%1\n%2")
                                   .arg(QDir::toNativeSeparators(path),
                                        reason.isEmpty() ? QStringLiteral("no image in the file") : reason));
            return;
        }
        setupStaticImageDisplay(frame);
    });
}

void MarloMainWindow::setupStaticImageDisplay(BaseImageContainerPtr frame) {
    constexpr const char* tag = "MarloMainWindow::setupStaticImageDisplay";
    CustomTabWidget* target = m_centralSplitter->getCurrentTabWidget();
    if (target == nullptr) {
        BLOG_ERROR_TAG(tag) << "Could not complete center display setup for static image!. Error in getting the \" "
                               "Central tab widget \".";
        return;
    }
    auto* display = new CentralDisplay(m_config, QStringList(), QString::fromUtf8(kStaticImageName),
                                       brindle::display::central::kAllChannel, this, QString(), QString());
    display->displayStaticImage(frame);
    const int index = target->addTab(display, QString::fromUtf8(kStaticImageName) + QStringLiteral(" - ") +
                                                  display->getViewTypeName());
    display->setTabIndex(index);
    target->setCurrentIndex(index);
    connect(display, &CentralDisplay::viewTypeChanged, this, [display, frame](QString) {
        if (CustomTabWidget* tabs = qobject_cast<CustomTabWidget*>(display->parent() ? display->parent()->parent()
                                                                                     : nullptr)) {
            tabs->setTabText(display->getTabIndex(),
                             QString::fromUtf8(kStaticImageName) + QStringLiteral(" - ") + display->getViewTypeName());
        }
        display->displayStaticImage(frame);
    });
    m_centralSplitter->updateTabWidgetButtons();
}

void MarloMainWindow::saveCurrentImage() {
    for (CustomTabWidget* tabWidget : m_centralSplitter->getTabWidgets()) {
        if (tabWidget->window() != QApplication::activeWindow()) continue;
        if (auto* display = qobject_cast<CentralDisplay*>(tabWidget->currentWidget())) {
            if (auto* save = display->findChild<QAction*>(QStringLiteral("actionSave_Image"))) save->trigger();
        }
        return;
    }
}
