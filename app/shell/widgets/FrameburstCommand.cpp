/*
 * Records the camera's last frames as deep copies and plays a chosen one back into the displays.
 * addDisplay() wires a display's slider, spin box and options; the option marks it for recording,
 * and execute() then binds it to its open streams. A bound stream calls record() on the sender's
 * thread; keep() carries the copy over to this object's thread, where store() appends it to the
 * history and trims the oldest. The slider leads to replay(), which sends the frame out through
 * newImageData. All displays share one history and one frame limit, so a change made from one
 * display affects the others.
 */
#include "shell/FrameburstCommand.h"

#include <algorithm>
#include <utility>

#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QThread>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/ImageOptions.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ObjectNames.h"
#include "model/RawFrame.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"

namespace Marlo {

namespace {

constexpr const char* kRecorderTag = "Marlo::FrameburstCommand::setupConnections::<lambda_1>::operator ()";

namespace names = brindle::display::central::names;

// These lookups give null when the display has no child of that name and type, so their callers
// test the result.
QSlider* sliderOf(CentralDisplay* display) { return display->findChild<QSlider*>(names::kFrameburstSlider); }
QSpinBox* spinBoxOf(CentralDisplay* display) { return display->findChild<QSpinBox*>(names::kFrameburstSpinBox); }
QLabel* labelOf(CentralDisplay* display) { return display->findChild<QLabel*>(names::kFrameburstLabel); }

// A deep copy of the frame's whole image, or null when the frame cannot give one: no
// record (converted frames), or a record whose bytes do not hold line size x height
// (display copies of formats the display cannot show carry a size of 0).
std::shared_ptr<VYX::vyxNewBufferEventData> copyOf(const VYX::Frame* frame) {
    const VYX::vyxNewBufferEventData* record = frame != nullptr ? frame->getBufferEventData() : nullptr;
    if (record == nullptr || record->data == nullptr) return {};
    // Both factors are widened before they are multiplied. A line size of 100000 and a height of
    // 50000 need 5000000000 bytes, which would wrap in 32 bits and let a buffer that is too short
    // pass the check below.
    const std::uint64_t needed =
        static_cast<std::uint64_t>(record->imageInfo.lineSize) * static_cast<std::uint64_t>(record->imageInfo.height);
    if (needed == 0 || record->dataSize < needed) return {};
    return std::make_shared<VYX::vyxNewBufferEventData>(*record);
}

}  // namespace

FrameburstCommand::FrameburstCommand(IDevice* device, StoredCopies storedCopies)
    : QObject(nullptr), m_device(device), m_storedCopies(std::move(storedCopies)) {}

FrameburstCommand::~FrameburstCommand() {
    // Connections from the camera live in the displays' context and call into this object, and
    // so do the streams' calls.
    for (auto& [id, entry] : m_displays) {
        // Emptying this vector is what ends the stream calls; unlike the Qt connections below, its
        // entries are not passed to disconnect().
        entry.streamConnections.clear();
        disconnectAll(entry.displayConnections);
    }
    // stop() moved these here when it forgot their displays. Their handlers still capture this
    // object, so they must be cut before it goes.
    disconnectAll(m_keptConnections);
}

// Positions count from 1, as on the slider: with three frames stored, 1 gives the oldest, 3 the
// newest, and 0 or 4 gives null. The history owns the record, so the pointer must not be used
// after the frame is trimmed or cleared.
const VYX::vyxNewBufferEventData* FrameburstCommand::storedFrame(std::size_t position) const {
    if (position < 1 || position > m_frames.size()) return nullptr;
    return m_frames[position - 1].get();
}

void FrameburstCommand::disconnectAll(std::vector<QMetaObject::Connection>& connections) {
    for (const QMetaObject::Connection& connection : connections) QObject::disconnect(connection);
    connections.clear();
}

void FrameburstCommand::addDisplay(CentralDisplay* display) {
    if (display == nullptr) return;
    DisplayEntry& entry = m_displays[display->getId()];
    // A display added again keeps one set of handlers.
    entry.streamConnections.clear();
    disconnectAll(entry.displayConnections);
    // bindStreams() and removeDisplay() match streams against this name, which is read once here.
    // The display also starts with the option off, even when it was on before being added again.
    entry.streamName = display->getDataStreamName();
    entry.enabled = false;
    connectControls(display);
    setupConnections(display);
}

// The slider leads and the spin box follows. Entering 7 in the spin box sets the slider to 7; the
// slider's handler writes 7 back to the spin box with its signals blocked and calls replay(7)
// once. Without the block the two would answer each other.
void FrameburstCommand::connectControls(CentralDisplay* display) {
    DisplayEntry& entry = m_displays[display->getId()];
    QSlider* slider = sliderOf(display);
    QSpinBox* spinBox = spinBoxOf(display);
    if (slider != nullptr && spinBox != nullptr) {
        entry.displayConnections.push_back(connect(slider, &QSlider::valueChanged, display, [this, spinBox](int value) {
            const bool blocked = spinBox->blockSignals(true);
            spinBox->setValue(value);
            spinBox->blockSignals(blocked);
            replay(value);
        }));
        entry.displayConnections.push_back(
            connect(spinBox, &QSpinBox::valueChanged, slider, &QSlider::setValue, Qt::DirectConnection));
    }
    setControlsEnabled(display, entry.enabled);
}

void FrameburstCommand::setupConnections(CentralDisplay* display) {
    const std::uint64_t id = display->getId();
    DisplayEntry& entry = m_displays[id];
    std::vector<QMetaObject::Connection>& kept = entry.displayConnections;
    if (ImageOptions* options = display->getImageOptions()) {
        // In the display's context: the options may outlive a display that stop() forgot.
        kept.push_back(connect(
            options, &ImageOptions::framesValueChanged, display,
            [this, display](int value) {
                // A value outside 0 to kMaxFrames leaves the old limit in place. An accepted one
                // applies to the whole command and takes effect on the history at the next
                // store().
                if (value < 0 || static_cast<std::uint64_t>(value) > kMaxFrames) return;
                m_maxFrames = static_cast<std::uint64_t>(value);
                updateSliderRange(display, value);
            },
            Qt::DirectConnection));
        kept.push_back(connect(
            options, &ImageOptions::frameburstOptionChanged, display,
            [this, display](bool on) { onOptionChanged(display, on); }, Qt::DirectConnection));
    }
    if (m_device != nullptr) {
        kept.push_back(connect(m_device, &IDevice::acquisitionStarting, display,
                               [this, display](bool) { setControlsEnabled(display, false); }));
        // The entry is looked up by id when the signal arrives, because stop() or removeDisplay()
        // may have dropped it since. A forgotten display keeps its controls disabled.
        kept.push_back(connect(m_device, &IDevice::acquisitionStopping, display, [this, display, id] {
            const auto found = m_displays.find(id);
            setControlsEnabled(display, found != m_displays.end() && found->second.enabled);
        }));
    }
    // The count is also the newest frame's position, so the controls of a recording display follow
    // the recording. Their signals are blocked meanwhile, so this does not start a replay.
    kept.push_back(connect(this, &FrameburstCommand::imageAcquired, display, [this, display, id](std::size_t count) {
        const auto found = m_displays.find(id);
        if (found != m_displays.end() && found->second.enabled) updateSliderRange(display, static_cast<int>(count));
    }));
    kept.push_back(connect(
        this, &FrameburstCommand::newImageData, display,
        [display](BaseImageContainerPtr frame) {
            if (std::shared_ptr<CentralViewer> viewer = display->getCentralViewer()) {
                viewer->onNewImageData(std::move(frame), false);
            }
        },
        Qt::DirectConnection));
    // In this object's context: the command may go before the display.
    connect(
        display, &QObject::destroyed, this, [this, id] { removeDisplay(id); }, Qt::DirectConnection);
}

// Runs from the display's destroyed signal, when the display can no longer be used, which is why
// it works from the id alone. An unknown id is ignored. The stream name and the bound state are
// read before the entry is erased, since the takeover below needs both.
void FrameburstCommand::removeDisplay(std::uint64_t id) {
    const auto found = m_displays.find(id);
    if (found == m_displays.end()) return;
    const QString streamName = found->second.streamName;
    const bool wasBound = !found->second.streamConnections.empty();
    found->second.streamConnections.clear();
    disconnectAll(found->second.displayConnections);
    m_displays.erase(found);
    // Another enabled display of the same stream takes the recording over.
    if (!wasBound) return;
    for (auto& [otherId, entry] : m_displays) {
        if (entry.enabled && entry.streamName == streamName) {
            bindStreams(entry);
            break;
        }
    }
}

// Switching the option on does not record yet: the bindings are made by execute(). The history is
// emptied for the whole command, and every stream's flag stays on as long as at least one display
// has the option on.
void FrameburstCommand::onOptionChanged(CentralDisplay* display, bool on) {
    DisplayEntry& entry = m_displays[display->getId()];
    entry.enabled = on;
    setControlsEnabled(display, on);
    updateSliderRange(display, 0);
    entry.streamConnections.clear();
    m_frames.clear();
    setStreamFlags(anyDisplayEnabled());
}

bool FrameburstCommand::anyDisplayEnabled() const {
    return std::any_of(m_displays.begin(), m_displays.end(), [](const auto& item) { return item.second.enabled; });
}

// All bindings are dropped before the first new one is made. bindStreams() skips a stream that
// another entry already holds, so a binding left from the last run would make it pass over the
// stream.
bool FrameburstCommand::execute() {
    for (auto& [id, entry] : m_displays) entry.streamConnections.clear();
    for (auto& [id, entry] : m_displays) {
        if (entry.enabled) bindStreams(entry);
    }
    return true;
}

void FrameburstCommand::bindStreams(DisplayEntry& entry) {
    if (m_device == nullptr) return;
    for (DataStreamQt* stream : m_device->getDataStreams()) {
        if (stream == nullptr || stream->typeName() != entry.streamName || !stream->isOpen()) continue;
        // One binding per stream: two displays of a stream must not store each frame twice.
        const bool bound = std::any_of(m_displays.begin(), m_displays.end(), [&](const auto& item) {
            return &item.second != &entry && item.second.streamName == entry.streamName &&
                   !item.second.streamConnections.empty();
        });
        if (bound) continue;
        // The frame is copied while its sender still holds it, on whatever thread that is. It is
        // not taken: the displays of the stream show it.
        entry.streamConnections.push_back(stream->sendImageDataToBuffer(
            [this, name = entry.streamName](const VYX::Frame* frame) { record(name, frame); }));
    }
}

// The repeat test comes first, so a frame handed over twice does not cost a second copy. A null
// frame is not a repeat; it ends in the error line below.
void FrameburstCommand::record(const QString& stream, const VYX::Frame* frame) {
    if (isRepeat(frame, frame != nullptr ? frame->getBufferEventData() : nullptr)) return;
    std::shared_ptr<const VYX::vyxNewBufferEventData> copy;
    // The copy the display delivery stored of this frame is kept as it is; otherwise one of its own.
    if (frame != nullptr && m_storedCopies) copy = m_storedCopies(stream, *frame);
    // Reached without a copy when no callback is set or the callback had none for this frame.
    if (!copy) copy = copyOf(frame);
    if (!copy) {
        BLOG_ERROR_TAG(kRecorderTag) << kRecorderTag << "The frame is empty!";
        return;
    }
    keep(std::move(copy));
}

// store() runs on this object's thread, so m_frames needs no lock. A call from another thread is
// queued and returns at once, taking the finished copy along; the sender's frame is not needed
// after that.
void FrameburstCommand::keep(std::shared_ptr<const VYX::vyxNewBufferEventData> copy) {
    if (QThread::currentThread() == thread()) {
        store(std::move(copy));
    } else {
        QMetaObject::invokeMethod(
            this, [this, copy = std::move(copy)]() mutable { store(std::move(copy)); }, Qt::QueuedConnection);
    }
}

bool FrameburstCommand::isRepeat(const void* frame, const VYX::vyxNewBufferEventData* record) {
    // A frame handed over twice is kept once.
    if (record == nullptr) return false;
    // All three values are compared, because a buffer used again has the same address with a new
    // id. Only the last frame is remembered: of the ids 7, 7, 8 in one buffer the second 7 is
    // dropped, while 7, 8, 7 are all kept. Reading and replacing happen under one lock, so two
    // threads cannot both pass the same frame as new.
    const LastFrame seen{frame, record->data, record->frameId};
    std::lock_guard lock(m_lastFrameMutex);
    const bool repeat = seen.frame == m_lastFrame.frame && seen.data == m_lastFrame.data && seen.id == m_lastFrame.id;
    m_lastFrame = seen;
    return repeat;
}

void FrameburstCommand::store(std::shared_ptr<const VYX::vyxNewBufferEventData> copy) {
    // New frames go to the back, so position 1 is the oldest. With a limit of 3, storing a fourth
    // frame drops the first and the others move down by one; a limit of 0 empties the history.
    m_frames.push_back(std::move(copy));
    while (m_frames.size() > m_maxFrames) m_frames.pop_front();
    // Several frames stored before the event loop runs share one control update, which reports the
    // count at that moment.
    if (m_controlsUpdateQueued) return;
    m_controlsUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the signal goes out, so a frame stored by one of its handlers can queue
            // the next update.
            m_controlsUpdateQueued = false;
            emit imageAcquired(m_frames.size());
        },
        Qt::QueuedConnection);
}

void FrameburstCommand::replay(int position) {
    // The selection is noted even when no frame is stored at that position; a negative one counts
    // as 0.
    m_selectedFrame = position < 0 ? 0 : static_cast<std::uint64_t>(position);
    if (position < 1 || static_cast<std::size_t>(position) > m_frames.size()) return;
    std::shared_ptr<const VYX::vyxNewBufferEventData> copy = m_frames[static_cast<std::size_t>(position) - 1];
    if (!copy) return;
    // The frame keeps its copy alive: a viewer may hold it after the history moved on. The
    // copy may be the stream's last frame as well; viewers only read it.
    auto* record = const_cast<VYX::vyxNewBufferEventData*>(copy.get());
    // The record pointer was taken before the copy is moved into the deleter. When the last holder
    // lets go, the RawFrame is deleted first and the copy it points to is released after it.
    BaseImageContainerPtr frame(new VYX::RawFrame(record), [copy = std::move(copy)](VYX::Frame* raw) { delete raw; });
    emit newImageData(std::move(frame));
}

// Ends the recording and empties the history but leaves the display handlers connected; they go to
// m_keptConnections for the destructor to cut.
void FrameburstCommand::stop() {
    for (auto& [id, entry] : m_displays) {
        entry.streamConnections.clear();
        for (const QMetaObject::Connection& connection : entry.displayConnections)
            m_keptConnections.push_back(connection);
    }
    m_displays.clear();
    m_frames.clear();
    setStreamFlags(false);
}

void FrameburstCommand::setStreamFlags(bool on) {
    if (m_device == nullptr) return;
    for (DataStreamQt* stream : m_device->getDataStreams()) {
        if (stream != nullptr) stream->setFrameburstActive(on);
    }
}

void FrameburstCommand::setControlsEnabled(CentralDisplay* display, bool on) {
    if (QSlider* slider = sliderOf(display)) slider->setEnabled(on);
    if (QSpinBox* spinBox = spinBoxOf(display)) spinBox->setEnabled(on);
    if (QLabel* label = labelOf(display)) label->setEnabled(on);
}

// A value above the number of stored frames changes nothing. With 5 frames, 5 sets the range 1 to
// 5 and selects the last; with none, 0 gives the range 0 to 0. Signals are blocked because
// setRange() can move the value as well, and either change would start a replay.
void FrameburstCommand::updateSliderRange(CentralDisplay* display, int value) {
    const int count = static_cast<int>(m_frames.size());
    if (value > count) return;
    auto apply = [count, value](auto* control) {
        if (control == nullptr) return;
        const bool blocked = control->blockSignals(true);
        control->setRange(count != 0 ? 1 : 0, count);
        control->setValue(value);
        control->blockSignals(blocked);
    };
    apply(sliderOf(display));
    apply(spinBoxOf(display));
}

}  // namespace Marlo
