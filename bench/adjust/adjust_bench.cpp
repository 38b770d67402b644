// What the adjustment window spends on one frame: bar search, line-pair modulation
// and the overlay band, on a generated 300-row ruler line (the window sets Height 300).
#include <benchmark/benchmark.h>

#include <cstring>

#include "SyntheticRuler.h"
#include "TestFrames.h"
#include "adjust/AdjustmentCalculator.h"
#include "model/PixelFormats.h"

namespace {

using brindle::adjust::AdjustmentCalculator;
using brindle::adjust::LiveEvaluationInput;

void BM_Evaluation(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    syntheticruler::Layout layout;
    layout.width = width;
    layout.rows = 300;
    layout.channels = channels;
    // Line-pair fields of the generated ruler, laid out for 2048 columns.
    const syntheticruler::Scene scene =
        syntheticruler::makeScene(layout, {{{401, 600}, 150.0, 60.0, 8.0}, {{1301, 1500}, 120.0, 30.0, 6.5}});
    const std::uint32_t format = channels == 1 ? VYX::PixelFormat::Mono8 : VYX::PixelFormat::RGB8;
    testframes::Buffer buffer(scene.bytes, testframes::info(width, layout.rows, width * channels, channels, format));
    const std::shared_ptr<VYX::Frame> frame = buffer.frame();

    const AdjustmentCalculator calc;
    LiveEvaluationInput input;
    input.barSearchIntervals = scene.barSearch;
    input.barThreshold = 0.5;
    for (const auto& f : scene.fields) input.modulationIntervals.push_back(f.interval);

    for (auto _ : state) {
        // The band overwrites the frame; every evaluation starts from the camera's bytes.
        state.PauseTiming();
        std::memcpy(buffer.bytes.data(), scene.bytes.data(), scene.bytes.size());
        state.ResumeTiming();
        calc.findBarPositions(frame, input);
        benchmark::DoNotOptimize(calc.computeModulation(frame, input));
        calc.showImage(frame, input);
        if (input.barPositions.size() != 7) state.SkipWithError("the generated bars were not all found");
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Evaluation)
    ->ArgNames({"width", "channels"})
    ->ArgsProduct({{4096, 8192, 16384}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
