// Plot worker passes on 16384 × 1000 line-scan frames (Mono8, Mono12, RGB8, and BayerRG8 as the
// stream hands it to the displays: its RGB32 picture): the histogram
// against cv::calcHist over the same sampled pixels and the line profiles against
// cv::reduce, each pair checked for equal results before it is timed. bench/run prints
// the passes per second beside the camera's frame rate and the ratio to OpenCV.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "plots/PlotMath.h"

namespace {

namespace pf = VYX::PixelFormat;
using namespace brindle::plots;

constexpr int kWidth = 16384;
constexpr int kHeight = 1000;

struct Format {
    std::uint32_t pixelFormat;
    std::uint32_t channels;
    QImage::Format image;
    std::uint32_t bitDepth;
    int cvType;
    int cvChannel[3];  // where red, green and blue lie among OpenCV's channels
};
// The benchmarks' argument order: Mono8, Mono12, RGB8, BayerRG8's RGB32 picture (which reports RGB8).
const Format kFormats[] = {{pf::Mono8, 1, QImage::Format_Grayscale8, 0, CV_8UC1, {0, 1, 2}},
                           {pf::Mono12, 1, QImage::Format_Grayscale16, 12, CV_16UC1, {0, 1, 2}},
                           {pf::RGB8, 3, QImage::Format_RGB888, 0, CV_8UC3, {0, 1, 2}},
                           {pf::RGB8, 3, QImage::Format_RGB32, 0, CV_8UC4, {2, 1, 0}}};

// A ramp with some noise, values within the format's range, as a camera frame.
std::shared_ptr<VYX::Frame> makeFrame(const Format& f) {
    QImage image(kWidth, kHeight, f.image);
    std::uint32_t seed = 7;
    const int top = f.bitDepth == 12 ? 4096 : 256;
    for (int y = 0; y < kHeight; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int v = (x / 16 + y + static_cast<int>(seed >> 28)) % top;
            if (f.image == QImage::Format_Grayscale16)
                reinterpret_cast<quint16*>(line)[x] = static_cast<quint16>(v);
            else if (f.image == QImage::Format_Grayscale8)
                line[x] = static_cast<uchar>(v);
            else if (f.image == QImage::Format_RGB32)
                reinterpret_cast<QRgb*>(line)[x] = qRgb(v, (v + 85) % 256, (v + 170) % 256);
            else {
                line[3 * x] = static_cast<uchar>(v);
                line[3 * x + 1] = static_cast<uchar>((v + 85) % 256);
                line[3 * x + 2] = static_cast<uchar>((v + 170) % 256);
            }
        }
    }
    return std::make_shared<QImageContainer>(image, nullptr, f.bitDepth);
}

// The frame's picture (shared with the frame, not copied): the reference for the checks.
QImage picture(const std::shared_ptr<VYX::Frame>& frame) {
    return std::static_pointer_cast<QImageContainer>(frame)->getImage();
}

cv::Mat wrap(const QImage& image, int type) {
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                   static_cast<std::size_t>(image.bytesPerLine()));
}

// The peer's share of a pass, as the worker's: one copy of the frame into the picture a plot
// keeps (memory reused), which OpenCV then reads; the stream's RGB32 picture of a Bayer frame is
// kept shared, not copied.
const cv::Mat& keepCopy(const QImage& image, int type, cv::Mat& kept) {
    if (image.format() == QImage::Format_RGB32)
        kept = wrap(image, type);
    else
        wrap(image, type).copyTo(kept);
    return kept;
}

// The pixels the histogram samples, as their own matrix.
cv::Mat sampled(const cv::Mat& full, int step) {
    cv::Mat out((full.rows + step - 1) / step, (full.cols + step - 1) / step, full.type());
    for (int y = 0, r = 0; y < full.rows; y += step, ++r) {
        for (int x = 0, c = 0; x < full.cols; x += step, ++c) {
            std::memcpy(out.ptr(r, c), full.ptr(y, x), full.elemSize());
        }
    }
    return out;
}

std::vector<cv::Mat> calcHistograms(const cv::Mat& samples, int bins) {
    std::vector<cv::Mat> hists;
    for (int c = 0; c < samples.channels(); ++c) {
        cv::Mat hist;
        const int channel[] = {c};
        const int size[] = {bins};
        const float range[] = {0.0f, static_cast<float>(bins)};
        const float* ranges[] = {range};
        cv::calcHist(&samples, 1, channel, cv::Mat(), hist, 1, size, ranges);
        hists.push_back(hist);
    }
    return hists;
}

// What a worker pass reads the frame through, and the copy the plot keeps of it (the
// worker's copy goes into the memory of the picture before, as here).
QImage samplesAndKeptCopy(const std::shared_ptr<VYX::Frame>& frame, QImage& kept) {
    bool borrowed = false;
    QImage samples = frameSamples(frame, &borrowed);
    if (borrowed)
        copyPicture(kept, samples);
    else
        kept = samples;
    return samples;
}

// One worker pass: the frame's samples, the kept copy, the lists and the statistics.
ChannelMap histogramPass(const std::shared_ptr<VYX::Frame>& frame, const Format& f, QImage& kept) {
    const QImage image = samplesAndKeptCopy(frame, kept);
    ChannelMap counts = emptyHistogram(binCountForFormat(f.pixelFormat), f.channels);
    fillHistogram(image, f.channels, f.pixelFormat, counts);
    PlotStatistics statistics;
    histogramStatistics(statistics, counts);
    return counts;
}

ChannelMap profilePass(const std::shared_ptr<VYX::Frame>& frame, const Format& f, bool horizontal, QImage& kept) {
    const QImage image = samplesAndKeptCopy(frame, kept);
    ChannelMap profile;
    emptyProfile(horizontal ? image.width() : image.height(), f.channels, profile);
    if (horizontal)
        fillHorizontalProfile(image, f.channels, f.pixelFormat, profile);
    else
        fillVerticalProfile(image, f.channels, f.pixelFormat, profile);
    PlotStatistics statistics;
    valueStatistics(statistics, profile);
    return profile;
}

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "plots_bench: %s differs from OpenCV\n", what);
    std::exit(2);
}

void checkHistogram(const Format& f) {
    const auto frame = makeFrame(f);
    QImage kept;
    const ChannelMap ours = histogramPass(frame, f, kept);
    const QImage image = picture(frame);
    const int step = histogramStep(image.width(), image.height());
    const auto theirs = calcHistograms(sampled(wrap(image, f.cvType), step), binCountForFormat(f.pixelFormat));
    for (int c = 0; c < static_cast<int>(f.channels); ++c) {
        const QList<double>& list = ours[c];
        for (int i = 0; i < list.size(); ++i) {
            if (list[i] != theirs[f.cvChannel[c]].at<float>(i) * step) mismatch("histogram");
        }
    }
}

void checkProfile(const Format& f, bool horizontal) {
    const auto frame = makeFrame(f);
    QImage kept;
    const ChannelMap ours = profilePass(frame, f, horizontal, kept);
    const QImage image = picture(frame);
    cv::Mat theirs;
    cv::reduce(wrap(image, f.cvType), theirs, horizontal ? 0 : 1, cv::REDUCE_AVG, CV_64F);
    const cv::Mat flat = theirs.reshape(1, 1);
    const int points = horizontal ? image.width() : image.height();
    for (int c = 0; c < static_cast<int>(f.channels); ++c) {
        // One list per channel: indexing the map's copy would detach (copy) it at every point.
        const QList<double> list = ours[c];
        for (int i = 0; i < points; ++i) {
            const double a = list.at(i);
            const double b = flat.at<double>(0, i * CV_MAT_CN(f.cvType) + f.cvChannel[c]);
            if (std::abs(a - b) > 1e-9 * std::max(1.0, std::abs(b))) mismatch("profile");
        }
    }
}

void HistogramPass(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    checkHistogram(f);
    const auto frame = makeFrame(f);
    QImage kept;
    for (auto _ : state) benchmark::DoNotOptimize(histogramPass(frame, f, kept));
}

void HistogramOpenCV(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const auto frame = makeFrame(f);
    const QImage image = picture(frame);
    const int step = histogramStep(image.width(), image.height());
    cv::Mat kept;
    for (auto _ : state) {
        // The kept copy, then the counts over the sampled pixels of it.
        const cv::Mat& copy = keepCopy(image, f.cvType, kept);
        benchmark::DoNotOptimize(calcHistograms(sampled(copy, step), binCountForFormat(f.pixelFormat)));
    }
}

template <bool Horizontal>
void ProfilePass(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    checkProfile(f, Horizontal);
    const auto frame = makeFrame(f);
    QImage kept;
    for (auto _ : state) benchmark::DoNotOptimize(profilePass(frame, f, Horizontal, kept));
}

template <bool Horizontal>
void ProfileOpenCV(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const auto frame = makeFrame(f);
    const QImage image = picture(frame);
    cv::Mat kept, out;
    for (auto _ : state) {
        cv::reduce(keepCopy(image, f.cvType, kept), out, Horizontal ? 0 : 1, cv::REDUCE_AVG, CV_64F);
        benchmark::DoNotOptimize(out.data);
    }
}

BENCHMARK(HistogramPass)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HistogramOpenCV)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProfilePass<true>)->Name("HorizontalPass")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProfileOpenCV<true>)
    ->Name("HorizontalOpenCV")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ProfilePass<false>)->Name("VerticalPass")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProfileOpenCV<false>)->Name("VerticalOpenCV")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
