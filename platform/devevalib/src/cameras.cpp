// Camera life: initialising a camera under a number and closing it, its
// description, stream channel, heartbeat and channel parameters; no message
// channel and no filter driver.
#include <arpa/inet.h>

#include <cstring>

#include "internal.h"

namespace devevalib {

namespace detail {

namespace {
// Guards the table but not the cameras in it, which have their own mutex. Slot 0 stays empty
// because GEVInit refuses number 0.
std::mutex g_mutex;
std::shared_ptr<Camera> g_cameras[256];
}  // namespace

// A status sent by the camera is passed through unchanged, and a zero one becomes STATUS_ERROR
// because it gives no reason. Timeouts and lost connections share one status.
uint16_t statusOf(const gev::Error& e) {
    switch (e.kind()) {
        case gev::ErrorKind::Status: return e.status() ? e.status() : STATUS_ERROR;
        case gev::ErrorKind::Timeout:
        case gev::ErrorKind::Lost: return STATUS_TIMEOUT;
        case gev::ErrorKind::Io: return STATUS_SOCKET_ERROR;
        case gev::ErrorKind::InvalidArgument: return STATUS_INVALID_PARAMETER;
        case gev::ErrorKind::NotOpen: return STATUS_CAMERA_NOT_INIT;
        case gev::ErrorKind::Protocol: return STATUS_ERROR;
    }
    return STATUS_ERROR;
}

// Returns a shared pointer, so the Camera object outlives its removal from the table for as long
// as a caller still uses it.
std::shared_ptr<Camera> find(uint8_t n) {
    std::lock_guard lk(g_mutex);
    return n ? g_cameras[n] : nullptr;
}

// Cuts the text to fit and terminates it: with room 4, "abcdef" becomes "abc". room must be at
// least 1, since room - 1 would wrap at zero.
void copyText(char* out, size_t room, const std::string& s) {
    const size_t n = std::min(room - 1, s.size());
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

}  // namespace detail

using namespace detail;

uint16_t GEVInit(uint8_t number, const GEVInitRecord* record, GEVLogCallback log, void* context, uint32_t access) {
    if (number == 0 || !record || record->cameraIp == 0 || access > 2) return STATUS_INVALID_PARAMETER;
    {
        // An early check that spares opening a device for a number already in use. The lock is
        // released before the open, so calls for other cameras do not wait for the network.
        std::lock_guard lk(g_mutex);
        if (g_cameras[number]) return STATUS_CAMERA_ALWAYS_INIT;
    }
    auto cam = std::make_shared<Camera>();
    cam->number = number;
    cam->log = log;
    cam->logContext = context;
    gev::DeviceInfo info;
    info.ip = ntohl(record->cameraIp);
    info.localIp = ntohl(record->adapterIp);
    // strnlen bounds the read, so a name that fills the whole field without a terminator is
    // accepted.
    info.adapterName = std::string(record->adapterName, strnlen(record->adapterName, sizeof record->adapterName));
    try {
        cam->dev = gev::Device::open(info, access == 0   ? gev::Access::Monitor
                                           : access == 1 ? gev::Access::Control
                                                         : gev::Access::Exclusive);
    } catch (const gev::Error& e) {
        cam->say(std::string("open: ") + e.what(), true);
        return statusOf(e);
    }
    cam->hostIp = cam->dev->control().localIp();
    std::lock_guard lk(g_mutex);
    // Another thread may have taken the number while the device was being opened, so the slot is
    // tested again under the lock that covers the store.
    if (g_cameras[number]) return STATUS_CAMERA_ALWAYS_INIT;
    g_cameras[number] = cam;
    return STATUS_OK;
}

uint16_t GEVClose(uint8_t number) {
    std::shared_ptr<Camera> cam;
    {
        std::lock_guard lk(g_mutex);
        if (number == 0 || !g_cameras[number]) return STATUS_CAMERA_NOT_INIT;
        // The move empties the slot, so the number can be used again while this camera is still
        // shutting down.
        cam = std::move(g_cameras[number]);
    }
    std::lock_guard lk(cam->m);
    stopAcquisition(*cam);
    // The map reads through the port and the port refers to the device, so they are released in
    // that order, after the stream is gone.
    cam->map.reset();
    cam->port.reset();
    if (cam->dev) cam->dev->close();
    cam->dev.reset();
    return STATUS_OK;
}

uint16_t GEVSetDetailedLog(uint8_t number, uint32_t level) {
    return withCamera(number, [&](Camera& c) {
        c.detail = level;
        return STATUS_OK;
    });
}

uint16_t GEVInitXml(uint8_t number) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        // A second call keeps the loaded map, so node pointers into it stay valid.
        if (c.map) return STATUS_OK;
        gev::XmlDocument xml;
        try {
            xml = c.dev->fetchXml();
        } catch (const gev::Error& e) {
            c.say(std::string("reading the description: ") + e.what(), true);
            return e.kind() == gev::ErrorKind::Timeout ? STATUS_TIMEOUT : STATUS_XML_READ_ERROR;
        }
        try {
            GenApi::CNodeMapFactory factory(xml.text);
            std::unique_ptr<GenApi::INodeMap> m(factory.CreateNodeMap());
            auto p = std::make_unique<Port>(*c.dev);
            if (!m->Connect(p.get(), "Device")) return STATUS_XML_OPEN_ERROR;
            // Port and map are stored together once the connection has succeeded. A failure leaves
            // both empty and the call can be repeated.
            c.port = std::move(p);
            c.map = std::move(m);
        } catch (const GenICam::GenericException& e) {
            c.say(std::string("the description does not load: ") + e.what(), true);
            return STATUS_XML_OPEN_ERROR;
        }
        c.say("description " + xml.fileName + " loaded", false);
        return STATUS_OK;
    });
}

uint16_t GEVOpenMessageChannel(uint8_t number, GEVEventCallback) {
    if (!find(number)) return STATUS_CAMERA_NOT_INIT;
    return STATUS_NOT_SUPPORTED;
}

uint16_t GEVOpenStreamChannel(uint8_t number, uint32_t hostIp, uint16_t hostPort, uint32_t channel) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        if (channel > 511) return STATUS_INVALID_PARAMETER;
        if (c.channelOpen) return STATUS_ALLREADY_OPEN;
        // Channels count from 0, so on a camera with one channel just channel 0 passes.
        if (channel >= c.dev->readRegister(gev::reg::StreamChannels)) return STATUS_INVALID_PARAMETER;
        // The address arrives in network order and is kept in host order; 0 selects the local
        // address of the control connection.
        c.hostIp = hostIp ? ntohl(hostIp) : c.dev->control().localIp();
        c.hostPort = hostPort;
        c.channel = channel;
        c.channelOpen = true;
        return STATUS_OK;
    });
}

uint16_t GEVCloseStreamChannel(uint8_t number) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
        // A running stream uses the channel, so it ends before the channel is marked closed.
        stopAcquisition(c);
        c.channelOpen = false;
        return STATUS_OK;
    });
}

uint16_t GEVSetPacketResend(uint8_t number, uint32_t on) {
    return withCamera(number, [&](Camera& c) {
        // Read when the next stream is created; a running one keeps its setting.
        c.resend = on != 0;
        return STATUS_OK;
    });
}

uint16_t GEVSetHeartbeatRate(uint8_t number, uint32_t ms) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        if (ms < 100 || ms > 600000) return STATUS_INVALID_PARAMETER;
        c.dev->setHeartbeatTimeout(ms);
        return STATUS_OK;
    });
}

uint16_t GEVGetHeartbeatRate(uint8_t number, uint32_t* ms) {
    if (!ms) return STATUS_INVALID_PARAMETER;
    return withCamera(number, [&](Camera& c) {
        *ms = c.dev->readRegister(gev::reg::HeartbeatTimeout);
        return STATUS_OK;
    });
}

uint16_t GEVSetChannelParameter(uint8_t number, const GEVChannelParameter* p) {
    if (!p) return STATUS_INVALID_PARAMETER;
    return withCamera(number, [&](Camera& c) -> uint16_t {
        // The whole record is checked before anything changes, so a refused call leaves the old
        // settings in force.
        if (p->ackTimeoutMs == 0 || p->ackTimeoutMs > 60000 || p->retries > 20 || p->maxPendingMs > 600000 ||
            p->flags != 0 || p->imageTimeoutMs == 0 || p->imageTimeoutMs > 600000)
            return STATUS_INVALID_PARAMETER;
        // Starting from the current settings keeps the fields this record does not carry.
        gev::Settings s = c.dev->settings();
        s.ackTimeoutMs = int(p->ackTimeoutMs);
        s.retries = p->retries;
        s.maxPendingMs = int(p->maxPendingMs);
        c.dev->setSettings(s);
        c.imageTimeoutMs = p->imageTimeoutMs;
        return STATUS_OK;
    });
}

uint16_t GEVSetPacketsOutOfOrder(uint8_t number, uint8_t packets) {
    // The reassembly takes packets in any order; the value is kept for the caller only.
    return withCamera(number, [&](Camera& c) {
        c.outOfOrder = packets;
        return STATUS_OK;
    });
}

// ---- filter driver ----

uint16_t GEVInitFilterDriver(uint8_t number) {
    // The answer just tells a known camera number from an unknown one; no driver is looked for.
    return find(number) ? STATUS_CANNOT_OPEN_DRIVER : STATUS_CAMERA_NOT_INIT;
}
uint16_t GEVCloseFilterDriver(uint8_t number) {
    return find(number) ? STATUS_CANNOT_OPEN_DRIVER : STATUS_CAMERA_NOT_INIT;
}
uint16_t GEVGetFilterDriverVersion(uint8_t number, uint8_t* major, uint8_t* minorPatch) {
    if (!major || !minorPatch) return STATUS_INVALID_PARAMETER;
    return find(number) ? STATUS_CANNOT_OPEN_DRIVER : STATUS_CAMERA_NOT_INIT;
}

}  // namespace devevalib
