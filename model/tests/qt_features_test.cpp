// The Qt feature manager and the data-stream synchronizer.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "QtFakeProducer.h"
#include "model/FeatureManager.h"
#include "model/RawFrame.h"
#include "model/ScopedVyxCalls.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/DataStreamSynchronizer.h"
#include "model/qt/FeatureManagerQt.h"

namespace {

using fake::param;

// Root: TriggerDelayLines (int), LedFlashEnable (bool), Mode (enum: On, Off),
// UserSetLoad (command), Width (int).
class FeatureManagerQtTest : public ::testing::Test {
protected:
    // The nodes are in place before readAllFeatures runs, because the core learns its features
    // from that one read. The replaced calls go in ahead of the core, and the manager comes last
    // because it wraps a core that is already filled.
    void SetUp() override {
        qtfake::ensureApp();
        fake.addNode("", param("Root", VYX_FT_CATEGORY));
        fake.addNode("Root", param("TriggerDelayLines", VYX_FT_INTEGER));
        fake.addNode("Root", param("LedFlashEnable", VYX_FT_BOOLEAN));
        fake.addNode("Root", param("Mode", VYX_FT_ENUMERATION));
        fake.addNode("Root", param("UserSetLoad", VYX_FT_COMMAND));
        fake.addNode("Root", param("Width", VYX_FT_INTEGER));
        fake.nodes["Mode"].entries = {param("On", VYX_FT_ENUM_ENTRY), param("Off", VYX_FT_ENUM_ENTRY)};
        // Off is the second entry, so a read that merely returned the first entry of the list
        // would show up as On.
        std::snprintf(fake.nodes["Mode"].parameter.stringValue, 512, "Off");
        // Starts from a copy of the table in force and replaces three entries, so the other calls
        // keep going where they went before.
        VYX::VyxCalls c = VYX::vyx();
        // Bools share the node's intValue, where any non-zero number reads as true. This lets a
        // test set the flash state by storing a number in the node.
        c.getFeatureBool = [](vyxHandle, const char* name, bool* v, vyxModuleLevel) -> vyxErr {
            fake::Node* n = fake::F().find(name);
            if (n == nullptr) return VYX::NotFound;
            *v = n->intValue != 0;
            return 0;
        };
        // The log entry is made before the lookup, so an attempted write is counted even when the
        // name is unknown. LedFlashRules compares against this exact text, for example "setBool
        // LedFlashEnable 1".
        c.setFeatureBool = [](vyxHandle, const char* name, bool v, vyxModuleLevel) -> vyxErr {
            fake::F().log(std::string("setBool ") + name + " " + (v ? "1" : "0"));
            fake::Node* n = fake::F().find(name);
            if (n == nullptr) return VYX::NotFound;
            n->intValue = v;
            return 0;
        };
        c.executeCommand = [](vyxHandle, const char* name, vyxModuleLevel) -> vyxErr {
            fake::F().log(std::string("execute ") + name);
            return commandResult;
        };
        scope = std::make_unique<VYX::ScopedVyxCalls>(c);
        core = std::make_shared<VYX::FeatureManager>();
        core->readAllFeatures(7, VYX::VYX_DEVICE_MODULE);
        manager = std::make_unique<FeatureManagerQt>(core);
    }

    // A failed read marks the test as failed but still returns a default record, so the caller
    // carries on with empty fields.
    FeatureParameterQt record(const char* name) {
        FeatureParameterQt r;
        EXPECT_TRUE(manager->readFeature(name, r));
        return r;
    }

    // Static because the executeCommand lambda captures nothing and has to find its result without
    // an instance. It therefore outlives a single test, and a test that changes it puts 0 back.
    static inline VYX::vyxErr commandResult = 0;
    // Members are destroyed in reverse order: the manager goes first, then the core, then the
    // replaced calls, and the fake last. Moving these declarations would change what is still
    // alive during teardown.
    fake::FakeVyx fake;
    std::unique_ptr<VYX::ScopedVyxCalls> scope;
    std::shared_ptr<VYX::FeatureManager> core;
    std::unique_ptr<FeatureManagerQt> manager;
};

// The limit of 16382 is inclusive. With the flash on, writing 16382 goes through and 16383 is
// refused; with the flash off even 20000 is written. Writing LedFlashEnable looks at the stored
// delay instead, so a stored 16383 blocks the write whether the new value is 1 or 0.
TEST_F(FeatureManagerQtTest, LedFlashRules) {
    // storedDelay and flashEnabled describe the device before the write, value is what gets
    // written, and written tells whether the write should reach the producer.
    struct Case {
        const char* name;
        const char* feature;
        std::int64_t storedDelay;
        bool flashEnabled;
        qlonglong value;
        bool written;
    };
    const Case cases[] = {
        {"delay at the limit with the flash on", "TriggerDelayLines", 0, true, 16382, true},
        {"delay past the limit with the flash on", "TriggerDelayLines", 0, true, 16383, false},
        {"delay past the limit with the flash off", "TriggerDelayLines", 0, false, 20000, true},
        {"flash on with the stored delay past the limit", "LedFlashEnable", 16383, false, 1, false},
        {"flash on with the stored delay at the limit", "LedFlashEnable", 16382, false, 1, true},
        {"flash off is checked like on: the stored delay decides", "LedFlashEnable", 16383, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is put straight into the nodes, past the manager and its rules. Clearing the
        // log afterwards makes the count below belong to this row alone.
        fake.nodes["TriggerDelayLines"].intValue = c.storedDelay;
        fake.nodes["LedFlashEnable"].intValue = c.flashEnabled;
        fake.calls.clear();
        // Both spies are new for each row, so their counts start at zero.
        QSignalSpy delaySpy(manager.get(), &FeatureManagerQt::triggerDelayLinesResultSent);
        QSignalSpy flashSpy(manager.get(), &FeatureManagerQt::ledFlashEnableResultSent);
        const VYX::vyxErr result = manager->writeFeature(record(c.feature), QVariant(c.value));
        const bool isDelay = std::string(c.feature) == "TriggerDelayLines";
        const std::string write = isDelay ? "setInt TriggerDelayLines " + std::to_string(c.value)
                                          : "setBool LedFlashEnable " + std::to_string(c.value);
        EXPECT_EQ(fake.count(write), c.written ? 1 : 0);
        EXPECT_EQ(result, c.written ? 0 : VYX::InvalidParameter);
        QSignalSpy& refused = isDelay ? delaySpy : flashSpy;
        // These signals are expected on refusal only; a successful write stays silent. The
        // assertion also guards the indexing of the first signal below.
        ASSERT_EQ(refused.count(), c.written ? 0 : 1);
        if (!c.written) {
            EXPECT_EQ(refused[0][0].value<VYX::vyxErr>(), VYX::InvalidParameter);
            EXPECT_EQ(refused[0][1].toString(),
                      isDelay
                          ? "The trigger delay value exceeds the limit: \"16382\". Turn of the led flash to raise it."
                          : "The trigger delay value exceeds the limit: \"16382\". Reduce the value to turn on the "
                            "led flash.");
        }
    }
}

TEST_F(FeatureManagerQtTest, ReadsValuesByType) {
    const auto mode = record("Mode");
    EXPECT_EQ(mode.value.toString(), "Off");
    EXPECT_EQ(mode.enumSymbolicNames, (QStringList{"On", "Off"}));
    EXPECT_EQ(mode.enumDisplayNames, (QStringList{"On display", "Off display"}));
    EXPECT_EQ(mode.toolTip, "Mode tip");
    // The number is stored after SetUp has read all features, so the record has to carry the newer
    // value. It goes into the node's parameter, not into the intValue that the bool calls use.
    fake.nodes["Width"].parameter.intValue = 640;
    const auto width = record("Width");
    EXPECT_EQ(width.value.toLongLong(), 640);
    EXPECT_TRUE(width.enumSymbolicNames.isEmpty());
    FeatureParameterQt missing;
    EXPECT_FALSE(manager->readFeature("NoSuchFeature", missing));
    EXPECT_FALSE(manager->isFeatureWritable("NoSuchFeature"));
    EXPECT_TRUE(manager->isFeatureWritable("Width"));
}

// Unlike the two flash features, this command sends its result signal on success as well as on
// failure, and writeFeature returns the same code. The QVariant is empty because a command takes
// no value.
TEST_F(FeatureManagerQtTest, UserSetLoadReportsItsResult) {
    for (const VYX::vyxErr code : {VYX::vyxErr{0}, VYX::vyxErr{VYX::NoAccess}}) {
        SCOPED_TRACE(code);
        commandResult = code;
        QSignalSpy spy(manager.get(), &FeatureManagerQt::userSetLoadResultSent);
        EXPECT_EQ(manager->writeFeature(record("UserSetLoad"), QVariant()), code);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].value<VYX::vyxErr>(), code);
    }
    commandResult = 0;
}

TEST_F(FeatureManagerQtTest, InvalidationsArriveOncePerNameOnTheManagersThread) {
    manager->observeFeature("Width");
    manager->observeFeature("Mode");
    manager->observeFeature("NoSuchFeature");  // ignored
    QSignalSpy spy(manager.get(), &FeatureManagerQt::featureInvalidated);
    // The test plays the library: it calls the registered function with the context stored beside
    // it. Without this check, indexing the map for a missing name would create an empty callback.
    ASSERT_EQ(fake.callbacks.count("Width"), 1u);
    // Two invalidations of one feature from a library thread before the tick.
    std::thread library([&] {
        fake.callbacks["Width"]("Width", fake.contexts["Width"]);
        fake.callbacks["Width"]("Width", fake.contexts["Width"]);
        fake.callbacks["Mode"]("Mode", fake.contexts["Mode"]);
    });
    library.join();
    // The join guarantees that all three reports are in, and nothing has run the event loop since,
    // so no signal may have been sent yet.
    EXPECT_EQ(spy.count(), 0);
    // Three reports turn into two signals, since the two for Width collapse into one. The second
    // pump below adds none because the first has used up what was collected.
    manager->pumpInvalidations();
    ASSERT_EQ(spy.count(), 2);
    QStringList names{spy[0][0].toString(), spy[1][0].toString()};
    // The order of the names within one pump is not part of the contract, so they are sorted
    // before comparing.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Mode", "Width"}));
    manager->pumpInvalidations();
    EXPECT_EQ(spy.count(), 2);
    // The timer does the same on its own.
    fake.callbacks["Width"]("Width", fake.contexts["Width"]);
    // qWaitFor runs the event loop, which the manager's timer needs in order to fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() == 3; }, 5000));
    manager->unobserveFeature("Width");
    manager->unobserveFeature("Mode");
}

TEST_F(FeatureManagerQtTest, InvalidationAfterTheManagerIsGoneIsHarmless) {
    manager->observeFeature("Width");
    // The fake keeps the callback and its context after this, so the context must not die with the
    // manager.
    manager.reset();  // the feature tree forgot to unobserve
    fake.callbacks["Width"]("Width", fake.contexts["Width"]);
    // Nothing to see: the report lands in a set nobody reads (ASan checks the rest).
    SUCCEED();
}

TEST_F(FeatureManagerQtTest, ManagersAreNumberedInOrder) {
    FeatureManagerQt a(core);
    FeatureManagerQt b(core);
    // Cuts off the prefix and parses the rest, so "FeatureManagerQt_12" gives 12. Only the
    // difference between neighbours is checked, because managers made earlier have already used up
    // numbers.
    const auto number = [](const QObject& o) {
        return o.objectName().mid(QStringLiteral("FeatureManagerQt_").size()).toUInt();
    };
    EXPECT_TRUE(a.objectName().startsWith("FeatureManagerQt_"));
    EXPECT_EQ(number(b), number(a) + 1);
}

// --- Synchronizer -------------------------------------------------------------------

class SynchronizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtfake::ensureApp();
        for (std::uint32_t i = 0; i < 2; ++i) {
            vyxDataStreamInfo info{};
            std::snprintf(info.streamId, sizeof(info.streamId), "DS%u", i);
            std::snprintf(info.streamName, sizeof(info.streamName), "Stream%u", i);
            info.streamIndex = i;
            streams.push_back(std::make_unique<DataStreamQt>(info, 1, 0, nullptr));
        }
    }
    // Returns one bool for each signal sent while the frames are published, in order. The spy is
    // attached first and no event loop runs, so the signals must come from within publish itself.
    std::vector<bool> run(DataStreamSynchronizer& sync, const std::vector<int>& frames) {
        QSignalSpy spy(&sync, &DataStreamSynchronizer::newSyncedImageData);
        for (int i : frames) fire(i);
        std::vector<bool> out;
        for (const auto& args : spy) out.push_back(args[0].toBool());
        return out;
    }
    void fire(int i) {
        // A frame of the stream, handed to its subscribers as the stream's own path does.
        streams[static_cast<std::size_t>(i)]->publish(std::make_shared<VYX::RawFrame>(&record));
    }

    VYX::vyxNewBufferEventData record{};

    fake::FakeVyx fake;
    std::vector<std::unique_ptr<DataStreamQt>> streams;
};

// For two streams the frames 0, 0, 1, 1 give false, false, true, false. The repeated frame of
// stream 0 does not count twice, the first frame of stream 1 completes the set, and the count then
// starts over, so the last frame waits for stream 0 again. A stream that is not watched sends no
// signal at all, which is why frames 1, 0 yield a single entry.
TEST_F(SynchronizerTest, TellsWhenEveryStreamDelivered) {
    struct Case {
        const char* name;
        std::vector<int> watched;
        std::vector<int> frames;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {"one stream completes every frame", {0}, {0, 0}, {true, true}},
        {"two streams", {0, 1}, {0, 0, 1, 1}, {false, false, true, false}},
        {"a stream not watched is not counted", {0}, {1, 0}, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataStreamSynchronizer sync;
        for (int i : c.watched) sync.createSyncedDataStreamListener(streams[static_cast<std::size_t>(i)].get());
        EXPECT_EQ(run(sync, c.frames), c.expected);
        // The streams belong to the fixture and outlive each synchronizer, so its listeners are
        // taken off before it goes.
        sync.removeAllSyncedDataStreamListeners();
    }
}

TEST_F(SynchronizerTest, AddingTwiceKeepsOneListenerAndRemovalSilencesAll) {
    qtfake::ScopedLogCapture log;
    DataStreamSynchronizer sync;
    sync.createSyncedDataStreamListener(streams[0].get());
    sync.createSyncedDataStreamListener(streams[0].get());
    const auto lines = log.sink->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The stream is already on the list!"), 1);
    // Two listeners on the same stream would answer one frame with two signals; a single true
    // shows that the second call added nothing.
    EXPECT_EQ(run(sync, {0}), (std::vector<bool>{true}));
    sync.removeAllSyncedDataStreamListeners();
    EXPECT_TRUE(run(sync, {0, 1}).empty());
    // Only stream 1 is watched now. If the removal had left stream 0 in the set, this frame would
    // report false.
    sync.createSyncedDataStreamListener(streams[1].get());
    EXPECT_EQ(run(sync, {1}), (std::vector<bool>{true}));
    sync.removeAllSyncedDataStreamListeners();
}

}  // namespace
