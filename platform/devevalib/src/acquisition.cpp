// Acquisition: the buffer count, starting and stopping the stream and the
// camera, and images into the caller's buffer or into announced user buffers
// (an incomplete image's missing bytes are zeros, never an earlier image's).
#include <algorithm>
#include <chrono>
#include <cstring>

#include "internal.h"

namespace devevalib {

namespace detail {

// The order matters: the camera is told to stop and its transport parameters are unlocked, then
// the receiver stops, then the queue is emptied and waiters are woken. A node map exception on the
// camera side is logged and not passed on, so the host side is still torn down. With no map and no
// stream the call just resets the queue state, so callers need not check first.
void stopAcquisition(Camera& cam) {  // cam.m held
    if (cam.map) {
        try {
            GenApi::CCommandPtr stop = cam.map->GetNode("AcquisitionStop");
            if (stop && GenApi::IsWritable(stop)) stop->Execute();
            GenApi::CIntegerPtr lock = cam.map->GetNode("TLParamsLocked");
            if (lock && GenApi::IsWritable(lock)) lock->SetValue(0);
        } catch (const GenICam::GenericException& e) {
            cam.say(std::string("stopping the camera: ") + e.what(), true);
        }
    }
    if (cam.stream) cam.stream->stop();
    {
        // acquiring changes under qm, the mutex takeFrame waits with, so a waiter cannot test the
        // old value and then miss the notification that follows.
        std::lock_guard q(cam.qm);
        cam.acquiring = false;
        cam.frames.clear();
    }
    cam.qcv.notify_all();
    cam.stream.reset();
}

// Producer side of the queue that takeFrame empties. It takes qm and not m, so a frame can still
// be delivered while stopAcquisition, whose caller holds m, is inside stream->stop().
void Camera::onFrame(gev::Frame&& f) {
    {
        std::lock_guard q(qm);
        frames.push_back(std::move(f));
    }
    qcv.notify_one();
}

}  // namespace detail

using namespace detail;

namespace {

// Moves the oldest queued frame out, waiting at most imageTimeoutMs for one. The caller must not
// hold m here, or a stop from another thread could not get in to end the wait.
uint16_t takeFrame(Camera& cam, gev::Frame& out) {
    std::unique_lock q(cam.qm);
    if (!cam.acquiring) return STATUS_CAMERA_NOT_INIT;
    if (!cam.qcv.wait_for(q, std::chrono::milliseconds(cam.imageTimeoutMs),
                          [&] { return !cam.frames.empty() || !cam.acquiring; }))
        return STATUS_TIMEOUT;
    // The wait also ends when acquiring is cleared, so an empty queue at this point means a stop
    // and not a timeout.
    if (cam.frames.empty()) return STATUS_CAMERA_NOT_INIT;
    out = std::move(cam.frames.front());
    cam.frames.pop_front();
    return STATUS_OK;
}

// An incomplete image ends where its last packet came: the rest of the buffer is
// cleared, so it never shows an earlier image's pixels as this one's. (The stream
// clears the holes before that.)
void clearTail(const gev::Frame& f, uint8_t* out, size_t copied, size_t capacity) {
    if (f.info().status != gev::FrameStatus::Complete && capacity > copied)
        std::memset(out + copied, 0, capacity - copied);
}

// copied is what reached the destination, which may be less than the image. The record is filled
// for an incomplete image too, so a caller can look at it after STATUS_GRAB_ERROR.
uint16_t fillInfo(const gev::Frame& f, GEVImageInfo* info, size_t copied) {
    const auto& i = f.info();
    *info = GEVImageInfo{};
    info->imageNumber = i.blockId;
    info->timestamp = i.timestamp;
    info->width = i.width;
    info->height = i.height;
    info->pixelFormat = i.pixelFormat;
    info->size = uint32_t(copied);
    info->packetsExpected = i.packetsExpected;
    info->packetsReceived = i.packetsReceived;
    const bool complete = i.status == gev::FrameStatus::Complete;
    // An incomplete image reports at least 1 missing packet: a count of 0 from the stream becomes
    // 1, while 5 stays 5.
    info->missingPackets = complete ? 0 : std::max<uint32_t>(i.packetsMissing, 1);
    return complete ? STATUS_OK : STATUS_GRAB_ERROR;
}

}  // namespace

uint16_t GEVSetBufferCount(uint8_t number, uint16_t count) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        if (count == 0 || count > 4096) return STATUS_INVALID_PARAMETER;
        // The count is copied into the stream's options at start, so a change during a run would
        // not reach the stream.
        if (c.stream) return STATUS_BUSY;
        c.bufferCount = count;
        return STATUS_OK;
    });
}

uint16_t GEVGetBufferCount(uint8_t number, uint16_t* count) {
    if (!count) return STATUS_INVALID_PARAMETER;
    return withCamera(number, [&](Camera& c) {
        *count = c.bufferCount;
        return STATUS_OK;
    });
}

uint16_t GEVAcquisitionStart(uint8_t number, uint32_t frames) {
    if (frames != 0) return STATUS_NOT_IMPLEMENTED;
    auto cam = find(number);
    if (!cam) return STATUS_CAMERA_NOT_INIT;
    return withMap(number, "AcquisitionStart", [&](Camera& c, GenApi::INode* start) -> uint16_t {
        if (!c.channelOpen) return STATUS_CAMERA_NOT_INIT;
        if (c.stream) return STATUS_BUSY;
        GenApi::CIntegerPtr payload = c.map->GetNode("PayloadSize");
        if (!payload) return STATUS_FEATURE_NOT_AVAILABLE;
        const int64_t bytes = payload->GetValue();
        // The payload size becomes the size of the stream's buffers, so zero or a negative value
        // cannot be used.
        if (bytes <= 0) return STATUS_ERROR;
        gev::StreamOptions o;
        o.channel = c.channel;
        o.localIp = c.hostIp;
        o.localPort = c.hostPort;
        o.bufferCount = c.bufferCount;
        o.bufferSize = size_t(bytes);
        o.resend = c.resend;
        auto stream = std::make_unique<gev::Stream>(*c.dev, o);
        stream->setReceiver(c);
        {
            // This comes before start(), since clearing the queue afterwards could throw away
            // frames that had already arrived.
            std::lock_guard q(c.qm);
            c.frames.clear();
            c.acquiring = true;
        }
        try {
            // The receiver runs before the camera is told to send, so the first packets find a
            // listener. The parameter lock is also set before the start command.
            stream->start();
            c.stream = std::move(stream);
            c.payload = size_t(bytes);
            GenApi::CIntegerPtr lock = c.map->GetNode("TLParamsLocked");
            if (lock && GenApi::IsWritable(lock)) lock->SetValue(1);
            GenApi::CCommandPtr(start)->Execute();
        } catch (...) {
            // If start() threw, c.stream is still empty and the local pointer frees the stream
            // during unwinding; otherwise this call stops and releases it.
            stopAcquisition(c);
            throw;
        }
        return STATUS_OK;
    });
}

uint16_t GEVAcquisitionStop(uint8_t number) {
    return withCamera(number, [&](Camera& c) {
        stopAcquisition(c);
        return STATUS_OK;
    });
}

uint16_t GEVGetImage(uint8_t number, GEVImageInfo* info, void* buffer) {
    if (!info || !buffer) return STATUS_INVALID_PARAMETER;
    auto cam = find(number);
    if (!cam) return STATUS_CAMERA_NOT_INIT;
    gev::Frame f;
    const uint16_t s = takeFrame(*cam, f);
    if (s != STATUS_OK) return s;
    // With 6000-byte buffers and an incomplete image of 4000 bytes, 4000 are copied and clearTail
    // zeros bytes 4000 to 5999. The caller's buffer must therefore hold the whole payload, not
    // just the image.
    const size_t n = std::min(f.bufferSize(), f.info().size);
    if (n) std::memcpy(buffer, f.data(), n);
    size_t payload = 0;
    {
        std::lock_guard lk(cam->m);
        payload = cam->payload;
    }
    // A frame dropped for want of a buffer has none: the caller's payload-sized buffer is cleared.
    clearTail(f, static_cast<uint8_t*>(buffer), n, std::max(f.bufferSize(), payload));
    return fillInfo(f, info, n);
}

uint16_t GEVAnnounceUserBuffer(uint8_t number, uint16_t index, void* buffer, uint32_t size) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        // The limit of 255 lets GEVGetImageUserBuffer return the index in a uint8_t.
        if (!buffer || size == 0 || index > 255) return STATUS_INVALID_PARAMETER;
        if (c.stream) return STATUS_BUSY;
        if (c.userBuffers.count(index)) return STATUS_ALLREADY_OPEN;
        c.userBuffers[index] = UserBuffer{static_cast<uint8_t*>(buffer), size, false};
        return STATUS_OK;
    });
}

uint16_t GEVGetImageUserBuffer(uint8_t number, GEVImageInfo* info, uint8_t* index) {
    if (!info || !index) return STATUS_INVALID_PARAMETER;
    auto cam = find(number);
    if (!cam) return STATUS_CAMERA_NOT_INIT;
    gev::Frame f;
    const uint16_t s = takeFrame(*cam, f);
    if (s != STATUS_OK) return s;
    std::lock_guard lk(cam->m);
    // The map is ordered, so the free buffer with the lowest index is used. It stays busy until
    // GEVQueueUserBuffer gives it back.
    for (auto& [i, b] : cam->userBuffers) {
        if (b.busy) continue;
        const size_t n = std::min<size_t>(b.size, std::min(f.bufferSize(), f.info().size));
        std::memcpy(b.data, f.data(), n);
        clearTail(f, b.data, n, std::min<size_t>(b.size, std::max(f.bufferSize(), cam->payload)));
        b.busy = true;
        *index = uint8_t(i);
        return fillInfo(f, info, n);
    }
    // No announced buffers at all is a caller's mistake; buffers that are all busy mean the caller
    // is returning them too slowly.
    return cam->userBuffers.empty() ? STATUS_INVALID_PARAMETER : STATUS_DATA_OVERRUN;
}

uint16_t GEVQueueUserBuffer(uint8_t number, uint8_t index) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        auto it = c.userBuffers.find(index);
        if (it == c.userBuffers.end() || !it->second.busy) return STATUS_INVALID_PARAMETER;
        it->second.busy = false;
        return STATUS_OK;
    });
}

uint16_t GEVReleaseUserBuffers(uint8_t number) {
    return withCamera(number, [&](Camera& c) -> uint16_t {
        if (c.stream) return STATUS_BUSY;
        // Just the records go, busy ones included; the memory stays with the caller.
        c.userBuffers.clear();
        return STATUS_OK;
    });
}

}  // namespace devevalib
