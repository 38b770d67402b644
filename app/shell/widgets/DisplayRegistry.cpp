/*
 * Tracks which displays belong to which stream and keeps, per stream, a copy of its newest whole
 * frame. One non-recursive mutex guards the maps and the adjust receiver, so code called while it
 * is held must not call back into the registry. Frames come in through storeLastFrame, which later
 * writes over replaced copies that nobody holds any more; lastFrame wraps the current copy for
 * viewers, and storedCopyOf finds it for the very frame it was made from. deleteDisplay works
 * without the registry's state.
 */
#include "shell/DisplayRegistry.h"

#include <algorithm>

#include <QPointer>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/central/CentralDisplay.h"
#include "model/RawFrame.h"
#include "shell/FrameburstCommand.h"

namespace brindle::shell {

namespace {

// Held copies followed per stream: more than the frame burst keeps, so that each copy its
// history gives up is written over by a later frame instead of freed.
constexpr std::size_t kFollowedCopies = Marlo::FrameburstCommand::kMaxFrames + 2;

}  // namespace

void DisplayRegistry::add(const QString& stream, CentralDisplay* display) {
    if (display == nullptr) return;
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Taking the display out of all lists first keeps it in at most one, so adding it twice to a
    // stream leaves one entry, and a move is no more than an add.
    for (auto& [name, list] : m_displays) list.erase(std::remove(list.begin(), list.end(), display), list.end());
    m_displays[stream].push_back(display);
}

void DisplayRegistry::remove(CentralDisplay* display) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // The stream's entry stays even when its list runs empty, so targetsOf still reports the
    // stream as known; dropping the entry, as forgetStreams does, ends that.
    for (auto& [name, list] : m_displays) list.erase(std::remove(list.begin(), list.end(), display), list.end());
}

void DisplayRegistry::removeFrom(const QString& stream, CentralDisplay* display) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_displays.find(stream);
    if (found == m_displays.end()) return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), display), list.end());
}

void DisplayRegistry::move(CentralDisplay* display, const QString& stream) { add(stream, display); }

std::vector<CentralDisplay*> DisplayRegistry::displaysOf(const QString& stream) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_displays.find(stream);
    return found == m_displays.end() ? std::vector<CentralDisplay*>{} : found->second;
}

QString DisplayRegistry::streamOf(CentralDisplay* display) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& [name, list] : m_displays) {
        if (std::find(list.begin(), list.end(), display) != list.end()) return name;
    }
    return {};
}

bool DisplayRegistry::contains(CentralDisplay* display) const { return !streamOf(display).isNull(); }

void DisplayRegistry::forgetStreams(const QStringList& streams) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    for (const QString& name : streams) m_displays.erase(name);
}

void DisplayRegistry::clear() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_displays.clear();
}

DisplayRegistry::Targets DisplayRegistry::targetsOf(const QString& stream) const {
    Targets targets;
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_displays.find(stream);
    if (found == m_displays.end()) return targets;
    targets.known = true;
    for (CentralDisplay* display : found->second) {
        // The viewers are handed out as shared pointers taken under the lock, so the caller can go
        // on using them after it is released, even if the display leaves the registry meanwhile. A
        // display without a viewer is skipped.
        if (auto viewer = display->getCentralViewer()) targets.viewers.push_back(std::move(viewer));
    }
    return targets;
}

void DisplayRegistry::locked(const std::function<void()>& work) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    work();
}

void DisplayRegistry::setAdjustReceiver(AdjustReceiver receiver) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_adjust = std::move(receiver);
}

bool DisplayRegistry::hasAdjustReceiver() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<bool>(m_adjust);
}

bool DisplayRegistry::offerToAdjust(const BaseImageContainerPtr& frame) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_adjust) return false;
    // Because the receiver runs under the lock, setAdjustReceiver waits for a call in progress:
    // once it returns, the old receiver is not running and gets no more frames. True means only
    // that the frame was handed over.
    m_adjust(frame);
    return true;
}

bool DisplayRegistry::isWholeRecord(const VYX::vyxNewBufferEventData* record) {
    if (record == nullptr || record->data == nullptr) return false;
    // Widening both factors first keeps the product in 64 bits: 70000 bytes a line by 70000 lines
    // is 4,900,000,000, more than 32 bits hold. A zero product is refused, surplus bytes are
    // accepted.
    const auto needed =
        static_cast<std::uint64_t>(record->imageInfo.lineSize) * static_cast<std::uint64_t>(record->imageInfo.height);
    return needed > 0 && record->dataSize >= needed;
}

std::shared_ptr<const VYX::vyxNewBufferEventData> DisplayRegistry::storeLastFrame(
    const QString& stream, const std::shared_ptr<const VYX::Frame>& frame) {
    if (!frame) return {};
    const VYX::vyxNewBufferEventData* record = frame->getBufferEventData();
    if (!isWholeRecord(record)) {
        bool first = false;
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            // insert reports true only for a name not yet in the set, so a run of bad frames logs
            // once per stream; a good frame erases the name and arms the message again. The copy
            // stored earlier stays in place.
            first = m_reportedEmpty.insert(stream).second;
        }
        if (first) BLOG_ERROR_TAG("DisplayRegistry::storeLastFrame") << "The frame is empty!";
        return {};
    }
    std::vector<std::shared_ptr<VYX::vyxNewBufferEventData>> spares;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (const auto found = m_spareFrames.find(stream); found != m_spareFrames.end()) spares.swap(found->second);
    }
    // Out of the map, a spare can gain no holder: one held by this alone nobody reads. The
    // first such is written over; the other free ones go, and of those held only the newest
    // few are followed.
    std::shared_ptr<VYX::vyxNewBufferEventData> copy;
    std::vector<std::shared_ptr<VYX::vyxNewBufferEventData>> held;
    for (auto& spare : spares) {
        if (spare.use_count() > 1) {
            held.push_back(std::move(spare));
        } else if (!copy) {
            copy = std::move(spare);
        }
    }
    spares.clear();
    // The oldest are at the front, since replaced copies are appended below. Dropping one here
    // only ends the following; its remaining holders still free it.
    if (held.size() > kFollowedCopies) held.erase(held.begin(), held.end() - kFollowedCopies);
    // The copy is made outside the lock; only the swap is guarded.
    if (copy) {
        *copy = *record;
    } else {
        copy = std::make_shared<VYX::vyxNewBufferEventData>(*record);
    }
    std::shared_ptr<VYX::vyxNewBufferEventData> old;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        auto& slot = m_streamRecords[stream];
        old = std::move(slot);
        slot = copy;
        m_lastSources[stream] = Source{frame.get(), record->data, record->frameId};
        m_reportedEmpty.erase(stream);
        if (old) held.push_back(std::move(old));
        m_spareFrames[stream].swap(held);
    }
    return copy;
}

std::shared_ptr<const VYX::vyxNewBufferEventData> DisplayRegistry::storedCopyOf(const QString& stream,
                                                                                const VYX::Frame& frame) const {
    const VYX::vyxNewBufferEventData* record = frame.getBufferEventData();
    if (record == nullptr) return {};
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto source = m_lastSources.find(stream);
    if (source == m_lastSources.end()) return {};
    const Source& from = source->second;
    // All three must match: an address alone can come back for a later frame once the earlier one
    // is gone.
    if (from.frame != &frame || from.data != record->data || from.id != record->frameId) return {};
    const auto found = m_streamRecords.find(stream);
    return found == m_streamRecords.end() ? nullptr : found->second;
}

BaseImageContainerPtr DisplayRegistry::lastFrame(const QString& stream) const {
    std::shared_ptr<VYX::vyxNewBufferEventData> record;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = m_streamRecords.find(stream);
        if (found == m_streamRecords.end()) return {};
        record = found->second;
    }
    // The frame keeps the stored copy alive for as long as a viewer holds it, also after a
    // newer frame replaced it here. Viewers only read it.
    auto* raw = new VYX::RawFrame(record.get());
    // The deleter owns a share of the record, so the record goes only after the frame that points
    // to it. That share also keeps use_count above one, which stops storeLastFrame from writing
    // over a copy in use.
    return BaseImageContainerPtr(raw, [record](VYX::Frame* frame) { delete frame; });
}

void DisplayRegistry::clearLastFrames() {
    // Declared before the guard and so destroyed after it: the copies are released with the mutex
    // already free.
    std::map<QString, std::shared_ptr<VYX::vyxNewBufferEventData>> old;
    std::map<QString, std::vector<std::shared_ptr<VYX::vyxNewBufferEventData>>> oldSpares;
    const std::lock_guard<std::mutex> guard(m_mutex);
    old.swap(m_streamRecords);
    oldSpares.swap(m_spareFrames);
    m_lastSources.clear();
    m_reportedEmpty.clear();
}

std::size_t DisplayRegistry::lastFrameCount() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_streamRecords.size();
}

void deleteDisplay(CentralDisplay* display) {
    if (display == nullptr) return;
    std::weak_ptr<CentralViewer> viewer;
    QPointer<QWidget> owner;
    if (const std::shared_ptr<CentralViewer> held = display->getCentralViewer()) {
        // Both must be noted before the display goes, and the strong pointer must end with this
        // block; while it lived, the viewer could not count as expired below. The QPointer turns
        // null if the widget is destroyed meanwhile.
        viewer = held;
        owner = held->parentWidget() != nullptr ? held->parentWidget() : held.get();
    }
    display->close();
    delete display;
    // Expired: its last holder has asked for a later deletion, which this one replaces.
    if (viewer.expired() && owner) delete owner.data();
}

}  // namespace brindle::shell
