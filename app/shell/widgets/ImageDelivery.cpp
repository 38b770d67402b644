/*
 * Brings camera frames to the viewers that show their stream and keeps each stream's last frame
 * for redrawing. Frames come by one of two ways: a listener per stream calls onStreamFrame(), or,
 * with synchronisation on, a DataStreamSynchronizer announces sets that deliverSynced() hands out.
 * setSynchronized() switches between the two, and both end in deliverFrame(). The shared registry
 * holds the targets, the last frames and the adjustment receiver, and outlives this object while a
 * callback still uses it.
 */
#include "shell/ImageDelivery.h"

#include <utility>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/central/CentralDisplay.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/DataStreamSynchronizer.h"
#include "shell/DisplayRegistry.h"
#include "shell/MessageLog.h"
#include "shell/StreamListener.h"

namespace brindle::shell {

namespace {

// One frame to the given viewers: one copy for redrawing (which the frame burst keeps as well
// while it records), then the viewers themselves. The adjustment dialog, while it is open,
// takes the frame instead.
void deliverFrame(DisplayRegistry& registry, const QString& name, const BaseImageContainerPtr& frame,
                  const std::vector<std::shared_ptr<CentralViewer>>& viewers) {
    // The receiver is asked even when there are no viewers. A frame it takes, or one without
    // viewers, is not stored as the stream's last frame.
    if (registry.offerToAdjust(frame) || viewers.empty()) return;
    registry.storeLastFrame(name, frame);
    for (const auto& viewer : viewers) viewer->onNewImageData(frame, false);
}

// A frame of a shown stream is taken; one of a stream nobody shows stays with the stream.
bool onStreamFrame(DisplayRegistry& registry, const QString& name, const std::shared_ptr<const VYX::Frame>& frame) {
    if (!frame) return false;
    const DisplayRegistry::Targets targets = registry.targetsOf(name);
    if (!targets.known) return false;
    if (frame->isEmpty()) {
        BLOG_ERROR_TAG("MarloMainWindow::createDatastreamListener::<lambda_1>::operator ()")
            << "Recieved image from datastream is empty!";
        // An empty frame of a known stream still counts as taken; only a null frame or an unknown
        // stream is answered with false.
        return true;
    }
    deliverFrame(registry, name, frame, targets.viewers);
    return true;
}

}  // namespace

ImageDelivery::ImageDelivery(MessageLog& log, Links links)
    : m_log(log), m_links(std::move(links)), m_registry(std::make_shared<DisplayRegistry>()) {}

ImageDelivery::~ImageDelivery() { stop(); }

// ---- listeners ----

void ImageDelivery::listen(DataStreamQt* stream) {
    if (stream == nullptr) return;
    VYX::ModuleInterface* face = stream->module();
    // There is one listener per stream module, so listening to the same stream again changes
    // nothing.
    if (m_streamListeners.count(face) != 0) return;
    // The callback holds the registry, not this part: a call already under way when the
    // listener is dropped finds the registry alive and emptied.
    const std::shared_ptr<DisplayRegistry> registry = m_registry;
    auto listener = std::make_shared<StreamListener>(
        stream, [registry, name = stream->typeName()](const std::shared_ptr<const VYX::Frame>& frame) {
            return onStreamFrame(*registry, name, frame);
        });
    listener->registerListener();
    m_streamListeners[face] = std::move(listener);
    // A stream deleted with its camera takes its entry along (its module is gone, so there
    // is nothing to unregister from).
    connect(
        stream, &QObject::destroyed, this, [this, face] { m_streamListeners.erase(face); }, Qt::DirectConnection);
}

// The stream must not be null and must still have its module, which is the key of its listener.
// The synchronizer, when there is one, drops the listeners of all streams here, not only this
// one's.
void ImageDelivery::forget(DataStreamQt* stream) {
    if (m_streamSynchronizer) m_streamSynchronizer->removeAllSyncedDataStreamListeners();
    const auto listener = m_streamListeners.find(stream->module());
    if (listener == m_streamListeners.end()) return;
    listener->second->unregisterListener();
    m_streamListeners.erase(listener);
}

void ImageDelivery::registerAll() {
    for (const auto& [face, listener] : m_streamListeners) listener->registerListener();
}

// The listeners stay in the map, so registerAll() can put the same ones back.
void ImageDelivery::unregisterAll() {
    for (const auto& [face, listener] : m_streamListeners) listener->unregisterListener();
}

// The sources are cut before the registry is emptied; the other way round, a frame arriving in
// between could be stored again.
void ImageDelivery::stop() {
    unregisterAll();
    m_streamListeners.clear();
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
    if (!m_streamSynchronizer) return;
    m_streamSynchronizer->removeAllSyncedDataStreamListeners();
    m_streamSynchronizer.reset();
}

// The two ways exclude each other: the old listeners go before the new ones are made, so a stream
// is not delivered twice. Either way only open streams are taken up.
void ImageDelivery::setSynchronized(bool on) {
    m_log.guarded("ImageDelivery::setSynchronized", [&] {
        if (!on) {
            dropSynchronizer();
            for (DataStreamQt* stream : m_links.streams()) {
                if (stream->isOpen()) listen(stream);
            }
        } else {
            for (const auto& [face, listener] : m_streamListeners) {
                if (listener->isRegistered()) listener->unregisterListener();
            }
            m_streamListeners.clear();
            if (m_streamSynchronizer) m_streamSynchronizer->removeAllSyncedDataStreamListeners();
            m_streamSynchronizer = std::make_unique<DataStreamSynchronizer>();
            for (DataStreamQt* stream : m_links.streams()) {
                if (stream->isOpen()) m_streamSynchronizer->createSyncedDataStreamListener(stream);
            }
            connect(m_streamSynchronizer.get(), &DataStreamSynchronizer::newSyncedImageData, this,
                    &ImageDelivery::deliverSynced);
        }
        // Set last, so the flag keeps its old value when a step above throws.
        m_frameSynchronization = on;
    });
}

void ImageDelivery::listenShown(DataStreamQt* stream, bool synchronizing) {
    if (stream == nullptr) return;
    if (!synchronizing) {
        listen(stream);
    } else if (m_streamSynchronizer) {
        m_streamSynchronizer->createSyncedDataStreamListener(stream);
    }
}

void ImageDelivery::deliverSynced(bool complete) {
    // With synchronisation on, a set that lacks frames is skipped as a whole.
    if (m_frameSynchronization && !complete) return;
    if (!m_streamSynchronizer) return;
    const std::vector<DataStreamQt*> streams = m_links.streams();
    // Each stream's frame of the set, the same for every display of the stream.
    std::map<DataStreamQt*, std::shared_ptr<const VYX::Frame>> frames;
    for (CentralDisplay* display : m_links.shownDisplays()) {
        const QString name = display->getDataStreamName();
        for (DataStreamQt* stream : streams) {
            if (stream->typeName() != name) continue;
            // takeFrame() is called once per stream and set. When two displays show one stream,
            // the first takes the frame and the second finds it in the map; a null result is
            // remembered in the same way.
            auto [entry, fresh] = frames.try_emplace(stream);
            if (fresh) entry->second = m_streamSynchronizer->takeFrame(stream);
            const std::shared_ptr<const VYX::Frame>& frame = entry->second;
            // Leaves the stream loop only, so the next display still gets its frame.
            if (!frame || frame->isEmpty()) break;
            std::vector<std::shared_ptr<CentralViewer>> viewers;
            if (auto viewer = display->getCentralViewer()) viewers.push_back(std::move(viewer));
            deliverFrame(*m_registry, name, frame, viewers);
        }
    }
}

// ---- last frame of each stream ----

void ImageDelivery::storeLastFrame(const QString& stream, const BaseImageContainerPtr& frame) {
    m_registry->storeLastFrame(stream, frame);
}

// Does nothing for a null display, a display without a viewer or a stream with no frame stored.
void ImageDelivery::showLastFrame(CentralDisplay* display) {
    if (display == nullptr) return;
    const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
    if (!viewer) return;
    if (const BaseImageContainerPtr frame = m_registry->lastFrame(display->getDataStreamName()))
        viewer->onNewImageData(frame, true);
}

}  // namespace brindle::shell
