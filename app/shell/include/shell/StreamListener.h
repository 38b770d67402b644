// One stream's frames to the central displays: the delivery's subscription to the stream, made
// once, then ended and taken up again as the window's parts come and go (a tool that takes the
// camera, the synchronisation). Each frame goes through onStreamFrame to the display registry.
#pragma once

#include <memory>

#include <QString>

#include "model/Subscription.h"
#include "model/qt/DataStreamQt.h"

namespace brindle::shell {

class DisplayRegistry;

class StreamListener {
public:
    StreamListener(DataStreamQt* stream, std::shared_ptr<DisplayRegistry> registry);

    // Subscribes to the stream's frames unless it already is.
    void registerListener();
    // Ends the subscription; a call running on another thread ends first.
    void unregisterListener();
    bool isRegistered() const { return m_subscription.isActive(); }

    // The subscription's hand-off, on the delivering thread: a frame of a shown stream is taken
    // and goes to the stream's viewers (DisplayRegistry::deliver); one of a stream nobody shows
    // stays with the stream.
    static bool onStreamFrame(DisplayRegistry& registry, const QString& stream,
                              const std::shared_ptr<const VYX::Frame>& frame);

private:
    DataStreamQt* m_stream;
    // Held by the subscription too: a call already under way when the listener is dropped finds
    // the registry alive and emptied.
    std::shared_ptr<DisplayRegistry> m_registry;
    VYX::Subscription m_subscription;
};

}  // namespace brindle::shell
