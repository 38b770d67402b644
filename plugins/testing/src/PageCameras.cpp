/*
 * Builds cameras for page tests from a description joined out of XML fragments, a copy of the test
 * producer in a temporary folder, and one feature manager for each opened device. The
 * constructor's steps depend on their order, and require turns a failed one into an exception.
 * Afterwards features and serve go through the managers, while the register, failure and counter
 * calls go straight to the producer through control.
 */
#include "plugin_testing/PageCameras.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plugin_testing/RecordingHost.h"
#include "vyx/vyx.h"

namespace fs = std::filesystem;

namespace brindle::plugintest {

namespace {

// The fragments in the order the features are listed: "Base" first, then every other
// fragment of the folder in name order, so that a page adds its own fragment file
// without touching this list. Each defines a category named like its file.
std::vector<std::string> fragments() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PAGECAMERA_DIR)) {
        const fs::path path = entry.path();
        if (path.extension() == ".xml" && path.stem() != "Base") names.push_back(path.stem().string());
    }
    // Directory iteration has no defined order, so sorting keeps the feature order the same on
    // every machine. Files Zoom, Base and Gain come out as Base, Gain, Zoom.
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), "Base");
    return names;
}

void require(bool ok, const std::string& step) {
    if (!ok) throw std::runtime_error("page camera: " + step);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    require(static_cast<bool>(in), "cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string PageCameras::description() {
    std::string root = "  <Category Name=\"Root\">\n";
    std::string body;
    for (const std::string& fragment : fragments()) {
        // The file stem doubles as the link from Root, so a fragment whose category has another
        // name leaves this entry pointing at nothing.
        root += "    <pFeature>" + fragment + "</pFeature>\n";
        body += readText(fs::path(PAGECAMERA_DIR) / (fragment + ".xml"));
    }
    root += "  </Category>\n";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="PageCamera" VendorName="Brindlemar" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="6c1d7a52-0e4b-4f7e-9a61-3b2c1d0e9f01" VersionGuid="6c1d7a52-0e4b-4f7e-9a61-3b2c1d0e9f02"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
)" + root + body +
           R"(
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";
}

PageCameras::PageCameras(int count) {
    // Set before discovery loads the producer; a count of 2 gives "devices=2".
    setenv("MOCKPRODUCER_CONFIG", ("devices=" + std::to_string(count)).c_str(), 1);
    require(vyxInit(0, nullptr, nullptr) == 0, "vyxInit failed");
    vyxReset();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "pagecamera-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    m_root = pattern;
    fs::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, m_root / "mock.cti");
    const fs::path xml = m_root / "pagecamera.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // camera is given its path.
    std::ofstream(xml) << description();

    auto info = std::make_unique<vyxDiscoveryInfo>();
    require(vyxDiscoverDevices(info.get(), 500, nullptr, m_root.c_str(), 1) == 0, "discovery failed");
    // The loop below indexes devices up to count - 1, so fewer entries must stop here.
    require(info->numDevices >= static_cast<std::uint32_t>(count), "too few cameras discovered");
    // RTLD_NOLOAD yields a handle only if discovery has already loaded this very copy, so control
    // reaches the instance the library uses and not a second one. The call still takes a
    // reference, which the destructor gives back.
    m_producer = dlopen((m_root / "mock.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
    require(m_producer != nullptr, "the producer is not loaded");
    for (int i = 0; i < count; ++i) {
        vyxHandle handle = 0;
        require(vyxOpenDevice(info->devices[i].deviceID, info->devices[i].interfaceID, &handle, 500, 4) == 0,
                "cannot open camera " + std::to_string(i));
        m_handles.push_back(handle);
        // i is both the index in the discovery list and the producer's own camera number, here and
        // in the other register calls. The register is set before the features are read, so
        // PixelFormat starts as Mono8.
        setReg(i, kPixelFormatRegister, kMono8);
        require(vyxSetRemoteDeviceXMLFile(handle, xml.c_str()) == 0, "the description was refused");
        auto manager = std::make_unique<VYX::FeatureManager>();
        // Comes after the description is set, since that is what defines the features to read.
        manager->readAllFeatures(handle, VYX::VYX_DEVICE_MODULE);
        m_managers.push_back(std::move(manager));
    }
}

PageCameras::~PageCameras() {
    // The managers work on the open handles, so they go before the cameras are closed, and the
    // producer reference is released only after that.
    m_managers.clear();
    for (vyxHandle handle : m_handles) vyxCloseDevice(handle);
    if (m_producer) dlclose(m_producer);
    vyxReset();
    unsetenv("MOCKPRODUCER_CONFIG");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_root, ec);
}

std::vector<std::shared_ptr<VYX::Feature>> PageCameras::features(int camera) const {
    // at() throws std::out_of_range for a camera number that was not opened.
    return m_managers.at(camera)->getFeatures();
}

void PageCameras::serve(RecordingHost& host, int camera) const {
    auto list = features(camera);
    // The lambda shares ownership of the features, but the camera behind them closes with this
    // object, so the host should be finished with them by then.
    host.moduleFeatures = [list](int module) {
        return module == 3 ? QList<std::shared_ptr<VYX::Feature>>(list.begin(), list.end())
                           : QList<std::shared_ptr<VYX::Feature>>{};
    };
}

MockControl PageCameras::control() const {
    MockControl control(m_producer);
    require(control.ok(), "the producer's knobs are missing");
    return control;
}

std::uint32_t PageCameras::reg(int camera, std::uint64_t address) const {
    std::uint32_t value = 0;
    require(control().reg_get(camera, address, &value) == 0, "register read failed");
    return value;
}

void PageCameras::setReg(int camera, std::uint64_t address, std::uint32_t value) const {
    // The change does not pass through the feature manager, so a page test follows it with
    // refreshPage or waits for polling.
    require(control().reg_set(camera, address, value) == 0, "register write failed");
}

void PageCameras::failReads(int camera, std::uint64_t address, std::uint32_t count) const {
    require(control().fail_reads(camera, address, count, 0) == 0, "cannot arm failing reads");
}

void PageCameras::failWrites(int camera, std::uint64_t address, std::uint32_t count) const {
    require(control().fail_writes(camera, address, count, 0) == 0, "write failure not set");
}

MockCounters PageCameras::counters(int camera) const {
    MockCounters counters{};
    require(control().counters(camera, &counters) == 0, "no counters");
    return counters;
}

}  // namespace brindle::plugintest
