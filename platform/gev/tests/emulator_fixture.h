// Test support for the emulator tests: one emulated camera on 127.0.0.2 in the test's own network
// namespace, found by unicast discovery on loopback, and a frame receiver that checks every byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"
#include "gev/gev.h"
#include "netns.h"

namespace gevtest {

constexpr uint32_t kCamIp = 0x7F000002;

inline gev::DiscoveryOptions loopbackDiscovery(std::vector<uint32_t> targets = {kCamIp}) {
    gev::DiscoveryOptions o;
    o.adapters = {"lo"};
    o.unicastTargets = std::move(targets);
    o.timeoutMs = 300;
    return o;
}

inline gev::DeviceInfo findCamera() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto found = gev::discover(loopbackDiscovery());
        if (!found.empty()) return found[0];
    }
    throw std::runtime_error("emulator not found");
}

class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { GEV_REQUIRE_PRIVATE_NETWORK(); }
    void startCamera(gevemu::Config cfg = {}) {
        cfg.ip = kCamIp;
        emu_ = std::make_unique<gevemu::Emulator>(cfg);
        emu_->start();
        info_ = findCamera();
    }
    std::unique_ptr<gevemu::Emulator> emu_;
    gev::DeviceInfo info_;
};

// What a stream delivered; a complete frame whose bytes differ from the emulator's pattern is corrupt.
struct Received : gev::FrameReceiver {
    std::mutex m;
    std::vector<gev::FrameInfo> complete, incomplete;
    std::vector<std::string> corrupt;
    size_t expectedSize = 0;

    size_t total() {
        std::lock_guard lk(m);
        return complete.size() + incomplete.size();
    }

    void onFrame(gev::Frame&& f) override {
        std::lock_guard lk(m);
        const auto& fi = f.info();
        if (fi.status != gev::FrameStatus::Complete) {
            incomplete.push_back(fi);
            return;
        }
        if (fi.size != expectedSize) {
            corrupt.push_back("block " + std::to_string(fi.blockId) + " size " + std::to_string(fi.size));
        } else {
            for (size_t n = 0; n < fi.size; ++n)
                if (f.data()[n] != gevemu::Emulator::pixel(fi.blockId, n)) {
                    corrupt.push_back("block " + std::to_string(fi.blockId) + " byte " + std::to_string(n));
                    break;
                }
        }
        complete.push_back(fi);
    }
};

inline void attach(gev::Stream& s, Received& r) { s.setReceiver(r); }

}  // namespace gevtest
