// The frame burst of a camera opened by the main window over the real camera interface
// library and the test producer: the history it keeps, the replay through a display's
// slider and spin box, the stream flags it sets, and the frames it must refuse to keep.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/ImageOptions.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ObjectNames.h"
#include "display/central/ViewTypes.h"
#include "model/Module.h"
#include "model/RawFrame.h"
#include "model/VyxCalls.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "shell/DisplayRegistry.h"
#include "shell/FrameburstCommand.h"
#include "shell/MarloMainWindow.h"

using brindle::qttest::child;
using plugintest::kOpenMode;
using plugintest::kOpenTimeoutMs;
using plugintest::LogCapture;
using plugintest::Producer;
namespace central = brindle::display::central;

namespace {

constexpr int kWaitMs = 20000;
constexpr const char* kEmptyLine =
    "ERROR|Marlo::FrameburstCommand::setupConnections::<lambda_1>::operator ()|"
    "Marlo::FrameburstCommand::setupConnections::<lambda_1>::operator ()The frame is empty!";

// A Mono8 frame of 16 x 2 pixels whose every byte is its number, over a record the test owns.
struct TestFrame {
    explicit TestFrame(std::uint64_t id, std::uint64_t dataSize = 32) {
        record.frameId = id;
        record.imageInfo = VYX::vyxImageInfo{16, 2, 16, 1, 0x01080001};
        record.dataSize = dataSize;
        record.data = std::malloc(32);
        std::memset(record.data, static_cast<int>(id & 0xFF), 32);
    }
    // A larger picture to look at: diagonal stripes that move with the frame number.
    TestFrame(std::uint64_t id, std::uint32_t width, std::uint32_t height) {
        record.frameId = id;
        record.imageInfo = VYX::vyxImageInfo{width, height, width, 1, 0x01080001};
        record.dataSize = std::uint64_t(width) * height;
        record.data = std::malloc(record.dataSize);
        auto* pixels = static_cast<std::uint8_t*>(record.data);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                pixels[std::size_t(y) * width + x] = ((x + y + 40 * id) / 32) % 2 == 0 ? 40 : 220;
            }
        }
    }
    VYX::vyxNewBufferEventData record;
};

// A frame that has no record of its own, as a converted frame.
class RecordlessFrame : public VYX::Frame {
public:
    VYX::vyxImageInfo getImageInfo() const override { return {16, 2, 48, 3, 0x02180014}; }
    std::uint64_t getSize() const override { return sizeof(m_pixels); }
    const std::uint8_t* getData() const override { return m_pixels; }
    std::uint8_t* getData() override { return m_pixels; }
    bool isEmpty() const override { return false; }
    std::uint64_t getFrameId() const override { return 1; }
    std::uint64_t getTimestamp() const override { return 0; }
    VYX::Frame* clone() const override { return new RecordlessFrame(); }
    const VYX::vyxNewBufferEventData* getBufferEventData() const override { return nullptr; }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return nullptr; }
    void detach() override {}

private:
    std::uint8_t m_pixels[96] = {};
};

// A window with one opened camera of the test producer (two streams), its frame-burst
// command and displays made the way the window makes them.
struct Rig {
    // `ownCommand`: a fresh command without the displays the window made at the open; the test's
    // frames then reach the command alone (the window's viewers must not keep frames over the
    // test's records).
    explicit Rig(const QByteArray& config = "streams=2;period_us=0", bool ownCommand = true) : producer(config) {
        if (producer.devices.empty()) return;
        camera = window.openDevice(0, producer.devices[0], kOpenMode, kOpenTimeoutMs);
        if (camera == nullptr) return;
        if (ownCommand) {
            command =
                dynamic_cast<Marlo::FrameburstCommand*>(window.createDeviceCommand(camera, Marlo::kFrameburstCommand));
        }
        streams = camera->getDataStreams();
        // As the window does when it gives a stream its first display.
        const std::vector<vyxDataStreamInfo> infos = camera->getDataStreamInfo();
        for (std::size_t index = 0; index < infos.size() && index < static_cast<std::size_t>(streams.size()); ++index) {
            window.openDataStreamFeatureTab(camera, infos[index],
                                            camera->getDataStream(static_cast<std::uint32_t>(index)));
        }
        if (ownCommand) window.UnregisterAllListeners();
    }
    ~Rig() { displays.clear(); }
    bool ready() const { return command != nullptr && streams.size() >= 1; }

    CentralDisplay* addDisplay(int stream) {
        const QString name = streams.at(stream)->typeName();
        auto display = std::make_unique<CentralDisplay>(window.config(), QStringList{name}, name, central::kAllChannel);
        command->addDisplay(display.get());
        displays.push_back(std::move(display));
        return displays.back().get();
    }
    static void setOption(CentralDisplay* display, bool on) {
        emit display->getImageOptions()->frameburstOptionChanged(on);
    }
    static void setCapacity(CentralDisplay* display, int frames) {
        emit display->getImageOptions()->framesValueChanged(frames);
    }

    // Hands a frame over the test's record to the stream's subscribers.
    void publish(int stream, VYX::vyxNewBufferEventData& record) {
        streams.at(stream)->publish(std::make_shared<VYX::RawFrame>(&record));
    }
    void feed(int stream, std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t id = first; id <= last; ++id) {
            TestFrame frame(id);
            publish(stream, frame.record);
        }
        controlsFollow();
    }
    // What the event loop does after a burst of frames: the displays' controls catch up.
    void controlsFollow() { QCoreApplication::sendPostedEvents(command, QEvent::MetaCall); }
    std::vector<std::uint64_t> storedIds() const {
        std::vector<std::uint64_t> ids;
        for (std::size_t position = 1; position <= command->storedFrameCount(); ++position) {
            ids.push_back(command->storedFrame(position)->frameId);
        }
        return ids;
    }

    MarloMainWindow window;
    Producer producer;
    Marlo::IDevice* camera = nullptr;
    Marlo::FrameburstCommand* command = nullptr;
    QList<DataStreamQt*> streams;
    std::vector<std::unique_ptr<CentralDisplay>> displays;
};

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

QSlider* sliderOf(CentralDisplay* display) { return child<QSlider>(display, central::names::kFrameburstSlider); }
QSpinBox* spinBoxOf(CentralDisplay* display) { return child<QSpinBox>(display, central::names::kFrameburstSpinBox); }

}  // namespace

Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

class FrameburstTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void historyKeepsTheLastFrames();
    void capacity_data();
    void capacity();
    void replayThroughSliderAndSpinBox_data();
    void replayThroughSliderAndSpinBox();
    void replayedFrameOutlivesTheHistory();
    void replayedFrameIsShown();
    void optionSetsAndClearsEveryStreamFlag();
    void controlsFollowAcquisition();
    void destroyedDisplayLeaves();
    void keepsTheCopyTheDeliveryStored();
    void recorderGoneWhileFramesArrive();
    void framesWithoutWholeImageAreRefused_data();
    void framesWithoutWholeImageAreRefused();
    void realAcquisition_data();
    void realAcquisition();
};

void FrameburstTest::initTestCase() { brindle::qttest::failOnConnectWarnings(); }

void FrameburstTest::historyKeepsTheLastFrames() {
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* display = rig.addDisplay(0);
    QVERIFY(display->getImageOptions() != nullptr);
    QVERIFY(rig.command->hasDisplay(display->getId()));
    QSignalSpy acquired(rig.command, &Marlo::FrameburstCommand::imageAcquired);

    // Before the option is on, execute binds nothing.
    QVERIFY(rig.command->execute());
    rig.feed(0, 1, 3);
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));

    Rig::setOption(display, true);
    QVERIFY(rig.command->execute());
    rig.feed(0, 1, 25);
    QCOMPARE(rig.storedIds(), range(16, 25));
    // The controls follow once for the whole burst, not once per frame.
    QCOMPARE(acquired.count(), 1);
    QCOMPARE(acquired.last().first().value<std::size_t>(), std::size_t(10));
    // The other stream is not recorded.
    rig.feed(1, 26, 27);
    QCOMPARE(rig.storedIds(), range(16, 25));
    // The display's controls follow the history.
    QCOMPARE(sliderOf(display)->minimum(), 1);
    QCOMPARE(sliderOf(display)->maximum(), 10);
    QCOMPARE(spinBoxOf(display)->maximum(), 10);
    QCOMPARE(sliderOf(display)->value(), 10);
    // A copy owns its pixels.
    QCOMPARE(static_cast<const std::uint8_t*>(rig.command->storedFrame(1)->data)[31], std::uint8_t(16));
}

void FrameburstTest::capacity_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<std::vector<std::uint64_t>>("afterNextFrame");
    QTest::addColumn<std::size_t>("lastReported");
    QTest::newRow("three") << 3 << range(9, 11) << std::size_t(3);
    QTest::newRow("zero") << 0 << std::vector<std::uint64_t>{} << std::size_t(0);
    QTest::newRow("eleven is ignored") << 11 << range(2, 11) << std::size_t(10);
    QTest::newRow("negative is ignored") << -1 << range(2, 11) << std::size_t(10);
}

void FrameburstTest::capacity() {
    QFETCH(int, frames);
    QFETCH(std::vector<std::uint64_t>, afterNextFrame);
    QFETCH(std::size_t, lastReported);
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* display = rig.addDisplay(0);
    Rig::setOption(display, true);
    rig.command->execute();
    rig.feed(0, 1, 10);
    Rig::setCapacity(display, frames);
    // The history shrinks only when the next frame comes.
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(10));
    QSignalSpy acquired(rig.command, &Marlo::FrameburstCommand::imageAcquired);
    rig.feed(0, 11, 11);
    QCOMPARE(rig.storedIds(), afterNextFrame);
    QCOMPARE(acquired.count(), 1);
    QCOMPARE(acquired.last().first().value<std::size_t>(), lastReported);
}

void FrameburstTest::replayThroughSliderAndSpinBox_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("replayedId");  // 0: nothing replayed
    QTest::newRow("slider 1 is the oldest") << 5 << "slider" << 1 << 1;
    QTest::newRow("slider n is the newest") << 5 << "slider" << 5 << 5;
    QTest::newRow("spin box moves the slider") << 5 << "spin box" << 3 << 3;
    QTest::newRow("slider 0 with an empty history") << 0 << "slider" << 0 << 0;
    QTest::newRow("spin box 0 with an empty history") << 0 << "spin box" << 0 << 0;
}

void FrameburstTest::replayThroughSliderAndSpinBox() {
    QFETCH(int, stored);
    QFETCH(QString, control);
    QFETCH(int, position);
    QFETCH(int, replayedId);
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* display = rig.addDisplay(0);
    Rig::setOption(display, true);
    rig.command->execute();
    if (stored > 0) rig.feed(0, 1, static_cast<std::uint64_t>(stored));
    QSlider* slider = sliderOf(display);
    QSpinBox* spinBox = spinBoxOf(display);
    // Start away from the position so that the control really changes.
    if (stored > 0) {
        slider->setValue(position == 1 ? 2 : 1);
    }
    QSignalSpy replayed(rig.command, &Marlo::FrameburstCommand::newImageData);
    if (control == "slider") {
        slider->setValue(position);
    } else {
        spinBox->setValue(position);
    }
    QCOMPARE(slider->value(), position);
    QCOMPARE(spinBox->value(), position);
    if (replayedId == 0) {
        QCOMPARE(replayed.count(), 0);
        return;
    }
    QCOMPARE(replayed.count(), 1);
    const auto frame = replayed.last().first().value<BaseImageContainerPtr>();
    QVERIFY(frame != nullptr);
    QCOMPARE(frame->getFrameId(), std::uint64_t(replayedId));
    QCOMPARE(frame->getData()[0], std::uint8_t(replayedId));
    QCOMPARE(rig.command->selectedFrame(), std::uint64_t(position));
}

// A viewer may keep a replayed frame after the history has dropped its copy.
void FrameburstTest::replayedFrameOutlivesTheHistory() {
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* display = rig.addDisplay(0);
    Rig::setOption(display, true);
    rig.command->execute();
    rig.feed(0, 1, 3);
    BaseImageContainerPtr kept;
    connect(rig.command, &Marlo::FrameburstCommand::newImageData, this,
            [&kept](BaseImageContainerPtr frame) { kept = std::move(frame); });
    sliderOf(display)->setValue(1);
    QVERIFY(kept != nullptr);
    Rig::setCapacity(display, 0);
    rig.feed(0, 4, 4);
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));
    QCOMPARE(kept->getFrameId(), std::uint64_t(1));
    QCOMPARE(kept->getData()[31], std::uint8_t(1));
}

// The display shows the chosen stored frame; its screenshot shows the slider beside it.
void FrameburstTest::replayedFrameIsShown() {
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* display = rig.addDisplay(0);
    display->resize(900, 600);
    display->show();
    QVERIFY(QTest::qWaitForWindowExposed(display));
    Rig::setOption(display, true);
    rig.command->execute();
    std::vector<std::unique_ptr<TestFrame>> frames;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        frames.push_back(std::make_unique<TestFrame>(id, 640, 240));
        rig.publish(0, frames.back()->record);
    }
    frames.clear();
    rig.controlsFollow();
    sliderOf(display)->setValue(2);
    QCOMPARE(spinBoxOf(display)->value(), 2);
    GLImageView* view = display->getCentralViewer()->getImageView();
    QVERIFY(view != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(view->getDisplayedImageInfo().width == 640, kWaitMs);
    // The display at its own size shows the burst controls and every status field whole: a grey
    // frame's readout is one value.
    QStringList cut;
    QTRY_VERIFY2_WITH_TIMEOUT((cut = brindle::qttest::cutTexts(display)).isEmpty(), qPrintable(cut.join("\n")),
                              kWaitMs);
    QVERIFY(!brindle::qttest::saveScreenshot(display, "frameburst", "replayed_frame_2_of_4").isEmpty());
}

void FrameburstTest::optionSetsAndClearsEveryStreamFlag() {
    Rig rig;
    QVERIFY(rig.ready());
    QCOMPARE(rig.streams.size(), 2);
    CentralDisplay* first = rig.addDisplay(0);
    CentralDisplay* second = rig.addDisplay(1);
    auto flags = [&rig] {
        return QList<bool>{rig.streams[0]->isFrameburstActive(), rig.streams[1]->isFrameburstActive()};
    };
    QCOMPARE(flags(), (QList<bool>{false, false}));
    Rig::setOption(first, true);
    QCOMPARE(flags(), (QList<bool>{true, true}));
    QVERIFY(sliderOf(first)->isEnabled());
    QVERIFY(!sliderOf(second)->isEnabled());
    rig.command->execute();
    rig.feed(0, 1, 4);
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(4));

    // Off empties the history and unbinds the stream.
    Rig::setOption(first, false);
    QCOMPARE(flags(), (QList<bool>{false, false}));
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));
    QVERIFY(!sliderOf(first)->isEnabled());
    QVERIFY(!child<QLabel>(first, central::names::kFrameburstLabel)->isEnabled());
    rig.feed(0, 5, 5);
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));

    Rig::setOption(first, true);
    QCOMPARE(flags(), (QList<bool>{true, true}));
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));
    QCOMPARE(sliderOf(first)->maximum(), 0);

    // While another display still has it on, its stream keeps the flag that makes its
    // frames reach the recorder on the GUI thread.
    Rig::setOption(second, true);
    Rig::setOption(first, false);
    QCOMPARE(flags(), (QList<bool>{true, true}));
    Rig::setOption(second, false);
    QCOMPARE(flags(), (QList<bool>{false, false}));

    // stop() forgets every display and clears the flags.
    Rig::setOption(first, true);
    rig.command->execute();
    rig.feed(0, 6, 7);
    rig.command->stop();
    QCOMPARE(flags(), (QList<bool>{false, false}));
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));
    QVERIFY(!rig.command->hasDisplay(first->getId()));
    rig.feed(0, 8, 8);
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));
}

void FrameburstTest::controlsFollowAcquisition() {
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* display = rig.addDisplay(0);
    Rig::setOption(display, true);
    QVERIFY(sliderOf(display)->isEnabled());
    emit rig.camera->acquisitionStarting(false);
    QVERIFY(!sliderOf(display)->isEnabled());
    QVERIFY(!spinBoxOf(display)->isEnabled());
    emit rig.camera->acquisitionStopping();
    QVERIFY(sliderOf(display)->isEnabled());
    QVERIFY(spinBoxOf(display)->isEnabled());
    Rig::setOption(display, false);
    emit rig.camera->acquisitionStopping();
    QVERIFY(!sliderOf(display)->isEnabled());
}

void FrameburstTest::destroyedDisplayLeaves() {
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* first = rig.addDisplay(0);
    CentralDisplay* second = rig.addDisplay(0);
    const std::uint64_t firstId = first->getId();
    const std::uint64_t secondId = second->getId();
    Rig::setOption(first, true);
    Rig::setOption(second, true);
    rig.command->execute();
    // Two displays of one stream keep each frame once, also one handed over twice.
    for (std::uint64_t id = 1; id <= 2; ++id) {
        TestFrame frame(id);
        const auto raw = std::make_shared<VYX::RawFrame>(&frame.record);
        rig.streams[0]->publish(raw);
        rig.streams[0]->publish(raw);
    }
    QCOMPARE(rig.storedIds(), range(1, 2));

    rig.displays.erase(rig.displays.begin());
    QVERIFY(!rig.command->hasDisplay(firstId));
    QVERIFY(rig.command->hasDisplay(secondId));
    rig.feed(0, 3, 3);
    QCOMPARE(rig.storedIds(), range(1, 3));

    rig.displays.clear();
    QVERIFY(!rig.command->hasDisplay(secondId));
    rig.feed(0, 4, 4);
    QCOMPARE(rig.storedIds(), range(1, 3));
}

// Beside the window's listener the recorder keeps the copy the listener stored for redrawing,
// not one of its own.
void FrameburstTest::keepsTheCopyTheDeliveryStored() {
    Rig rig;
    QVERIFY(rig.ready());
    rig.window.registerAllListeners();
    CentralDisplay* display = rig.addDisplay(0);
    Rig::setOption(display, true);
    rig.command->execute();
    TestFrame frame(3);
    // A frame that owns its record: the window's viewers may keep it.
    rig.streams[0]->publish(std::shared_ptr<VYX::Frame>(VYX::RawFrame(&frame.record).clone()));
    rig.controlsFollow();
    QCOMPARE(rig.storedIds(), range(3, 3));
    const BaseImageContainerPtr stored = rig.window.displayRegistry().lastFrame(rig.streams[0]->typeName());
    QVERIFY(stored != nullptr);
    QCOMPARE(rig.command->storedFrame(1), stored->getBufferEventData());
}

// A recorder deleted while another thread keeps delivering frames leaves its stream at once:
// nothing reaches it afterwards and nothing breaks.
void FrameburstTest::recorderGoneWhileFramesArrive() {
    Rig rig;
    QVERIFY(rig.ready());
    DataStreamQt* stream = rig.streams[0];
    const QString name = stream->typeName();
    auto display = std::make_unique<CentralDisplay>(rig.window.config(), QStringList{name}, name, central::kAllChannel);
    auto recorder = std::make_unique<Marlo::FrameburstCommand>(rig.camera);
    recorder->addDisplay(display.get());
    Rig::setOption(display.get(), true);
    recorder->execute();
    const std::size_t subscribed = stream->frameSubscriberCount();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread frames([&] {
        for (std::uint64_t id = 1; !stop; ++id) {
            TestFrame frame(id);
            stream->publish(std::make_shared<VYX::RawFrame>(&frame.record));
            ++sent;
            std::this_thread::yield();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(recorder->storedFrameCount() > 0, kWaitMs);
    recorder.reset();
    QCOMPARE(stream->frameSubscriberCount(), subscribed - 1);
    const int sentAtReset = sent.load();
    QTRY_VERIFY_WITH_TIMEOUT(sent.load() > sentAtReset + 20, kWaitMs);
    stop = true;
    frames.join();
    // What the recorder had queued for itself went with it.
    QCoreApplication::processEvents();
}

void FrameburstTest::framesWithoutWholeImageAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("null frame") << "null";
    QTest::newRow("no record") << "recordless";
    QTest::newRow("display copy of size 0") << "size 0";
    QTest::newRow("one byte short") << "short";
    QTest::newRow("no pixels") << "no data";
}

void FrameburstTest::framesWithoutWholeImageAreRefused() {
    QFETCH(QString, kind);
    Rig rig;
    QVERIFY(rig.ready());
    CentralDisplay* display = rig.addDisplay(0);
    Rig::setOption(display, true);
    rig.command->execute();
    plugintest::ScopedLogCapture log;
    QSignalSpy acquired(rig.command, &Marlo::FrameburstCommand::imageAcquired);
    DataStreamQt* stream = rig.streams[0];
    if (kind == "null") {
        stream->publish(nullptr);
    } else if (kind == "recordless") {
        stream->publish(std::make_shared<RecordlessFrame>());
    } else {
        TestFrame frame(7, kind == "size 0" ? 0 : 31);
        if (kind == "no data") {
            std::free(frame.record.data);
            frame.record.data = nullptr;
            frame.record.dataSize = 32;
        }
        rig.publish(0, frame.record);
    }
    QCOMPARE(rig.command->storedFrameCount(), std::size_t(0));
    QCOMPARE(acquired.count(), 0);
    QCOMPARE(log->matching("The frame is empty!"), QStringList{kEmptyLine});
    // A whole frame afterwards is kept.
    rig.feed(0, 8, 8);
    QCOMPARE(rig.storedIds(), range(8, 8));
}

void FrameburstTest::realAcquisition_data() {
    QTest::addColumn<QByteArray>("pixelFormat");
    QTest::addColumn<bool>("kept");
    QTest::newRow("Mono8 frames are kept") << QByteArray("Mono8") << true;
    QTest::newRow("Bayer frames arrive converted, without record") << QByteArray("BayerRG8") << false;
}

// Frames of a running camera reach the recorder of the stream's first display, which the
// window made when it opened the camera, beside the window's own image delivery.
void FrameburstTest::realAcquisition() {
    QFETCH(QByteArray, pixelFormat);
    QFETCH(bool, kept);
    Rig rig("streams=1;period_us=0", false);
    QVERIFY(rig.camera != nullptr);
    const vyxHandle handle = rig.camera->VYX::Camera::nativeHandle();
    QCOMPARE(VYX::vyx().setFeatureEnum(handle, "PixelFormat", pixelFormat.constData(), VYX::VYX_DEVICE_MODULE), 0);
    auto* command =
        dynamic_cast<Marlo::FrameburstCommand*>(rig.window.getDeviceCommand(rig.camera, Marlo::kFrameburstCommand));
    QVERIFY(command != nullptr);
    CentralDisplay* display = nullptr;
    for (CentralDisplay* candidate : rig.window.findChildren<CentralDisplay*>()) {
        if (candidate->getDataStreamName() == rig.streams[0]->typeName()) display = candidate;
    }
    QVERIFY(display != nullptr);
    QVERIFY(command->hasDisplay(display->getId()));
    Rig::setOption(display, true);
    plugintest::ScopedLogCapture log;
    rig.window.startCameraAcquisition(rig.camera);
    QVERIFY(rig.camera->isAcquisitionRunning());
    QVERIFY(rig.producer.control().trigger(0, 3) == 0);
    if (kept) {
        QTRY_COMPARE_WITH_TIMEOUT(command->storedFrameCount(), std::size_t(3), kWaitMs);
        QVERIFY(log->matching("The frame is empty!").isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(log->matching("The frame is empty!").size() >= 3, kWaitMs);
        QCoreApplication::processEvents();
        QCOMPARE(command->storedFrameCount(), std::size_t(0));
    }
    rig.window.stopCameraAcquisition(rig.camera);
}

QTEST_MAIN(FrameburstTest)
#include "frameburst_test.moc"
