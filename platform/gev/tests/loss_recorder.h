// Test support: a device's loss listener that keeps every event it is told.
#pragma once

#include <mutex>
#include <vector>

#include "gev/gev.h"

namespace gevtest {

struct LossRecorder : gev::LossListener {
    std::mutex m;
    std::vector<gev::LossEvent> events;

    void onCameraLost(const gev::LossEvent& e) override {
        std::lock_guard lk(m);
        events.push_back(e);
    }
    size_t count() {
        std::lock_guard lk(m);
        return events.size();
    }
};

}  // namespace gevtest
