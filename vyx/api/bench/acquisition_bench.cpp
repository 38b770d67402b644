// Cost of image delivery against the test producer: one triggered frame
// waited for and released, and a caller's deep copy of a delivered record.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <mockproducer/control.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vyx/vyx.h"

namespace {

namespace fs = std::filesystem;

// One camera streaming 4096 x 16 Mono8 frames on trigger, for the whole run.
struct Stream {
    Stream() {
        // The process id in the name keeps runs that overlap in time out of each other's folder.
        folder = fs::temp_directory_path() / ("vyx-acq-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const fs::path copy = folder / "mock.cti";
        fs::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, copy, fs::copy_options::overwrite_existing);
        // Set before discovery. Width and height must agree with the 4096 * 16 that
        // BM_WaitAndRelease uses for its byte rate.
        setenv("MOCKPRODUCER_CONFIG", "period_us=0;width=4096;height=16", 1);
        vyxInit(0, nullptr, nullptr);
        auto info = std::make_unique<vyxDiscoveryInfo>();
        // The first step that fails ends the chain and leaves ready false. Handles obtained until
        // then stay non-zero, which is how the destructor knows what to undo.
        if (vyxDiscoverDevices(info.get(), 500, nullptr, folder.c_str(), 1) != 0 || info->numDevices == 0 ||
            vyxOpenDevice(info->devices[0].deviceID, info->devices[0].interfaceID, &device, 500, 4) != 0 ||
            vyxCreateDataStream(device, 0, &stream, 4, 0) != 0 ||
            vyxRegisterEvent(stream, VYX::VYX_EVT_NEWIMAGEDATA, &event, 5) != 0 ||
            vyxStartAcquisition(device, 0xFFFFFFFFu) != 0) {
            return;
        }
        // RTLD_NOLOAD yields a handle only if this copy is already loaded, so the control object
        // acts on the very instance that delivers the frames. The handle counts as a reference and
        // needs its own dlclose.
        library = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
        control = std::make_unique<MockControl>(library);
        ready = control->ok();
    }
    ~Stream() {
        // Undoes the set-up in reverse: the event and the acquisition go before the stream, and
        // the stream before the device.
        if (event != 0) {
            vyxEventKill(event);
            vyxStopAcquisition(device);
            vyxUnregisterEvent(event);
        }
        if (stream != 0) vyxCloseDataStream(stream);
        if (device != 0) vyxCloseDevice(device);
        // The control object was built on the library handle, so it goes before dlclose.
        control.reset();
        if (library) dlclose(library);
        vyxClose();
        // With an error code, remove_all reports a failed deletion without throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // One frame: trigger, wait, hand back the record (unreleased).
    vyxNewBufferEventData* next() {
        // Call only when ready is true, since control is null after a failed set-up. A failed
        // wait, such as one that passes 2000 ms, gives null.
        control->trigger(0, 1);
        void* data = nullptr;
        return vyxWaitForEvent(event, 2000, &data) == 0 ? static_cast<vyxNewBufferEventData*>(data) : nullptr;
    }
    fs::path folder;
    vyxHandle device = 0;
    vyxHandle stream = 0;
    vyxHandle event = 0;
    void* library = nullptr;
    std::unique_ptr<MockControl> control;
    bool ready = false;
};

Stream& stream() {
    // Built on the first call and shared by both benchmarks, so the set-up stays outside the timed
    // loops.
    static Stream s;
    return s;
}

void BM_WaitAndRelease(benchmark::State& state) {
    Stream& s = stream();
    if (!s.ready) {
        state.SkipWithError("no stream");
        return;
    }
    for (auto _ : state) {
        vyxNewBufferEventData* image = s.next();
        if (image == nullptr || vyxReleaseImage(s.stream, image) != 0) {
            state.SkipWithError("delivery failed");
            return;
        }
    }
    // A Mono8 pixel takes one byte, so each iteration counts 4096 * 16 = 65536 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096 * 16);
}
BENCHMARK(BM_WaitAndRelease);

void BM_CopyDeliveredRecord(benchmark::State& state) {
    Stream& s = stream();
    vyxNewBufferEventData* image = s.ready ? s.next() : nullptr;
    if (image == nullptr) {
        state.SkipWithError("no image");
        return;
    }
    for (auto _ : state) {
        // The copy is destroyed within the same iteration, so its clean-up is timed too.
        vyxNewBufferEventData copy(*image);
        benchmark::DoNotOptimize(copy.data);
    }
    // Reads dataSize while the record is still held; the release has to come after this.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image->dataSize));
    vyxReleaseImage(s.stream, image);
}
BENCHMARK(BM_CopyDeliveredRecord);

}  // namespace

BENCHMARK_MAIN();
