// The kernel-side module's four exports, run through the kit substitute
// against the emulated line-scan camera in this test's network namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <realtime/shared_data.h>

#include "corsivane/corsivane.h"
#include "emulator.h"
#include "gev/gev.h"
#include "netns.h"

using namespace std::chrono_literals;
using gevtest::waitFor;

namespace {

// Two fixtures load rushwick.so, give it a SharedData block in kit shared memory and call its
// exports by name. Rushwick runs whole acquisitions against an emulated camera, where image counts
// vary, so many of its checks are bounds; RushwickCallbacks injects images and fires callbacks
// itself, so it can expect exact numbers. The order is camera set-up, stream set-up with its pipe,
// then stream tear-down before camera tear-down. Both fixtures note the number of open handles in
// baseline_, which tests compare with the count after tear-down to find leaks.
constexpr uint32_t kCamIp = 0x7F000002;
// One millisecond in the unit of the kit's time-outs, which makes that unit 100 ns: 200 * kMs is
// 2,000,000 units.
constexpr int64_t kMs = 10000;
const char* const kExports[] = {"_initFunctionCamera", "_exitFunctionCamera", "_initFunctionDataStream",
                                "_exitFunctionDataStream"};

// The test and the module work on the same block: the test through sd_, the exports through shm_,
// which reaches them as pArgs.
class Rushwick : public ::testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCamIp));
        ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
        // Taken before anything else is opened and raised below by what the fixture itself keeps
        // open, so a test can expect exactly this count once its tear-down exports have run.
        baseline_ = KSX_openHandleCount();
        ASSERT_EQ(KS_loadKernel(&kernel_, "rushwick.so", nullptr, nullptr, KSF_KERNEL_EXEC), KS_OK);
        ASSERT_EQ(KS_createSharedMemEx(&shm_, nullptr, sizeof(SharedData), 0), KS_OK);
        ASSERT_EQ(KS_getSharedMemEx(shm_, reinterpret_cast<void**>(&sd_), 0), KS_OK);
        KSNetworkAdapterConfig cfg{};
        cfg.structSize = sizeof cfg;
        ASSERT_EQ(KS_openNetworkAdapter(&adapter_, "lo", &cfg, 0), KS_OK);
        const uint32_t targets[] = {kCamIp};
        KSX_setDiscoveryTargets(targets, 1);
        baseline_ += 3;  // module, block, adapter
    }
    // The driver is closed as often as it is still open, because a test that stops at a failed
    // assertion leaves opens behind. The emulator goes last, so the camera still answers while the
    // driver closes.
    void TearDown() override {
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
        emu_.reset();
    }

    // Waits until the kit can enumerate the emulator, then fills in the adapter and hardware ID
    // that _initFunctionCamera reads, so it must run before that export.
    void startCamera(gevemu::Faults faults = {}) {
        gevemu::Config c;
        c.ip = kCamIp;
        c.width = 512;
        c.height = 16;
        // By these settings a frame of 16 lines takes 3.2 ms, so 20 images need about 64 ms when
        // nothing is lost.
        c.lineTimeUs = 200;
        c.faults = faults;
        emu_ = std::make_unique<gevemu::Emulator>(c);
        emu_->start();
        KSCameraInfo info{};
        info.structSize = sizeof info;
        ASSERT_TRUE(waitFor([&] { return KS_enumCameras(adapter_, 0, &info, 0) == KS_OK; }, 5s));
        sd_->hKernel = kernel_;
        sd_->hAdapter = adapter_;
        std::snprintf(sd_->hardwareId, sizeof sd_->hardwareId, "%s", info.hardwareId);
    }
    // The result is the export's own return code, which lets tests compare it directly with a kit
    // error.
    KSError run(const char* name, KSHandle block) {
        return KS_execKernelFunctionEx(kernel_, name, block, KS_INVALID_HANDLE, KSF_NO_CONTEXT | KSF_KERNEL_EXEC);
    }
    KSError run(const char* name) { return run(name, shm_); }
    // The callbacks may still be writing: one consistent copy.
    SharedCounters counters() const { return sharedCountersRead(sd_); }

    // Stream set-up as the back end does it: counts, kernel stream, then the pipe.
    void openStream(uint32_t buffers, uint32_t pipeItems) {
        // Both values must be in the block before the call, since _initFunctionDataStream reads
        // them from there.
        sd_->bufferCount = buffers;
        sd_->bufferSize = 1024;
        ASSERT_EQ(run("_initFunctionDataStream"), KS_OK);
        ASSERT_NE(sd_->hStream, 0u);
        // The image handler is already installed at this point, but no image comes before the
        // acquisition starts, so the pipe is there in time. Its item size must match the record
        // that imageCallBack puts.
        ASSERT_EQ(KS_createPipe(&sd_->hOutputImagePipe, nullptr, sizeof(KSCameraImage), pipeItems, 0, 0), KS_OK);
    }

    // Records stay in the order they were read; gaps sums the block IDs missing between
    // neighbours, and badPixels counts sampled bytes that differ from the emulator's pattern.
    struct Read {
        std::vector<KSCameraImage> records;
        uint64_t gaps = 0;
        int badPixels = 0;
    };
    // The user side: wakes on the image event, asks how many wait, takes them
    // all with one read, copies (here: checks) the pixels and gives each image
    // back to the kit.
    Read readImages(size_t want, std::chrono::seconds limit) {
        Read r;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (r.records.size() < want && std::chrono::steady_clock::now() < end) {
            // The short wait keeps the deadline checked while no image comes. One wake can stand
            // for several images, so the result may hold more than want, or fewer when time runs
            // out.
            if (KS_waitForEvent(sd_->hImageEvent, 0, 200 * kMs) != KS_OK) continue;
            drain(r);
        }
        return r;
    }
    // After the camera stopped: waits until no image has come for a while and
    // takes what is left in the pipe.
    void settle(Read& r) {
        // The start value matches no ID a run reaches, so at least one pause passes. The loop ends
        // once lastBlockId has stayed the same over 100 ms, or after 100 rounds, about 10 s.
        uint64_t last = ~0ull;
        for (int i = 0; i < 100 && counters().lastBlockId != last; ++i) {
            last = counters().lastBlockId;
            std::this_thread::sleep_for(100ms);
        }
        drain(r);
    }
    // Asks for the count with a null buffer, then takes that many records in one read. A failed
    // ASSERT here leaves only this function, not the test that called it.
    void drain(Read& r) {
        uint32_t n = 0;
        if (KS_getPipe(sd_->hOutputImagePipe, nullptr, 0, &n, 0) != KS_OK || n == 0) return;
        std::vector<KSCameraImage> batch(n);
        ASSERT_EQ(KS_getPipe(sd_->hOutputImagePipe, batch.data(), n, &n, 0), KS_OK);
        for (uint32_t i = 0; i < n; ++i) {
            const KSCameraImage& im = batch[i];
            // Counts forward steps only: 7 followed by 10 adds 2. IDs missing before the first
            // record are not in gaps, so the tests add them separately.
            if (!r.records.empty() && im.blockId > r.records.back().blockId)
                r.gaps += im.blockId - r.records.back().blockId - 1;
            const auto* px = reinterpret_cast<const uint8_t*>(im.pData);
            // Samples the first two bytes, the middle and the last; in an image of 8192 bytes
            // these are 0, 1, 4096 and 8191.
            for (size_t k : {size_t(0), size_t(1), size_t(im.dataSize / 2), size_t(im.dataSize - 1)})
                if (px[k] != gevemu::Emulator::pixel(im.blockId, k)) ++r.badPixels;
            // The kit may refill the buffer from here on, so the pixels are checked before this
            // call and only the record is kept.
            EXPECT_EQ(KS_releaseCameraImage(im.hStream, reinterpret_cast<void*>(im.pData), 0), KS_OK);
            r.records.push_back(im);
        }
    }

    std::unique_ptr<gevemu::Emulator> emu_;
    KSHandle kernel_ = 0, shm_ = 0, adapter_ = 0;
    SharedData* sd_ = nullptr;
    uint32_t baseline_ = 0;
};

TEST_F(Rushwick, EveryExportRefusesANullBlock) {
    // KS_INVALID_HANDLE as the block arrives as a null pArgs, which each export has to refuse
    // before it touches a field.
    for (const char* name : kExports) EXPECT_EQ(run(name, KS_INVALID_HANDLE), KSERROR_MISSING_PARAMETER) << name;
}

TEST_F(Rushwick, CameraSetUpCreatesEventsCallbacksAndTheCameraAndTearDownFreesThem) {
    startCamera();
    // Values other than 0 are planted so that the zeros checked below come from the set-up and not
    // from fresh memory.
    sd_->streamErrors = 5;
    sd_->droppedImages = 6;
    sd_->lastBlockId = 7;
    ASSERT_EQ(run("_initFunctionCamera"), KS_OK);
    EXPECT_EQ(sd_->streamErrors, 0u);
    EXPECT_EQ(sd_->droppedImages, 0u);
    EXPECT_EQ(sd_->lastBlockId, 0u);
    // Copied by value, because the tear-down zeroes the fields; handles[0] is used later to show
    // that the event is gone from the kit as well.
    const KSHandle handles[] = {sd_->hImageEvent,          sd_->hImageCallBack,        sd_->hErrorEvent,
                                sd_->hStreamRecordEvent,   sd_->hCameraEventEvent,     sd_->hCameraEventCallBack,
                                sd_->hStreamErrorCallBack, sd_->hStreamRecordCallBack, sd_->hCamera};
    // A set as large as the array means that no two fields got the same handle.
    EXPECT_EQ(std::set<KSHandle>(std::begin(handles), std::end(handles)).size(), std::size(handles));
    for (KSHandle h : handles) EXPECT_NE(h, 0u);
    EXPECT_EQ(KS_setEvent(sd_->hImageEvent), KS_OK) << "a real event";
    // Asked of the emulator, so it shows that the open reached the camera and did not just return
    // a handle.
    EXPECT_TRUE(waitFor([&] { return emu_->controlled(); }, 2s));

    ASSERT_EQ(run("_exitFunctionCamera"), KS_OK);
    for (KSHandle h :
         {sd_->hImageEvent, sd_->hImageCallBack, sd_->hErrorEvent, sd_->hStreamRecordEvent, sd_->hCameraEventEvent,
          sd_->hCameraEventCallBack, sd_->hStreamErrorCallBack, sd_->hStreamRecordCallBack, sd_->hCamera})
        EXPECT_EQ(h, 0u);
    EXPECT_EQ(KS_setEvent(handles[0]), KSERROR_INVALID_HANDLE);
    EXPECT_EQ(KSX_openHandleCount(), baseline_);
    EXPECT_TRUE(waitFor([&] { return !emu_->controlled(); }, 2s)) << "the camera was given up";
}

TEST_F(Rushwick, ABusyCameraIsTriedTenTimesAndTheTearDownStillFreesEverything) {
    startCamera();
    gev::DiscoveryOptions o;
    o.adapters = {"lo"};
    o.unicastTargets = {kCamIp};
    o.timeoutMs = 300;
    auto found = gev::discover(o);
    ASSERT_FALSE(found.empty());
    // Holds control of the camera until the test ends, so each open by the module is answered as
    // busy.
    auto holder = gev::Device::open(found[0], gev::Access::Control);

    // Only the difference is checked, so opens made earlier do not matter.
    const uint32_t before = KSX_openCameraAttempts();
    EXPECT_EQ(run("_initFunctionCamera"), KSERROR_DEVICE_BUSY);
    EXPECT_EQ(KSX_openCameraAttempts() - before, 10u);
    EXPECT_EQ(sd_->hCamera, 0u);
    EXPECT_NE(sd_->hImageEvent, 0u) << "what was created before stays";

    // With hCamera still 0 the tear-down skips the close and goes straight to the callbacks and
    // events.
    EXPECT_EQ(run("_exitFunctionCamera"), KS_OK);
    EXPECT_EQ(sd_->hImageEvent, 0u);
    EXPECT_EQ(KSX_openHandleCount(), baseline_);
}

TEST_F(Rushwick, TheImageCallbackFeedsThePipeAndTheStreamTearDownRemovesIt) {
    startCamera();
    ASSERT_EQ(run("_initFunctionCamera"), KS_OK);
    // Room in the pipe for every image the kit can hold (twice the buffers): images
    // that come while a loaded machine's stop is on its way are piped, never dropped.
    openStream(8, 16);
    ASSERT_EQ(KS_startCameraAcquisition(sd_->hCamera, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    Read r = readImages(20, 20s);
    EXPECT_EQ(KS_stopCameraAcquisition(sd_->hCamera, 0), KS_OK);
    settle(r);
    ASSERT_GE(r.records.size(), 20u);
    for (const auto& im : r.records) {
        EXPECT_EQ(im.status, 1u);
        EXPECT_EQ(im.width, 512u);
        EXPECT_EQ(im.height, 16u);
        EXPECT_EQ(im.pixelFormat, gevemu::kMono8);
    }
    EXPECT_EQ(r.badPixels, 0) << "pixels stay intact until the reader gives the image back";
    const SharedCounters c = counters();
    // No whole image was put after the last one read; frames after it count as lost.
    ASSERT_GE(c.lastBlockId, r.records.back().blockId);
    // The number of IDs the module has seen beyond the last image read. If that image is 24 and
    // lastBlockId is 26, two frames came later and were not whole, so streamErrors must be at
    // least 2.
    const uint64_t after = c.lastBlockId - r.records.back().blockId;
    EXPECT_LE(after, c.streamErrors);
    // A lost frame lies between two images read, before the first or after the last. With 1 in
    // gaps, a first ID of 3 and 2 in after, at most 1 + 2 + 2 = 5 are allowed.
    EXPECT_LE(c.streamErrors, r.gaps + (r.records.front().blockId - 1) + after);
    // A gap the reader saw must be explained by a counted loss or by a record dropped on a full
    // pipe.
    EXPECT_LE(r.gaps, c.streamErrors + c.droppedImages);

    // Kept because the tear-down zeroes the field; the old handle must then be refused by the kit.
    const KSHandle pipe = sd_->hOutputImagePipe;
    ASSERT_EQ(run("_exitFunctionDataStream"), KS_OK);
    EXPECT_EQ(sd_->hStream, 0u);
    EXPECT_EQ(sd_->hOutputImagePipe, 0u);
    uint32_t n = 0;
    EXPECT_EQ(KS_getPipe(pipe, nullptr, 0, &n, 0), KSERROR_INVALID_HANDLE);
    ASSERT_EQ(run("_exitFunctionCamera"), KS_OK);
    EXPECT_EQ(KSX_openHandleCount(), baseline_);
}

TEST_F(Rushwick, BlockIdGapsFromLostImagesAreCountedAndReported) {
    gevemu::Faults lossy;
    lossy.lossPerMille = 150;
    lossy.ignoreResends = true;  // else the kit's resend requests recover every image
    startCamera(lossy);
    ASSERT_EQ(run("_initFunctionCamera"), KS_OK);
    openStream(8, 16);
    ASSERT_EQ(KS_startCameraAcquisition(sd_->hCamera, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    Read r = readImages(20, 20s);
    // The newest stream record is the newest stream error: a gap writes an incomplete-image
    // record, a reader held back a no-free-buffer one. Keep reading until a gap's record is
    // seen, so a loaded machine's slow reader cannot hide it.
    KSError code = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (code != KSERROR_INCOMPLETE_IMAGE && std::chrono::steady_clock::now() < end) {
        // The code is copied out with memcpy because a byte array gives no alignment for a
        // KSError. Draining in each round, woken or not, keeps buffers going back to the kit.
        if (KS_waitForEvent(sd_->hStreamRecordEvent, 0, 200 * kMs) == KS_OK)
            std::memcpy(&code, sd_->streamRecords[sd_->streamRecordIndex] + 4, 4);
        drain(r);
    }
    EXPECT_EQ(code, KSERROR_INCOMPLETE_IMAGE) << "gaps write a stream record";
    EXPECT_EQ(KS_stopCameraAcquisition(sd_->hCamera, 0), KS_OK);
    settle(r);
    ASSERT_GE(r.records.size(), 20u);
    const SharedCounters c = counters();
    EXPECT_GT(c.streamErrors, 0u) << "incomplete images leave gaps in the block ids";
    // Frames before the first image read and after the last one count as lost too.
    ASSERT_GE(c.lastBlockId, r.records.back().blockId);
    EXPECT_LE(c.streamErrors, r.gaps + (r.records.front().blockId - 1) + (c.lastBlockId - r.records.back().blockId));
    EXPECT_LE(r.gaps, c.streamErrors + c.droppedImages);
    // Nothing has waited on this event during the run, so a signal from an early gap still stands.
    EXPECT_EQ(KS_waitForEvent(sd_->hErrorEvent, 0, 1 * kMs), KS_OK) << "gaps set the error event";
    ASSERT_EQ(run("_exitFunctionDataStream"), KS_OK);
    ASSERT_EQ(run("_exitFunctionCamera"), KS_OK);
}

TEST_F(Rushwick, RecordsFindingThePipeFullAreDroppedAndCounted) {
    startCamera();
    ASSERT_EQ(run("_initFunctionCamera"), KS_OK);
    // With one place in the pipe and no reader, the first record fills it and the later ones take
    // the drop path of imageCallBack.
    openStream(2, 1);
    ASSERT_EQ(KS_startCameraAcquisition(sd_->hCamera, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    EXPECT_TRUE(waitFor([&] { return counters().droppedImages >= 5; }, 10s));
    EXPECT_EQ(KS_stopCameraAcquisition(sd_->hCamera, 0), KS_OK);
    EXPECT_EQ(KS_waitForEvent(sd_->hErrorEvent, 0, 1 * kMs), KS_OK);
    uint32_t n = 0;
    ASSERT_EQ(KS_getPipe(sd_->hOutputImagePipe, nullptr, 0, &n, 0), KS_OK);
    EXPECT_EQ(n, 1u);
    // The dropped images were given back at once and the piped one is given back
    // by the reader: the stream still delivers after a drain.
    KSCameraImage first{};
    ASSERT_EQ(KS_getPipe(sd_->hOutputImagePipe, &first, 1, &n, 0), KS_OK);
    EXPECT_EQ(first.status, 1u);
    EXPECT_EQ(KS_releaseCameraImage(first.hStream, reinterpret_cast<void*>(first.pData), 0), KS_OK);
    // Starting the acquisition again does not clear the counter, only _initFunctionCamera does, so
    // it may grow from this value but not fall.
    const uint64_t dropped = counters().droppedImages;
    ASSERT_EQ(KS_startCameraAcquisition(sd_->hCamera, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    // The read above emptied the pipe, so a record waiting again proves that new images arrive and
    // are piped.
    EXPECT_TRUE(waitFor(
        [&] {
            uint32_t w = 0;
            KS_getPipe(sd_->hOutputImagePipe, nullptr, 0, &w, 0);
            return w == 1;
        },
        5s));
    KS_stopCameraAcquisition(sd_->hCamera, 0);
    EXPECT_GE(counters().droppedImages, dropped);
    ASSERT_EQ(run("_exitFunctionDataStream"), KS_OK);
    ASSERT_EQ(run("_exitFunctionCamera"), KS_OK);
}

TEST_F(Rushwick, ACameraThatGoesSilentRaisesTheCameraEvent) {
    startCamera();
    ASSERT_EQ(run("_initFunctionCamera"), KS_OK);
    EXPECT_EQ(sd_->cameraEventIndex, 0u);
    emu_->kill();
    // The wait is long because the kit has to find out by itself that the camera no longer
    // answers.
    ASSERT_EQ(KS_waitForEvent(sd_->hCameraEventEvent, 0, 15000 * kMs), KS_OK);
    // The index starts at 0 and flips before the write, so the first event lands in slot 1.
    EXPECT_EQ(sd_->cameraEventIndex, 1u);
    EXPECT_EQ(sd_->cameraEvents[1].error, KSERROR_CAMERA_LOST);
    EXPECT_NE(sd_->cameraEvents[1].data, 0u) << "the kit's time stamp";
    // Closing has to succeed even though the camera is gone.
    EXPECT_EQ(run("_exitFunctionCamera"), KS_OK);
}

// The callbacks on their own: camera set-up without an adapter fails at the
// camera open but leaves the events and callbacks in the block, and a camera-less
// stream of the substitute takes images injected by the test.
class RushwickCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
        baseline_ = KSX_openHandleCount();
        ASSERT_EQ(KS_loadKernel(&kernel_, "rushwick.so", nullptr, nullptr, KSF_KERNEL_EXEC), KS_OK);
        ASSERT_EQ(KS_createSharedMemEx(&shm_, nullptr, sizeof(SharedData), 0), KS_OK);
        ASSERT_EQ(KS_getSharedMemEx(shm_, reinterpret_cast<void**>(&sd_), 0), KS_OK);
        // Only the module and the block are added, since this fixture opens no adapter.
        baseline_ += 2;
        // hAdapter was never set, so the open fails with an error other than busy and is not tried
        // again. The events and callbacks are created before the open and therefore exist.
        ASSERT_EQ(run("_initFunctionCamera"), KSERROR_INVALID_HANDLE) << "no adapter";
        ASSERT_NE(sd_->hImageCallBack, 0u);
    }
    void TearDown() override {
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
    }
    KSError run(const char* name) {
        return KS_execKernelFunctionEx(kernel_, name, shm_, KS_INVALID_HANDLE, KSF_NO_CONTEXT | KSF_KERNEL_EXEC);
    }
    // Takes the place of _initFunctionDataStream and installs only the image handler; tests run
    // the other callbacks through KS_execCallBack. The pipe is made before the handler, so even
    // the first injected image has somewhere to go.
    void openStream(uint32_t buffers, uint32_t pipeItems) {
        ASSERT_EQ(KSX_createTestStream(&sd_->hStream, buffers, 64), KS_OK);
        ASSERT_EQ(KS_createPipe(&sd_->hOutputImagePipe, nullptr, sizeof(KSCameraImage), pipeItems, 0, 0), KS_OK);
        ASSERT_EQ(KS_installCameraHandler(sd_->hStream, KS_CAMERA_EVENT_IMAGE, sd_->hImageCallBack, 0), KS_OK);
    }
    // All 64 pixels hold the low byte of the ID, so a test can tell from a buffer whose image it
    // holds. The kit's answer is returned, which is how a lack of free buffers shows.
    KSError inject(uint64_t id, uint32_t status = 1) {
        KSCameraImage im{};
        im.status = status;
        im.blockId = id;
        uint8_t px[64];
        std::memset(px, int(id), sizeof px);
        return KSX_injectCameraImage(sd_->hStream, &im, px, sizeof px);
    }
    // With a null buffer the call only reports the number of records and takes none.
    uint32_t waiting() {
        uint32_t n = 0;
        KS_getPipe(sd_->hOutputImagePipe, nullptr, 0, &n, 0);
        return n;
    }
    // The wait lasts one time-out unit, in effect a poll. A successful wait also uses up the
    // signal, so asking twice can give two answers.
    bool isSet(KSHandle ev) { return KS_waitForEvent(ev, 0, 1) == KS_OK; }

    KSHandle kernel_ = 0, shm_ = 0;
    SharedData* sd_ = nullptr;
    uint32_t baseline_ = 0;
};

TEST_F(RushwickCallbacks, BlockIdGapsAreCountedOnlyForwardAndAfterTheFirstImage) {
    struct Step {
        uint64_t id;
        uint32_t status;
    };
    // Status 1 marks a whole image; last is the expected lastBlockId and queued the records left
    // in the pipe. In the case 8 incomplete, then 10 whole, the first adds 1 because no image came
    // before, and the second adds 1 for the missing 9.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        uint64_t errors, last;
        bool errorEvent;
        uint32_t queued;
    } cases[] = {
        {"5 6 9: a gap of two", {{5, 1}, {6, 1}, {9, 1}}, 2, 9, true, 3},
        {"the first image never counts", {{40, 1}}, 0, 40, false, 1},
        {"repeats and steps back are not gaps", {{5, 1}, {5, 1}, {3, 1}, {4, 1}}, 0, 4, false, 4},
        {"an incomplete image is skipped and leaves a gap", {{5, 1}, {6, 2}, {7, 1}}, 1, 7, true, 2},
        {"an incomplete first image counts at once, the gap after it too", {{8, 2}, {10, 1}}, 2, 10, true, 1},
        {"an incomplete last image counts at once", {{5, 1}, {6, 1}, {7, 2}}, 1, 7, true, 2},
        {"an incomplete image behind the last one is no new loss", {{5, 1}, {6, 1}, {4, 2}}, 0, 6, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openStream(8, 8);
        // The camera set-up, which clears the counters, runs once for all cases, so each case
        // resets them by hand. Plain writes are enough because callbacks run only when the test
        // injects an image.
        sd_->lastBlockId = 0;
        sd_->streamErrors = 0;
        // Takes signals left by the previous case, which would otherwise pass for signals of this
        // one.
        while (isSet(sd_->hErrorEvent) || isSet(sd_->hImageEvent)) {}
        for (const auto& st : c.steps) ASSERT_EQ(inject(st.id, st.status), KS_OK);
        EXPECT_EQ(sd_->streamErrors, c.errors);
        EXPECT_EQ(sd_->lastBlockId, c.last);
        EXPECT_EQ(isSet(sd_->hErrorEvent), c.errorEvent);
        EXPECT_EQ(waiting(), c.queued);
        EXPECT_EQ(isSet(sd_->hImageEvent), c.queued > 0);
        // No case queues more than four images and the pipe has eight places, so nothing may be
        // dropped.
        EXPECT_EQ(sd_->droppedImages, 0u);
        ASSERT_EQ(run("_exitFunctionDataStream"), KS_OK);
        EXPECT_EQ(sd_->hStream, 0u);
        EXPECT_EQ(sd_->hOutputImagePipe, 0u);
    }
}

TEST_F(RushwickCallbacks, AFullPipeDropsAndCountsTheRecordAndStillGivesTheImageBack) {
    openStream(2, 1);  // four image buffers
    // Image 1 fills the pipe and keeps its buffer, and the other nine are dropped. If dropped
    // images kept theirs too, images 2 to 4 would use up the remaining three and image 5 would
    // fail.
    for (uint64_t id = 1; id <= 10; ++id) ASSERT_EQ(inject(id), KS_OK) << "image " << id << " found no free buffer";
    EXPECT_EQ(sd_->droppedImages, 9u);
    // The IDs follow each other without a gap, so the error event below can only come from the
    // drops.
    EXPECT_EQ(sd_->streamErrors, 0u);
    EXPECT_EQ(sd_->lastBlockId, 10u);
    EXPECT_TRUE(isSet(sd_->hErrorEvent));
    KSCameraImage first{};
    uint32_t n = 0;
    ASSERT_EQ(KS_getPipe(sd_->hOutputImagePipe, &first, 1, &n, 0), KS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(first.blockId, 1u);
    EXPECT_EQ(first.status, 1u);
}

// Images with a gap of one before each and stream errors from a second thread,
// while a reader copies the counters: every copy is one the callbacks left
// between two updates. The block IDs and counts cross a 32-bit boundary, where a
// copy of half an update shows most plainly.
TEST_F(RushwickCallbacks, CountersReadWhileImagesArriveAreNeverTorn) {
    openStream(2, 1);  // the first record stays in the pipe, each later one is dropped
    // The counters start 256 below 2^32 and the IDs 4096 below it. The IDs rise by 2 per image, so
    // they cross at the 2049th image, and the counters after 256 additions, well within 4000
    // images.
    constexpr uint64_t kBase = 0xFFFFFF00ull, kFirst = 0xFFFFF000ull;
    constexpr int kImages = 4000;
    SharedCounters start{};
    // lastBlockId stays 0, so the first image counts no gap.
    start.streamErrors = start.droppedImages = kBase;
    sharedCountersWrite(sd_, start);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> fired{0};
    std::thread errors([&] {
        KSStreamRecord rec{3, KSERROR_CAMERA_LOST, 0, 0, 0};
        while (!done.load()) {
            // Raised before the callback runs, so it is never behind the errors that callback has
            // added. The reader loads it after its copy for the same reason.
            fired.fetch_add(1);
            KS_execCallBack(sd_->hStreamErrorCallBack, &rec, 0);
        }
    });
    std::string firstBad;
    uint64_t copies = 0;
    std::thread reader([&] {
        // The second condition guarantees one copy even when all images are through before this
        // thread starts.
        while (!done.load() || copies == 0) {
            const SharedCounters c = sharedCountersRead(sd_);
            const uint64_t firedSoFar = fired.load();
            ++copies;
            const bool any = c.lastBlockId != 0;
            // IDs go up in steps of 2, so each image after the first adds one gap: the third has
            // ID kFirst + 4, which gives 2.
            const uint64_t gaps = any ? (c.lastBlockId - kFirst) / 2 : 0;
            // The first image is piped, so drops should equal gaps, but they are counted in a
            // later update than lastBlockId and may trail by one. Gaps enter streamErrors together
            // with lastBlockId, so errors are never below gaps, and the excess comes from the
            // second thread.
            const bool good = (!any || (c.lastBlockId >= kFirst && (c.lastBlockId - kFirst) % 2 == 0)) &&
                              c.droppedImages - kBase <= gaps && c.droppedImages - kBase + 1 >= gaps &&
                              c.streamErrors - kBase >= gaps && c.streamErrors - kBase - gaps <= firedSoFar;
            if (!good && firstBad.empty()) {
                char text[160];
                std::snprintf(text, sizeof text, "last %#llx, errors %#llx, dropped %#llx",
                              (unsigned long long)c.lastBlockId, (unsigned long long)c.streamErrors,
                              (unsigned long long)c.droppedImages);
                // Needs no lock, since the main thread reads it only after the join.
                firstBad = text;
            }
        }
    });
    // The count is checked only after both joins, because leaving the test with a running
    // std::thread would end the whole program.
    int injected = 0;
    while (injected < kImages && inject(kFirst + 2 * uint64_t(injected)) == KS_OK) ++injected;
    done = true;
    errors.join();
    reader.join();
    ASSERT_EQ(injected, kImages);
    EXPECT_EQ(firstBad, "") << "after " << copies << " copies";
    const SharedCounters end = sharedCountersRead(sd_);
    EXPECT_EQ(end.lastBlockId, kFirst + 2 * uint64_t(kImages - 1));
    EXPECT_EQ(end.droppedImages, kBase + kImages - 1);
    // 3999 gaps come from the images, and each callback fired by the second thread adds one. With
    // that thread joined, fired is final and the sum is exact.
    EXPECT_EQ(end.streamErrors, kBase + kImages - 1 + fired.load());
}

TEST_F(RushwickCallbacks, APipedImageKeepsItsBufferUntilTheReaderGivesItBack) {
    openStream(2, 8);  // four image buffers
    for (uint64_t id = 1; id <= 4; ++id) ASSERT_EQ(inject(id), KS_OK);
    // The reader has not copied anything yet: a fifth image finds no buffer
    // instead of overwriting one that waits in the pipe.
    EXPECT_EQ(inject(5), KSERROR_NO_FREE_BUFFER);
    KSCameraImage recs[4];
    uint32_t n = 0;
    ASSERT_EQ(KS_getPipe(sd_->hOutputImagePipe, recs, 4, &n, 0), KS_OK);
    ASSERT_EQ(n, 4u);
    for (const auto& r : recs) {
        const auto* px = reinterpret_cast<const uint8_t*>(r.pData);
        EXPECT_EQ(px[0], uint8_t(r.blockId));
        EXPECT_EQ(px[63], uint8_t(r.blockId));
    }
    // Frees the buffer of image 1 alone, so image 6 has exactly one place to go. The loop below
    // starts at 1 because recs[0] no longer owns its pixels.
    ASSERT_EQ(KS_releaseCameraImage(recs[0].hStream, reinterpret_cast<void*>(recs[0].pData), 0), KS_OK);
    EXPECT_EQ(inject(6), KS_OK) << "a given-back buffer takes the next image";
    for (size_t i = 1; i < 4; ++i) {
        const auto* px = reinterpret_cast<const uint8_t*>(recs[i].pData);
        EXPECT_EQ(px[0], uint8_t(recs[i].blockId)) << "images still held keep their pixels";
    }
}

TEST_F(RushwickCallbacks, CameraEventsAndStreamRecordsAreDoubleBuffered) {
    KSCameraEventData e1{111, KSERROR_CAMERA_LOST, 0}, e2{222, KSERROR_IO, 0};
    ASSERT_EQ(KS_execCallBack(sd_->hCameraEventCallBack, &e1, 0), KS_OK);
    EXPECT_EQ(sd_->cameraEventIndex, 1u);
    EXPECT_EQ(sd_->cameraEvents[1].data, 111u);
    EXPECT_EQ(sd_->cameraEvents[1].error, KSERROR_CAMERA_LOST);
    EXPECT_TRUE(isSet(sd_->hCameraEventEvent));
    ASSERT_EQ(KS_execCallBack(sd_->hCameraEventCallBack, &e2, 0), KS_OK);
    EXPECT_EQ(sd_->cameraEventIndex, 0u);
    EXPECT_EQ(sd_->cameraEvents[0].error, KSERROR_IO);
    EXPECT_EQ(sd_->cameraEvents[1].data, 111u) << "the older record stays";
    sd_->cameraEventIndex = 7;  // anything but 0 flips to 0
    ASSERT_EQ(KS_execCallBack(sd_->hCameraEventCallBack, &e1, 0), KS_OK);
    EXPECT_EQ(sd_->cameraEventIndex, 0u);

    // The callback copies 24 bytes from this record, and the memcmp below checks all of them.
    KSStreamRecord rec{1, KSERROR_INCOMPLETE_IMAGE, 77, 3, 0};
    ASSERT_EQ(KS_execCallBack(sd_->hStreamRecordCallBack, &rec, 0), KS_OK);
    EXPECT_EQ(sd_->streamRecordIndex, 1u);
    EXPECT_EQ(std::memcmp(sd_->streamRecords[1], &rec, 24), 0);
    EXPECT_TRUE(isSet(sd_->hStreamRecordEvent));

    const uint64_t before = sd_->streamErrors;
    // The same record serves here because the callback ignores its contents and just adds one.
    ASSERT_EQ(KS_execCallBack(sd_->hStreamErrorCallBack, &rec, 0), KS_OK);
    EXPECT_EQ(sd_->streamErrors, before + 1);
    EXPECT_TRUE(isSet(sd_->hErrorEvent));
}

// The fixture's set-up stopped at the camera open, so hCamera is 0 while four events and four
// callbacks exist. The stream goes first because its handler uses one of those callbacks.
TEST_F(RushwickCallbacks, TearDownAfterAFailedSetUpFreesEverything) {
    openStream(2, 2);
    ASSERT_EQ(run("_exitFunctionDataStream"), KS_OK);
    ASSERT_EQ(run("_exitFunctionCamera"), KS_OK);
    EXPECT_EQ(KSX_openHandleCount(), baseline_);
}

}  // namespace
