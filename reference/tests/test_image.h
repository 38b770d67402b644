// Synthetic calibration images and parameter records for the tests.
#pragma once

#include "quillfen/quillfen.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillfen_test {

// An image whose sample (line, pixel, channel) comes from a function.
struct TestImage {
    // Backs record.pixels, so the record is usable only while this object lives and the vector is
    // not resized.
    std::vector<uint8_t> data;
    quillfenImage record{};

    TestImage(int32_t width, int32_t height, int32_t layout, int32_t channels, int32_t bits,
              const std::function<uint32_t(int y, int x, int c)>& sample, int32_t pitchBytes = 0) {
        // Samples of up to 8 bits take one byte, deeper ones two: 12-bit data is stored unpacked.
        const int bytes = bits <= 8 ? 1 : 2;
        // Zero or less means tightly packed lines: width 5, 3 channels, 12 bits gives 30 bytes. A
        // given pitch is used as is and must hold a whole line.
        const int32_t pitch = pitchBytes > 0 ? pitchBytes : width * channels * bytes;
        // The zero fill is what any padding after a line's last pixel keeps.
        data.assign(size_t(pitch) * size_t(height), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    const uint32_t v = sample(y, x, c);
                    // With pitch 30, 3 channels and 2 bytes, sample (1, 2, 1) starts at 30 + (2 *
                    // 3 + 1) * 2 = 44.
                    uint8_t* p = &data[size_t(y) * pitch + (size_t(x) * channels + c) * bytes];
                    // Low byte first, so 0x0ABC becomes BC 0A; the value is not clipped to the bit
                    // depth.
                    p[0] = uint8_t(v & 0xFF);
                    if (bytes == 2) p[1] = uint8_t(v >> 8);
                }
            }
        }
        record.pixels = data.data();
        record.width = width;
        record.height = height;
        record.sampleLayout = layout;
        record.linePitch = pitch;
        record.bitsPerSample = bits;
    }
};

inline TestImage constantImage(int32_t width, int32_t height, int32_t layout, int32_t channels, int32_t bits,
                               uint32_t value) {
    return TestImage(width, height, layout, channels, bits, [value](int, int, int) { return value; });
}

// A record that averages every line, extrapolation off, no segments.
inline quillfenReferenceParameters baseParams(int32_t generation, int32_t kind, int32_t lines) {
    // Value-initialised, so fields not set below stay zero.
    quillfenReferenceParameters p{};
    p.generation = generation;
    p.dataSetNumber = 1;
    p.kind = kind;
    p.firstLine = 0;
    p.lineCount = lines;
    p.targetRed = p.targetGreen = p.targetBlue = p.targetInfrared = 255;
    p.leftExtrapolationOff = 1;
    p.rightExtrapolationOff = 1;
    return p;
}

// A private folder under the system temp folder, removed afterwards.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp replaces the X's in place, hence the writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillfen-test-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Sets an environment variable for one scope.
struct ScopedEnv {
    std::string name;
    std::string old;
    // Tells an unset variable from one set to empty text, which old alone cannot.
    bool had;
    ScopedEnv(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        // Copied before the change below, which may invalidate the pointer from getenv.
        if (had) old = o;
        // A null value unsets the variable for the scope.
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

}  // namespace quillfen_test
