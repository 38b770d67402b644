/*
 * Judges whether an 8-bit image shows a horizontal ramp: a sample is one higher than the same
 * channel of the pixel to its left, wrapping from 255 to 0, and inner rows match their neighbours.
 * A cheap pass settles intact rows, and a broken row goes through a slower pass that finds the
 * positions. The sequential driver collects positions, the parallel one yields just a yes or no.
 * The check is not told the buffer's size, so callers test that with isRampCheckable first.
 */
#include "ImageCheck.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace QD::Benchmoor::VYXAPI {

namespace {

// b follows a on the ramp: one higher, or 255 wrapping to 0. For 8-bit samples
// both cases are a difference of 1 modulo 256.
inline bool rampStep(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(b - a) == 1; }

// Whether a row breaks no rule at all; intact rows, the common case, are judged
// here in one pass the compiler can vectorise.
bool rowIntact(const std::uint8_t* row, const std::uint8_t* above, const std::uint8_t* below, std::uint32_t samples,
               std::uint32_t c) {
    // Stays 0 as long as the differences are 1. From 255 to 0 the difference is -255, which is 1
    // as an 8-bit value. The loop has no early exit, which keeps it vectorisable.
    unsigned bad = 0;
    for (std::uint32_t e = c; e < samples; ++e) bad |= static_cast<std::uint8_t>(row[e] - row[e - c]) ^ 1u;
    if (bad != 0) return false;
    if (above == nullptr || samples <= 2 * c) return true;
    const std::size_t inner = samples - 2 * c;
    return std::memcmp(row + c, above + c, inner) == 0 && std::memcmp(row + c, below + c, inner) == 0;
}

// Steps 1 to 3 of the row rule. `add` returns false to end the row.
template <class Add>
void checkRampRow(std::uint32_t y, std::uint32_t rows, std::uint32_t width, std::uint32_t lineSize, std::uint32_t c,
                  const std::uint8_t* data, Add add, const std::atomic<bool>* stopAfterFirstPixel) {
    const std::uint8_t* row = data + static_cast<std::size_t>(y) * lineSize;
    const std::uint32_t samples = width * c;
    const bool inner = y > 0 && y + 1 < rows;
    // Null for the first and last row, so images of one or two rows get no vertical comparison.
    const std::uint8_t* above = inner ? row - lineSize : nullptr;
    const std::uint8_t* below = inner ? row + lineSize : nullptr;
    if (rowIntact(row, above, below, samples, c)) return;
    // A row of two pixels tests its single pair here and again in the last loop, so with all
    // positions wanted a break is reported at both pixels.
    for (std::uint32_t k = 0; k < c; ++k) {
        if (!rampStep(row[k], row[c + k]) && !add(k, y)) return;
    }
    if (stopAfterFirstPixel && stopAfterFirstPixel->load()) return;
    // The bound keeps row[e + c] inside the row. A sample is tested against both sides, so one
    // wrong value marks its neighbours too: the one-channel row 10 11 99 13 14 reports x = 1, 2
    // and 3.
    for (std::uint32_t e = c; e + c < samples; ++e) {
        bool ok = rampStep(row[e - c], row[e]) && rampStep(row[e], row[e + c]);
        if (ok && inner) ok = row[e] == above[e] && row[e] == below[e];
        if (!ok && !add(e, y)) return;
    }
    for (std::uint32_t k = 0; k < c; ++k) {
        const std::uint32_t last = samples - c + k;
        if (!rampStep(row[last - c], row[last]) && !add(last, y)) return;
    }
}

bool checkRampRows(std::uint32_t rows, std::uint32_t width, std::uint32_t lineSize, std::uint32_t channels,
                   const std::uint8_t* data, std::vector<DefectPosition>& positions, bool stopAtFirst) {
    bool stop = false;
    auto add = [&](std::uint32_t x, std::uint32_t y) {
        positions.push_back({x, y});
        stop = stopAtFirst;
        return !stop;
    };
    for (std::uint32_t y = 0; y < rows && !stop; ++y)
        checkRampRow(y, rows, width, lineSize, channels, data, add, nullptr);
    return !positions.empty();
}

bool checkRowsInParallel(std::uint32_t rows, std::uint32_t width, std::uint32_t lineSize, std::uint32_t channels,
                         const std::uint8_t* data) {
    std::atomic<bool> defect{false};
    std::atomic<std::uint32_t> next{0};
    auto worker = [&] {
        for (std::uint32_t y = next++; y < rows; y = next++) {
            checkRampRow(
                y, rows, width, lineSize, channels, data,
                [&](std::uint32_t, std::uint32_t) {
                    // One break settles the image, so this row ends here. Workers that see the
                    // flag skip the rest of the detailed pass on their own broken rows.
                    defect = true;
                    return false;
                },
                &defect);
        }
    };
    // hardware_concurrency may return 0, which the lower bound lifts to 1. With 16 cores and 4
    // rows the count is 4: three threads and the caller.
    const unsigned count =
        std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, std::max<std::uint32_t>(rows, 1u));
    std::vector<std::jthread> threads;
    for (unsigned i = 1; i < count; ++i) threads.emplace_back(worker);
    worker();
    // Clearing joins the threads, so the flag is final when it is read below.
    threads.clear();
    return defect;
}

}  // namespace

const std::map<std::uint32_t, std::uint32_t>& bitsPerSampleTable() {
    // Unpacked formats such as Mono10 count 16 bits because a sample fills a 16-bit word; packed
    // ones such as Mono10p count their real 10. Format 0 is treated as 8-bit.
    static const std::map<std::uint32_t, std::uint32_t> table = {
        {0, 8},           {0x01080001, 8},  // Mono8
        {0x01100003, 16},                   // Mono10
        {0x010A0046, 10},                   // Mono10p
        {0x01100005, 16},                   // Mono12
        {0x010C0047, 12},                   // Mono12p
        {0x01100007, 16},                   // Mono16
        {0x02180014, 8},                    // RGB8
        {0x0220001D, 10},                   // RGB10p32
        {0x02300018, 16},                   // RGB10
        {0x0230001A, 16},                   // RGB12
        {0x02200016, 8},                    // RGBa8
        {0x02200017, 8},                    // BGRa8
        {0x02180015, 8},                    // BGR8
        {0x02300033, 16},                   // RGB16
        {0x01080008, 8},                    // BayerGR8
        {0x01080009, 8},                    // BayerRG8
        {0x0108000A, 8},                    // BayerGB8
        {0x0108000B, 8},                    // BayerBG8
        {0x01100010, 16},                   // BayerGR12
        {0x01100011, 16},                   // BayerRG12
        {0x01100012, 16},                   // BayerGB12
        {0x01100013, 16},                   // BayerBG12
    };
    return table;
}

std::uint32_t parseCheckMode(const std::string& text) {
    // The match is exact and case-sensitive; an unknown text gives a value that checkGreyRamp
    // refuses with an exception.
    if (text.empty() || text == "STSISD") return kStopAtFirst;
    if (text == "STSISDComplete") return kAllPositions;
    if (text == "MTSTD") return kParallelRows;
    return kNotSupported;
}

bool isRampCheckable(std::uint32_t rows, std::uint32_t width, std::uint32_t lineSize, std::uint32_t channels,
                     const std::uint8_t* data, std::uint64_t dataSize) {
    if (data == nullptr || rows == 0 || channels == 0 || width < 2) return false;
    const std::uint64_t rowSamples = std::uint64_t{width} * channels;
    if (rowSamples > lineSize) return false;
    // The last row needs its samples but not its padding: 3 rows of 4 samples with line size 8
    // need 8 * 2 + 4 = 20 bytes. 64-bit arithmetic keeps the products from wrapping.
    return std::uint64_t{lineSize} * (rows - 1) + rowSamples <= dataSize;
}

CheckResult checkGreyRamp(std::uint32_t rows, std::uint32_t width, std::uint32_t lineSize, std::uint32_t channels,
                          std::uint32_t bitsPerSample, const std::uint8_t* data, std::uint32_t mode) {
    (void)bitsPerSample;  // the caller admits only 8-bit samples
    if (mode != kStopAtFirst && mode != kAllPositions && mode != kParallelRows)
        throw std::runtime_error("Not Implemented");
    CheckResult result;
    if (data == nullptr || rows == 0 || channels == 0 || width < 2 || std::uint64_t{width} * channels > lineSize) {
        // defect stays false here, so callers have to look at checkable first. Images that get
        // past this test have a width * channels that fits 32 bits, which checkRampRow relies on.
        result.checkable = false;
        return result;
    }
    if (mode == kParallelRows) {
        result.defect = checkRowsInParallel(rows, width, lineSize, channels, data);
    } else {
        result.defect = checkRampRows(rows, width, lineSize, channels, data, result.positions, mode == kStopAtFirst);
    }
    return result;
}

}  // namespace QD::Benchmoor::VYXAPI
