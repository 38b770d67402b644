// Private to the DevevaLib substitute: an initialised camera, the table of
// them by number, and how a call reaches a camera (and its node map) with
// failures of the layers below turned into statuses.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <genapi/GenApi.h>
#include <gev/gev.h>

#include "devevalib/devevalib.h"

namespace devevalib::detail {

uint16_t statusOf(const gev::Error& e);

// Node map access goes through the camera's control channel; a device error
// arrives inside a node map exception, so the gev error is kept aside.
class Port : public GenApi::IPort {
public:
    explicit Port(gev::Device& d) : dev_(d) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        guard([&] { dev_.readMemory(uint64_t(address), {static_cast<uint8_t*>(buffer), size_t(length)}); });
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        guard([&] { dev_.writeMemory(uint64_t(address), {static_cast<const uint8_t*>(buffer), size_t(length)}); });
    }
    uint16_t takeLastStatus() {
        const uint16_t s = last_;
        last_ = 0;
        return s;
    }

private:
    template <class F>
    void guard(F f) {
        try {
            f();
        } catch (const gev::Error& e) {
            last_ = statusOf(e);
            throw;
        }
    }
    gev::Device& dev_;
    uint16_t last_ = 0;
};

struct UserBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool busy = false;
};

struct Camera : gev::FrameReceiver {
    uint8_t number = 0;
    GEVLogCallback log = nullptr;
    void* logContext = nullptr;
    uint32_t detail = 0;

    std::mutex m;  // everything below except the frame queue
    std::unique_ptr<gev::Device> dev;
    std::unique_ptr<Port> port;
    std::unique_ptr<GenApi::INodeMap> map;
    bool channelOpen = false;
    uint32_t hostIp = 0;  // host order
    uint16_t hostPort = 0;
    uint32_t channel = 0;
    bool resend = false;
    uint8_t outOfOrder = 0;
    uint16_t bufferCount = 16;
    uint32_t imageTimeoutMs = 2000;
    std::map<uint16_t, UserBuffer> userBuffers;
    std::unique_ptr<gev::Stream> stream;
    size_t payload = 0;

    std::mutex qm;
    std::condition_variable qcv;
    std::deque<gev::Frame> frames;
    bool acquiring = false;

    // The stream's frames, whole or not, queue for GEVGetImage.
    void onFrame(gev::Frame&& f) override;

    void say(const std::string& text, bool failure) {
        if (log && (failure || detail)) log(logContext, text.c_str());
    }
};

// The camera initialised under a number, or null.
std::shared_ptr<Camera> find(uint8_t n);
// A text cut to fit room bytes with its zero.
void copyText(char* out, size_t room, const std::string& s);
// Stops the stream and the camera's acquisition and drops waiting frames; cam.m held.
void stopAcquisition(Camera& cam);

// Runs f with the camera's lock held and its node map ready; node map and
// device failures become statuses.
template <class F>
uint16_t withMap(uint8_t number, const char* name, F f) {
    auto cam = find(number);
    if (!cam) return STATUS_CAMERA_NOT_INIT;
    if (!name) return STATUS_INVALID_PARAMETER;
    std::lock_guard lk(cam->m);
    if (!cam->map) return STATUS_XML_NOT_INIT;
    GenApi::INode* node = cam->map->GetNode(name);
    if (!node) return STATUS_FEATURE_NOT_AVAILABLE;
    try {
        return f(*cam, node);
    } catch (const GenICam::OutOfRangeException&) {
        return STATUS_INVALID_PARAMETER;
    } catch (const GenICam::AccessException&) {
        const uint16_t s = cam->port->takeLastStatus();
        return s ? s : STATUS_ACCESS_DENIED;
    } catch (const GenICam::GenericException& e) {
        const uint16_t s = cam->port->takeLastStatus();
        cam->say(std::string(name) + ": " + e.what(), true);
        return s ? s : STATUS_ERROR;
    } catch (const gev::Error& e) {
        return statusOf(e);
    }
}

// Runs f with the camera's lock held; device and node map failures are logged
// and become statuses.
template <class F>
uint16_t withCamera(uint8_t number, F f) {
    auto cam = find(number);
    if (!cam) return STATUS_CAMERA_NOT_INIT;
    std::lock_guard lk(cam->m);
    try {
        return f(*cam);
    } catch (const gev::Error& e) {
        cam->say(e.what(), true);
        return statusOf(e);
    } catch (const GenICam::GenericException& e) {
        cam->say(e.what(), true);
        const uint16_t s = cam->port ? cam->port->takeLastStatus() : 0;
        return s ? s : STATUS_ERROR;
    }
}

}  // namespace devevalib::detail
