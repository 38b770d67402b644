// One preview of the flat-field wizard: the library's corrected image of a reference
// image (vyxGenerateReferenceImage from memory) and the unpacking of its result buffer
// into the picture, for a wide colour and a wide 12-bit line-scan image of 100 lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <QImage>

#include "flatfield/FlatFieldRules.h"
#include "vyx/vyx.h"

namespace {

namespace ff = brindle::flatfield;

struct Reference {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t channels;
    std::uint32_t bytesPerSample;
    std::uint32_t pixelFormat;
    QImage::Format picture;
};

// Width and kind by the benchmark's arguments: 0 RGB8 8192 wide, 1 Mono12 16384 wide.
Reference reference(std::int64_t kind) {
    return kind == 0 ? Reference{8192, 100, 3, 1, 0x02180014, QImage::Format_RGB888}
                     : Reference{16384, 100, 1, 2, 0x01100005, QImage::Format_Grayscale16};
}

// Bytes per line without padding: 8192 * 3 * 1 = 24576 for the colour image, 16384 * 1 * 2 = 32768
// for Mono12.
std::uint32_t lineSize(const Reference& r) { return r.width * r.channels * r.bytesPerSample; }

// A shaded flat field: bright columns in the middle, a little noise per line.
VYX::vyxNewBufferEventData makeImage(const Reference& r) {
    const std::size_t bytes = std::size_t(lineSize(r)) * r.height;
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes));
    const std::uint32_t top = r.bytesPerSample == 2 ? 3000 : 200;
    for (std::uint32_t y = 0; y < r.height; ++y)
        for (std::uint32_t x = 0; x < r.width * r.channels; ++x) {
            const std::uint32_t column = x / r.channels;
            // The larger operand comes first because the difference is unsigned and would wrap.
            const std::uint32_t distance = column > r.width / 2 ? column - r.width / 2 : r.width / 2 - column;
            // Multiplying before dividing keeps the slope in integer arithmetic. Mono12 falls from
            // 3000 at the centre to 3000 - 750 * 8192 / 8192 = 2250 at column 0, colour from 200
            // to 150. The noise adds 0 to 2, so the peaks of 3002 and 202 still fit 12 and 8 bits.
            const std::uint32_t v = top - (top / 4) * distance / (r.width / 2) + (x + y) % 3;
            std::uint8_t* p = data + std::size_t(y) * lineSize(r) + std::size_t(x) * r.bytesPerSample;
            // Low byte first: 3000 is 0x0BB8 and is stored as B8 0B.
            p[0] = std::uint8_t(v);
            if (r.bytesPerSample == 2) p[1] = std::uint8_t(v >> 8);
        }
    VYX::vyxNewBufferEventData image;
    image.data = data;  // owned by the record, freed by its destructor
    image.dataSize = bytes;
    image.imageInfo = {r.width, r.height, lineSize(r), r.channels, r.pixelFormat};
    return image;
}

vyxCalibrationParameters prnuRecord(const Reference& r) {
    vyxCalibrationParameters record{};
    record.roiEnabled = 1;
    record.roiLineCount = r.height;
    record.extrapolationRightEnd = r.width - 1;
    record.extrapolationWidth = 40;
    // The target lies above the brightest sample makeImage produces, 3002 or 202.
    record.targetRed = record.targetGreen = record.targetBlue = record.targetFourth =
        r.bytesPerSample == 2 ? 4000 : 250;
    record.outlierSuppression = 1;
    record.contrast = 1.0;
    return record;
}

void BM_PreviewGeneration(benchmark::State& state) {
    const Reference r = reference(state.range(0));
    VYX::vyxNewBufferEventData image = makeImage(r);
    const vyxCalibrationParameters record = prnuRecord(r);
    // One 32-bit element per image byte, 2457600 for the colour image. It is allocated once, so
    // the timed loop does not pay for it.
    std::vector<std::uint32_t> buffer(std::size_t(lineSize(r)) * r.height);
    for (auto _ : state) {
        std::uint32_t maximum = 0;
        // A refusal has to leave the loop after SkipWithError, which only marks the run as failed.
        if (vyxGenerateReferenceImage(0, 2, 1, &record, &image, "", buffer.data(), &maximum) != 0) {
            state.SkipWithError("the library refused the reference image");
            break;
        }
        benchmark::DoNotOptimize(maximum);
    }
}

void BM_PreviewUnpacking(benchmark::State& state) {
    const Reference r = reference(state.range(0));
    std::vector<std::uint32_t> buffer(std::size_t(lineSize(r)) * r.height);
    // Values stay within 0 to 250. As 251 does not divide the line size, successive lines start at
    // different values: 24576 % 251 = 229.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint32_t(i % 251);
    QImage picture(int(r.width), int(r.height), r.picture);
    const ff::PreviewLayout layout{r.width, r.height, lineSize(r), r.channels, r.bytesPerSample};
    for (auto _ : state) {
        if (!ff::unpackPreview(buffer, layout, r.channels == 1, picture)) {
            state.SkipWithError("the layout did not fit");
            break;
        }
        // constBits() reads the pixels without detaching the image, so no copy enters the timing.
        benchmark::DoNotOptimize(picture.constBits());
    }
}

// Wall-clock time also covers work done on threads other than the calling one.
BENCHMARK(BM_PreviewGeneration)->ArgName("kind")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewUnpacking)->ArgName("kind")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN because the library must be initialised before the first
// benchmark runs and closed after the last.
int main(int argc, char** argv) {
    if (vyxInit(0, nullptr, nullptr) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vyxClose();
    return 0;
}
