// Cameras of the test producer opened through the real VYX with the page-camera
// description (testing/pagecamera), their features read by the object model's
// VYX::FeatureManager: what the application's host hands to the page plug-ins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QList>

#include <mockproducer/control.h>

#include "model/Feature.h"
#include "model/FeatureManager.h"
#include "vyx/vyxTypes.h"

namespace brindle::plugintest {

class RecordingHost;

class PageCameras {
public:
    // Opens count cameras of a private copy of the test producer; throws
    // std::runtime_error naming the step that failed.
    explicit PageCameras(int count = 1);
    ~PageCameras();
    PageCameras(const PageCameras&) = delete;
    PageCameras& operator=(const PageCameras&) = delete;

    int count() const { return static_cast<int>(m_handles.size()); }
    vyxHandle handle(int camera) const { return m_handles.at(camera); }
    // The camera's features (module 3) in the order of the application's feature manager.
    std::vector<std::shared_ptr<VYX::Feature>> features(int camera) const;
    // The application's feature manager of the camera (writes from any thread).
    VYX::FeatureManager& modelManager(int camera) const { return *m_managers.at(camera); }
    // The host answers getModuleFeatures(3) with this camera's features.
    void serve(RecordingHost& host, int camera) const;

    // A 32-bit camera register behind the library.
    std::uint32_t reg(int camera, std::uint64_t address) const;
    void setReg(int camera, std::uint64_t address, std::uint32_t value) const;
    MockCounters counters(int camera) const;
    // The next count camera writes touching address fail (GC_ERR_IO).
    void failWrites(int camera, std::uint64_t address, std::uint32_t count) const;
    // The next count reads of the camera register at address (MOCKCTL_ANY_ADDRESS: any) fail.
    void failReads(int camera, std::uint64_t address, std::uint32_t count) const;

    // The page-camera description: every fragment in one RegisterDescription.
    static std::string description();
    // "PixelFormat" (Base.xml) and the value it starts with after an open.
    static constexpr std::uint64_t kPixelFormatRegister = 0x3130;
    static constexpr std::uint32_t kMono8 = 0x01080001;

private:
    MockControl control() const;

    std::filesystem::path m_root;
    void* m_producer = nullptr;
    std::vector<vyxHandle> m_handles;
    std::vector<std::unique_ptr<VYX::FeatureManager>> m_managers;
};

}  // namespace brindle::plugintest
