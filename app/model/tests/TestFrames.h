// Raw frames over bytes the test owns, as the library would deliver them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/Frame.h"

namespace testframes {

struct Buffer {
    std::vector<std::uint8_t> bytes;
    VYX::vyxNewBufferEventData record;

    Buffer(std::vector<std::uint8_t> data, VYX::vyxImageInfo info, std::uint64_t frameId = 1)
        : bytes(std::move(data)) {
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

}  // namespace testframes
