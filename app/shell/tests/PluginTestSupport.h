// Shared by the shell tests: log records caught from the default logger, a private
// copy of the test producer and a recording image receiver.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <exception>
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

#include <brindle/log/log.h>
#include <mockproducer/control.h>

#include "plugin_api/StreamingInterface.h"
#include "vyx/vyx.h"

namespace plugintest {

// How the window tests open the test producer's cameras.
constexpr std::uint32_t kOpenMode = 4;
constexpr std::uint64_t kOpenTimeoutMs = 1000;

// Every record of the default logger while it lives, as "SEVERITY|tag|message".
class LogCapture : public brindle::log::Sink {
public:
    static std::shared_ptr<LogCapture> attach(brindle::log::Severity max = brindle::log::Severity::debug) {
        auto capture = std::make_shared<LogCapture>();
        capture->m_previous = brindle::log::defaultLogger().maxSeverity();
        brindle::log::defaultLogger().setMaxSeverity(max);
        brindle::log::defaultLogger().addSink(capture);
        return capture;
    }
    ~LogCapture() override = default;
    void detach() {
        brindle::log::defaultLogger().removeSink(this);
        brindle::log::defaultLogger().setMaxSeverity(m_previous);
    }
    void write(const brindle::log::Record& record) override {
        std::lock_guard lock(m_mutex);
        m_lines << QStringLiteral("%1|%2|%3")
                       .arg(QString::fromLatin1(brindle::log::severityName(record.severity)),
                            QString::fromUtf8(record.tag.data(), static_cast<int>(record.tag.size())),
                            QString::fromUtf8(record.message.data(), static_cast<int>(record.message.size())));
    }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines whose text contains `part`.
    QStringList matching(const QString& part) const { return lines().filter(part); }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    brindle::log::Severity m_previous = brindle::log::Severity::none;
};

// Detaches the capture at the end of a scope.
struct ScopedLogCapture {
    explicit ScopedLogCapture(brindle::log::Severity max = brindle::log::Severity::debug)
        : capture(LogCapture::attach(max)) {}
    ~ScopedLogCapture() { capture->detach(); }
    LogCapture* operator->() const { return capture.get(); }
    std::shared_ptr<LogCapture> capture;
};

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
    void onRawImage(const QString& streamName, VYX::Frame& /*frame*/, QReadWriteLock* lock) override {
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
