/*
 * Turns acquisition counters, frame geometry and pixel memory into the numbers and texts of a
 * status bar, with no state kept between calls. A pixel is read in one of two ways. rawPixelValues
 * finds its bytes with rawPixelSpan, checks them against the buffer and has rawSamples cut them
 * into 16-bit values; imagePixelValues takes them from a QImage. Both answer a position outside
 * the picture with an empty list.
 */
#include "display/central/StatusBar.h"

#include <algorithm>
#include <cstring>

#include "model/PixelFormats.h"
#include "vyx/vyxPixelFormat.h"

namespace brindle::display::central {

// The unsigned counters become signed here, so a counter of all ones turns into -1 and can be told
// by its sign.
NetworkRecord networkRecord(const vyxAcquistionStatistics& stats, double transferSpeed) {
    NetworkRecord record;
    record.transferSpeed = transferSpeed;
    record.underruns = static_cast<std::int64_t>(stats.numUnderrun);
    record.lostFrames = static_cast<std::int64_t>(stats.frameLoss);
    record.deliveredFrames = static_cast<std::int64_t>(stats.numDelivered);
    record.receivedPackets = static_cast<std::int64_t>(stats.packetsReceived);
    record.lostPackets = static_cast<std::int64_t>(stats.packetLoss);
    return record;
}

double transferSpeedGbit(std::uint32_t height, std::uint32_t lineSize, double drawingRate) {
    const std::uint32_t bytes = height * lineSize;
    // 1000 lines of 12288 bytes are 0.098304 Gbit; at 10 frames/s that gives 0.98304. A negative
    // rate counts as 0.
    return static_cast<double>(bytes) * 8.0 / 1e9 * std::max(0.0, drawingRate);
}

QString fpsText(double viewerFps, double drawingRate) {
    return QStringLiteral("%1 (%2)").arg(viewerFps, 0, 'f', 1).arg(drawingRate, 0, 'f', 1);
}

QString zoomText(float zoomPercent) {
    return QString::number(static_cast<double>(zoomPercent), 'f', 1) + QLatin1Char('%');
}

bool readsRawSamples(std::uint32_t pixelFormat) {
    namespace pf = VYX::PixelFormat;
    for (const std::uint32_t format : {pf::RGB10, pf::BGR10, pf::RGB12, pf::BGR12, pf::RGBa10, pf::RGBa12}) {
        if (format == pixelFormat) {
            return true;
        }
    }
    return false;
}

RawPixelSpan rawPixelSpan(const VYX::vyxImageInfo& info, QPoint position) {
    // A negative coordinate turns into a huge unsigned number, so the test against width and
    // height rejects it too.
    const auto x = static_cast<std::uint32_t>(position.x());
    const auto y = static_cast<std::uint32_t>(position.y());
    if (x >= info.width || y >= info.height) {
        return {};
    }
    const std::uint32_t bits = VYX::pfncBitsPerPixel(info.pixelFormat);
    const std::size_t bytesPerPixel = bits >> 3;
    // Three 16-bit samples take 6 bytes and four take 8. With 6-byte pixels, position (1, 0)
    // starts at byte 6 and spans 6 bytes.
    const std::size_t samples = bytesPerPixel >= 8 ? 4 : 3;
    return {std::uint64_t{y} * info.lineSize + bytesPerPixel * x, samples * sizeof(std::uint16_t)};
}

std::vector<std::uint32_t> rawSamples(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint32_t> values;
    // An odd last byte is dropped, and null data gives an empty list.
    for (std::size_t i = 0; bytes != nullptr && i + sizeof(std::uint16_t) <= count; i += sizeof(std::uint16_t)) {
        std::uint16_t sample = 0;
        std::memcpy(&sample, bytes + i, sizeof(sample));
        values.push_back(sample);
    }
    return values;
}

std::vector<std::uint32_t> rawPixelValues(const std::uint8_t* data, std::size_t size, const VYX::vyxImageInfo& info,
                                          QPoint position) {
    const RawPixelSpan span = rawPixelSpan(info, position);
    // The line size comes with the frame; a short buffer must not be read past its end.
    if (data == nullptr || span.count == 0 || span.offset > size || span.count > size - span.offset) {
        return {};
    }
    return rawSamples(data + span.offset, span.count);
}

std::vector<std::uint32_t> imagePixelValues(const QImage& image, QPoint position) {
    if (image.isNull() || !image.rect().contains(position)) {
        return {};
    }
    // QImage::pixel() has only 8 bits per channel, so 16-bit grey is read from the row itself.
    if (image.format() == QImage::Format_Grayscale16) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(image.constScanLine(position.y()));
        return {row[position.x()]};
    }
    const QRgb pixel = image.pixel(position);
    return {static_cast<std::uint32_t>(qRed(pixel)), static_cast<std::uint32_t>(qGreen(pixel)),
            static_cast<std::uint32_t>(qBlue(pixel)), static_cast<std::uint32_t>(qAlpha(pixel))};
}

}  // namespace brindle::display::central
