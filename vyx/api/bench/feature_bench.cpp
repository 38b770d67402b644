// Cost of feature access by name against the test producer's camera: typed
// reads, full descriptions, value texts and 4-byte memory reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vyx/vyx.h"

namespace {

namespace fs = std::filesystem;

// One camera opened for the whole run.
struct Camera {
    Camera() {
        folder = fs::temp_directory_path() / ("vyx-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        fs::copy_file(MOCKPRODUCER_MOCKPRODUCER_CTI, folder / "mock.cti", fs::copy_options::overwrite_existing);
        // Clears settings inherited from the environment, so that they cannot change the camera
        // being measured.
        unsetenv("MOCKPRODUCER_CONFIG");
        vyxInit(0, nullptr, nullptr);
        auto info = std::make_unique<vyxDiscoveryInfo>();
        // A failed discovery or open leaves handle at 0; the constructor reports nothing, and the
        // check at the start of each benchmark has to catch it.
        if (vyxDiscoverDevices(info.get(), 500, nullptr, folder.c_str(), 1) == 0 && info->numDevices > 0)
            vyxOpenDevice(info->devices[0].deviceID, info->devices[0].interfaceID, &handle, 500, 4);
    }
    ~Camera() {
        // The device is closed before the library, and the folder with the producer copy is
        // removed last.
        if (handle != 0) vyxCloseDevice(handle);
        vyxClose();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    vyxHandle handle = 0;
};

Camera& camera() {
    // One camera serves all benchmarks here; the first call opens it, before any timed loop.
    static Camera c;
    return c;
}

void BM_GetFeatureInt(benchmark::State& state) {
    const vyxHandle h = camera().handle;
    std::int64_t v = 0;
    // A trial call outside the timing, so that a missing camera or feature is reported instead of
    // measuring the error path. The loop itself does not check the results.
    if (vyxGetFeatureInt(h, "Width", &v, 3) != 0) {
        state.SkipWithError("the call fails");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(vyxGetFeatureInt(h, "Width", &v, 3));
}
BENCHMARK(BM_GetFeatureInt);

void BM_GetFeatureParameter(benchmark::State& state) {
    const vyxHandle h = camera().handle;
    // Allocated once before the loop, so the timing covers filling the description but no
    // allocation.
    auto p = std::make_unique<vyxFeatureParameter>();
    if (vyxGetFeatureParameter(h, "Width", p.get(), 3) != 0) {
        state.SkipWithError("the call fails");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(vyxGetFeatureParameter(h, "Width", p.get(), 3));
}
BENCHMARK(BM_GetFeatureParameter);

void BM_GetFeatureText(benchmark::State& state) {
    const vyxHandle h = camera().handle;
    // vyxGetFeature takes no buffer size; its interface asks for 512 bytes.
    char text[512];
    if (vyxGetFeature(h, "PixelFormat", text) != 0) {
        state.SkipWithError("the call fails");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(vyxGetFeature(h, "PixelFormat", text));
}
BENCHMARK(BM_GetFeatureText);

void BM_ReadMemory4(benchmark::State& state) {
    const vyxHandle h = camera().handle;
    std::uint32_t v = 0;
    // The size of 4 matches the 32-bit variable that receives the data; a larger read needs a
    // larger buffer.
    if (vyxReadMemory(h, 0xA3E4, &v, 4) != 0) {
        state.SkipWithError("the call fails");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(vyxReadMemory(h, 0xA3E4, &v, 4));
}
BENCHMARK(BM_ReadMemory4);

}  // namespace

BENCHMARK_MAIN();
