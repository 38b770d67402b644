#include "plots/PlotMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <QColor>
#include <QMetaEnum>

#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "vyx/vyxPixelFormat.h"

QString PlotChannel::keyName(int channel) {
    return QString::fromLatin1(QMetaEnum::fromType<EChannel>().valueToKey(channel));
}

namespace brindle::plots {
namespace {

constexpr int kRed = PlotChannel::RED;
constexpr int kGreen = PlotChannel::GREEN;
constexpr int kBlue = PlotChannel::BLUE;
constexpr int kAlpha = PlotChannel::ALPHA;
constexpr int kTotal = PlotChannel::TOTAL;

struct Sample {
    int r;
    int g;
    int b;
    int a;
};

// Reads pixels as QImage::pixel (8-bit components) or QImage::pixelColor().rgba64()
// (16-bit components) would, with direct paths for the formats frames arrive in.
class PixelReader {
public:
    PixelReader(const QImage& image, bool wide) : m_image(image), m_wide(wide) {
        switch (image.format()) {
            case QImage::Format_Grayscale8: m_kind = Kind::Grey8; break;
            case QImage::Format_Grayscale16: m_kind = wide ? Kind::Grey16 : Kind::Generic; break;
            case QImage::Format_RGB888: m_kind = Kind::Rgb888; break;
            case QImage::Format_RGBA8888: m_kind = wide ? Kind::Generic : Kind::Rgba8888; break;
            case QImage::Format_RGBX64:
            case QImage::Format_RGBA64: m_kind = wide ? Kind::Rgba64 : Kind::Generic; break;
            case QImage::Format_RGB32:
            case QImage::Format_ARGB32: m_kind = wide ? Kind::Generic : Kind::Argb32; break;
            default: m_kind = Kind::Generic; break;
        }
    }

    Sample at(const uchar* line, int x, int y) const {
        switch (m_kind) {
            case Kind::Grey8: {
                const int v = m_wide ? line[x] * 257 : line[x];
                return {v, v, v, m_wide ? 65535 : 255};
            }
            case Kind::Grey16: {
                const int v = reinterpret_cast<const quint16*>(line)[x];
                return {v, v, v, 65535};
            }
            case Kind::Rgb888: {
                const uchar* p = line + 3 * x;
                if (m_wide) return {p[0] * 257, p[1] * 257, p[2] * 257, 65535};
                return {p[0], p[1], p[2], 255};
            }
            case Kind::Rgba8888: {
                const uchar* p = line + 4 * x;
                return {p[0], p[1], p[2], p[3]};
            }
            case Kind::Rgba64: {
                const quint16* p = reinterpret_cast<const quint16*>(line) + 4 * x;
                const int a = m_image.format() == QImage::Format_RGBX64 ? 65535 : p[3];
                return {p[0], p[1], p[2], a};
            }
            case Kind::Argb32: {
                const QRgb v = reinterpret_cast<const QRgb*>(line)[x];
                const int a = m_image.format() == QImage::Format_RGB32 ? 255 : qAlpha(v);
                return {qRed(v), qGreen(v), qBlue(v), a};
            }
            case Kind::Generic: break;
        }
        if (m_wide) {
            const QRgba64 v = m_image.pixelColor(x, y).rgba64();
            return {v.red(), v.green(), v.blue(), v.alpha()};
        }
        const QRgb v = m_image.pixel(x, y);
        return {qRed(v), qGreen(v), qBlue(v), qAlpha(v)};
    }

private:
    enum class Kind { Grey8, Grey16, Rgb888, Rgba8888, Rgba64, Argb32, Generic };

    const QImage& m_image;
    bool m_wide;
    Kind m_kind = Kind::Generic;
};

// One channel's samples counted in integers; the weighted counts go into the plot's list once
// at the end, so a sample costs one increment, not a list access and a running maximum.
class Tally {
public:
    explicit Tally(QList<double>* list) : m_list(list), m_bins(list != nullptr ? list->size() : 0, 0) {}

    bool active() const { return !m_bins.empty(); }
    void add(int value) {
        ++m_bins[static_cast<std::size_t>(std::clamp(value, 0, static_cast<int>(m_bins.size()) - 1))];
    }

    // Adds the weighted counts to the list; returns the highest bin touched.
    double writeInto(double weight) const {
        double high = 0;
        for (std::size_t i = 0; i < m_bins.size(); ++i) {
            if (m_bins[i] == 0) continue;
            double& c = (*m_list)[static_cast<qsizetype>(i)];
            c += static_cast<double>(m_bins[i]) * weight;
            high = std::max(high, c);
        }
        return high;
    }

private:
    QList<double>* m_list;
    std::vector<std::uint32_t> m_bins;
};

}  // namespace

int binCountForFormat(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case 0x01100003:  // Mono10
        case 0x02300018:  // RGB10
        case 0x0240005F:  // RGBa10
            return 1024;
        case 0x01100005:  // Mono12
        case 0x01100007:  // Mono16
        case 0x0230001A:  // RGB12
        case 0x02400061:  // RGBa12
            return 4096;
        default: return 256;
    }
}

bool readsWideComponents(std::uint32_t pixelFormat) {
    const auto bytes = VYX::pfncBitsPerPixel(pixelFormat) / 8;
    return bytes == 2 || bytes == 6 || bytes == 8;
}

int histogramStep(int width, int height) {
    const qint64 pixels = static_cast<qint64>(width) * height;
    return static_cast<int>(std::max<qint64>(pixels / 262144, 1));
}

QImage cropToROI(const QImage& image, const QRect& roi) {
    if (roi.isEmpty()) return image;
    return image.copy(roi.intersected(image.rect()));
}

ChannelMap emptyHistogram(int bins, std::uint32_t channels) {
    ChannelMap map;
    const QList<double> zeros(std::max(bins, 1), 0.0);
    map.insert(kRed, zeros);
    if (channels == 1) return map;
    for (int c : {kGreen, kBlue, kTotal}) map.insert(c, zeros);
    if (channels == 4) map.insert(kAlpha, zeros);
    return map;
}

int fillHistogram(const QImage& image, std::uint32_t channels, std::uint32_t pixelFormat, ChannelMap& counts) {
    const int w = image.width();
    const int h = image.height();
    const int step = histogramStep(w, h);
    const double weight = step;
    const PixelReader reader(image, readsWideComponents(pixelFormat));
    const auto list = [&counts](int channel) { return counts.contains(channel) ? &counts[channel] : nullptr; };
    Tally red(list(kRed));
    Tally green(channels != 1 ? list(kGreen) : nullptr);
    Tally blue(channels != 1 ? list(kBlue) : nullptr);
    Tally total(list(kTotal));
    Tally alpha(channels == 4 ? list(kAlpha) : nullptr);
    // Rows outside, so every sampled line is touched once; the set of samples is the same.
    for (int y = 0; y < h; y += step) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < w; x += step) {
            const Sample s = reader.at(line, x, y);
            if (red.active()) red.add(s.r);
            if (total.active()) total.add(s.r);
            if (green.active()) {
                green.add(s.g);
                if (total.active()) total.add(s.g);
            }
            if (blue.active()) {
                blue.add(s.b);
                if (total.active()) total.add(s.b);
            }
            if (alpha.active()) {
                alpha.add(s.a);
                if (total.active()) total.add(s.a);
            }
        }
    }
    const double high = std::max({red.writeInto(weight), green.writeInto(weight), blue.writeInto(weight),
                                  total.writeInto(weight), alpha.writeInto(weight)});
    return static_cast<int>(high);
}

bool emptyProfile(int points, std::uint32_t channels, ChannelMap& out) {
    out.clear();
    const QList<double> zeros(std::max(points, 0), 0.0);
    switch (channels) {
        case 4: out.insert(kAlpha, zeros); [[fallthrough]];
        case 3:
            out.insert(kGreen, zeros);
            out.insert(kBlue, zeros);
            [[fallthrough]];
        case 1: out.insert(kRed, zeros); return true;
        default: return false;
    }
}

namespace {

// Pictures whose components lie in memory as the sampling rule reads them (grey, RGB, RGBA;
// 8- or 16-bit): summed straight from the scan lines, which the compiler vectorises.
struct Interleaved {
    int components = 0;  // 1 grey (red = green = blue), 3 or 4
    bool sixteen = false;
    int scale = 1;      // 257 for 8-bit samples read as 16-bit components
    int alpha = 0;      // the alpha of pictures without one
    bool bgrx = false;  // 4 components in the order blue, green, red, unused (alpha = `alpha`)
};

bool interleavedLayout(const QImage& image, bool wide, Interleaved& out) {
    switch (image.format()) {
        case QImage::Format_Grayscale8: out = {1, false, wide ? 257 : 1, wide ? 65535 : 255}; return true;
        case QImage::Format_Grayscale16:
            if (!wide) return false;
            out = {1, true, 1, 65535};
            return true;
        case QImage::Format_RGB888: out = {3, false, wide ? 257 : 1, wide ? 65535 : 255}; return true;
        case QImage::Format_RGBA8888:
            if (wide) return false;
            out = {4, false, 1, 0};
            return true;
        case QImage::Format_RGB32:
            if (wide) return false;
            out = {4, false, 1, 255, true};
            return true;
        case QImage::Format_RGBA64:
            if (!wide) return false;
            out = {4, true, 1, 0};
            return true;
        default: return false;
    }
}

template <typename T>
void sumColumns(const QImage& image, int elements, std::vector<std::uint64_t>& sums) {
    // Partial sums over blocks of rows vectorise; they cannot overflow within a block. Bytes
    // add up in 16 bits (255 × 257 = 65535): half the memory of 32-bit sums to go through for
    // each row, twice the lanes.
    // Four rows go into the partial sums at a time: a quarter of the passes over them.
    using Partial = std::conditional_t<sizeof(T) == 1, std::uint16_t, std::uint32_t>;
    constexpr int kBlock = sizeof(T) == 1 ? 256 : 65536;
    std::vector<Partial> partial(static_cast<std::size_t>(elements));
    for (int y0 = 0; y0 < image.height(); y0 += kBlock) {
        std::fill(partial.begin(), partial.end(), Partial{0});
        const int y1 = std::min(image.height(), y0 + kBlock);
        Partial* __restrict acc = partial.data();
        int y = y0;
        for (; y + 4 <= y1; y += 4) {
            const T* __restrict l0 = reinterpret_cast<const T*>(image.constScanLine(y));
            const T* __restrict l1 = reinterpret_cast<const T*>(image.constScanLine(y + 1));
            const T* __restrict l2 = reinterpret_cast<const T*>(image.constScanLine(y + 2));
            const T* __restrict l3 = reinterpret_cast<const T*>(image.constScanLine(y + 3));
            for (int i = 0; i < elements; ++i)
                acc[i] = static_cast<Partial>(acc[i] +
                                              ((Partial(l0[i]) + Partial(l1[i])) + (Partial(l2[i]) + Partial(l3[i]))));
        }
        for (; y < y1; ++y) {
            const T* __restrict line = reinterpret_cast<const T*>(image.constScanLine(y));
            for (int i = 0; i < elements; ++i) acc[i] = static_cast<Partial>(acc[i] + line[i]);
        }
        for (int i = 0; i < elements; ++i) sums[static_cast<std::size_t>(i)] += partial[static_cast<std::size_t>(i)];
    }
}

template <typename T, int N>
void sumRows(const QImage& image, std::vector<std::uint64_t>& sums) {
    // Partial sums in lanes of a whole number of pixels, emptied into the row's totals before
    // any can overflow: bytes in 16-bit lanes (257 × 255 fits), so each vector of bytes costs
    // one widening and two adds instead of three widenings and four; wider samples in 32-bit
    // lanes. The fixed lane loop vectorises at -O2 for 3- and 4-component pixels too.
    using Partial = std::conditional_t<sizeof(T) == 1, std::uint16_t, std::uint32_t>;
    constexpr int kLanes = N == 3 ? 48 : (sizeof(T) == 1 ? 64 : 32);
    constexpr int kRounds = sizeof(T) == 1 ? 256 : 65536;    // adds into each lane per block
    constexpr int kLine = 64 / static_cast<int>(sizeof(T));  // one cache line
    // On one stream the hardware prefetcher stays too close: asking for the next row's lines at
    // the same place reads a picture out of cache in two thirds of the time. They are asked for
    // a stretch at a time, outside the lane loop, which keeps its lanes in registers.
    const int n = image.width() * N;
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        const T* p = reinterpret_cast<const T*>(image.constScanLine(y));
        const T* next = y + 1 < h ? reinterpret_cast<const T*>(image.constScanLine(y + 1)) : p;
        std::uint64_t total[N] = {};
        int i = 0;
        while (i + kLanes <= n) {
            Partial lanes[kLanes] = {};
            const int end = i + std::min((n - i) / kLanes, kRounds) * kLanes;
            while (i < end) {
                const int stop = std::min(end, i + 16 * kLanes);
                for (int k = i; k < stop; k += kLine) __builtin_prefetch(next + k);
                for (; i < stop; i += kLanes) {
                    for (int j = 0; j < kLanes; ++j) lanes[j] = static_cast<Partial>(lanes[j] + p[i + j]);
                }
            }
            for (int j = 0; j < kLanes; ++j) total[j % N] += lanes[j];
        }
        for (; i < n; ++i) total[i % N] += p[i];
        for (int c = 0; c < N; ++c) sums[static_cast<std::size_t>(y * N + c)] = total[c];
    }
}

template <typename T>
void sumRows(const QImage& image, int components, std::vector<std::uint64_t>& sums) {
    switch (components) {
        case 1: sumRows<T, 1>(image, sums); break;
        case 3: sumRows<T, 3>(image, sums); break;
        default: sumRows<T, 4>(image, sums); break;
    }
}

// Sums of each component per column or row into r, g, b, a; false for other pictures.
bool interleavedSums(const QImage& image, bool wide, bool perColumn, std::vector<double>* out) {
    Interleaved layout;
    if (!interleavedLayout(image, wide, layout)) return false;
    const int n = layout.components;
    const int points = perColumn ? image.width() : image.height();
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(points) * n, 0);
    if (perColumn) {
        if (layout.sixteen)
            sumColumns<quint16>(image, image.width() * n, sums);
        else
            sumColumns<uchar>(image, image.width() * n, sums);
    } else {
        if (layout.sixteen)
            sumRows<quint16>(image, n, sums);
        else
            sumRows<uchar>(image, n, sums);
    }
    const double count = perColumn ? image.height() : image.width();
    // Where red, green, blue and alpha lie among a pixel's components.
    const int order[4] = {layout.bgrx ? 2 : 0, 1, layout.bgrx ? 0 : 2, 3};
    for (int i = 0; i < points; ++i) {
        for (int c = 0; c < 4; ++c) {
            const bool summed = n == 1 ? c < 3 : c < n && !(layout.bgrx && c == 3);
            const std::size_t at = static_cast<std::size_t>(n == 1 ? i : i * n + order[c]);
            out[c][static_cast<std::size_t>(i)] =
                summed ? static_cast<double>(sums[at]) * layout.scale : static_cast<double>(layout.alpha) * count;
        }
    }
    return true;
}

// Sums of each component along one direction; `perColumn` picks columns or rows.
void fillProfile(const QImage& image, std::uint32_t channels, std::uint32_t pixelFormat, ChannelMap& profile,
                 bool perColumn) {
    const int w = image.width();
    const int h = image.height();
    const int points = perColumn ? w : h;
    if (points == 0 || w == 0 || h == 0) return;
    const bool wide = readsWideComponents(pixelFormat);
    std::vector<double> sums[4] = {std::vector<double>(points), std::vector<double>(points),
                                   std::vector<double>(points), std::vector<double>(points)};
    if (!interleavedSums(image, wide, perColumn, sums)) {
        const PixelReader reader(image, wide);
        for (int y = 0; y < h; ++y) {
            const uchar* line = image.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const Sample s = reader.at(line, x, y);
                const int i = perColumn ? x : y;
                sums[0][i] += s.r;
                sums[1][i] += s.g;
                sums[2][i] += s.b;
                sums[3][i] += s.a;
            }
        }
    }
    const double n = perColumn ? h : w;
    auto store = [&](int channel, const std::vector<double>& channelSums) {
        auto it = profile.find(channel);
        if (it == profile.end()) return;
        QList<double>& list = it.value();
        const int count = std::min<int>(points, list.size());
        for (int i = 0; i < count; ++i) list[i] = channelSums[i] / n;
    };
    store(kRed, sums[0]);
    if (channels != 1) {
        store(kGreen, sums[1]);
        store(kBlue, sums[2]);
    }
    if (channels == 4) store(kAlpha, sums[3]);
}

}  // namespace

void fillHorizontalProfile(const QImage& image, std::uint32_t channels, std::uint32_t pixelFormat,
                           ChannelMap& profile) {
    fillProfile(image, channels, pixelFormat, profile, true);
}

void fillVerticalProfile(const QImage& image, std::uint32_t channels, std::uint32_t pixelFormat, ChannelMap& profile) {
    fillProfile(image, channels, pixelFormat, profile, false);
}

QList<double> consecutiveKeys(int count, int first) {
    QList<double> keys;
    keys.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i) keys.append(static_cast<double>(first + i));
    return keys;
}

void valueStatistics(PlotStatistics& out, const ChannelMap& data) {
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QList<double>& values = it.value();
        double sum = 0.0;
        // From the first value: a fixed start would cap the minimum of 10- and 12-bit data.
        double lo = values.isEmpty() ? 0.0 : values.first();
        double hi = values.isEmpty() ? 0.0 : values.first();
        for (double v : values) {
            sum += v;
            lo = std::fmin(v, lo);
            hi = std::fmax(v, hi);
        }
        const double n = std::max<qsizetype>(values.size(), 1);
        const double mean = sum / n;
        double squares = 0.0;
        for (double v : values) squares += std::pow(v - mean, 2);
        out.mean.append(mean);
        out.min.append(lo);
        out.max.append(hi);
        out.stdDev.append(std::sqrt(squares / n));
        out.channels.append(it.key());
    }
}

void histogramStatistics(PlotStatistics& out, const ChannelMap& counts) {
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QList<double>& bins = it.value();
        double weighted = 0.0;
        double total = 0.0;
        double lo = -1.0;
        double hi = 0.0;
        for (int i = 0; i < bins.size(); ++i) {
            const double c = bins[i];
            if (c <= 0) continue;
            weighted += c * i;
            total += c;
            if (lo < 0) lo = i;
            hi = i;
        }
        const double n = total > 0 ? total : 1.0;
        const double mean = weighted / n;
        double squares = 0.0;
        for (int i = 0; i < bins.size(); ++i) {
            if (bins[i] <= 0) continue;
            const double d = static_cast<double>(i) - mean;
            squares += bins[i] * d * d;
        }
        out.mean.append(mean);
        out.min.append(lo < 0 ? 0.0 : lo);
        out.max.append(hi);
        out.stdDev.append(std::sqrt(squares / n));
        out.channels.append(it.key());
    }
}

StatisticsSummary summarise(const PlotStatistics& statistics) {
    QList<int> picked;
    for (int i = 0; i < statistics.channels.size(); ++i) {
        const int c = statistics.channels[i];
        if (c == kRed || c == kGreen || c == kBlue) picked.append(i);
    }
    if (picked.isEmpty()) {
        for (int i = 0; i < statistics.channels.size(); ++i) picked.append(i);
    }
    StatisticsSummary s;
    if (picked.isEmpty()) return s;
    const double n = picked.size();
    for (int i : picked) s.mean += statistics.mean.value(i) / n;
    // Equal shares: the pooled variance is the mean of each channel's variance and its
    // mean's squared distance from the pooled mean.
    double variance = 0.0;
    for (int i : picked) {
        const double d = statistics.mean.value(i) - s.mean;
        const double sd = statistics.stdDev.value(i);
        variance += (sd * sd + d * d) / n;
    }
    s.stdDev = std::sqrt(variance);
    s.min = statistics.min.value(picked.first());
    s.max = statistics.max.value(picked.first());
    for (int i : picked) {
        s.min = std::min(s.min, statistics.min.value(i));
        s.max = std::max(s.max, statistics.max.value(i));
    }
    return s;
}

namespace {

// A picture over the frame's own bytes, or null when they do not hold it.
QImage borrow(const VYX::Frame& frame, const VYX::vyxImageInfo& info, std::uint64_t size, QImage::Format format,
              int bytesPerPixel) {
    const std::uint64_t packed = static_cast<std::uint64_t>(info.width) * bytesPerPixel;
    const std::uint64_t line = info.lineSize != 0 ? info.lineSize : packed;
    const std::uint8_t* data = frame.getData();
    if (data == nullptr || line < packed || size < line * info.height) return {};
    return QImage(data, static_cast<int>(info.width), static_cast<int>(info.height), static_cast<qsizetype>(line),
                  format);
}

}  // namespace

QImage frameSamples(const std::shared_ptr<const VYX::Frame>& frame, bool* borrowed) {
    namespace pf = VYX::PixelFormat;
    if (borrowed) *borrowed = false;
    if (!frame) return {};
    const VYX::vyxImageInfo info = frame->getImageInfo();
    if (info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFF || info.height > 0x7FFFFFFF) return {};
    // The const overload: a picture container's non-const bytes would detach (copy) its picture.
    const VYX::Frame& bytes = *frame;
    const std::uint64_t size = frame->getSize();
    QImage image;
    if (const auto* picture = dynamic_cast<const QImageContainer*>(frame.get());
        picture != nullptr && info.pixelFormat == pf::RGB8 &&
        (picture->imageFormat() == QImage::Format_RGB32 || picture->imageFormat() == QImage::Format_ARGB32)) {
        // The stream's own picture, shared: a plot keeps it without copying its bytes, and the
        // stream writes its next picture elsewhere while anyone holds this one.
        if (picture->imageFormat() == QImage::Format_RGB32) return picture->sharedImage();
        image = borrow(bytes, info, size, QImage::Format_RGB32, 4);
    } else {
        switch (info.pixelFormat) {
            case pf::Mono8: image = borrow(bytes, info, size, QImage::Format_Grayscale8, 1); break;
            case pf::Mono10:
            case pf::Mono12: image = borrow(bytes, info, size, QImage::Format_Grayscale16, 2); break;
            case pf::RGB8: image = borrow(bytes, info, size, QImage::Format_RGB888, 3); break;
            case pf::RGBa8: image = borrow(bytes, info, size, QImage::Format_RGBA8888, 4); break;
            case pf::RGBa10:
            case pf::RGBa12: image = borrow(bytes, info, size, QImage::Format_RGBA64, 8); break;
            default: return Marlo::ImageProcessing::frameToQImage(frame);
        }
    }
    if (borrowed) *borrowed = !image.isNull();
    return image;
}

void copyPicture(QImage& target, const QImage& source) {
    if (source.isNull()) {
        target = QImage();
        return;
    }
    if (target.size() != source.size() || target.format() != source.format() || !target.isDetached()) {
        target = QImage(source.size(), source.format());
        if (target.isNull()) return;
    }
    const qsizetype bytes = std::min(source.bytesPerLine(), target.bytesPerLine());
    uchar* to = target.bits();
    const qsizetype toStride = target.bytesPerLine();
    // One block where the lines lie alike: a frame-sized copy takes the library's streaming
    // stores, which line-sized ones never reach.
    if (source.bytesPerLine() == toStride) {
        std::memcpy(to, source.constBits(), static_cast<std::size_t>(toStride) * source.height());
        return;
    }
    for (int y = 0; y < source.height(); ++y) std::memcpy(to + y * toStride, source.constScanLine(y), bytes);
}

}  // namespace brindle::plots
