// Private to the network part: an open camera, its register port for the node
// map, and the check of its PayloadSize.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "network.h"

namespace corsivane {

class Port : public GenApi::IPort {
public:
    explicit Port(gev::Device& d) : dev_(d) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        dev_.readMemory(uint64_t(address), {static_cast<uint8_t*>(buffer), size_t(length)});
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        dev_.writeMemory(uint64_t(address), {static_cast<const uint8_t*>(buffer), size_t(length)});
    }

private:
    gev::Device& dev_;
};

struct Stream;

struct Camera : Object, gev::LossListener {
    std::unique_ptr<gev::Device> dev;
    std::mutex mapMutex;  // node map use
    std::unique_ptr<Port> port;
    std::unique_ptr<GenApi::INodeMap> map;
    std::atomic<KSHandle> eventCallBack{0};
    KSHandle self = 0;
    std::mutex streamsMutex;
    std::vector<std::weak_ptr<Stream>> streams;

    GenApi::INodeMap& nodeMap();  // mapMutex held
    // Its streams still open.
    std::vector<std::shared_ptr<Stream>> liveStreams();
    void onCameraLost(const gev::LossEvent& event) override;
    void shutdown() override;
};

// The camera's PayloadSize, refused with KSERROR_OUT_OF_RANGE when it claims
// more than its geometry and some chunk data can fill: slots are sized by it.
KSError cameraPayload(GenApi::INodeMap& map, uint64_t& payload);

}  // namespace corsivane
