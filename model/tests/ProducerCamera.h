// A camera of the test producer found through the real library, each test with
// its own copy of the producer in a private folder.
#pragma once

#include <gtest/gtest.h>
#include <mockproducer/control.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vyx/vyx.h"

namespace modeltest {

namespace fs = std::filesystem;

// A test-producer camera found through the library, in a private folder with
// its own copy of the producer.
class ProducerCamera : public testing::Test {
protected:
    // MOCKPRODUCER_CONFIG for the producer copy; nullptr: its defaults.
    virtual const char* producerConfig() const { return nullptr; }

    void SetUp() override {
        if (const char* config = producerConfig()) {
            setenv("MOCKPRODUCER_CONFIG", config, 1);
        } else {
            unsetenv("MOCKPRODUCER_CONFIG");
        }
        ASSERT_EQ(vyxInit(0, nullptr, nullptr), 0);
        vyxReset();
        std::string pattern = (fs::temp_directory_path() / "model-real-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, m_root / "mock.cti");
        auto info = std::make_unique<vyxDiscoveryInfo>();
        ASSERT_EQ(vyxDiscoverDevices(info.get(), 500, nullptr, m_root.c_str(), 1), 0);
        ASSERT_GE(info->numDevices, 1u);
        device = info->devices[0];
    }
    void TearDown() override {
        vyxReset();
        unsetenv("MOCKPRODUCER_CONFIG");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        std::ofstream(m_root / name) << text;
        return (m_root / name).string();
    }
    void loadDescription(vyxHandle handle, const std::string& text) {
        ASSERT_EQ(vyxSetRemoteDeviceXMLFile(handle, writeFile("camera.xml", text).c_str()), 0);
    }

    // A camera register as the producer holds it, behind the library.
    std::uint32_t cameraRegister(std::uint64_t address) {
        std::uint32_t value = 0xFFFFFFFF;
        withControl([&](MockControl& control) { EXPECT_EQ(control.reg_get(0, address, &value), 0); });
        return value;
    }
    void setCameraRegister(std::uint64_t address, std::uint32_t value) {
        withControl([&](MockControl& control) { EXPECT_EQ(control.reg_set(0, address, value), 0); });
    }
    template <typename Fn>
    void withControl(Fn fn) {
        void* library = dlopen((m_root / "mock.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        MockControl control(library);
        fn(control);
        dlclose(library);
    }

    vyxDeviceInfo device{};

private:
    fs::path m_root;
};

}  // namespace modeltest
