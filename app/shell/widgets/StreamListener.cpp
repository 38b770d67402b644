#include "shell/StreamListener.h"

#include <utility>

namespace brindle::shell {

StreamListener::StreamListener(DataStreamQt* stream, DataStreamQt::FrameHandler handler)
    : m_stream(stream), m_handler(std::move(handler)) {}

void StreamListener::registerListener() {
    if (isRegistered()) return;
    m_subscription = m_stream->subscribeFrames(m_handler);
}

void StreamListener::unregisterListener() { m_subscription.reset(); }

}  // namespace brindle::shell
