/*
 * Runs a camera as a Qt object: it opens the device, creates a child stream object for each data
 * stream, and turns acquisition steps into signals. Streams and the interface wrapper live on the
 * camera's thread even when a pool thread opens the camera. Error events and snap listeners arrive
 * through callbacks, which do not stop the acquisition themselves but emit requestAcquisitionStop.
 * Closing takes things down before the device handle goes away: callbacks first, then streams,
 * then the interface.
 */
#include "model/EventListenerWrapper.h"
#include "model/qt/CameraQt.h"

#include <cstring>

#include <QThread>

#include <brindle/log/log.h>

#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/InterfaceQt.h"
#include "model/qt/LocalDeviceQt.h"
#include "model/qt/SystemQt.h"

namespace {
constexpr std::uint64_t kErrorEventTimeoutMs = 1000;
constexpr std::uint32_t kRecordingStreamIndex = 4;
}  // namespace

CameraQt::CameraQt(const vyxDeviceInfo& info, std::shared_ptr<ConfigData> settings, QObject* parent)
    : Marlo::IDevice(info, std::move(settings), parent), m_localDevice(new LocalDeviceQt(this)) {
    // Queued, so a callback that emits the request returns at once and the stop runs later from
    // the camera thread's event loop, not inside the callback.
    connect(
        this, &Marlo::IDevice::requestAcquisitionStop, this, [this] { stopAcquisition(); }, Qt::QueuedConnection);
    // Streams are created by open itself, before anything learns of the opening:
    // a connection to onCameraOpened would run late when open runs on a pool thread.
}

CameraQt::~CameraQt() {
    // The error callback reaches into this object: its thread goes first.
    if (m_interface) m_interface->system()->unregisterEventCallback(VYX::VYX_EVT_ERROR);
    stopEventThreads();
    try {
        // A destructor must not let the exception out, so a device that fails to close is ignored
        // here.
        close();
    } catch (const VYX::GenericException&) {}
    // Repeated because close returns early when the camera is not open, and may also have thrown.
    removeSnapListeners();
    m_interface.reset();
}

ModuleQt* CameraQt::parentModule() { return m_interface.get(); }

// The base class opens the device first because the interface, the local device and the streams
// all need its handle. If a step throws, the later signals are not emitted.
void CameraQt::open(std::uint32_t accessMode, std::uint64_t timeoutMs) {
    emit onOpening();
    VYX::Camera::open(accessMode, timeoutMs);
    const vyxHandle handle = VYX::Camera::nativeHandle();
    m_interface = std::make_unique<InterfaceQt>(handle);
    // Opened on another thread (a pool task), the wrappers would belong to that thread.
    if (m_interface->thread() != thread()) {
        m_interface->moveToThread(thread());
        m_interface->system()->moveToThread(thread());
    }
    m_localDevice->setModuleHandle(handle);
    createDataStreams();
    emit onCameraOpened();
    emit onOpenStateChange(true);
    registerModuleEvents();
}

void CameraQt::registerModuleEvents() {
    if (!isUsingTavrinTL() || !m_interface) return;
    m_interface->system()->registerEventCallback(
        VYX::VYX_EVT_ERROR, [this](VYX::vyxErr result, void* data) { return onTransportLayerError(result, data); },
        kErrorEventTimeoutMs);
}

// Reacts to two error ids and ignores others. Both ask for a stop through the queued signal and
// differ only in the log level.
bool CameraQt::onTransportLayerError(VYX::vyxErr, void* data) {
    const auto* record = static_cast<const vyxEventData*>(data);
    if (record == nullptr || record->eventData == nullptr) return true;
    const auto* text = static_cast<const char*>(record->eventData);
    // The text may fill the event data without a terminating zero, so its length is bounded by
    // eventDataSize: 16 bytes holding "ABC" and zeros give 3 characters, 16 bytes without a zero
    // give 16.
    const std::string id(text, strnlen(text, record->eventDataSize));
    if (id == "TAVRIN_ERROR_EVENT_ID_CRITICAL") {
        emit requestAcquisitionStop();
        BLOG_ERROR << "Critical error event during acquisition (TAVRIN_ERROR_EVENT_ID_CRITICAL)! Stopping "
                      "acquisition now...";
    } else if (id == "TAVRIN_ERROR_EVENT_ID_FAILURE") {
        emit requestAcquisitionStop();
        BLOG_FATAL << "Fatal error event during acquisition (TAVRIN_ERROR_EVENT_ID_FAILURE)! Stopping acquisition "
                      "now. System restart might be necessary.";
    }
    return true;
}

void CameraQt::close() {
    if (!isOpen()) return;
    // Kept now because the local device's handle is set to 0 below, while onCameraClosed still
    // reports the old one.
    const vyxHandle handle = m_localDevice->nativeHandle();
    removeSnapListeners();
    if (m_interface) m_interface->system()->unregisterEventCallback(VYX::VYX_EVT_ERROR);
    emit onClosing();
    {
        // The filter driver methods use a stream under this mutex, so none of them can be holding
        // one while it is deleted.
        std::lock_guard lock(m_mutex);
        QList<DataStreamQt*> streams = findChildren<DataStreamQt*>(QString(), Qt::FindDirectChildrenOnly);
        // Streams go in reverse order of creation. The list is a separate copy, so deleting a
        // child does not disturb the loop.
        for (auto it = streams.rbegin(); it != streams.rend(); ++it) delete *it;
    }
    m_interface.reset();
    m_localDevice->setModuleHandle(0);
    VYX::Camera::close();
    emit onCameraClosed(handle);
    emit onOpenStateChange(false);
}

void CameraQt::createDataStreams() {
    const std::uint32_t count = getNumberOfDataStreams();
    for (std::uint32_t index = 0; index < count; ++index) createDataStreamQt(index);
}

DataStreamQt* CameraQt::createDataStreamQt(std::uint32_t streamIndex) {
    vyxDataStreamInfo info{};
    VYX::throwOnError(VYX::vyx().getDeviceDataStreamInfo(VYX::Camera::nativeHandle(), streamIndex, &info));
    // The stream must live on the camera's thread whichever thread opens the camera.
    const bool sameThread = QThread::currentThread() == thread();
    // Qt requires parent and child to live on the same thread, so off the camera's thread the
    // stream starts without a parent and gets one after the move.
    auto* stream = new DataStreamQt(info, VYX::Camera::nativeHandle(), getStreamBufferSize(streamIndex), m_settings,
                                    sameThread ? this : nullptr);
    if (!sameThread) {
        stream->moveToThread(thread());
        stream->setParent(this);
    }
    std::lock_guard lock(m_mutex);
    // The acquisition signals are connected when a stream opens, so a stream that was not opened
    // does not react to a start. The direct connection makes this happen while onOpening is being
    // emitted, whatever the thread.
    connect(
        stream, &ModuleQt::onOpening, this,
        [this, stream] {
            connect(this, &Marlo::IDevice::acquisitionStarting, stream, &DataStreamQt::onStartGrabbing,
                    Qt::AutoConnection);
            connect(this, &Marlo::IDevice::acquisitionStopping, stream, &DataStreamQt::onStopGrabbing,
                    Qt::AutoConnection);
        },
        Qt::DirectConnection);
    // Drops the camera's connections to the stream again. Without this, opening it a second time
    // would add a second set, and one acquisition start would call onStartGrabbing twice.
    connect(
        stream, &ModuleQt::onClosing, this, [this, stream] { disconnect(this, nullptr, stream, nullptr); },
        Qt::DirectConnection);
    connect(stream, &DataStreamQt::grabError, this, &Marlo::IDevice::grabError);
    return stream;
}

std::shared_ptr<VYX::DataStreamInterface> CameraQt::createDataStream(std::uint32_t streamIndex) {
    // The Qt parent owns the stream.
    return std::shared_ptr<VYX::DataStreamInterface>(createDataStreamQt(streamIndex), [](VYX::DataStreamInterface*) {});
}

// Listeners of prepareForAcquisition run before the base class prepares, and the streams are told
// afterwards, with a flag that says whether this is a snap.
void CameraQt::prepareAcquisition() {
    emit prepareForAcquisition();
    VYX::Camera::prepareAcquisition();
    emit acquisitionStarting(isSnapRunning());
}

void CameraQt::onAcquisitionStarted() {
    emit onGrabStart();
    emit onGrabStateChange(true);
}

void CameraQt::onAcquisitionStopping() {
    emit acquisitionStopping();
    removeSnapListeners();
}

void CameraQt::onAcquisitionStopped() {
    emit onGrabStop();
    emit onGrabStateChange(false);
}

// Zero for all streams but the recording stream on a Tavrin transport layer, which gets twice the
// payload: 5000 bytes give 10000. The payload starts at 0, so a read that leaves it untouched also
// gives 0.
std::int64_t CameraQt::getStreamBufferSize(std::uint32_t streamIndex) {
    if (streamIndex != kRecordingStreamIndex || !isUsingTavrinTL()) return 0;
    std::int64_t payload = 0;
    VYX::vyx().getFeatureInt(VYX::Camera::nativeHandle(), "PayloadSize", &payload, VYX::VYX_DEVICE_MODULE);
    return payload * 2;
}

DataStreamQt* CameraQt::firstStream() { return findChild<DataStreamQt*>(QString(), Qt::FindDirectChildrenOnly); }

void CameraQt::setFilterDriverEnabled(bool enabled) {
    // Held through the library call so that close cannot delete the stream in between.
    std::lock_guard lock(m_mutex);
    DataStreamQt* stream = firstStream();
    if (stream == nullptr) return;
    VYX::throwOnError(
        VYX::vyx().setFeatureBool(stream->nativeHandle(), "EnableFilterDriver", enabled, VYX::VYX_STREAM_MODULE));
}

bool CameraQt::isFilterDriverEnabled() {
    std::lock_guard lock(m_mutex);
    DataStreamQt* stream = firstStream();
    if (stream == nullptr) return false;
    bool enabled = false;
    VYX::throwOnError(
        VYX::vyx().getFeatureBool(stream->nativeHandle(), "EnableFilterDriver", &enabled, VYX::VYX_STREAM_MODULE));
    return enabled;
}

// Reads the version with feature caching switched off. The previous setting is put back before the
// result is checked, because throwing first would leave caching disabled. A camera without streams
// gives an empty string.
std::string CameraQt::getFilterDriverVersion() {
    std::lock_guard lock(m_mutex);
    DataStreamQt* stream = firstStream();
    if (stream == nullptr) return {};
    bool cachingDisabled = false;
    VYX::vyx().isFeatureCachingDisabled(&cachingDisabled);
    if (!cachingDisabled) VYX::vyx().setFeatureCachingDisabled(true);
    char text[512] = {};
    std::uint64_t size = sizeof(text);
    const VYX::vyxErr result =
        VYX::vyx().getFeatureString(stream->nativeHandle(), "FilterDriverVersion", text, &size, VYX::VYX_STREAM_MODULE);
    if (!cachingDisabled) VYX::vyx().setFeatureCachingDisabled(false);
    VYX::throwOnError(result);
    return std::string(text, strnlen(text, sizeof(text)));
}

DataStreamQt* CameraQt::getDataStream(std::uint32_t streamIndex) {
    for (DataStreamQt* stream : getDataStreams()) {
        if (stream->getStreamIndex() == streamIndex) return stream;
    }
    return nullptr;
}

QList<DataStreamQt*> CameraQt::getDataStreams() {
    return findChildren<DataStreamQt*>(QString(), Qt::FindDirectChildrenOnly);
}

void CameraQt::removeSnapListeners() {
    std::vector<std::shared_ptr<VYX::EventListenerWrapper>> listeners;
    {
        std::lock_guard lock(m_snapMutex);
        // Swapped out so that unregistering runs without the lock. onSnapImage takes the same
        // mutex, so an unregister that waits for a running callback could never finish while it
        // was held.
        listeners.swap(m_snapListeners);
    }
    for (auto& listener : listeners) {
        if (listener->isRegistered()) listener->unregisterListener();
    }
}

// Marks the stream as delivered and asks for a stop once no flag is left false. With two streams,
// the first image leaves one flag false and returns; the second completes the set. The signal is
// emitted after the lock is released.
void CameraQt::onSnapImage(VYX::ModuleInterface* module) {
    if (module == nullptr) return;
    {
        std::lock_guard lock(m_snapMutex);
        m_streamFlags[module->getName()] = true;
        for (const auto& [name, delivered] : m_streamFlags) {
            if (!delivered) return;
        }
        m_snapIdle = true;
    }
    emit requestAcquisitionStop();
}

// Registers a listener on each open stream in turn and then starts an acquisition in snap mode.
// onSnapImage ends it when the streams have delivered. A failed start is logged and not passed on
// to the caller.
void CameraQt::snapImage() {
    removeSnapListeners();
    {
        std::lock_guard lock(m_snapMutex);
        m_streamFlags.clear();
    }
    for (DataStreamQt* stream : getDataStreams()) {
        if (!stream->isOpen()) continue;
        auto* face = static_cast<VYX::DataStreamInterface*>(stream);
        auto listener = std::make_shared<VYX::EventListenerWrapper>(
            face, VYX::VYX_EVT_NEWIMAGEDATA,
            [this](VYX::vyxEventType, VYX::ModuleInterface* module, VYX::CallbackUserData*) { onSnapImage(module); });
        {
            std::lock_guard lock(m_snapMutex);
            // Set before the listener is registered; otherwise an image arriving at once could set
            // the flag to true and have it overwritten with false.
            m_streamFlags[face->getName()] = false;
            m_snapListeners.push_back(listener);
        }
        listener->registerListener();
        // A true result ends the snap here: no acquisition is started, and streams later in the
        // list get no listener.
        if (stream->emitNextPendingFrame()) return;
    }
    try {
        internalStartAcquisition(true);
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("CameraQt::snapImage") << "CameraQt::snapImage"
                                              << "Failed to start the acquisition! Error: " << e.what();
    }
}
