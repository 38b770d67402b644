// Consistency check of images that show the camera's grey horizontal ramp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QD::Benchmoor::VYXAPI {

// PFNC pixel format -> bits per sample; also gives the bits of an image.
const std::map<std::uint32_t, std::uint32_t>& bitsPerSampleTable();

enum CheckMode : std::uint32_t {
    kStopAtFirst = 1,   // "STSISD" or empty
    kAllPositions = 2,  // "STSISDComplete"
    kParallelRows = 4,  // "MTSTD"
    kNotSupported = 65535,
};

std::uint32_t parseCheckMode(const std::string& text);

struct DefectPosition {
    std::uint32_t x;  // sample index in the row: pixel * channels + channel
    std::uint32_t y;  // row
    bool operator==(const DefectPosition&) const = default;
};

struct CheckResult {
    std::vector<DefectPosition> positions;
    bool defect = false;
    // False when the image cannot be judged: rows narrower than 2 pixels, no rows
    // or channels, or a line size shorter than a row of samples.
    bool checkable = true;
};

// Checks 8-bit samples; `mode` is a CheckMode (anything else throws "Not Implemented").
CheckResult checkGreyRamp(std::uint32_t rows, std::uint32_t width, std::uint32_t lineSize, std::uint32_t channels,
                          std::uint32_t bitsPerSample, const std::uint8_t* data, std::uint32_t mode);

// Whether checkGreyRamp can read the image: width of at least 2 pixels, rows and
// channels present, rows that fit their line size and lines that fit `dataSize`.
bool isRampCheckable(std::uint32_t rows, std::uint32_t width, std::uint32_t lineSize, std::uint32_t channels,
                     const std::uint8_t* data, std::uint64_t dataSize);

}  // namespace QD::Benchmoor::VYXAPI
