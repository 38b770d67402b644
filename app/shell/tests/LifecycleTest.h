// The fixture of tallowmere_lifecycle_test (lifecycle_test.cpp, lifecycle_session_test.cpp,
// lifecycle_watch_test.cpp, lifecycle_pages_test.cpp): cameras of the test producer opened,
// watched and closed by the main window over the real camera interface library. Each test gets its own copy of the producer in a private folder, configured through
// MOCKPRODUCER_CONFIG before the copy is loaded.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <QFile>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <mockproducer/control.h>
#include <widgets/WaitDialog.h>

#include "model/qt/IDevice.h"
#include "shell/MarloMainWindow.h"
#include "vyx/vyx.h"

namespace lifecycletest {

inline constexpr std::uint32_t kOpenMode = 4;
inline constexpr std::uint64_t kOpenTimeoutMs = 1000;
inline constexpr int kWaitMs = 20000;
inline constexpr std::int32_t kGenTLIoError = -1010;

// A private copy of a test producer, configured and discovered.
struct Producer {
    Producer(const char* source, const QByteArray& config) {
        qputenv("MOCKPRODUCER_CONFIG", config);
        cti = folder.filePath("producer.cti");
        QFile::copy(QString::fromUtf8(source), cti);
        // The discovery dialog searches the environment's folders.
        qputenv("GENICAM_GENTL64_PATH", folder.path().toUtf8());
        auto info = std::make_unique<vyxDiscoveryInfo>();
        if (vyxDiscoverDevices(info.get(), 500, nullptr, folder.path().toUtf8().constData(), 1) == 0) {
            for (std::uint32_t i = 0; i < info->numDevices; ++i) devices.push_back(info->devices[i]);
        }
        library = dlopen(cti.toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~Producer() {
        if (library != nullptr) dlclose(library);
        qunsetenv("MOCKPRODUCER_CONFIG");
    }
    MockControl control() const { return MockControl(library); }

    QTemporaryDir folder;
    QString cti;
    std::vector<vyxDeviceInfo> devices;
    void* library = nullptr;
};

inline QString serialOf(const vyxDeviceInfo& info) { return QString::fromUtf8(info.serialNumber); }

inline QStringList lines(const QSignalSpy& spy) {
    QStringList texts;
    for (const auto& call : spy) texts << call.first().toString();
    return texts;
}

inline int heartbeatDialogs(MarloMainWindow& window) {
    // The open's busy dialog is gone after the open; each heartbeat keeps one.
    int count = 0;
    for (WaitDialog* dialog : window.findChildren<WaitDialog*>()) count += dialog->parent() == &window ? 1 : 0;
    return count;
}

}  // namespace lifecycletest

// Slots run in the order declared here, whichever source defines them.
class LifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openBuildsPagesAndStreamList_data();
    void openBuildsPagesAndStreamList();
    void quonOpensWithoutHeartbeat();
    void failedOpenLeavesTableAsItWas();
    void twoCamerasAndClosingOne();
    void roadThroughTheDiscoveryDialog();
    void discoveryAsksFirstWhileACameraIsOpen_data();
    void discoveryAsksFirstWhileACameraIsOpen();
    void heartbeatGivesUpOnlyTheSilentCamera();
    void heartbeatIgnoredWhileTheUpdateDialogShows();
    void statusIconAndTip_data();
    void statusIconAndTip();
    void disconnectAndExit();
    void resetAskedAndRun();
    void searchFollowsPageAndButtons();
    void dataStreamPages();
    void dumpReplacesLongerFile();
    void userSetResultBoxes_data();
    void userSetResultBoxes();
    void deviceTableSelection();

private:
    Marlo::IDevice* open(MarloMainWindow& window, const lifecycletest::Producer& producer, int id, int camera = 0) {
        return window.openDevice(id, producer.devices.at(camera), lifecycletest::kOpenMode,
                                 lifecycletest::kOpenTimeoutMs);
    }
};
