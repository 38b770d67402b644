// The test producer's camera opened through the real library, with the camera file calls
// of the library observed on their way: the handles they get (the dialog is handed the
// real handle plus kHandleOffset, so only a whole 64-bit handle reaches the camera), the
// order of transfers, and a gate that holds a transfer at a chosen progress report.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <mockproducer/control.h>

#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "vyx/vyx.h"

namespace updatetest {

inline constexpr vyxHandle kHandleOffset = 0x100000100ull;  // above 8 and 32 bits

struct Transfer {
    std::string kind;  // "upload" (PC -> camera) or "download"
    vyxHandle camera = 0;
    vyxHandle localDevice = 0;
    std::string file;
    std::string type;
    std::uint32_t options = 0;
    vyxErr result = 1;  // 1 while it runs
};

class CameraFileStore {
public:
    // The producer copy gets `config` as MOCKPRODUCER_CONFIG.
    explicit CameraFileStore(const char* config) {
        qputenv("MOCKPRODUCER_CONFIG", config);
        m_calls = VYX::libraryVyxCalls();
        m_calls.fileDownloadToDevice = &downloadToDevice;
        m_calls.fileUploadFromDeviceEx = &uploadFromDevice;
        m_calls.getUpdateFileType = &updateFileType;
        m_calls.getFeatureParameter = &featureParameter;
        m_calls.getFeatureEnumEntryByIndex = &enumEntryByIndex;
        m_scoped = std::make_unique<VYX::ScopedVyxCalls>(m_calls);
        current() = this;
    }
    ~CameraFileStore() {
        close();
        current() = nullptr;
    }

    // Finds and opens the camera; false (with the reason in `error`) when it fails.
    bool open(std::string& error) {
        if (vyxInit(0, nullptr, nullptr) != 0) return (error = "vyxInit failed", false);
        if (!QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, m_folder.filePath("mock.cti")))
            return (error = "cannot copy the producer", false);
        auto info = std::make_unique<vyxDiscoveryInfo>();
        if (vyxDiscoverDevices(info.get(), 500, nullptr, m_folder.path().toUtf8().constData(), 1) != 0 ||
            info->numDevices < 1)
            return (error = "no camera found", false);
        m_camera = std::make_unique<CameraQt>(info->devices[0], std::make_shared<ConfigData>());
        try {
            m_camera->open(4, 1000);
        } catch (const std::exception& e) {
            return (error = e.what(), false);
        }
        m_real = m_camera->VYX::Camera::nativeHandle();
        return true;
    }
    void close() {
        if (m_camera) m_camera->close();
        m_camera.reset();
    }

    CameraQt* camera() const { return m_camera.get(); }
    vyxHandle realHandle() const { return m_real; }
    vyxHandle dialogHandle() const { return m_real + kHandleOffset; }

    // The producer's knobs (its file store among them).
    template <typename Fn>
    void withControl(Fn fn) {
        void* library = dlopen(m_folder.filePath("mock.cti").toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) return;
        MockControl control(library);
        fn(control);
        dlclose(library);
    }
    void putFile(const char* name, const std::string& data) {
        withControl([&](MockControl& c) { c.file_put(0, name, data.data(), data.size()); });
    }
    std::string fileContent(const char* name) {
        std::string data(1 << 20, '\0');
        std::int64_t size = -1;
        withControl([&](MockControl& c) { size = c.file_get(0, name, data.data(), data.size()); });
        return size < 0 ? std::string("<absent>") : data.substr(0, static_cast<std::size_t>(size));
    }

    // Holds the next transfer at the first report with this state and at least `bytes`
    // transferred, until release(). Reports before the hold pass as usual.
    void holdAt(std::uint32_t state, std::uint64_t bytes) {
        std::lock_guard lock(m_mutex);
        m_hold = true;
        m_holdState = state;
        m_holdBytes = bytes;
        m_held = false;
    }
    // Serves events until the transfer waits at the gate; false after 30 s.
    bool waitUntilHeld() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(m_mutex);
                if (m_held) return true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }
    bool isHeld() {
        std::lock_guard lock(m_mutex);
        return m_hold && m_held;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_cv.notify_all();
    }

    std::vector<Transfer> transfers() {
        std::lock_guard lock(m_mutex);
        return m_transfers;
    }
    void clearTransfers() {
        std::lock_guard lock(m_mutex);
        m_transfers.clear();
    }
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    static CameraFileStore*& current() {
        static CameraFileStore* store = nullptr;
        return store;
    }
    // The handle a file call hands the library: the real one only for the dialog's whole
    // handle, an unknown one for anything else.
    static vyxHandle unwrap(vyxHandle h) {
        CameraFileStore* s = current();
        return (s != nullptr && h == s->dialogHandle()) ? s->m_real : vyxHandle{0xFFFF'FFFF'FFFF'FFF0ull};
    }
    // Feature calls come from the camera object too, with the real handle.
    static vyxHandle unwrapFeature(vyxHandle h) {
        CameraFileStore* s = current();
        return (s != nullptr && h == s->dialogHandle()) ? s->m_real : h;
    }

    struct Forward {
        vyxTransferCallback callback;
        void* userData;
    };
    // The report reaches the dialog's thread first; the transfer then waits at the gate.
    static bool gate(vyxMemTransferInfo* info, void* context) {
        CameraFileStore* s = current();
        auto* forward = static_cast<Forward*>(context);
        const bool goOn = forward->callback == nullptr || forward->callback(info, forward->userData);
        if (s != nullptr && info != nullptr) {
            std::unique_lock lock(s->m_mutex);
            if (s->m_hold && !s->m_held && info->state == s->m_holdState && info->transferredBytes >= s->m_holdBytes) {
                s->m_held = true;
                s->m_cv.wait_for(lock, std::chrono::seconds(60), [s] { return !s->m_hold; });
            }
        }
        return goOn;
    }

    template <typename Run>
    static vyxErr observe(Transfer t, Run run) {
        CameraFileStore* s = current();
        std::size_t index = 0;
        {
            std::lock_guard lock(s->m_mutex);
            index = s->m_transfers.size();
            s->m_transfers.push_back(t);
            s->m_events.push_back("start " + t.file);
        }
        const vyxErr r = run();
        std::lock_guard lock(s->m_mutex);
        s->m_transfers[index].result = r;
        s->m_events.push_back("end " + t.file);
        return r;
    }

    static vyxErr downloadToDevice(vyxHandle device, vyxHandle local, const char* path, const char* type,
                                   std::uint64_t timeout, vyxTransferCallback callback, void* userData) {
        Forward forward{callback, userData};
        return observe({"upload", device, local, path ? path : "", type ? type : ""}, [&] {
            return ::vyxFileDownloadToDevice(unwrap(device), unwrap(local), path, type, timeout, &gate, &forward);
        });
    }
    static vyxErr uploadFromDevice(vyxHandle device, vyxHandle local, const vyxFileTransferInfo* info,
                                   std::uint64_t timeout, vyxTransferCallback callback, void* userData) {
        Forward forward{callback, userData};
        Transfer t;
        t.kind = "download";
        t.camera = device;
        t.localDevice = local;
        if (info != nullptr) {
            t.file = info->filePath ? info->filePath : "";
            t.type = info->fileSelector ? info->fileSelector : "";
            t.options = info->options;
        }
        return observe(t, [&] {
            return ::vyxFileUploadFromDeviceEx(unwrap(device), unwrap(local), info, timeout, &gate, &forward);
        });
    }
    static vyxErr updateFileType(vyxHandle device, const char* path, char* type, std::uint64_t size) {
        return ::vyxGetUpdateFileType(unwrap(device), path, type, size);
    }
    static vyxErr featureParameter(vyxHandle h, const char* name, vyxFeatureParameter* p, vyxModuleLevel level) {
        return ::vyxGetFeatureParameter(unwrapFeature(h), name, p, level);
    }
    static vyxErr enumEntryByIndex(vyxHandle h, const char* name, std::int32_t index, vyxFeatureParameter* p,
                                   vyxModuleLevel level) {
        return ::vyxGetFeatureEnumEntryByIndex(unwrapFeature(h), name, index, p, level);
    }

    QTemporaryDir m_folder;
    VYX::VyxCalls m_calls{};
    std::unique_ptr<VYX::ScopedVyxCalls> m_scoped;
    std::unique_ptr<CameraQt> m_camera;
    vyxHandle m_real = 0;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    bool m_held = false;
    std::uint32_t m_holdState = 0;
    std::uint64_t m_holdBytes = 0;
    std::vector<Transfer> m_transfers;
    std::vector<std::string> m_events;
};

}  // namespace updatetest
