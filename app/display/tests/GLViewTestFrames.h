// Frames of known samples for the image view's tests and benchmark: bytes the test
// owns, in any pixel format, packed as a camera packs them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "model/BaseImageContainer.h"
#include "model/Frame.h"

namespace glviewtest {

// A frame over its own copy of the bytes.
class BytesFrame : public VYX::Frame {
public:
    BytesFrame(std::vector<std::uint8_t> bytes, VYX::vyxImageInfo info) : m_bytes(std::move(bytes)), m_info(info) {}
    VYX::vyxImageInfo getImageInfo() const override { return m_info; }
    std::uint64_t getSize() const override { return m_bytes.size(); }
    const std::uint8_t* getData() const override { return m_bytes.data(); }
    std::uint8_t* getData() override { return m_bytes.data(); }
    bool isEmpty() const override { return m_bytes.empty(); }
    std::uint64_t getFrameId() const override { return 0; }
    std::uint64_t getTimestamp() const override { return 0; }
    VYX::Frame* clone() const override { return new BytesFrame(m_bytes, m_info); }
    const VYX::vyxNewBufferEventData* getBufferEventData() const override { return nullptr; }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return nullptr; }
    void detach() override {}

private:
    std::vector<std::uint8_t> m_bytes;
    VYX::vyxImageInfo m_info;
};

// As a viewer receives it: read-only.
inline BaseImageContainerPtr makeFrame(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t lineSize, std::uint32_t channels, std::uint32_t format) {
    return std::make_shared<BytesFrame>(std::move(bytes), VYX::vyxImageInfo{width, height, lineSize, channels, format});
}

inline std::vector<std::uint8_t> le16(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// Four pixels in five bytes, low bits first.
inline std::vector<std::uint8_t> packMono10p(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> out((values.size() * 10 + 7) / 8, 0);
    for (std::size_t p = 0; p < values.size(); ++p) {
        const std::uint32_t v = values[p] & 0x3FFu;
        const std::size_t bit = p * 10;
        out[bit / 8] |= static_cast<std::uint8_t>(v << (bit % 8));
        out[bit / 8 + 1] |= static_cast<std::uint8_t>(v >> (8 - bit % 8));
    }
    return out;
}

// One 32-bit word per pixel, R in the top ten bits, stored big-endian.
inline std::vector<std::uint8_t> packRgb10p32(const std::vector<std::uint16_t>& rgb) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const std::uint32_t w = (std::uint32_t(rgb[i] & 0x3FF) << 22) | (std::uint32_t(rgb[i + 1] & 0x3FF) << 12) |
                                (std::uint32_t(rgb[i + 2] & 0x3FF) << 2);
        out.insert(out.end(), {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)});
    }
    return out;
}

}  // namespace glviewtest
