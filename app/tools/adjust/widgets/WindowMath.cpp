/*
 * Computes what the adjustment charts show and turns frame bytes into QImages whose rows lie back
 * to back. The functions share no state: they work on their arguments, and displayRange and
 * clampResults also write into them. positionChartTitle counts on clampResults having run, since
 * it compares with the marker stored there. modulationChartValues flattens measured records into a
 * list of chart number, property name and value. On the picture side extractChannelPlane gathers
 * one colour plane and passes it to indexedGreyImage, which copies it through packedPicture.
 */
#include "adjust/window/WindowMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/PixelFormats.h"

namespace brindle::adjust::window {

namespace pf = VYX::PixelFormat;

// Above the limit the range is the next whole multiple of it: value 2.5 with limit 1 gives 3.
// Otherwise it is a fifth more than the limit.
double displayRange(double value, double& limit) {
    if (value > limit) {
        // Avoids a division by zero, and the caller sees the new limit through the reference:
        // value 0.025 with limit 0 sets it to 0.01 and gives a range of 0.03.
        if (limit == 0.0) limit = 0.01;
        return std::ceil(value / limit) * limit;
    }
    return 1.2 * limit;
}

// The largest magnitude beyond the limit gets half of itself as headroom: with limit 1, deviations
// 0.5, -2 and 1 give 3.
double deviationDisplayRange(const std::array<double, 3>& deviation, double limit) {
    double range = 1.2 * limit;
    for (double d : deviation) {
        if (std::abs(d) > limit) range = std::max(range, 1.5 * std::abs(d));
    }
    return range;
}

void clampResults(std::array<double, 4>& position, std::array<double, 3>& deviation) {
    // The other two entries pass unchanged. The sign is dropped because positionChartTitle
    // compares without taking the magnitude and would count a large negative value as found.
    for (int i : {0, 1}) {
        if (std::abs(position[static_cast<std::size_t>(i)]) > kPositionNotFound) {
            position[static_cast<std::size_t>(i)] = kPositionNotFound;
        }
    }
    for (double& d : deviation) {
        if (std::abs(d) > 10.0) d = kDeviationNotFound;
    }
}

// Equal starts mark a pair, of which the first entry stands for both. Starts 10, 10, 50, 50 leave
// entries 0 and 2; starts 10, 10, 50 leave entry 0 alone; a list whose first two starts differ
// comes back whole.
std::vector<PixelInterval> mergeModulationIntervals(const std::vector<PixelInterval>& list) {
    if (list.size() < 2 || list[0].start != list[1].start) return list;
    if (list.size() >= 4 && list[2].start == list[3].start) return {list[0], list[2]};
    return {list[0]};
}

namespace {

ChannelModulation recordOrZero(const std::vector<ChannelModulation>& list, std::size_t i) {
    return i < list.size() ? list[i] : ChannelModulation{};
}

double percent(double fraction) { return fraction * 100.0; }

ChannelModulation mean(const ChannelModulation& a, const ChannelModulation& b) {
    ChannelModulation m;
    for (int c = 0; c < 3; ++c) m[c] = (a[c] + b[c]) / 2.0;
    return m;
}

}  // namespace

std::vector<ChartValue> modulationChartValues(const ModulationChartInput& in) {
    std::vector<ChartValue> out;
    const QVariant null;
    const bool four = in.values.size() == 4;
    // Clamped for indexing alone: barColours tests the raw in.channel, so channel 5 reads entry 2
    // but adds no colour unless viewType is 1.
    const int ch = std::clamp(in.channel, 0, 2);

    // Per chart (left, middle, right) the record shown and its maximum; four records
    // average the two middle fields, otherwise the middle chart shows nothing.
    std::array<ChannelModulation, 3> m;
    std::array<ChannelModulation, 3> x;
    if (four) {
        // in.values is known to hold four records here and is indexed directly, while the length
        // of in.maxima is unchecked. Middle values 0.2 and 0.4 average to 0.3 and are sent as 30.
        m = {in.values[0], mean(in.values[1], in.values[2]), in.values[3]};
        x = {recordOrZero(in.maxima, 0), mean(recordOrZero(in.maxima, 1), recordOrZero(in.maxima, 2)),
             recordOrZero(in.maxima, 3)};
    } else {
        m = {recordOrZero(in.values, 0), ChannelModulation{}, recordOrZero(in.values, 1)};
        x = {recordOrZero(in.maxima, 0), ChannelModulation{}, recordOrZero(in.maxima, 1)};
    }
    // Chart numbers double as indices into m and x. Without four records the middle chart is
    // skipped by the loops, so the branches below send it null explicitly.
    const std::vector<int> charts = four ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2};

    const auto colourValues = [&](int chart) {
        const auto i = static_cast<std::size_t>(chart);
        out.push_back({chart, "redValue", percent(m[i][0])});
        out.push_back({chart, "greenValue", percent(m[i][1])});
        out.push_back({chart, "blueValue", percent(m[i][2])});
        out.push_back({chart, "redMax", percent(x[i][0])});
        out.push_back({chart, "greenMax", percent(x[i][1])});
        out.push_back({chart, "blueMax", percent(x[i][2])});
    };
    const auto showColours = [&] {
        for (int chart : charts) {
            out.push_back({chart, "showRed", in.showRed});
            out.push_back({chart, "showBlue", in.showBlue});
        }
    };
    const auto barColours = [&] {
        QString colour;
        QString light;
        if (in.viewType == 1) {
            colour = "gray";
            light = "lightgray";
        } else if (in.channel == 0) {
            colour = "red";
            light = "lightred";
        } else if (in.channel == 1) {
            colour = "green";
            light = "lightgreen";
        } else if (in.channel == 2) {
            colour = "blue";
            light = "lightblue";
        } else {
            return;
        }
        for (int chart : charts) {
            out.push_back({chart, "displayColor", colour});
            out.push_back({chart, "displayLightColor", light});
        }
    };

    // This test has to come before the bar case: a colour frame with viewType 1 shows all three
    // channels even when barDisplay is set.
    if (four && in.colourFrame && in.viewType == 1) {
        for (int chart : charts) colourValues(chart);
        showColours();
    } else if (four && in.barDisplay) {
        for (int chart : charts) {
            const auto i = static_cast<std::size_t>(chart);
            out.push_back({chart, "value", percent(m[i][ch])});
            out.push_back({chart, "valueMax", percent(x[i][ch])});
        }
        barColours();
    } else if (four) {
        for (int chart : charts) {
            const auto i = static_cast<std::size_t>(chart);
            out.push_back({chart, "greenValue", percent(m[i][0])});
            out.push_back({chart, "greenMax", percent(x[i][0])});
        }
    } else if (!in.colourFrame && in.barDisplay) {
        out.push_back({0, "value", percent(m[0][ch])});
        out.push_back({0, "valueMax", percent(x[0][ch])});
        out.push_back({1, "value", null});
        out.push_back({2, "value", percent(m[2][ch])});
        out.push_back({2, "valueMax", percent(x[2][ch])});
        barColours();
    } else if (!in.colourFrame) {
        out.push_back({0, "greenValue", percent(m[0][0])});
        out.push_back({0, "greenMax", percent(x[0][0])});
        out.push_back({1, "greenValue", null});
        out.push_back({2, "greenValue", percent(m[2][0])});
        out.push_back({2, "greenMax", percent(x[2][0])});
    } else {
        colourValues(0);
        out.push_back({1, "redValue", null});
        out.push_back({1, "greenValue", null});
        out.push_back({1, "blueValue", null});
        colourValues(2);
        showColours();
    }
    return out;
}

// The comparison is strict, so a coordinate equal to the marker counts as not found, and one such
// coordinate is enough.
QString positionChartTitle(const std::array<double, 4>& position) {
    if (position[0] < kPositionNotFound && position[1] < kPositionNotFound) return QStringLiteral("Position in Pixel");
    return QStringLiteral(" < font color =\"black\">Position in Pixel</font> <font color=\"red\"> -> not found</font>");
}

namespace {

// A picture over a buffer of its own whose rows lie back to back, as the computations
// read frames; Qt's own pictures pad each row to four bytes.
QImage packedPicture(const std::uint8_t* data, std::size_t lineBytes, std::size_t sourceLine, int width, int height,
                     QImage::Format format) {
    // The buffer passes to the QImage, whose cleanup function deletes it once the last picture
    // sharing it is gone.
    auto* bytes = new std::uint8_t[lineBytes * static_cast<std::size_t>(height)];
    for (int y = 0; y < height; ++y) {
        // Copying lineBytes rather than sourceLine drops the padding and lets the last source row
        // end without any.
        std::memcpy(bytes + lineBytes * static_cast<std::size_t>(y), data + sourceLine * static_cast<std::size_t>(y),
                    lineBytes);
    }
    return QImage(
        bytes, width, height, static_cast<qsizetype>(lineBytes), format,
        [](void* owned) { delete[] static_cast<std::uint8_t*>(owned); }, bytes);
}

QList<QRgb> greyTable() {
    QList<QRgb> grey;
    grey.reserve(256);
    for (int i = 0; i < 256; ++i) grey.push_back(qRgb(i, i, i));
    return grey;
}

}  // namespace

QImage indexedGreyImage(const std::uint8_t* data, std::uint64_t size, int width, int height) {
    // The product is formed in 64 bits so that large sizes cannot wrap and pass the check. Surplus
    // bytes are ignored.
    if (data == nullptr || width <= 0 || height <= 0 ||
        size < static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)) {
        return {};
    }
    QImage image = packedPicture(data, static_cast<std::size_t>(width), static_cast<std::size_t>(width), width, height,
                                 QImage::Format_Indexed8);
    image.setColorTable(greyTable());
    return image;
}

QImage extractChannelPlane(const std::uint8_t* data, std::uint64_t size, const VYX::vyxImageInfo& info, int channel,
                           bool swapBgr) {
    // The width limit keeps x * 3 below from wrapping, and both sizes survive the casts to int.
    if (data == nullptr || channel < 0 || channel > 2 || info.channels != 3 || info.width == 0 || info.height == 0 ||
        info.width > 0x7FFFFFFF / 3 || info.height > 0x7FFFFFFF) {
        return {};
    }
    const std::uint64_t packed = static_cast<std::uint64_t>(info.width) * 3;
    // A lineSize of 0, or one shorter than the pixels need, is replaced by the packed length.
    const std::uint64_t line = std::max<std::uint64_t>(info.lineSize, packed);
    // The last row may come without padding: width 2, height 2 and lineSize 8 need 8 + 6 = 14
    // bytes, not 16.
    if (size < line * (info.height - 1) + packed) return {};
    const int plane = swapBgr ? 2 - channel : channel;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.width) * info.height);
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* row = data + line * y;
        std::uint8_t* out = bytes.data() + static_cast<std::size_t>(info.width) * y;
        for (std::uint32_t x = 0; x < info.width; ++x) out[x] = row[x * 3 + static_cast<std::uint32_t>(plane)];
    }
    // indexedGreyImage copies the bytes, so the local vector may go out of scope.
    return indexedGreyImage(bytes.data(), bytes.size(), static_cast<int>(info.width), static_cast<int>(info.height));
}

QImage normalizeLoadedImage(const QImage& image) {
    if (image.isNull()) return image;
    QImage converted = image;
    if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888) {
        converted = image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    }
    const std::size_t line = static_cast<std::size_t>(converted.width()) * (converted.depth() / 8);
    // An RGB picture 5 pixels wide needs 15 bytes a row where Qt's own rows take 16, so it is
    // repacked; at 4 pixels both are 12 and it is returned as it is.
    if (static_cast<std::size_t>(converted.bytesPerLine()) == line) return converted;
    return packedPicture(converted.constBits(), line, static_cast<std::size_t>(converted.bytesPerLine()),
                         converted.width(), converted.height(), converted.format());
}

std::uint64_t rawCopyBytes(const VYX::vyxImageInfo& info, std::uint64_t frameSize) {
    // Bounded by the frame so that a copy does not run past its end: lineSize 100 and height 10
    // with a frame of 950 bytes give 950.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(info.lineSize) * info.height, frameSize);
}

// 0 means that no conversion is listed, which includes formats that are already a target, such as
// RGB8.
std::uint32_t saveConversionTarget(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case pf::RGB10p32: return pf::RGB16;
        case pf::BGR8: return pf::RGB8;
        case pf::Mono10:
        case pf::Mono12:
        case pf::Mono10p:
        case pf::Mono12p: return pf::Mono16;
        default: return 0;
    }
}

// Matching anywhere in the path and ignoring case covers .tiff and .TIF as well.
bool isTiffFileName(const QString& path) { return path.contains(QStringLiteral(".tif"), Qt::CaseInsensitive); }

}  // namespace brindle::adjust::window
