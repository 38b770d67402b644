/*
 * Passes the frames of one data stream on to the viewers that the registry lists for it.
 * registerListener() subscribes a callback that runs onStreamFrame(), and unregisterListener()
 * drops that subscription.
 */
#include "shell/StreamListener.h"

#include <utility>

#include <brindle/log/log.h>

#include "shell/DisplayRegistry.h"

namespace brindle::shell {

StreamListener::StreamListener(DataStreamQt* stream, std::shared_ptr<DisplayRegistry> registry)
    : m_stream(stream), m_registry(std::move(registry)) {}

void StreamListener::registerListener() {
    if (isRegistered()) return;
    // The callback holds its own share of the registry and a copy of the name, so it never touches
    // this object.
    m_subscription = m_stream->subscribeFrames(
        [registry = m_registry, name = m_stream->typeName()](const std::shared_ptr<const VYX::Frame>& frame) {
            return onStreamFrame(*registry, name, frame);
        });
}

void StreamListener::unregisterListener() { m_subscription.reset(); }

bool StreamListener::onStreamFrame(DisplayRegistry& registry, const QString& stream,
                                   const std::shared_ptr<const VYX::Frame>& frame) {
    if (!frame) return false;
    const DisplayRegistry::Targets targets = registry.targetsOf(stream);
    if (!targets.known) return false;
    if (frame->isEmpty()) {
        BLOG_ERROR_TAG("MarloMainWindow::createDatastreamListener::<lambda_1>::operator ()")
            << "Recieved image from datastream is empty!";
        // Still true: the stream is known, only the delivery is skipped.
        return true;
    }
    registry.deliver(stream, frame, targets.viewers);
    return true;
}

}  // namespace brindle::shell
