// Throughput of the object model's conversions on a 16384 × 1024 line-scan frame,
// each next to the same work done with plain OpenCV calls, or for Mono12p a
// hand-vectorised unpack and one copy of the output. The figure to read is
// the ratio of the two bytes-per-second rates of a pair. Run with
// --benchmark_min_time=2 or more: single iterations of the slow pairs are noisy.
#include <benchmark/benchmark.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"
#include "model/RawFrame.h"

namespace {

constexpr int kWidth = 16384;
constexpr int kHeight = 1024;

std::vector<std::uint8_t> noise(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::mt19937 random(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

void ModelDebayer8(benchmark::State& state) {
    const auto raw = noise(static_cast<std::size_t>(kWidth) * kHeight);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        Marlo::ImageProcessing::debayerToRgb8(VYX::PixelFormat::BayerRG8, raw.data(), kWidth, kHeight, kWidth,
                                              rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

// OpenCV demosaicing of an 8-bit mosaic into a reused picture of `type`.
void openCvBayer8(benchmark::State& state, int code, int type) {
    auto raw = noise(static_cast<std::size_t>(kWidth) * kHeight);
    cv::Mat source(kHeight, kWidth, CV_8UC1, raw.data());
    cv::Mat out(kHeight, kWidth, type);
    for (auto _ : state) {
        cv::cvtColor(source, out, code);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

void OpenCvDebayer8(benchmark::State& state) { openCvBayer8(state, cv::COLOR_BayerBG2RGB, CV_8UC3); }

std::vector<std::uint16_t> noise12() {
    std::vector<std::uint16_t> data(static_cast<std::size_t>(kWidth) * kHeight);
    std::mt19937 random(7);
    for (auto& v : data) v = static_cast<std::uint16_t>(random() & 0xFFF);
    return data;
}

void ModelDebayer12(benchmark::State& state) {
    const auto raw = noise12();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    Marlo::ImageProcessing::debayerToRgb8(VYX::PixelFormat::BayerRG12,
                                          reinterpret_cast<const std::uint8_t*>(raw.data()), kWidth, kHeight,
                                          kWidth * 2, rgb.data());  // warm-up: the working buffer
    for (auto _ : state) {
        Marlo::ImageProcessing::debayerToRgb8(VYX::PixelFormat::BayerRG12,
                                              reinterpret_cast<const std::uint8_t*>(raw.data()), kWidth, kHeight,
                                              kWidth * 2, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

void OpenCvDebayer12(benchmark::State& state) {
    auto raw = noise12();
    cv::Mat source(kHeight, kWidth, CV_16UC1, raw.data());
    cv::Mat wide, rgb(kHeight, kWidth, CV_8UC3);
    cv::cvtColor(source, wide, cv::COLOR_BayerBG2RGB);  // allocate outside the timing
    for (auto _ : state) {
        cv::cvtColor(source, wide, cv::COLOR_BayerBG2RGB);
        wide.convertTo(rgb, CV_8U, 255.0 / 4095.0);
        benchmark::DoNotOptimize(rgb.data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

void ModelMono12pUnpack(benchmark::State& state) {
    const auto packed = noise(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    const VYX::vyxImageInfo info{kWidth, kHeight, kWidth * 3 / 2, 1, VYX::PixelFormat::Mono12p};
    for (auto _ : state) {
        std::uint8_t* target = nullptr;
        VYX::vyxImageInfo out{};
        Marlo::ImageProcessing::convertPixelFormat(packed.data(), &info, &target, &out, VYX::PixelFormat::Mono16);
        benchmark::DoNotOptimize(target);
        delete[] target;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packed.size()));
}

// The unpacking alone, into a buffer that is reused (convertPixelFormat adds a
// fresh allocation per call, whose page faults dominate on some machines).
void ModelMono12pUnpackInto(benchmark::State& state) {
    const auto packed = noise(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 2);
    for (auto _ : state) {
        Marlo::ImageProcessing::unpackMono12pToMono16(packed.data(), kWidth, kHeight, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packed.size()));
}

// A fair peer for the unpacking: what a careful user writes by hand, eight pixels per
// SSSE3 shuffle with the same 12-to-16-bit scaling as ours (v * 65535 / 4095, rounded
// down, is 16 v + v / 273, and v / 273 is (v * 3841) >> 20 for every 12-bit v).
std::uint16_t scale12(std::uint32_t v) { return static_cast<std::uint16_t>(16 * v + ((v * 3841) >> 20)); }

__attribute__((target("ssse3"))) void unpackVectorSsse3(const std::uint8_t* in, std::size_t pixels,
                                                        std::uint16_t* out) {
    // Lanes of 16 bits: bytes (b0, b1) for the even pixel of a group, (b1, b2) for the odd one.
    const __m128i shuffle = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i evenLanes = _mm_set1_epi32(0x0000FFFF);
    const __m128i highBits = _mm_set1_epi16(0x0FF0), lowNibble = _mm_set1_epi16(0x000F);
    const __m128i twelve = _mm_set1_epi16(0x0FFF), reciprocal = _mm_set1_epi16(3841);
    // 16 bytes are read for every 12 used: the vector loop stops while 16 remain.
    const std::size_t bytes = pixels / 2 * 3 + (pixels % 2) * 2;
    std::size_t p = 0;
    for (; p + 8 <= pixels && p / 2 * 3 + 16 <= bytes; p += 8, in += 12) {
        const __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), shuffle);
        const __m128i even =
            _mm_or_si128(_mm_and_si128(_mm_slli_epi16(x, 4), highBits), _mm_and_si128(_mm_srli_epi16(x, 8), lowNibble));
        const __m128i odd = _mm_and_si128(_mm_srli_epi16(x, 4), twelve);
        const __m128i v = _mm_or_si128(_mm_and_si128(evenLanes, even), _mm_andnot_si128(evenLanes, odd));
        const __m128i scaled = _mm_add_epi16(_mm_slli_epi16(v, 4), _mm_srli_epi16(_mm_mulhi_epu16(v, reciprocal), 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), scaled);
    }
    for (; p + 1 < pixels; p += 2, in += 3) {
        out[p] = scale12(((in[0] << 4) | (in[1] & 0x0Fu)) & 0xFFF);
        out[p + 1] = scale12(((in[1] >> 4) | (in[2] << 4)) & 0xFFF);
    }
    if (p < pixels) out[p] = scale12(((in[0] << 4) | (in[1] & 0x0Fu)) & 0xFFF);
}

void unpackVectorPlain(const std::uint8_t* in, std::size_t pixels, std::uint16_t* out) {
    std::size_t p = 0;
    for (; p + 1 < pixels; p += 2, in += 3) {
        out[p] = scale12(((in[0] << 4) | (in[1] & 0x0Fu)) & 0xFFF);
        out[p + 1] = scale12(((in[1] >> 4) | (in[2] << 4)) & 0xFFF);
    }
    if (p < pixels) out[p] = scale12(((in[0] << 4) | (in[1] & 0x0Fu)) & 0xFFF);
}

void unpackVector(const std::uint8_t* in, std::size_t pixels, std::uint16_t* out) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    ssse3 ? unpackVectorSsse3(in, pixels, out) : unpackVectorPlain(in, pixels, out);
}

// The peer's result must be ours, or the pair compares different work.
void checkPeerMatchesOurs() {
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * 4 + 3;  // an odd tail too
    const auto packed = noise((pixels + 1) / 2 * 3);
    std::vector<std::uint8_t> ours(pixels * 2);
    std::vector<std::uint16_t> theirs(pixels);
    Marlo::ImageProcessing::unpackMono12pToMono16(packed.data(), static_cast<std::uint32_t>(pixels), 1, ours.data());
    unpackVector(packed.data(), pixels, theirs.data());
    if (std::memcmp(ours.data(), theirs.data(), ours.size()) != 0) {
        std::fprintf(stderr, "model_conversion_bench: the vectorised Mono12p peer differs from ours\n");
        std::exit(1);
    }
}

void VectorMono12pUnpack(benchmark::State& state) {
    checkPeerMatchesOurs();
    const auto packed = noise(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    for (auto _ : state) {
        auto out = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(kWidth) * kHeight);
        unpackVector(packed.data(), static_cast<std::size_t>(kWidth) * kHeight, out.get());
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packed.size()));
}

void VectorMono12pUnpackInto(benchmark::State& state) {
    checkPeerMatchesOurs();
    const auto packed = noise(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        unpackVector(packed.data(), out.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packed.size()));
}

// The limit of any unpacking into a reused buffer: one copy of its 16-bit output.
void CopyMono16Output(benchmark::State& state) {
    const auto from = noise(static_cast<std::size_t>(kWidth) * kHeight * 2);
    std::vector<std::uint8_t> to(from.size());
    std::memcpy(to.data(), from.data(), to.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 3 / 2);
}

// The stream's display picture: a BayerRG8 frame into the RGB32 picture the
// stream reuses frame after frame, against OpenCV demosaicing into a reused
// BGRA buffer (what the picture's bytes are).
void ModelDisplayBayer8(benchmark::State& state) {
    auto raw = noise(static_cast<std::size_t>(kWidth) * kHeight);
    VYX::vyxNewBufferEventData record;
    record.data = raw.data();
    record.dataSize = raw.size();
    record.frameId = 1;
    record.imageInfo = VYX::vyxImageInfo{kWidth, kHeight, kWidth, 1, VYX::PixelFormat::BayerRG8};
    {
        VYX::RawFrame frame(&record);
        QImage image;
        Marlo::ImageProcessing::frameToDisplayImage(image, &frame);  // warm-up: the picture
        for (auto _ : state) {
            Marlo::ImageProcessing::frameToDisplayImage(image, &frame);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    record.data = nullptr;  // the bytes are not the record's to free
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

void OpenCvDisplayBayer8(benchmark::State& state) { openCvBayer8(state, cv::COLOR_BayerBG2BGRA, CV_8UC4); }

}  // namespace

BENCHMARK(ModelDebayer8)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvDebayer8)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDebayer12)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvDebayer12)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelMono12pUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelMono12pUnpackInto)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorMono12pUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorMono12pUnpackInto)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyMono16Output)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDisplayBayer8)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvDisplayBayer8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
