// The performance test's console over the shared streaming camera fake (FakeCamera.h).
#pragma once

#include <deque>
#include <string>

#include "ConsoleInput.h"
#include "FakeCamera.h"

namespace benchmoor_test {

using FakeVyx = fake::FakeCamera;
using fake::kMono12;
using fake::kMono8;
using fake::rampFrame;

// Console of a run: waits for the fake's frames before it answers the key test.
class FakeConsole : public QD::Benchmoor::Console {
public:
    explicit FakeConsole(FakeVyx& vyx) : m_vyx(vyx) {}
    std::deque<std::string> words;
    bool keyPressed = false;

    bool keyWaiting() override {
        m_vyx.waitAllDelivered();
        return keyPressed;
    }
    int readKey() override { return -1; }
    std::string readWord() override {
        if (words.empty()) return {};
        std::string w = words.front();
        words.pop_front();
        return w;
    }

private:
    FakeVyx& m_vyx;
};

}  // namespace benchmoor_test
