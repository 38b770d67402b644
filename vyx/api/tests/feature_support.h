// A camera of the test producer, opened through the library, with the
// feature test description loaded in place of its own when asked.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <string>

#include "ModuleRegistry.h"
#include "vyx_support.h"

namespace vyx_test {

class CameraFixture : public VyxFixture {
protected:
    void TearDown() override {
        if (device != 0) vyxCloseDevice(device);
        m_knobs.reset();
        VyxFixture::TearDown();
    }

    void openCamera(const std::string& config = "") {
        m_config.reset();  // restore before the next setting, not after it
        m_config = std::make_unique<ScopedEnv>("MOCKPRODUCER_CONFIG", config);
        // A fresh copy each time: a loaded producer file is never overwritten.
        const std::string folder = "p" + std::to_string(m_opened++);
        m_producer = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, folder + "/mock.cti");
        auto devices = discover(m_tree.path(folder));
        ASSERT_FALSE(devices.empty());
        device = open(devices.front());
        ASSERT_NE(device, 0u);
        m_knobs = std::make_unique<Knobs>(m_producer);
        ASSERT_TRUE(m_knobs->ok());
    }
    void loadXml(const std::string& path) { ASSERT_EQ(vyxSetRemoteDeviceXMLFile(device, path.c_str()), 0); }
    void loadFeatures() { loadXml(VYX_FEATURE_FIXTURE); }
    // A description given as text, for trees made to measure.
    void loadXmlText(const std::string& text) { loadXml(writeFile("camera.xml", text)); }
    std::string writeFile(const std::string& name, const std::string& text) { return m_tree.write("d/" + name, text); }

    MockControl& control() { return m_knobs->control; }
    std::uint32_t reg(std::uint64_t address) {
        std::uint32_t v = 0;
        EXPECT_EQ(control().reg_get(0, address, &v), 0);
        return v;
    }
    void setReg(std::uint64_t address, std::uint32_t value) { ASSERT_EQ(control().reg_set(0, address, value), 0); }
    std::uint64_t portWrites() {
        MockCounters c{};
        control().counters(0, &c);
        return c.portWrites;
    }
    // Address of a register node of the loaded camera description.
    std::uint64_t addressOf(const char* name) {
        VYX::DevicePtr d;
        EXPECT_EQ(VYX::ModuleRegistry::getInstance().getDevice(device, d), 0);
        GenApi::CRegisterPtr r = d->getRemoteNodeMap()->GetNode(name);
        return r.IsValid() ? static_cast<std::uint64_t>(r->GetAddress()) : 0;
    }
    std::string producerPath() const { return m_producer; }

    vyxHandle device = 0;

private:
    TempTree m_tree;
    std::unique_ptr<ScopedEnv> m_config;
    std::string m_producer;
    std::unique_ptr<Knobs> m_knobs;
    int m_opened = 0;
};

// XML of a camera description around `body` (the Device port is added).
inline std::string describe(const std::string& body) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Small" VendorName="Brindlemar" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="6e1c2f0a-5b7d-4c1e-9a3f-2d8b7c6e5f21" VersionGuid="6e1c2f0a-5b7d-4c1e-9a3f-2d8b7c6e5f22"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
)" + body + R"(
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";
}

// Invalidation callbacks received, by feature name.
class CallbackRecorder {
public:
    static void callback(const char* name, void* context) {
        auto* self = static_cast<CallbackRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_names.emplace_back(name);
        self->m_changed.notify_all();
    }
    std::size_t count(const std::string& name) {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<std::size_t>(std::count(m_names.begin(), m_names.end(), name));
    }
    // Waits at most `ms` for `calls` calls for `name`.
    bool waitFor(const std::string& name, int ms) { return waitFor(name, 1, ms); }
    bool waitFor(const std::string& name, std::size_t calls, int ms) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return static_cast<std::size_t>(std::count(m_names.begin(), m_names.end(), name)) >= calls;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_names.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_names;
};

}  // namespace vyx_test
