// Small synthetic pictures and frames for the plot tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QImage>

#include "model/QImageContainer.h"
#include "GLViewTestFrames.h"

namespace plottest {

// A 16-bit grey picture filled by f(x, y).
inline QImage grey16(int w, int h, const std::function<int(int, int)>& f) {
    QImage image(w, h, QImage::Format_Grayscale16);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = static_cast<quint16>(f(x, y));
    }
    return image;
}

inline QImage grey8(int w, int h, const std::function<int(int, int)>& f) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) line[x] = static_cast<uchar>(f(x, y));
    }
    return image;
}

// An RGB picture whose red, green and blue are given per pixel.
inline QImage rgb8(int w, int h, const std::function<QRgb(int, int)>& f) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const QRgb v = f(x, y);
            line[3 * x] = static_cast<uchar>(qRed(v));
            line[3 * x + 1] = static_cast<uchar>(qGreen(v));
            line[3 * x + 2] = static_cast<uchar>(qBlue(v));
        }
    }
    return image;
}

inline QImage rgba8(int w, int h, const std::function<QRgb(int, int)>& f) {
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const QRgb v = f(x, y);
            line[4 * x] = static_cast<uchar>(qRed(v));
            line[4 * x + 1] = static_cast<uchar>(qGreen(v));
            line[4 * x + 2] = static_cast<uchar>(qBlue(v));
            line[4 * x + 3] = static_cast<uchar>(qAlpha(v));
        }
    }
    return image;
}

// A frame as a camera delivers it: Mono8, RGB8 or RGBa8 by the picture's format, Mono10 or
// Mono12 for a 16-bit grey picture with that bit depth.
inline std::shared_ptr<QImageContainer> frame(const QImage& image, std::uint32_t bitDepth = 0) {
    return std::make_shared<QImageContainer>(image, nullptr, bitDepth);
}

// info: width, height, line size, channels, pixel format.
inline std::shared_ptr<VYX::Frame> bytesFrame(std::vector<std::uint8_t> bytes, VYX::vyxImageInfo info) {
    return std::make_shared<glviewtest::BytesFrame>(std::move(bytes), info);
}

}  // namespace plottest
