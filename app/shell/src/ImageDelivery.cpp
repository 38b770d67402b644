#include "shell/ImageDelivery.h"

#include <utility>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/central/CentralDisplay.h"
#include "model/Module.h"
#include "model/VyxCalls.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/DataStreamSynchronizer.h"
#include "model/qt/IDevice.h"
#include "shell/DisplayRegistry.h"
#include "shell/MessageLog.h"

namespace brindle::shell {

namespace {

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

ImageDelivery::ImageDelivery(MessageLog& log, Links links)
    : m_log(log), m_links(std::move(links)), m_registry(std::make_shared<DisplayRegistry>()) {}

ImageDelivery::~ImageDelivery() { stop(); }

// ---- listeners ----

void ImageDelivery::listen(DataStreamQt* stream) {
    if (stream == nullptr) return;
    VYX::ModuleInterface* face = stream->module();
    if (m_listeners.count(face) != 0) return;
    // The callback holds the registry, not this part: a call already under way when the
    // listener is dropped finds the registry alive and emptied.
    const std::shared_ptr<DisplayRegistry> registry = m_registry;
    auto listener = std::make_shared<VYX::EventListenerWrapper>(
        face, VYX::VYX_EVT_NEWIMAGEDATA,
        [registry](VYX::vyxEventType, VYX::ModuleInterface* module, VYX::CallbackUserData*) {
            onStreamFrame(*registry, module);
        });
    listener->registerListener();
    m_listeners[face] = std::move(listener);
    // A stream deleted with its camera takes its entry along (its module is gone, so there
    // is nothing to unregister from).
    connect(stream, &QObject::destroyed, this, [this, face] { m_listeners.erase(face); }, Qt::DirectConnection);
}

void ImageDelivery::forget(DataStreamQt* stream) {
    if (m_synchronizer) m_synchronizer->removeAllSyncedDataStreamListeners();
    const auto listener = m_listeners.find(stream->module());
    if (listener == m_listeners.end()) return;
    listener->second->unregisterListener();
    m_listeners.erase(listener);
}

void ImageDelivery::registerAll() {
    for (const auto& [face, listener] : m_listeners) listener->registerListener();
}

void ImageDelivery::unregisterAll() {
    for (const auto& [face, listener] : m_listeners) listener->unregisterListener();
}

void ImageDelivery::stop() {
    unregisterAll();
    m_listeners.clear();
    dropSynchronizer();
    m_registry->setAdjustReceiver({});
    m_registry->clear();
    m_registry->clearLastFrames();
}

void ImageDelivery::setAdjustReceiver(std::function<void(const BaseImageContainerPtr&)> receiver) {
    m_registry->setAdjustReceiver(std::move(receiver));
}

// ---- frame synchronisation ----

void ImageDelivery::dropSynchronizer() {
    if (!m_synchronizer) return;
    m_synchronizer->removeAllSyncedDataStreamListeners();
    m_synchronizer.reset();
}

void ImageDelivery::setSynchronized(bool on) {
    m_log.guarded("MarloMainWindow::onFrameSynchronizationToggled", [&] {
        if (!on) {
            dropSynchronizer();
            for (DataStreamQt* stream : m_links.streams()) {
                if (stream->isOpen()) listen(stream);
            }
        } else {
            for (const auto& [face, listener] : m_listeners) {
                if (listener->isRegistered()) listener->unregisterListener();
            }
            m_listeners.clear();
            if (m_synchronizer) m_synchronizer->removeAllSyncedDataStreamListeners();
            m_synchronizer = std::make_unique<DataStreamSynchronizer>();
            for (DataStreamQt* stream : m_links.streams()) {
                if (stream->isOpen()) m_synchronizer->createSyncedDataStreamListener(stream);
            }
            connect(m_synchronizer.get(), &DataStreamSynchronizer::newSyncedImageData, this,
                    &ImageDelivery::deliverSynced);
        }
        m_synchronized = on;
    });
}

void ImageDelivery::listenShown(DataStreamQt* stream, bool synchronizing) {
    if (stream == nullptr) return;
    if (!synchronizing) {
        listen(stream);
    } else if (m_synchronizer) {
        m_synchronizer->createSyncedDataStreamListener(stream);
    }
}

void ImageDelivery::deliverSynced(bool complete) {
    if (m_synchronized && !complete) return;
    const std::vector<DataStreamQt*> streams = m_links.streams();
    for (CentralDisplay* display : m_links.shownDisplays()) {
        const QString name = display->getDataStreamName();
        for (DataStreamQt* stream : streams) {
            if (stream->typeName() != name) continue;
            const BaseImageContainerPtr frame = stream->getNextFrame();
            if (!frame || frame->isEmpty()) break;
            std::vector<std::shared_ptr<CentralViewer>> viewers;
            if (auto viewer = display->getCentralViewer()) viewers.push_back(std::move(viewer));
            deliverFrame(*m_registry, stream, name, frame, viewers);
        }
    }
}

// ---- last frame of each stream ----

void ImageDelivery::storeLastFrame(const QString& stream, const BaseImageContainerPtr& frame) {
    m_registry->storeLastFrame(stream, frame);
}

void ImageDelivery::showLastFrame(CentralDisplay* display) {
    if (display == nullptr) return;
    const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
    if (!viewer) return;
    if (const BaseImageContainerPtr frame = m_registry->lastFrame(display->getDataStreamName()))
        viewer->onNewImageData(frame, true);
}

}  // namespace brindle::shell
