/*
 * Runs VYX::Camera against a fake library and checks which calls and hooks it makes, in which
 * order, and how failures reach the caller. The fixture owns the fake, whose nodes, result codes
 * and call list the tests set and read; the camera subclass writes its hooks into that same list,
 * so one comparison covers both. A typical test opens the camera, clears the list, acts and
 * compares, and the clearing matters because opening makes calls of its own. The last test checks
 * the levels of the interface and system objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "FakeVyx.h"
#include "model/Camera.h"
#include "model/Feature.h"
#include "model/FeatureManager.h"
#include "model/FeatureObserverInterface.h"
#include "model/InterfaceBase.h"
#include "model/SystemBase.h"

namespace {

using fake::param;

// The braces zero the whole struct first, so the fields not copied here hold zeros. The id comes
// back from getName() and the display name from getDisplayName().
vyxDeviceInfo deviceInfo() {
    vyxDeviceInfo info{};
    std::strcpy(info.deviceID, "dev-1");
    std::strcpy(info.interfaceID, "if-1");
    std::strcpy(info.displayName, "Camera One");
    return info;
}

// Records the hooks into the fake's call list, so hooks and library calls share one order.
class HookCamera : public VYX::Camera {
public:
    using VYX::Camera::Camera;
    std::shared_ptr<VYX::DataStreamInterface> createDataStream(std::uint32_t) override { return {}; }
    void prepareAcquisition() override {
        // Logged before the base runs, so "prepare" stands ahead of the calls the base makes. The
        // base has to run as well, because the AcquisitionStop rounds and the "realloc" come from
        // it.
        fake::F().log("prepare");
        VYX::Camera::prepareAcquisition();
    }
    // The flag becomes part of the text, which lets the order table tell the stop of a software
    // snap from every other stop.
    void beforeStop(bool wasSnap) override { fake::F().log(wasSnap ? "beforeStop snap" : "beforeStop"); }
    void onAcquisitionStopping() override { fake::F().log("stopping"); }
    void onAcquisitionStopped() override { fake::F().log("stopped"); }
    void onAcquisitionStarted() override { fake::F().log("started"); }

    // Sets the state without a start, so the call list holds no start when prepareAcquisition()
    // meets a camera that counts as running.
    void forceRunning() { m_running = true; }
    using VYX::Camera::frameCount;
    using VYX::Camera::isSnapRunning;
};

class CameraTest : public testing::Test {
protected:
    void SetUp() override {
        // Root and AcquisitionMode are the two features an open finds. The mode offers Continuous
        // alone, so a test that wants SingleFrame must add that entry itself.
        fake.addNode("", param("Root", VYX_FT_CATEGORY));
        fake.addNode("Root", param("AcquisitionMode", VYX_FT_ENUMERATION));
        fake.nodes["AcquisitionMode"].stringValue = "Continuous";
        fake.nodes["AcquisitionMode"].entries.push_back(param("Continuous", VYX_FT_ENUM_ENTRY));
    }
    // Declared before the camera, so it is built first and destroyed last, and the camera's
    // destructor still finds it alive.
    fake::FakeVyx fake;
    HookCamera camera{deviceInfo()};
};

TEST_F(CameraTest, OpenReadsFeaturesAndCloseDropsHandleEvenOnFailure) {
    EXPECT_STREQ(camera.getDisplayName(), "Camera One");
    EXPECT_EQ(camera.getName(), "dev-1");
    EXPECT_EQ(camera.getLevel(), 3u);
    camera.open(2, 1000);
    EXPECT_TRUE(camera.isOpen());
    EXPECT_EQ(camera.nativeHandle(), fake.openHandle);
    EXPECT_EQ(camera.getFeatureManager()->getFeatures().size(), 2u);
    // The library reports an error on close and the caller gets the exception, yet the camera must
    // already count as closed with its feature list emptied.
    fake.closeResult = VYX::InvalidHandle;
    EXPECT_THROW(camera.close(), VYX::InvalidHandleException);
    EXPECT_FALSE(camera.isOpen());
    EXPECT_TRUE(camera.getFeatureManager()->getFeatures().empty());
}

struct QuietObserver : VYX::FeatureObserverInterface {
    void onFeatureInvalidated(const std::shared_ptr<VYX::Feature>&) override {}
};

// Only the callbacks features registered are taken back, each once and while the
// camera is still open: whether it closes or its features are read again, and
// whoever still holds a feature afterwards.
TEST_F(CameraTest, InvalidationCallbacksAreTakenBackOnceBeforeTheCameraGoes) {
    fake.addNode("Root", param("Width", VYX_FT_INTEGER));
    fake.addNode("Root", param("Height", VYX_FT_INTEGER));
    struct Case {
        const char* name;
        bool close;  // else the features are read again on the open camera
    };
    for (const Case& c : {Case{"close", true}, Case{"read again", false}}) {
        SCOPED_TRACE(c.name);
        // Each case needs a camera of its own, since one of them ends with the camera closed. The
        // fixture's camera stays unopened here.
        HookCamera cam{deviceInfo()};
        cam.open(2, 1000);
        const auto manager = std::dynamic_pointer_cast<VYX::FeatureManager>(cam.getFeatureManager());
        ASSERT_TRUE(manager);
        std::shared_ptr<VYX::Feature> held = manager->getFeature("Width");
        ASSERT_TRUE(held);
        // An observer on Width is what leads to a library callback. Height gets none, so a later
        // take-back for Height would be one too many.
        ASSERT_TRUE(held->registerObserver(std::make_shared<QuietObserver>()));
        fake.calls.clear();
        if (c.close) {
            cam.close();
        } else {
            manager->readAllFeatures(cam.nativeHandle(), 3);
        }
        EXPECT_EQ(fake.count("unregisterCB Width"), 1);
        EXPECT_EQ(fake.count("unregisterCB Height"), 0) << "never registered";
        EXPECT_EQ(fake.count("unregisterCB AcquisitionMode"), 0) << "never registered";
        if (c.close) {
            // Gives the index of the first matching call, or the list's size if there is none. A
            // missing take-back therefore lands behind "close" and fails the comparison instead of
            // passing unnoticed.
            const auto at = [&](const std::string& call) {
                return std::find(fake.calls.begin(), fake.calls.end(), call) - fake.calls.begin();
            };
            EXPECT_LT(at("unregisterCB Width"), at("close"));
        }
        // A page letting go of the feature later asks nothing more, nor does an observer register again.
        EXPECT_FALSE(held->registerObserver(std::make_shared<QuietObserver>()));
        // Drops the test's own reference to the old feature. The count must stay at 1, or the
        // callback would have been taken back twice.
        held.reset();
        EXPECT_EQ(fake.count("unregisterCB Width"), 1);
        if (!c.close) cam.close();
    }
}

TEST_F(CameraTest, FailedOpenThrowsAndStaysClosed) {
    fake.openResult = VYX::ResourceInUse;
    EXPECT_THROW(camera.open(2, 1000), VYX::ResourceInUseException);
    EXPECT_FALSE(camera.isOpen());
}

TEST_F(CameraTest, HookAndCallOrderWithAndWithoutSingleFrame) {
    const struct {
        bool singleFrame;
        bool snap;
        std::vector<std::string> startCalls;
        std::int32_t frameCount;
        // none
        bool softwareSnap;
    } cases[] = {
        {true, false, {"prepare", "realloc", "start -1", "started"}, -1, false},
        {true, true, {"setString AcquisitionMode SingleFrame", "prepare", "realloc", "start 1", "started"}, 1, false},
        {false, false, {"prepare", "realloc", "start -1", "started"}, -1, false},
        {false, true, {"prepare", "realloc", "start -1", "started"}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "singleFrame " << c.singleFrame << " snap " << c.snap);
        // A fresh fake for each row, since the rows differ in the entries of AcquisitionMode. The
        // hooks log through fake::F(), so that must yield this newer fake while it lives.
        fake::FakeVyx f;
        f.addNode("", param("Root", VYX_FT_CATEGORY));
        f.addNode("Root", param("AcquisitionMode", VYX_FT_ENUMERATION));
        f.nodes["AcquisitionMode"].stringValue = "Continuous";
        f.nodes["AcquisitionMode"].entries.push_back(param("Continuous", VYX_FT_ENUM_ENTRY));
        if (c.singleFrame) f.nodes["AcquisitionMode"].entries.push_back(param("SingleFrame", VYX_FT_ENUM_ENTRY));
        HookCamera cam(deviceInfo());
        cam.open(2, 1000);
        f.calls.clear();
        // With a SingleFrame entry a snap sets that mode and starts with a count of 1. Without it
        // the snap starts as an endless run, -1, and isSnapRunning() reports true, so that the
        // stop hook is told about it.
        cam.internalStartAcquisition(c.snap);
        std::vector<std::string> got;
        for (const auto& call : f.calls) {
            // rfind with position 0 matches only at the start of the text, so this drops the entry
            // lookups, which are no part of the order under test.
            if (call.rfind("getEntry", 0) != 0) got.push_back(call);
        }
        EXPECT_EQ(got, c.startCalls);
        EXPECT_EQ(cam.frameCount(), c.frameCount);
        EXPECT_EQ(cam.isSnapRunning(), c.softwareSnap);
        EXPECT_TRUE(cam.isAcquisitionRunning());

        f.calls.clear();
        cam.stopAcquisition();
        EXPECT_EQ(f.calls, (std::vector<std::string>{c.softwareSnap ? "beforeStop snap" : "beforeStop", "stop",
                                                     "stopping", "stopped"}));
        EXPECT_FALSE(cam.isAcquisitionRunning());
        cam.close();
    }
}

TEST_F(CameraTest, FailedStartRunsStopHooksAndIsLoggedNotThrown) {
    camera.open(2, 1000);
    fake.startResult = VYX::Timeout;
    fake.calls.clear();
    EXPECT_NO_THROW(camera.startAcquisition(-1));
    std::vector<std::string> got;
    for (const auto& c : fake.calls) {
        if (c.rfind("getEntry", 0) != 0 && c.rfind("getInt", 0) != 0) got.push_back(c);
    }
    // The failed start is followed by the full stop sequence, and "started" is absent. A subclass
    // that set something up in the prepare hook thus gets its stop hooks even when no frame could
    // arrive.
    EXPECT_EQ(
        got, (std::vector<std::string>{"prepare", "realloc", "start -1", "beforeStop", "stop", "stopping", "stopped"}));
    EXPECT_FALSE(camera.isAcquisitionRunning());
    fake.calls.clear();
    camera.stopAcquisition();
    camera.abortAcquisition();
    EXPECT_TRUE(fake.calls.empty());  // not running: no library call, no hook
}

TEST_F(CameraTest, StartWhileRunningChangesNothing) {
    camera.open(2, 1000);
    camera.startAcquisition(-1);
    fake.calls.clear();
    camera.startAcquisition(-1);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(camera.isAcquisitionRunning());
    camera.abortAcquisition();
    EXPECT_EQ(fake.count("abort"), 1);
    EXPECT_FALSE(camera.isAcquisitionRunning());
}

TEST_F(CameraTest, StopLoopOfAStuckCameraIsBoundedAndReported) {
    camera.open(2, 1000);
    camera.forceRunning();
    // The command never reports itself done, so the camera repeats it up to kMaxStopAttempts and
    // then gives up with BusyException, before it touches the buffers.
    fake.commandStaysActive = true;
    EXPECT_THROW(camera.prepareAcquisition(), VYX::BusyException);
    EXPECT_EQ(fake.count("execute AcquisitionStop"), VYX::Camera::kMaxStopAttempts);
    EXPECT_EQ(fake.count("realloc"), 0);

    // A camera that does stop: one round, then the buffers are checked.
    fake.commandStaysActive = false;
    fake.calls.clear();
    EXPECT_NO_THROW(camera.prepareAcquisition());
    EXPECT_EQ(fake.count("execute AcquisitionStop"), 1);
    EXPECT_EQ(fake.count("realloc"), 1);
}

TEST_F(CameraTest, DeviceErrorTexts) {
    camera.open(2, 1000);
    // Added after the open, so this node was not there when the camera read its features.
    fake.addNode("Root", param("DeviceErrorMessage", VYX_FT_ENUMERATION));
    auto entry = param("Overheat", VYX_FT_ENUM_ENTRY);
    std::strcpy(entry.displayName, "Too hot");
    std::strcpy(entry.toolTip, "Let it cool");
    fake.nodes["DeviceErrorMessage"].entries.push_back(entry);

    fake.startResult = VYX::IOError;
    // 255 is FF in hexadecimal and is shown with eight upper-case digits. The message joins the
    // entry's display name and tool tip with a line break.
    fake.deviceErrorCode = 255;
    camera.startAcquisition(-1);
    std::string code, message;
    camera.takeDeviceError(code, message);
    EXPECT_EQ(code, "DeviceErrorCode: 0X000000FF");
    EXPECT_EQ(message, "Too hot\nLet it cool");
    // Taking the error also clears it, so the second call overwrites both strings with empty ones.
    camera.takeDeviceError(code, message);
    EXPECT_TRUE(code.empty() && message.empty());

    // Code 0 keeps what was stored.
    fake.deviceErrorCode = 31;
    camera.startAcquisition(-1);
    fake.deviceErrorCode = 0;
    camera.startAcquisition(-1);
    camera.takeDeviceError(code, message);
    EXPECT_EQ(code, "DeviceErrorCode: 0X0000001F");
}

TEST_F(CameraTest, StreamCountAndInfo) {
    camera.open(2, 1000);
    // A library without stream support counts as having no streams, whereas other errors, such as
    // the invalid handle below, are thrown.
    fake.streamCountResult = VYX::NotImplemented;
    EXPECT_EQ(camera.getNumberOfDataStreams(), 0u);
    EXPECT_TRUE(camera.getDataStreamInfo().empty());
    fake.streamCountResult = VYX::InvalidHandle;
    EXPECT_THROW(camera.getNumberOfDataStreams(), VYX::InvalidHandleException);
    fake.streamCountResult = 0;
    fake.streamCount = 3;
    auto streams = camera.getDataStreamInfo();  // index 1 fails and is skipped
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_STREQ(streams[0].streamId, "DS0");
    EXPECT_STREQ(streams[1].streamId, "DS2");
}

TEST_F(CameraTest, ResetStopsThenExecutesDeviceReset) {
    camera.open(2, 1000);
    camera.startAcquisition(-1);
    fake.calls.clear();
    // The running acquisition is stopped with all its hooks before the reset command goes out.
    camera.reset();
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"beforeStop", "stop", "stopping", "stopped", "execute DeviceReset"}));
}

TEST(InterfaceAndSystem, Levels) {
    VYX::InterfaceBase iface("if");
    VYX::SystemBase system("tl");
    EXPECT_EQ(iface.getLevel(), 2u);
    EXPECT_EQ(system.getLevel(), 1u);
    EXPECT_EQ(iface.getName(), "if");
    // A system that was never opened has the handle 0.
    EXPECT_EQ(system.nativeHandle(), 0u);
}

}  // namespace
