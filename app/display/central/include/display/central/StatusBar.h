// What the display's status bars show, computed without widgets: the records they are
// filled from, their texts, the bottom area's height and the pixel values under the mouse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QString>

#include "vyx/vyxTypes.h"

namespace brindle::display::central {

struct ImageInfoRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t frameId = 0;
    std::int64_t timeStamp = 0;
    double drawingRate = 0.0;
    double viewerFps = 0.0;
    bool valid = false;
};

// The library's counters are unsigned; a producer that does not count reports all ones,
// read here as negative.
struct NetworkRecord {
    double transferSpeed = 0.0;  // GBit/s
    std::int64_t underruns = 0;
    std::int64_t lostFrames = 0;
    std::int64_t deliveredFrames = 0;
    std::int64_t receivedPackets = 0;
    std::int64_t lostPackets = 0;
};

NetworkRecord networkRecord(const vyxAcquistionStatistics& stats, double transferSpeed);

// Bytes of one image (height x line size, 32-bit as the camera reports them) times the
// drawing rate, in GBit/s.
double transferSpeedGbit(std::uint32_t height, std::uint32_t lineSize, double drawingRate);

// "12.5 (10.0)": the viewer's frame rate and the display's drawing rate.
QString fpsText(double viewerFps, double drawingRate);
// "150.0%".
QString zoomText(float zoomPercent);

// True for the formats whose samples the "All Channel" readout takes from the raw frame.
bool readsRawSamples(std::uint32_t pixelFormat);

// Where the samples of pixel (x, y) lie in a raw frame: byte offset and count (three
// 16-bit samples, four when a pixel has 8 bytes or more). Count 0 outside the image.
struct RawPixelSpan {
    std::uint64_t offset = 0;
    std::size_t count = 0;
};
RawPixelSpan rawPixelSpan(const VYX::vyxImageInfo& info, QPoint position);
// The 16-bit samples in `count` bytes, in memory order.
std::vector<std::uint32_t> rawSamples(const std::uint8_t* bytes, std::size_t count);

// Samples of the raw frame at (x, y): three 16-bit values in memory order, four when a pixel
// has 8 bytes or more. Empty outside the image or when the bytes do not reach the pixel.
std::vector<std::uint32_t> rawPixelValues(const std::uint8_t* data, std::size_t size, const VYX::vyxImageInfo& info,
                                          QPoint position);

// A Grayscale16 image gives its 16-bit sample, any other format red, green, blue and alpha.
// Empty for a null image or a position outside it.
std::vector<std::uint32_t> imagePixelValues(const QImage& image, QPoint position);

}  // namespace brindle::display::central
