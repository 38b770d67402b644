// Raw frames over bytes the test owns, as the library would deliver them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/RawFrame.h"

namespace testframes {

struct Buffer {
    std::vector<std::uint8_t> bytes;
    VYX::vyxNewBufferEventData record;

    Buffer(std::vector<std::uint8_t> data, VYX::vyxImageInfo info, std::uint64_t frameId = 1) : bytes(std::move(data)) {
        record.data = bytes.data();
        record.dataSize = bytes.size();
        record.frameId = frameId;
        record.timestampMs = frameId * 10;
        record.imageInfo = info;
    }
    ~Buffer() { record.data = nullptr; }  // the bytes are not the record's to free
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::shared_ptr<VYX::Frame> frame() { return std::make_shared<VYX::RawFrame>(&record); }
};

inline VYX::vyxImageInfo info(std::uint32_t w, std::uint32_t h, std::uint32_t line, std::uint32_t channels,
                              std::uint32_t format) {
    return VYX::vyxImageInfo{w, h, line, channels, format};
}

// 12-bit values packed as Mono12p: contiguous over rows, two pixels in three bytes,
// the even-numbered pixel's high byte first, both low nibbles in the middle byte.
inline std::vector<std::uint8_t> packMono12p(const std::vector<std::uint16_t>& values) {
    std::vector<std::uint8_t> out((values.size() * 3 + 1) / 2, 0);
    for (std::size_t p = 0; p < values.size(); ++p) {
        const std::uint32_t v = values[p] & 0xFFFu;
        const std::size_t at = p / 2 * 3;
        if (p % 2 == 0) {
            out[at] = static_cast<std::uint8_t>(v >> 4);
            out[at + 1] = static_cast<std::uint8_t>((out[at + 1] & 0xF0u) | (v & 0x0Fu));
        } else {
            out[at + 1] = static_cast<std::uint8_t>((out[at + 1] & 0x0Fu) | ((v & 0x0Fu) << 4));
            out[at + 2] = static_cast<std::uint8_t>(v >> 4);
        }
    }
    return out;
}

}  // namespace testframes
