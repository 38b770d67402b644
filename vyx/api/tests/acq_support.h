// Shared fixture of the acquisition tests: one opened camera of a configured
// copy of the test producer, with its knobs at hand.
#pragma once

#include <chrono>
#include <thread>

#include "Acquisition.h"
#include "vyx_support.h"

namespace vyx_test {

constexpr std::uint32_t kMono8 = 0x01080001;
// Registers of the emulated camera.
constexpr std::uint64_t kWidthReg = 0x0100;
constexpr std::uint64_t kHeightReg = 0x0104;
constexpr std::uint64_t kTLParamsLockedReg = 0x013C;
constexpr std::uint64_t kStopStatusReg = 0xAA00;

class CameraFixture : public VyxFixture {
protected:
    // Copies `cti`, configures it, discovers and opens camera 0.
    void openCamera(const std::string& config, const char* cti = MOCKPRODUCER_MOCKPRODUCER_CTI) {
        m_config.reset();  // restores the variable before it is set again
        m_config = std::make_unique<ScopedEnv>("MOCKPRODUCER_CONFIG", config);
        const std::string folder = "p" + std::to_string(m_copies++);
        m_producer = m_tree.copy(cti, folder + "/producer.cti");
        auto devices = discover(m_tree.path(folder));
        ASSERT_FALSE(devices.empty());
        m_device = open(devices[0]);
        ASSERT_NE(m_device, 0u);
        m_knobs = std::make_unique<Knobs>(m_producer);
        ASSERT_TRUE(m_knobs->ok());
        log().clear();
    }

    MockControl& mock() { return m_knobs->control; }

    MockCounters counters() {
        MockCounters out{};
        EXPECT_EQ(mock().counters(0, &out), 0);
        return out;
    }

    std::uint32_t reg(std::uint64_t address) {
        std::uint32_t value = 0;
        EXPECT_EQ(mock().reg_get(0, address, &value), 0);
        return value;
    }

    std::int64_t featureInt(const char* name, vyxModuleLevel level = VYX::VYX_DEVICE_MODULE, vyxHandle handle = 0) {
        std::int64_t value = -1;
        EXPECT_EQ(vyxGetFeatureInt(handle ? handle : m_device, name, &value, level), 0) << name;
        return value;
    }

    vyxHandle createStream(std::uint32_t buffers, std::uint64_t size = 0) {
        vyxHandle stream = 0;
        EXPECT_EQ(vyxCreateDataStream(m_device, 0, &stream, buffers, size), 0);
        return stream;
    }

    vyxHandle registerImages(vyxHandle stream) {
        vyxHandle event = 0;
        EXPECT_EQ(vyxRegisterEvent(stream, VYX::VYX_EVT_NEWIMAGEDATA, &event, VYX::VYX_STREAM_MODULE), 0);
        return event;
    }

    std::vector<VYX::BufferPtr> buffersOf(vyxHandle stream) {
        std::vector<VYX::BufferPtr> buffers;
        VYX::ModuleRegistry::getInstance().getChildBuffers(stream, buffers);
        return buffers;
    }

    // With period_us=0: frames for a started stream, retried until it runs.
    void trigger(std::uint32_t frames) {
        for (int i = 0; i < 500; ++i) {
            if (mock().trigger(0, frames) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the stream never started";
    }

    // Lines of the log that contain `text`.
    std::size_t logCount(const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : log().startingWith("")) {
            if (line.second.find(text) != std::string::npos) ++n;
        }
        return n;
    }

    TempTree m_tree;
    std::unique_ptr<ScopedEnv> m_config;
    std::string m_producer;
    std::unique_ptr<Knobs> m_knobs;
    vyxHandle m_device = 0;
    int m_copies = 0;
};

}  // namespace vyx_test
