// The image delivery over a camera on scripted library calls (model/tests/QtFakeProducer.h)
// and real central displays: one listener per stream that goes with its stream, frames of a
// stream nobody shows left alone, the adjustment receiver taking the frames while it is set,
// the synchronisation switch trading the listeners, and the end. The displays draw through
// OpenGL, hence the X server.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include "QtFakeProducer.h"
#include "TestFrames.h"
#include "display/central/CentralDisplay.h"
#include "model/PixelFormats.h"
#include "model/RawFrame.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "shell/DisplayRegistry.h"
#include "shell/ImageDelivery.h"
#include "shell/MessageLog.h"
#include "shell/StreamListener.h"
#include "PartTest.h"

using brindle::shell::ImageDelivery;

namespace {

vyxDeviceInfo deviceInfo() {
    vyxDeviceInfo info{};
    std::snprintf(info.deviceID, sizeof(info.deviceID), "DELIVERY1");
    return info;
}

struct Rig {
    Rig() : camera(std::make_unique<CameraQt>(deviceInfo(), settings)) {
        camera->open(2, 1000);
        stream = camera->getDataStream(0);
        stream->setSupportedPixelFormats({VYX::PixelFormat::Mono8});
        stream->open();
        name = stream->typeName();
    }
    ~Rig() {
        delete display;
        delivery.stop();
        if (camera) camera->close();
    }
    // One frame through the stream's own path: queued, event raised, the listeners run.
    void deliver() {
        ++buffer.record.frameId;
        stream->onNewRawImage(std::make_shared<VYX::RawFrame>(&buffer.record));
    }
    void showStream() {
        display = new CentralDisplay(settings, QStringList{name}, name, brindle::display::central::kAllChannel, &host);
        delivery.registry()->add(name, display);
    }
    std::uint64_t lastFrameId() const {
        const BaseImageContainerPtr frame = delivery.registry()->lastFrame(name);
        return frame ? frame->getFrameId() : 0;
    }

    // The library calls of the camera and its stream are scripted from here on.
    qtfake::Producer producer{1};
    std::shared_ptr<ConfigData> settings = std::make_shared<ConfigData>();
    std::unique_ptr<CameraQt> camera;
    DataStreamQt* stream = nullptr;
    QString name;
    QWidget host;
    CentralDisplay* display = nullptr;
    testframes::Buffer buffer{std::vector<std::uint8_t>(64 * 4, 7),
                              testframes::info(64, 4, 64, 1, VYX::PixelFormat::Mono8)};
    QTextEdit pane;
    parttest::FakeDesktop desktop;
    brindle::shell::MessageLog log{&pane, nullptr, desktop.services(), QString(), QString()};
    ImageDelivery delivery{log,
                           {[this] { return std::vector<DataStreamQt*>{stream}; },
                            [this] {
                                return display != nullptr ? std::vector<CentralDisplay*>{display}
                                                          : std::vector<CentralDisplay*>{};
                            }}};
};

}  // namespace

class ImageDeliveryTest : public parttest::PartTest {
    Q_OBJECT

private slots:
    void oneListenerPerStreamGoneWithIt() {
        Rig rig;
        rig.delivery.listen(rig.stream);
        rig.delivery.listen(rig.stream);
        QCOMPARE(rig.delivery.listeners().size(), std::size_t{1});
        const auto& listener = rig.delivery.listeners().begin()->second;
        QVERIFY(listener->isRegistered());
        rig.delivery.unregisterAll();
        QVERIFY(!listener->isRegistered());
        rig.delivery.registerAll();
        QVERIFY(listener->isRegistered());
        rig.delivery.forget(rig.stream);
        QVERIFY(rig.delivery.listeners().empty());
        // A stream deleted with its camera takes its listener along.
        rig.delivery.listen(rig.stream);
        rig.camera->close();
        rig.camera.reset();
        QVERIFY(rig.delivery.listeners().empty());
    }

    // A frame of a stream that no display shows stays with the stream.
    void unshownStreamKeepsItsFrame() {
        Rig rig;
        rig.delivery.listen(rig.stream);
        rig.deliver();
        QCOMPARE(rig.delivery.registry()->lastFrameCount(), std::size_t{0});
        const BaseImageContainerPtr kept = rig.stream->getNextFrame();
        QVERIFY(kept != nullptr);
        QCOMPARE(kept->getFrameId(), std::uint64_t{2});
    }

    // The listener and another subscriber of the stream (a plug-in, a tool) each get every frame;
    // the listener takes them, so none waits in the stream's queue.
    void listenerAndAnotherSubscriberEachGetEveryFrame() {
        Rig rig;
        rig.showStream();
        rig.delivery.listen(rig.stream);
        std::vector<std::uint64_t> other;
        VYX::Subscription watcher =
            rig.stream->subscribeFrames([&other](const std::shared_ptr<const VYX::Frame>& frame) {
                other.push_back(frame->getFrameId());
                return false;
            });
        for (int i = 0; i < 3; ++i) {
            rig.deliver();
            QCOMPARE(rig.lastFrameId(), other.back());
        }
        QCOMPARE(other, std::vector<std::uint64_t>({2, 3, 4}));
        QCOMPARE(rig.stream->queuedFrameCount(), std::size_t{0});
    }

    // A listener dropped while another thread keeps delivering frames gets none afterwards.
    void droppedListenerGetsNothingMore() {
        Rig rig;
        rig.showStream();
        rig.delivery.listen(rig.stream);
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::thread frames([&] {
            for (std::uint64_t id = 100; !stop; ++id) {
                std::unique_ptr<VYX::Frame> copy(VYX::RawFrame(&rig.buffer.record).clone());
                copy->getBufferEventData()->frameId = id;
                rig.stream->publish(std::shared_ptr<VYX::Frame>(std::move(copy)));
                ++sent;
                std::this_thread::yield();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(rig.lastFrameId() >= 100, 20000);
        rig.delivery.forget(rig.stream);
        const std::uint64_t last = rig.lastFrameId();
        const int sentAtForget = sent.load();
        QTRY_VERIFY_WITH_TIMEOUT(sent.load() > sentAtForget + 20, 20000);
        stop = true;
        frames.join();
        QVERIFY(rig.delivery.listeners().empty());
        QCOMPARE(rig.lastFrameId(), last);
    }

    // The copy kept for redrawing outlives the camera whose stream delivered it.
    void lastFrameOutlivesItsCamera() {
        Rig rig;
        rig.showStream();
        rig.delivery.listen(rig.stream);
        rig.deliver();
        rig.camera->close();
        rig.camera.reset();
        const BaseImageContainerPtr kept = rig.delivery.registry()->lastFrame(rig.name);
        QVERIFY(kept != nullptr);
        QCOMPARE(kept->getFrameId(), std::uint64_t{2});
        QCOMPARE(kept->getData()[kept->getSize() - 1], std::uint8_t{7});
    }

    // While the adjustment receiver is set it takes the frames and the displays keep their last one.
    void adjustmentTakesTheFrames() {
        Rig rig;
        rig.showStream();
        rig.delivery.listen(rig.stream);
        rig.deliver();
        QCOMPARE(rig.lastFrameId(), std::uint64_t{2});
        std::vector<std::uint64_t> taken;
        rig.delivery.setAdjustReceiver(
            [&](const BaseImageContainerPtr& frame) { taken.push_back(frame->getFrameId()); });
        rig.deliver();
        rig.deliver();
        QCOMPARE(taken, std::vector<std::uint64_t>({3, 4}));
        QCOMPARE(rig.lastFrameId(), std::uint64_t{2});
        rig.delivery.setAdjustReceiver(nullptr);
        rig.deliver();
        QCOMPARE(taken.size(), std::size_t{2});
        QCOMPARE(rig.lastFrameId(), std::uint64_t{5});
    }

    // Synchronising trades each stream's listener for a synchronised one, and back.
    void synchronisationTradesTheListeners() {
        Rig rig;
        rig.showStream();
        rig.delivery.listen(rig.stream);
        rig.delivery.setSynchronized(true);
        QVERIFY(rig.delivery.isSynchronized());
        QVERIFY(rig.delivery.listeners().empty());
        // A stream shown meanwhile gets no listener of its own.
        rig.delivery.listenShown(rig.stream, true);
        QVERIFY(rig.delivery.listeners().empty());
        rig.delivery.setSynchronized(false);
        QVERIFY(!rig.delivery.isSynchronized());
        QCOMPARE(rig.delivery.listeners().size(), std::size_t{1});
        QVERIFY(rig.delivery.listeners().begin()->second->isRegistered());
    }

    void stopEndsEverything() {
        Rig rig;
        rig.showStream();
        rig.delivery.listen(rig.stream);
        rig.deliver();
        rig.delivery.setAdjustReceiver([](const BaseImageContainerPtr&) {});
        rig.delivery.stop();
        QVERIFY(rig.delivery.listeners().empty());
        QVERIFY(!rig.delivery.registry()->hasAdjustReceiver());
        QVERIFY(!rig.delivery.registry()->contains(rig.display));
        QCOMPARE(rig.delivery.registry()->lastFrameCount(), std::size_t{0});
    }
};

QTEST_MAIN(ImageDeliveryTest)
#include "image_delivery_test.moc"
