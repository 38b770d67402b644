// Reference generation for wide line-scan sensors: the Kirt paths that the
// camera interface uses, the Tolm set and the static target.
#include "quillfen/quillfen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The record points into the vector's heap memory. Moving an Image keeps that pointer valid; a
// copy's record would still point at the original's bytes.
struct Image {
    std::vector<uint8_t> data;
    quillfenImage record{};
};

// Samples of up to 8 bits take one byte, deeper ones two. The fixed seed makes equal arguments
// give identical images.
Image makeImage(int32_t width, int32_t lines, int32_t layout, int32_t channels, int32_t bits) {
    const int bytes = bits <= 8 ? 1 : 2;
    Image img;
    img.data.resize(size_t(width) * channels * bytes * lines);
    uint32_t state = 12345;
    for (auto& b : img.data) {
        state = state * 1664525u + 1013904223u;
        // The top four bits of the 32-bit state give 0 to 15, so bytes range from 100 to 115. The
        // first state wraps to 87628868, whose top bits are 0, giving 100.
        b = uint8_t(100 + (state >> 28));
    }
    // The fifth value is the bytes in one line over all channels: 16384 pixels, 3 channels and 8
    // bits give 49152.
    img.record = {img.data.data(), width, lines, layout, width * channels * bytes, bits};
    return img;
}

// Fields not set here stay zero, including outputBuffer, which callers fill in when they supply
// their own memory.
quillfenReferenceParameters params(int32_t generation, int32_t width, int32_t lines) {
    quillfenReferenceParameters p{};
    p.generation = generation;
    p.dataSetNumber = 1;
    p.kind = 1;
    p.lineCount = lines;
    p.targetRed = p.targetGreen = p.targetBlue = p.targetInfrared = 200;
    p.segmentEnabled[0] = 1;
    p.segmentWidth[0] = uint32_t(width);
    p.lastValidPixel = width - 1;
    p.leftExtrapolationOff = 0;
    p.leftEdge = 100;
    p.rightExtrapolationOff = 0;
    // Leaves 100 pixels outside each edge: for width 16384 the edges are 100 and 16283, and the
    // last pixel is 16383. The width must exceed 201 for the left edge to stay below the right
    // one.
    p.rightEdge = width - 101;
    p.extrapolationWidth = 60;
    p.fitDegree = 14;
    return p;
}

// Kirt plane set into a buffer: args width, lines, correction.
void BM_KirtSet(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const int32_t lines = int32_t(state.range(1));
    const Image img = makeImage(width, lines, 1, 3, 8);
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(11, width)) + 9);
    // Sized in bytes, two for each 16-bit word of out.
    std::vector<uint8_t> dest(2 * out.size());
    for (auto _ : state) {
        // Rebuilt in each iteration, so nothing a call writes into the structure carries over to
        // the next.
        auto p = params(11, width, lines);
        p.outputBuffer = out.data();
        if (state.range(2) != 0) {
            // Needs the variable that main sets, since a std::string cannot be built from a null
            // pointer. Each iteration uses the same path.
            const std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/bench.ref";
            const int32_t r = createReferenceFile(&p, &img.record, file.c_str(), "", 1);
            benchmark::DoNotOptimize(r);
        } else {
            benchmark::DoNotOptimize(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * lines * 3);
}
// The first and last cases differ only in line count, so the time they share does not depend on
// it.
BENCHMARK(BM_KirtSet)
    ->Args({16384, 100, 0})
    ->Args({16384, 100, 1})
    ->Args({16384, 1000, 0})
    ->Unit(benchmark::kMillisecond);

// Interleaved Kirt words, as used for the reference image preview.
void BM_InterleavedKirt(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const Image img = makeImage(width, 100, 2, 4, 12);
    std::vector<uint16_t> out(size_t(getRequiredBufferSize(11, width)));
    for (auto _ : state) {
        auto p = params(11, width, 100);
        p.outputBuffer = out.data();
        benchmark::DoNotOptimize(createReferenceData(&p, &img.record, nullptr, 1));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * 100 * 4);
}
BENCHMARK(BM_InterleavedKirt)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_TolmSet(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const Image img = makeImage(width, 100, 1, 3, 8);
    // The only output memory supplied here; unlike in BM_KirtSet, p.outputBuffer stays null.
    std::vector<uint8_t> dest(2 * (size_t(getRequiredBufferSize(10, width)) + 9));
    for (auto _ : state) {
        auto p = params(10, width, 100);
        benchmark::DoNotOptimize(createReferenceDataForDownload(&p, &img.record, dest.data(), nullptr));
    }
}
BENCHMARK(BM_TolmSet)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_StaticTarget(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const Image img = makeImage(width, 50, 1, 3, 8);
    for (auto _ : state) {
        auto p = params(0, width, 50);
        benchmark::DoNotOptimize(createRefStaticTarget(&p, &img.record));
        // No buffer is passed in; the one left in p is released here with free, inside the timing.
        // If it is still null, free does nothing.
        std::free(p.outputBuffer);
    }
}
BENCHMARK(BM_StaticTarget)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The builders write diagnostic dumps; keep them out of the user's folder.
    std::string folder = (std::filesystem::temp_directory_path() / "quillfen-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so folder then holds the real path used
    // below.
    if (mkdtemp(folder.data()) == nullptr) return 1;
    // Has to come before the benchmarks run, as BM_KirtSet reads it. The 1 replaces a value
    // already set, for this process only.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // With the error code overload a failed removal does not throw, and the exit status stays 0.
    std::filesystem::remove_all(folder, ec);
    return 0;
}
