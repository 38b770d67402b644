// Which central displays each data stream feeds, the last frame of each stream and the
// adjustment dialog's frame receiver. The GUI thread changes it; the streams' event threads
// read it while they deliver. Every access holds the one mutex, and a display leaves the
// registry (under that mutex) before it is deleted, so a delivery never reaches a dead display.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/BaseImageContainer.h"
#include "vyx/vyxTypes.h"

class CentralDisplay;
class CentralViewer;

namespace brindle::shell {

class DisplayRegistry {
public:
    using AdjustReceiver = std::function<void(const BaseImageContainerPtr&)>;

    // What one delivery of a stream's frame reaches, collected under the mutex. The viewers
    // are held, so a display closed meanwhile keeps its viewer until the delivery returns.
    struct Targets {
        bool known = false;  // the stream is shown (it has an entry, even without displays)
        std::vector<std::shared_ptr<CentralViewer>> viewers;
    };

    // Appends `display` to the displays of `stream` (a display is listed once, under one stream).
    void add(const QString& stream, CentralDisplay* display);
    // Takes `display` out of every list, or out of the list of `stream`; streams keep their entries.
    void remove(CentralDisplay* display);
    void removeFrom(const QString& stream, CentralDisplay* display);
    // Moves `display` to `stream`.
    void move(CentralDisplay* display, const QString& stream);
    std::vector<CentralDisplay*> displaysOf(const QString& stream) const;
    // The stream `display` is listed under, empty when none.
    QString streamOf(CentralDisplay* display) const;
    bool contains(CentralDisplay* display) const;
    // Drops the entries of these streams, or of all.
    void forgetStreams(const QStringList& streams);
    void clear();

    // Any thread.
    Targets targetsOf(const QString& stream) const;
    // Runs `work` under the mutex (a display reset or re-point that deliveries must not cross).
    void locked(const std::function<void()>& work);

    void setAdjustReceiver(AdjustReceiver receiver);
    bool hasAdjustReceiver() const;
    // Any thread: hands `frame` to the adjustment receiver under the mutex, so a receiver
    // cleared on the GUI thread is never called afterwards. False when none is set.
    bool offerToAdjust(const BaseImageContainerPtr& frame) const;

    // The last frame of a stream, for redrawing. A frame whose record cannot be copied whole
    // (no record, no pixels, or fewer bytes than line size × height) is not stored; the
    // first such frame after a stored one is logged. Returns the stored copy, null when
    // nothing was stored; others (the frame burst) may keep it instead of copying again.
    // A copy nothing holds any more is written over by a later frame of its stream.
    std::shared_ptr<const VYX::vyxNewBufferEventData> storeLastFrame(const QString& stream,
                                                                     const std::shared_ptr<const VYX::Frame>& frame);
    // Any thread: the stored copy of `stream` when it was made from `frame`, else null, so that
    // another subscriber of the stream (the frame burst) keeps it instead of copying again.
    std::shared_ptr<const VYX::vyxNewBufferEventData> storedCopyOf(const QString& stream,
                                                                   const VYX::Frame& frame) const;
    // A frame over the stored record, which it keeps alive; null when nothing is stored.
    BaseImageContainerPtr lastFrame(const QString& stream) const;
    void clearLastFrames();
    std::size_t lastFrameCount() const;

    // Any thread: one frame of `stream` to `viewers` (CentralViewer::onNewImageData). The
    // adjustment receiver takes it instead while one is set; else one copy is stored for
    // redrawing (which the frame burst keeps as well while it records), then each viewer has it.
    void deliver(const QString& stream, const BaseImageContainerPtr& frame,
                 const std::vector<std::shared_ptr<CentralViewer>>& viewers);

    // Whether `record` holds the whole image it describes.
    static bool isWholeRecord(const VYX::vyxNewBufferEventData* record);

private:
    mutable std::mutex m_mutex;
    std::map<QString, std::vector<CentralDisplay*>> m_displays;
    std::map<QString, std::shared_ptr<VYX::vyxNewBufferEventData>> m_streamRecords;
    // What each last frame was copied from: the frame object, its pixels and its number.
    struct Source {
        const void* frame = nullptr;
        const void* data = nullptr;
        std::uint64_t id = 0;
    };
    std::map<QString, Source> m_lastSources;
    // Earlier copies of each stream that others (viewers, the frame burst) may still hold:
    // the next frame is copied into one that nobody holds any more instead of into a fresh
    // allocation, and those the history gave up are reused the same way.
    std::map<QString, std::vector<std::shared_ptr<VYX::vyxNewBufferEventData>>> m_spareFrames;
    std::set<QString> m_reportedEmpty;
    AdjustReceiver m_adjust;
};

// Closes and deletes `display`. Its viewer goes at once too when no delivery holds it: a
// viewer keeps frames whose buffers belong to the stream, and the stream may end right after.
void deleteDisplay(CentralDisplay* display);

}  // namespace brindle::shell
