// Throughput of the object model's conversions on a 16384 × 1024 line-scan frame,
// each next to the same work done with plain OpenCV calls. The figure to read is
// the ratio of the two bytes-per-second rates of a pair. Run with
// --benchmark_min_time=2 or more: single iterations of the slow pairs are noisy.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// The same unpacking written with OpenCV's array operations: split each 3-byte
// group into its bytes, build both 12-bit values, scale them to 16 bits and
// interleave them again.
void OpenCvMono12pUnpack(benchmark::State& state) {
    auto packed = noise(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    const int groups = kWidth * kHeight / 2;
    cv::Mat triples(1, groups, CV_8UC3, packed.data());
    std::vector<cv::Mat> bytes(3);
    cv::Mat b0, b1, b2, lowNibble, highNibble, even, odd, out;
    for (int warm = 0; warm < 2; ++warm) {  // allocate outside the timing
        cv::split(triples, bytes);
        for (int i = 0; i < 3; ++i) bytes[i].convertTo(i == 0 ? b0 : i == 1 ? b1 : b2, CV_16U);
        cv::bitwise_and(b1, cv::Scalar(0x0F), lowNibble);
        cv::multiply(b1, cv::Scalar(1.0 / 16.0), highNibble);
        cv::scaleAdd(b0, 16.0, lowNibble, even);
        cv::scaleAdd(b2, 16.0, highNibble, odd);
        cv::merge(std::vector<cv::Mat>{even, odd}, out);
    }
    for (auto _ : state) {
        cv::split(triples, bytes);
        bytes[0].convertTo(b0, CV_16U);
        bytes[1].convertTo(b1, CV_16U);
        bytes[2].convertTo(b2, CV_16U);
        cv::bitwise_and(b1, cv::Scalar(0x0F), lowNibble);
        cv::multiply(b1, cv::Scalar(1.0 / 16.0), highNibble);  // b1 >> 4, rounded: same work, not bit-exact
        cv::scaleAdd(b0, 16.0, lowNibble, even);               // b0 << 4 | low nibble of b1
        cv::scaleAdd(b2, 16.0, highNibble, odd);               // b1 >> 4 | b2 << 4
        even.convertTo(even, CV_16U, 65535.0 / 4095.0);
        odd.convertTo(odd, CV_16U, 65535.0 / 4095.0);
        cv::merge(std::vector<cv::Mat>{even, odd}, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packed.size()));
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
BENCHMARK(OpenCvMono12pUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDisplayBayer8)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvDisplayBayer8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
