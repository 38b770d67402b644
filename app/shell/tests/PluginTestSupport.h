// Shared by the shell tests: a private copy of the test producer, its cameras opened into a
// device table, and a recording image receiver (log records: LogCapture.h).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QPixmap>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <mockproducer/control.h>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "plugin_api/StreamingInterface.h"
#include "shell/DeviceTable.h"
#include "LogCapture.h"
#include "vyx/vyx.h"

namespace plugintest {

// How the window tests open the test producer's cameras.
constexpr std::uint32_t kOpenMode = 4;
constexpr std::uint64_t kOpenTimeoutMs = 1000;

// The text of the Exception that fn throws, or a line saying what came instead.
template <typename Exception, typename Fn>
QString thrownText(Fn fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("other exception: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("nothing thrown");
}

// A private copy of the test producer, configured (MOCKPRODUCER_CONFIG) and discovered.
struct Producer {
    explicit Producer(const QByteArray& config) {
        qputenv("MOCKPRODUCER_CONFIG", config);
        cti = folder.filePath(QStringLiteral("producer.cti"));
        QFile::copy(QStringLiteral(MOCKPRODUCER_MOCKPRODUCER_CTI), cti);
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
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    // Camera `index` of this copy, put into `table` under `id` and opened as the window tests
    // open them; `beforeOpen` is for a part that follows the camera from its opening on.
    CameraQt* openInto(DeviceTable& table, std::uint64_t id, std::size_t index, std::shared_ptr<ConfigData> settings,
                       const std::function<void(CameraQt*)>& beforeOpen = {}) const {
        auto made = std::make_unique<CameraQt>(devices.at(index), std::move(settings));
        CameraQt* camera = made.get();
        table.insertDevice(id, std::move(made));
        if (beforeOpen) beforeOpen(camera);
        camera->open(kOpenMode, kOpenTimeoutMs);
        return camera;
    }
    MockControl control() const { return MockControl(library); }
    MockCounters counters() const {
        MockCounters out{};
        control().counters(0, &out);
        return out;
    }

    QTemporaryDir folder;
    QString cti;
    std::vector<vyxDeviceInfo> devices;
    void* library = nullptr;
};

// A receiver that notes where and how it was called.
class Receiver : public StreamingInterface {
public:
    void onRawImage(const QString& streamName, const VYX::Frame& /*frame*/, QReadWriteLock* lock) override {
        note(raw, streamName, lock);
    }
    void onDisplayImage(const QString& streamName, const QPixmap& image, QReadWriteLock* lock) override {
        if (!image.isNull()) pictures.fetch_add(1);
        note(display, streamName, lock);
    }
    bool optionalHook() override { return true; }

    struct Calls {
        std::atomic<int> count{0};
        std::atomic<int> onGuiThread{0};
        std::atomic<int> readLockTaken{0};
        std::atomic<int> withoutLock{0};
    };
    Calls raw;
    Calls display;
    // Set once the receiver counts as deleted; calls after that are counted apart.
    std::atomic<bool> retired{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> pictures{0};
    QString lastStream;
    std::mutex mutex;

private:
    void note(Calls& calls, const QString& streamName, QReadWriteLock* lock) {
        if (retired) lateCalls.fetch_add(1);
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) calls.onGuiThread.fetch_add(1);
        if (lock == nullptr) {
            calls.withoutLock.fetch_add(1);
        } else if (lock->tryLockForRead()) {
            calls.readLockTaken.fetch_add(1);
            lock->unlock();
        }
        {
            std::lock_guard guard(mutex);
            lastStream = streamName;
        }
        calls.count.fetch_add(1);
    }
};

}  // namespace plugintest
