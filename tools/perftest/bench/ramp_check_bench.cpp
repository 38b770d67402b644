// Time of the ramp check per image in each mode, on intact line-scan frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ImageCheck.h"

using namespace QD::Benchmoor::VYXAPI;

namespace {

std::vector<std::uint8_t> ramp(std::uint32_t width, std::uint32_t rows) {
    std::vector<std::uint8_t> data(std::size_t{width} * rows);
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < width; ++x) data[std::size_t{y} * width + x] = static_cast<std::uint8_t>(x);
    return data;
}

void BM_RampCheck(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto rows = static_cast<std::uint32_t>(state.range(1));
    const auto mode = static_cast<std::uint32_t>(state.range(2));
    const auto data = ramp(width, rows);
    for (auto _ : state) {
        const CheckResult r = checkGreyRamp(rows, width, width, 1, 8, data.data(), mode);
        benchmark::DoNotOptimize(r.defect);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

}  // namespace

// Mono8 line-scan frames: 8k and 16k pixels wide, 1000 lines, modes 1, 2 and 4.
BENCHMARK(BM_RampCheck)
    ->ArgsProduct({{8192, 16384}, {1000}, {kStopAtFirst, kAllPositions, kParallelRows}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
