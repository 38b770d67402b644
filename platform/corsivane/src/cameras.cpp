// Cameras: opening one found on an adapter, registers and memory, GVCP
// settings, acquisition start and stop, and the loss of a camera.
#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "stream.h"

namespace corsivane {

namespace {

// What a camera's PayloadSize may add to its image geometry (chunk data).
constexpr uint64_t kChunkAllowance = 1ull << 20;

// Counts calls of KS_openCamera that pass its null check, including those that fail later.
std::atomic<uint32_t> g_openAttempts{0};

// Joins seconds and nanoseconds into one count: 2 s and 5 ns give 2000000005. The monotonic clock
// doesn't jump when the wall clock is set, so its values compare only with others from the same
// clock.
uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Executes a command node or writes an integer node, as execute selects; value is unused for a
// command. A feature the camera lacks counts as success. With ignoreErrors the attempt is still
// made, but its result is dropped.
KSError setIfPresent(Camera& cam, const char* name, bool execute, int64_t value, bool ignoreErrors) {
    std::lock_guard lk(cam.mapMutex);
    // The first use of nodeMap() fetches and parses the camera's XML and can throw, so it belongs
    // inside the guarded call together with the node access.
    const KSError r = guarded([&]() -> KSError {
        GenApi::INode* n = cam.nodeMap().GetNode(name);
        if (!n || !GenApi::IsImplemented(n)) return KS_OK;  // optional on this camera
        if (execute)
            GenApi::CCommandPtr(n)->Execute();
        else
            GenApi::CIntegerPtr(n)->SetValue(value);
        return KS_OK;
    });
    return ignoreErrors ? KS_OK : r;
}

}  // namespace

// Builds the map on first use and keeps it until shutdown(). The members are assigned only after
// the connection succeeds, so a throw on the way leaves both empty and the next call starts over.
GenApi::INodeMap& Camera::nodeMap() {
    if (!map) {
        const gev::XmlDocument xml = dev->fetchXml();
        GenApi::CNodeMapFactory factory(xml.text);
        std::unique_ptr<GenApi::INodeMap> m(factory.CreateNodeMap());
        auto p = std::make_unique<Port>(*dev);
        if (!m->Connect(p.get(), "Device")) throw gev::Error(gev::ErrorKind::Protocol, "cannot connect node map");
        // Moving the unique_ptr doesn't move the Port itself, so the pointer given to Connect
        // stays valid. The port refers to *dev, which must outlive it.
        port = std::move(p);
        map = std::move(m);
    }
    return *map;
}

// Streams that are already gone are skipped, though their expired entries stay in the vector. The
// returned pointers keep the others alive, so callers can work on them after streamsMutex is
// released.
std::vector<std::shared_ptr<Stream>> Camera::liveStreams() {
    std::vector<std::shared_ptr<Stream>> live;
    std::lock_guard lk(streamsMutex);
    for (auto& w : streams)
        if (auto s = w.lock()) live.push_back(std::move(s));
    return live;
}

void Camera::onCameraLost(const gev::LossEvent&) {
    KSCameraEventData d{monotonicNs(), KSERROR_CAMERA_LOST, self};
    // The camera's own event goes out before the streams are told of the loss.
    fireCallBack(eventCallBack, &d);
    for (auto& s : liveStreams()) s->onLost();
}

void Camera::shutdown() {
    {
        std::lock_guard lk(mapMutex);
        // The map was connected to the port by raw pointer, so it has to go first; both go before
        // the device they read through is closed.
        map.reset();
        port.reset();
    }
    if (dev) {
        try {
            // An exception from close is swallowed, so shutdown always runs to its end.
            dev->close();
        } catch (...) {}
    }
}

// Without a readable PayloadSize it returns KS_OK and leaves payload untouched, so the caller must
// set a starting value. Once the claim is known not to be negative it is stored, even if the
// geometry check then refuses it. The function takes no lock; the caller holds mapMutex.
KSError cameraPayload(GenApi::INodeMap& map, uint64_t& payload) {
    GenApi::CIntegerPtr p(map.GetNode("PayloadSize"));
    if (!p || !GenApi::IsReadable(p)) return KS_OK;
    const int64_t claim = p->GetValue();
    if (claim < 0) return KSERROR_OUT_OF_RANGE;
    payload = uint64_t(claim);
    GenApi::CIntegerPtr w(map.GetNode("Width")), h(map.GetNode("Height"));
    GenApi::CEnumerationPtr f(map.GetNode("PixelFormat"));
    // Without readable geometry there is nothing to compare with, and the claim is accepted as it
    // is.
    if (!w || !h || !f || !GenApi::IsReadable(w) || !GenApi::IsReadable(h) || !GenApi::IsReadable(f)) return KS_OK;
    const int64_t width = w->GetValue(), height = h->GetValue(), format = f->GetIntValue();
    // The casts below keep only 32 bits: a width of 4294967297 would turn into 1 and distort the
    // comparison.
    if (width < 0 || height < 0 || width > 0xFFFFFFFF || height > 0xFFFFFFFF) return KSERROR_OUT_OF_RANGE;
    const auto image = gev::imagePayloadBytes(uint32_t(format), uint32_t(width), uint32_t(height), 0, 0);
    // For an image of 2073600 bytes the largest accepted claim is 3122176. If no size can be
    // computed for the pixel format, the claim passes.
    if (image && payload > *image + kChunkAllowance) return KSERROR_OUT_OF_RANGE;
    return KS_OK;
}

}  // namespace corsivane

using namespace corsivane;

extern "C" {

KS_API KSError KS_openCamera(KSHandle* phCamera, KSHandle hAdapter, const char* hardwareId, uint32_t flags) {
    KS_GUARD_DRIVER();
    if (!phCamera || !hardwareId) return KSERROR_MISSING_PARAMETER;
    *phCamera = KS_INVALID_HANDLE;
    ++g_openAttempts;
    auto a = get<Adapter>(hAdapter, Kind::Adapter);
    if (!a) return KSERROR_INVALID_HANDLE;
    // Takes the adapter's lock itself, so it must be called without it, and returns a copy that
    // stays valid when the list is replaced.
    auto find = [&]() -> std::optional<gev::DeviceInfo> {
        std::lock_guard lk(a->mutex);
        for (auto& d : a->found)
            if (hardwareIdOf(d) == hardwareId) return d;
        return std::nullopt;
    };
    auto info = find();
    // The cached list is tried first; only a miss costs one discovery, whose result replaces the
    // list that KS_enumCameras indexes.
    if (!info) {
        const auto ifaces = a->interfaces();
        const KSError r = guarded([&] {
            auto found = discoverOn(ifaces);
            std::lock_guard lk(a->mutex);
            a->found = std::move(found);
            return KS_OK;
        });
        if (r != KS_OK) return r;
        info = find();
        if (!info) return KSERROR_NOT_FOUND;
    }
    auto cam = std::make_shared<Camera>();
    const KSError r = guarded([&] {
        cam->dev =
            gev::Device::open(*info, (flags & KSF_CAMERA_EXCLUSIVE) ? gev::Access::Exclusive : gev::Access::Control);
        return KS_OK;
    });
    if (r != KS_OK) return r;
    const KSHandle h = addHandle(Kind::Camera, cam);
    // Without a handle the caller could never close this camera, so the device just opened is
    // closed here.
    if (!h) {
        cam->shutdown();
        return KSERROR_OUT_OF_MEMORY;
    }
    // self must be set before the listener is installed, because onCameraLost puts it into the
    // event.
    cam->self = h;
    cam->dev->setLossListener(cam);
    *phCamera = h;
    return KS_OK;
}

KS_API KSError KS_closeCamera(KSHandle hCamera, uint32_t) {
    KS_GUARD_DRIVER();
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    // Streams are removed while their camera is still open. The local cam keeps the object alive
    // until the function returns.
    for (auto& s : cam->liveStreams()) removeHandle(s->self, Kind::Stream);
    removeHandle(hCamera, Kind::Camera);
    return KS_OK;
}

KS_API KSError KS_execCameraCommand(KSHandle hCamera, uint32_t command, uint32_t address, void* pData, uint32_t length,
                                    uint32_t) {
    KS_GUARD_DRIVER();
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    if (!pData) return KSERROR_MISSING_PARAMETER;
    return guarded([&]() -> KSError {
        switch (command) {
            case KS_CAMERA_READREG: {
                // The register value goes to pData in network byte order, so 1 is stored as the
                // bytes 00 00 00 01. KS_CAMERA_WRITEREG expects the same order, and both need four
                // bytes at pData.
                const uint32_t wire = htonl(cam->dev->readRegister(address));
                std::memcpy(pData, &wire, 4);
                return KS_OK;
            }
            case KS_CAMERA_WRITEREG: {
                uint32_t wire;
                std::memcpy(&wire, pData, 4);
                cam->dev->writeRegister(address, ntohl(wire));
                return KS_OK;
            }
            case KS_CAMERA_GET_GVCP_CONFIG: {
                if (length < sizeof(GvcpConfig)) return KSERROR_BUFFER_TOO_SMALL;
                const gev::Settings s = cam->dev->settings();
                // The structure counts time in units of 100 ns, 10000 to the millisecond: a
                // timeout of 200 ms is reported as 2000000.
                GvcpConfig c{sizeof(GvcpConfig), uint32_t(s.ackTimeoutMs) * 10000u, uint32_t(s.retries),
                             cam->dev->heartbeatTimeoutMs() * 10000u};
                std::memcpy(pData, &c, sizeof c);
                return KS_OK;
            }
            case KS_CAMERA_SET_GVCP_CONFIG: {
                if (length < sizeof(GvcpConfig)) return KSERROR_BUFFER_TOO_SMALL;
                GvcpConfig c;
                std::memcpy(&c, pData, sizeof c);
                if (c.structSize != sizeof(GvcpConfig)) return KSERROR_INVALID_PARAMETER;
                // Zero means keep the current timeout. Other values below one millisecond are
                // refused, since the division would turn them into 0; larger ones are rounded
                // down, 15000 to 1 ms.
                if ((c.ackTimeout && c.ackTimeout < 10000u) || (c.heartbeatTimeout && c.heartbeatTimeout < 10000u))
                    return KSERROR_OUT_OF_RANGE;
                gev::Settings s = cam->dev->settings();
                if (c.ackTimeout) s.ackTimeoutMs = int(c.ackTimeout / 10000u);
                // Unlike the timeouts, a retry count of zero is applied as zero.
                s.retries = int(c.retryCount);
                cam->dev->setSettings(s);
                if (c.heartbeatTimeout) cam->dev->setHeartbeatTimeout(c.heartbeatTimeout / 10000u);
                return KS_OK;
            }
            default: return KSERROR_NOT_SUPPORTED;
        }
    });
}

KS_API KSError KS_readCameraMem(KSHandle hCamera, const uint64_t* pAddress, void* pBuffer, uint32_t length, uint32_t) {
    KS_GUARD_DRIVER();
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    // A null buffer is accepted when length is zero.
    if (!pAddress || (!pBuffer && length)) return KSERROR_MISSING_PARAMETER;
    return guarded([&] {
        cam->dev->readMemory(*pAddress, {static_cast<uint8_t*>(pBuffer), length});
        return KS_OK;
    });
}

KS_API KSError KS_writeCameraMem(KSHandle hCamera, const uint64_t* pAddress, const void* pBuffer, uint32_t length,
                                 uint32_t) {
    KS_GUARD_DRIVER();
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    if (!pAddress || (!pBuffer && length)) return KSERROR_MISSING_PARAMETER;
    return guarded([&] {
        cam->dev->writeMemory(*pAddress, {static_cast<const uint8_t*>(pBuffer), length});
        return KS_OK;
    });
}

KS_API KSError KS_startCameraAcquisition(KSHandle hCamera, uint32_t mode, uint32_t) {
    KS_GUARD_DRIVER();
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    if (mode != KS_CAMERA_CONTINUOUS) return KSERROR_NOT_SUPPORTED;
    // A packet size written after the stream was made must reach the receiver
    // before the first frame, or every frame is cut at the old size.
    for (auto& s : cam->liveStreams()) {
        const KSError rr = guarded([&] {
            // A stream may have no receiver, in which case there is nothing to refresh.
            if (s->gs) s->gs->refreshPacketSize();
            return KS_OK;
        });
        if (rr != KS_OK) return rr;
    }
    KSError r = setIfPresent(*cam, "TLParamsLocked", false, 1, false);
    if (r != KS_OK) return r;
    r = setIfPresent(*cam, "AcquisitionStart", true, 0, false);
    // If the start fails, the parameter lock is taken back so that the camera doesn't stay locked.
    // Errors of this step are ignored, and the caller gets the error of the start.
    if (r != KS_OK) setIfPresent(*cam, "TLParamsLocked", false, 0, true);
    return r;
}

KS_API KSError KS_stopCameraAcquisition(KSHandle hCamera, uint32_t flags) {
    KS_GUARD_DRIVER();
    auto cam = get<Camera>(hCamera, Kind::Camera);
    if (!cam) return KSERROR_INVALID_HANDLE;
    const bool abort = (flags & KSF_ABORT) != 0;
    const KSError r = setIfPresent(*cam, "AcquisitionStop", true, 0, abort);
    // The unlock is tried even when the stop failed. Without KSF_ABORT the first error is the one
    // returned; with it, errors of both steps are ignored.
    const KSError r2 = setIfPresent(*cam, "TLParamsLocked", false, 0, abort);
    return r != KS_OK ? r : r2;
}

KS_API uint32_t KSX_openCameraAttempts(void) { return g_openAttempts; }

}  // extern "C"
