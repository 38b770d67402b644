// Frames of the data streams to the central displays: one listener (a subscription to the
// stream's frames) per stream, frame synchronisation across the streams, the last frame of
// each stream and the adjustment dialog's receiver, all through the display registry.
//
// A stream's listener runs on the thread that delivers the frame. It never touches the
// list widget or a display directly: it asks the registry for the viewers of the stream
// (held for the delivery) and hands each the same shared frame.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "model/BaseImageContainer.h"

class CentralDisplay;
class DataStreamQt;
class DataStreamSynchronizer;

namespace VYX {
class ModuleInterface;
}  // namespace VYX

namespace brindle::shell {

class DisplayRegistry;
class MessageLog;
class StreamListener;

class ImageDelivery : public QObject {
    Q_OBJECT

public:
    struct Links {
        // The data streams of every open camera.
        std::function<std::vector<DataStreamQt*>()> streams;
        // The displays of the stream list, list order: where synchronised frames go.
        std::function<std::vector<CentralDisplay*>()> shownDisplays;
    };

    ImageDelivery(MessageLog& log, Links links);
    ~ImageDelivery() override;

    // Shared with the listeners: a call already under way when a listener is dropped finds
    // the registry alive and emptied.
    const std::shared_ptr<DisplayRegistry>& registry() const { return m_registry; }

    // A listener for the stream, once per stream; it goes with the stream.
    void listen(DataStreamQt* stream);
    // The stream's listener goes, its synchronised listeners too (its last display closed).
    void forget(DataStreamQt* stream);
    void registerAll();
    void unregisterAll();
    // The window's end: no listener or delivery reaches the displays any more.
    void stop();

    // While set, live frames go to `receiver` (on the delivering thread, under the registry's
    // mutex: it must not wait for the GUI thread) and not to the displays.
    void setAdjustReceiver(std::function<void(const BaseImageContainerPtr&)> receiver);

    // The Synchronize Frames switch: on, the streams' listeners give way to synchronised ones
    // and complete sets go to the displays; off, each stream has its own listener again.
    void setSynchronized(bool on);
    bool isSynchronized() const { return m_frameSynchronization; }
    // Only the flag (tests).
    void setSynchronizedFlag(bool on) { m_frameSynchronization = on; }
    // A stream newly shown: a synchronised listener while synchronising, else its own.
    void listenShown(DataStreamQt* stream, bool synchronizing);

    void storeLastFrame(const QString& stream, const BaseImageContainerPtr& frame);
    // The stream's last frame, drawn again in `display` (after its view changed).
    void showLastFrame(CentralDisplay* display);

    const std::map<VYX::ModuleInterface*, std::shared_ptr<StreamListener>>& listeners() const {
        return m_streamListeners;
    }

private:
    void deliverSynced(bool complete);
    void dropSynchronizer();

    MessageLog& m_log;
    Links m_links;
    std::shared_ptr<DisplayRegistry> m_registry;
    std::map<VYX::ModuleInterface*, std::shared_ptr<StreamListener>> m_streamListeners;
    std::unique_ptr<DataStreamSynchronizer> m_streamSynchronizer;
    bool m_frameSynchronization = false;
};

}  // namespace brindle::shell
