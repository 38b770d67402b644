// The frame burst of one camera: while a display has it switched on, it subscribes to the
// display's stream and keeps its last frames in a short history (the copy the display delivery
// stored of the frame, or a deep copy of its own), which the display's slider and spin box
// replay once acquisition has stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QString>

#include "model/BaseImageContainer.h"
#include "model/Subscription.h"
#include "shell/ICommand.h"
#include "vyx/vyxTypes.h"

namespace VYX {
class Frame;
}

namespace Marlo {

class IDevice;

class FrameburstCommand : public QObject, public ICommand {
    Q_OBJECT

public:
    // Largest history the image options may ask for.
    static constexpr std::uint64_t kMaxFrames = 10;
    // Any thread: a whole copy of `frame` that another subscriber of `stream` made already, or null.
    using StoredCopies = std::function<std::shared_ptr<const VYX::vyxNewBufferEventData>(const QString& stream,
                                                                                         const VYX::Frame& frame)>;

    explicit FrameburstCommand(IDevice* device, StoredCopies storedCopies = {});
    ~FrameburstCommand() override;

    bool execute() override;
    void addDisplay(CentralDisplay* display) override;
    void stop() override;

    // For inspection.
    std::size_t storedFrameCount() const { return m_frames.size(); }
    std::uint64_t maxFrames() const { return m_maxFrames; }
    std::uint64_t selectedFrame() const { return m_selectedFrame; }
    bool hasDisplay(std::uint64_t displayId) const { return m_displays.count(displayId) != 0; }
    // The stored copy at 1-based `position` (1 = oldest), or null.
    const VYX::vyxNewBufferEventData* storedFrame(std::size_t position) const;

signals:
    void newImageData(BaseImageContainerPtr frame);
    void stopFrameAcquisition();
    void imageAcquired(std::size_t imageNum);

private:
    struct DisplayEntry {
        QString streamName;
        bool enabled = false;
        std::vector<VYX::Subscription> streamConnections;
        std::vector<QMetaObject::Connection> displayConnections;
    };

    void connectControls(CentralDisplay* display);
    void setupConnections(CentralDisplay* display);
    void removeDisplay(std::uint64_t id);
    void onOptionChanged(CentralDisplay* display, bool on);
    bool anyDisplayEnabled() const;
    void bindStreams(DisplayEntry& entry);
    void record(const QString& stream, const VYX::Frame* frame);
    void keep(std::shared_ptr<const VYX::vyxNewBufferEventData> copy);
    bool isRepeat(const void* frame, const VYX::vyxNewBufferEventData* record);
    void store(std::shared_ptr<const VYX::vyxNewBufferEventData> copy);
    void replay(int position);
    void setControlsEnabled(CentralDisplay* display, bool on);
    void updateSliderRange(CentralDisplay* display, int value);
    void setStreamFlags(bool on);
    static void disconnectAll(std::vector<QMetaObject::Connection>& connections);

    IDevice* m_device;
    const StoredCopies m_storedCopies;
    std::uint64_t m_selectedFrame = 0;
    std::uint64_t m_maxFrames = kMaxFrames;
    std::map<std::uint64_t, DisplayEntry> m_displays;
    // Shared so that a replayed frame keeps its copy alive after the history dropped it.
    std::deque<std::shared_ptr<const VYX::vyxNewBufferEventData>> m_frames;
    // The displays' controls follow the history once per turn of the event loop, not per frame.
    bool m_controlsUpdateQueued = false;
    // The last frame handed over, to keep a frame given again only once.
    struct LastFrame {
        const void* frame = nullptr;
        const void* data = nullptr;
        std::uint64_t id = 0;
    };
    std::mutex m_lastFrameMutex;
    LastFrame m_lastFrame;
    // Handlers of displays that stop() forgot; they stay until the display or this goes.
    std::vector<QMetaObject::Connection> m_keptConnections;
};

}  // namespace Marlo
