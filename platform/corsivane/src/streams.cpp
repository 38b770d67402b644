// Camera streams: creating one with its slots and receiver (packet resend
// within budgets), frames from the receiver into slots or lent buffers, the
// handlers each image runs, and the stream's packet counts. What a slot or a
// lent buffer holds, and how it is handed out, is in slots.cpp.
#include <algorithm>
#include <cstring>

#include "stream.h"

namespace corsivane {

namespace {

// Resend budgets of a camera stream: a frame asks at least this often, the stream at least
// this often a second (1 % of a gigabit link's large packets is some 140 a second); both
// grow to a tenth of the frame's and of the stream's packets, so a fast stream with small
// packets gets the same share of its losses back as a slow one.
constexpr uint32_t kResendPerFrame = 64;
constexpr uint32_t kResendPerSecond = 1000;
constexpr double kResendShare = 0.1;

KSCameraImage recordOf(const gev::FrameInfo& fi) {
    KSCameraImage rec{};
    rec.status = fi.status == gev::FrameStatus::Complete ? 1 : 2;
    rec.payloadType = fi.payloadType;
    rec.blockId = fi.blockId;
    rec.timestamp = fi.timestamp;
    rec.offsetX = fi.offsetX;
    rec.offsetY = fi.offsetY;
    rec.pixelFormat = fi.pixelFormat;
    rec.width = fi.width;
    rec.height = fi.height;
    rec.paddingX = fi.paddingX;
    rec.missingPackets = fi.packetsMissing;
    return rec;
}

// The slot size: the camera's PayloadSize or the caller's size, whichever is larger, within the cap.
KSError slotSizeFor(Camera& cam, uint32_t bufferSize, uint64_t& size) {
    uint64_t payload = 0;
    {
        std::lock_guard lk(cam.mapMutex);
        const KSError r = guarded([&] { return cameraPayload(cam.nodeMap(), payload); });
        if (r != KS_OK) return r;
    }
    size = std::max<uint64_t>(payload, bufferSize);
    if (size == 0) return KSERROR_INVALID_PARAMETER;
    auto& st = settings();
    std::lock_guard lk(st.mutex);
    if (size > st.maxPayloadBytes) return KSERROR_OUT_OF_RANGE;
    return KS_OK;
}

// Twice the requested buffers, all free. A camera stream's are not zero-filled: pages are
// taken as images land, and no slot shows bytes past its image.
KSError makeSlots(Stream& s, uint32_t bufferCount, bool zeroed) {
    const uint32_t kitBuffers = 2 * bufferCount;
    try {
        s.slots.resize(kitBuffers);
        for (uint32_t i = 0; i < kitBuffers; ++i) {
            s.slots[i].data = zeroed ? std::make_unique<uint8_t[]>(s.slotSize)
                                     : std::make_unique_for_overwrite<uint8_t[]>(s.slotSize);
            s.freeSlots.push_back(i);
        }
    } catch (const std::bad_alloc&) {
        return KSERROR_OUT_OF_MEMORY;
    }
    return KS_OK;
}

KSError startReceiver(Stream& s, Camera& cam, uint32_t channel, uint32_t bufferCount) {
    return guarded([&] {
        gev::StreamOptions o;
        o.channel = channel;
        // A real-time kit recovers lost packets, within budgets that keep a lossy link's
        // requests from flooding the camera. Frames waiting for resent packets keep their
        // receive buffers (half of them may wait, up to 16): 32 give a round trip on a busy
        // host some 50 ms at 300 frames a second before the oldest waiting frame is given up.
        o.bufferCount = std::max<uint32_t>(32, bufferCount);
        o.bufferSize = s.slotSize;
        o.buffers = std::make_shared<Stream::Slots>(&s);
        o.idleTimeoutMs = 200;
        o.resend = true;
        o.maxResendPerFrame = kResendPerFrame;
        o.maxResendPerSecond = kResendPerSecond;
        o.resendShare = kResendShare;
        s.gs = std::make_unique<gev::Stream>(*cam.dev, o);
        s.gs->setReceiver(s);
        s.gs->start();
        return KS_OK;
    });
}

}  // namespace

void Stream::fire(const std::atomic<KSHandle>& which, void* context) {
    const auto me = std::this_thread::get_id();
    {
        std::lock_guard lk(handlersMutex);
        inHandlers.insert(me);
    }
    try {
        fireCallBack(which.load(), context);
    } catch (...) {
        leaveHandler(me);
        throw;
    }
    leaveHandler(me);
}

void Stream::leaveHandler(std::thread::id me) {
    {
        std::lock_guard lk(handlersMutex);
        inHandlers.erase(inHandlers.find(me));
    }
    handlersDone.notify_all();
}

void Stream::setHandler(std::atomic<KSHandle>& which, KSHandle callBack) {
    which.store(callBack);
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(handlersMutex);
    handlersDone.wait(lk, [&] { return inHandlers.size() == inHandlers.count(me); });
}

void Stream::onFrame(gev::Frame&& f) {
    KSCameraImage rec = recordOf(f.info());
    if (!f) {  // dropped for want of a slot
        announce(false, rec);
        return;
    }
    if (!onLentFrame(f, rec)) onOwnFrame(f, rec);
}

bool Stream::onLentFrame(gev::Frame& f, KSCameraImage& rec) {
    const gev::FrameInfo& fi = f.info();
    std::unique_lock lk(mutex);
    for (Lent& l : lent) {
        if (l.data != f.data() || l.state != SlotState::Receiving) continue;
        if (rec.status == 1 && l.withdrawn) {
            // Its owner waits to have it back: the image goes into one of the stream's own.
            lk.unlock();
            deliver(rec, f.data(), std::min(fi.size, slotSize));
            lk.lock();
            if (Lent* again = lentByToken(l.token)) unlend(*again);
            return true;
        }
        if (rec.status == 1) {
            // The completion rule guarantees every byte up to the image's size is this frame's.
            publishLent(l, rec, std::min(fi.size, slotSize));
            lk.unlock();
            announce(true, rec);
            return true;
        }
        unlend(l);
        lk.unlock();
        deliver(rec, nullptr, 0);  // reported without pixels through the stream's own slots
        return true;
    }
    return false;
}

void Stream::onOwnFrame(gev::Frame& f, KSCameraImage& rec) {
    const gev::FrameInfo& fi = f.info();
    bool own = false;
    {
        std::lock_guard lk(mutex);
        own = std::any_of(slots.begin(), slots.end(), [&](const Slot& s) { return s.data.get() == f.data(); });
    }
    if (!own) {  // the receiver's own memory: copied into a slot
        deliver(rec, f.data(), fi.size);
        return;
    }
    uint32_t slot = 0;
    {
        std::lock_guard lk(mutex);
        slot =
            uint32_t(std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.data.get() == f.data(); }) -
                     slots.begin());
        // A whole frame's bytes up to its size are all its own (the completion
        // rule); past them, and anywhere in any other frame, the kernel may have
        // put a datagram that missed its predicted place: cleared.
        if (slot < slots.size() && slots[slot].state == SlotState::Receiving)
            publish(slot, rec, rec.status == 1 ? std::min(fi.size, slotSize) : 0, slotSize);
        else
            slot = uint32_t(slots.size());
    }
    announce(slot < slots.size(), rec);
}

void Stream::onLost() {
    KSStreamRecord r{3, KSERROR_CAMERA_LOST, 0, 0, self};
    fire(errorCb, &r);
    fire(recordCb, &r);
}

void Stream::shutdown() {
    if (gs) {
        try {
            gs->stop();
        } catch (...) {}
    }
}

}  // namespace corsivane

using namespace corsivane;

extern "C" {

KS_API KSError KS_createCameraStream(KSHandle* phStream, KSHandle hCamera, uint32_t channel, uint32_t bufferCount,
                                     uint32_t bufferSize, uint32_t) {
    KS_GUARD_DRIVER();
    if (!phStream) return KSERROR_MISSING_PARAMETER;
    *phStream = KS_INVALID_HANDLE;
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    if (bufferCount == 0 || bufferCount > 4096) return KSERROR_INVALID_PARAMETER;
    uint64_t size = 0;
    if (const KSError r = slotSizeFor(*cam, bufferSize, size); r != KS_OK) return r;
    auto s = std::make_shared<Stream>();
    s->camera = cam;
    s->slotSize = size;
    if (const KSError r = makeSlots(*s, bufferCount, false); r != KS_OK) return r;
    const KSHandle h = addHandle(Kind::Stream, s);
    if (!h) return KSERROR_OUT_OF_MEMORY;
    s->self = h;
    if (const KSError r = startReceiver(*s, *cam, channel, bufferCount); r != KS_OK) {
        removeHandle(h, Kind::Stream);
        return r;
    }
    {
        std::lock_guard lk(cam->streamsMutex);
        std::erase_if(cam->streams, [](auto& w) { return w.expired(); });
        cam->streams.push_back(s);
    }
    *phStream = h;
    return KS_OK;
}

KS_API KSError KS_closeCameraStream(KSHandle hStream, uint32_t) {
    KS_GUARD_DRIVER();
    return removeHandle(hStream, Kind::Stream) ? KS_OK : KSERROR_INVALID_HANDLE;
}

KS_API KSError KS_installCameraHandler(KSHandle hObject, uint32_t eventType, KSHandle hCallBack, uint32_t) {
    KS_GUARD_DRIVER();
    if (hCallBack != KS_INVALID_HANDLE && !lookup(hCallBack, Kind::CallBack)) return KSERROR_INVALID_HANDLE;
    if (auto s = get<Stream>(hObject, Kind::Stream)) {
        switch (eventType) {
            case KS_CAMERA_EVENT_IMAGE: s->setHandler(s->imageCb, hCallBack); return KS_OK;
            case KS_CAMERA_EVENT_STREAM_ERROR: s->setHandler(s->errorCb, hCallBack); return KS_OK;
            case KS_CAMERA_EVENT_STREAM_RECORD: s->setHandler(s->recordCb, hCallBack); return KS_OK;
            default: return KSERROR_NOT_SUPPORTED;
        }
    }
    if (auto c = get<Camera>(hObject, Kind::Camera)) {
        if (eventType != KS_CAMERA_EVENT_CAMERA) return KSERROR_NOT_SUPPORTED;
        c->eventCallBack = hCallBack;
        return KS_OK;
    }
    return KSERROR_INVALID_HANDLE;
}

KS_API uint64_t KSX_streamResendRequests(KSHandle hStream) {
    auto s = get<Stream>(hStream, Kind::Stream);
    return s && s->gs ? s->gs->statistics().resendRequests : 0;
}

KS_API KSError KSX_getStreamPackets(KSHandle hStream, KSXStreamPackets* packets) {
    if (!packets) return KSERROR_INVALID_PARAMETER;
    auto s = get<Stream>(hStream, Kind::Stream);
    if (!s) return KSERROR_INVALID_HANDLE;
    *packets = KSXStreamPackets{};
    if (s->gs) {
        const gev::StreamStatistics st = s->gs->statistics();
        packets->received = st.packets;
        packets->resent = st.resent;
        packets->lost = st.resent + st.packetsMissing;
        packets->late = st.late;
    }
    return KS_OK;
}

KS_API KSError KSX_createTestStream(KSHandle* phStream, uint32_t bufferCount, uint32_t bufferSize) {
    KS_GUARD_DRIVER();
    if (!phStream) return KSERROR_MISSING_PARAMETER;
    *phStream = KS_INVALID_HANDLE;
    if (bufferCount == 0 || bufferCount > 4096 || bufferSize == 0) return KSERROR_INVALID_PARAMETER;
    auto s = std::make_shared<Stream>();
    s->slotSize = bufferSize;
    if (const KSError r = makeSlots(*s, bufferCount, true); r != KS_OK) return r;
    s->self = addHandle(Kind::Stream, s);
    *phStream = s->self;
    return *phStream ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KSX_injectCameraImage(KSHandle hStream, const KSCameraImage* record, const void* pixels, uint32_t size) {
    KS_GUARD_DRIVER();
    if (!record) return KSERROR_MISSING_PARAMETER;
    auto s = get<Stream>(hStream, Kind::Stream);
    if (!s) return KSERROR_INVALID_HANDLE;
    return s->deliver(*record, static_cast<const uint8_t*>(pixels), size);
}

}  // extern "C"
