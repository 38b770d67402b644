// One stream's subscription for a consumer of the window: made once, then ended and taken up
// again as the window's parts come and go (a tool that takes the camera, the synchronisation).
#pragma once

#include "model/Subscription.h"
#include "model/qt/DataStreamQt.h"

namespace brindle::shell {

class StreamListener {
public:
    StreamListener(DataStreamQt* stream, DataStreamQt::FrameHandler handler);

    // Subscribes to the stream's frames unless it already is.
    void registerListener();
    // Ends the subscription; a call running on another thread ends first.
    void unregisterListener();
    bool isRegistered() const { return m_subscription.isActive(); }

private:
    DataStreamQt* m_stream;
    DataStreamQt::FrameHandler m_handler;
    VYX::Subscription m_subscription;
};

}  // namespace brindle::shell
