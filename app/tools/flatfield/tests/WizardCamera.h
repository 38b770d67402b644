// A camera of a private copy of the test producer opened as the application opens one
// (CameraQt through the real VYX), optionally with the page-camera description, and the
// producer's knobs behind it.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <QTemporaryDir>

#include <mockproducer/control.h>
#include <qttest/ModalResponder.h>

#include "display/formats/PixelFormatTables.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "plugin_testing/PageCameras.h"
#include "vyx/vyx.h"

namespace flatfieldtest {

// Owns the whole chain from the temporary folder to the open camera. The constructor throws when a
// step fails, so a test that gets an object has a discovered camera behind it. The knobs reach the
// same loaded library that VYX talks to, so a register set here is seen by the camera.
class WizardCamera {
public:
    // config: MOCKPRODUCER_CONFIG for the copy; pageCamera: load the page-camera description.
    WizardCamera(const std::string& config, bool pageCamera) {
        if (!m_dir.isValid()) throw std::runtime_error("no temporary folder");
        // Set before discovery loads the copy, so the value is there however early the producer
        // reads it.
        setenv("MOCKPRODUCER_CONFIG", config.c_str(), 1);
        if (vyxInit(0, nullptr, nullptr) != 0) throw std::runtime_error("vyxInit failed");
        vyxReset();
        const std::filesystem::path root = m_dir.path().toStdString();
        // A library file of its own gets its own global state from the dynamic linker, apart from
        // a producer loaded from the original path.
        std::filesystem::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, root / "mock.cti");
        auto info = std::make_unique<vyxDiscoveryInfo>();
        if (vyxDiscoverDevices(info.get(), 500, nullptr, root.c_str(), 1) != 0 || info->numDevices < 1)
            throw std::runtime_error("no camera discovered");
        // RTLD_NOLOAD loads nothing: it yields a handle only if discovery has already brought in
        // this very file. The handle still counts as a reference, which the destructor gives back.
        m_producer = dlopen((root / "mock.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!m_producer) throw std::runtime_error("the producer is not loaded");
        settings = std::make_shared<ConfigData>();
        camera = std::make_unique<CameraQt>(info->devices[0], settings);
        camera->open(4, 1000);
        if (DataStreamQt* stream = camera->getDataStream(0))
            stream->setSupportedPixelFormats(brindle::display::getSupportedPixelFormats());
        if (pageCamera) {
            const std::filesystem::path xml = root / "pagecamera.xml";
            // The temporary stream is closed at the end of this statement, so the file is complete
            // when its path is handed over below. The register write in between makes the pixel
            // format Mono8 before the new description is loaded.
            std::ofstream(xml) << brindle::plugintest::PageCameras::description();
            setReg(brindle::plugintest::PageCameras::kPixelFormatRegister, brindle::plugintest::PageCameras::kMono8);
            if (vyxSetRemoteDeviceXMLFile(handle(), xml.c_str()) != 0)
                throw std::runtime_error("the description was refused");
        }
    }

    // The camera is closed and destroyed first, while the producer's code is still loaded; only
    // then is the library reference dropped.
    ~WizardCamera() {
        if (camera) camera->close();
        camera.reset();
        if (m_producer) dlclose(m_producer);
        vyxReset();
        unsetenv("MOCKPRODUCER_CONFIG");
    }

    WizardCamera(const WizardCamera&) = delete;
    WizardCamera& operator=(const WizardCamera&) = delete;

    vyxHandle handle() const { return camera->nativeHandle(); }
    MockControl control() const { return MockControl(m_producer); }
    std::uint32_t reg(std::uint64_t address) const {
        std::uint32_t value = 0;
        control().reg_get(0, address, &value);
        return value;
    }
    void setReg(std::uint64_t address, std::uint32_t value) const { control().reg_set(0, address, value); }
    // The low half is at the address and the high half four bytes on: 1.0 is stored as 0, then
    // 0x3FF00000. memcpy turns the bits into a double without breaking the aliasing rules.
    double regDouble(std::uint64_t address) const {
        const std::uint64_t bits = std::uint64_t(reg(address)) | (std::uint64_t(reg(address + 4)) << 32);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A failed read returns a marker text instead of throwing, so it shows up in the comparison
    // that uses it.
    std::string text(const char* feature) const {
        char buffer[256] = {};
        std::uint64_t size = sizeof buffer;
        if (vyxGetFeatureString(handle(), feature, buffer, &size, VYX::VYX_DEVICE_MODULE) != 0) return "<failed>";
        return buffer;
    }
    bool setEnum(const char* feature, const char* entry) const {
        return vyxSetFeatureEnum(handle(), feature, entry, VYX::VYX_DEVICE_MODULE) == 0;
    }

    std::shared_ptr<ConfigData> settings;
    std::unique_ptr<CameraQt> camera;

private:
    QTemporaryDir m_dir;
    void* m_producer = nullptr;
};

// Titles of the message boxes answered so far, in order.
inline QStringList boxTitles(const brindle::qttest::ModalResponder& responder) {
    QStringList titles;
    // Answered dialogs of other kinds are left out, so the positions count message boxes only.
    for (const auto& seen : responder.seen())
        if (seen.kind == "QMessageBox") titles << seen.title;
    return titles;
}

}  // namespace flatfieldtest
