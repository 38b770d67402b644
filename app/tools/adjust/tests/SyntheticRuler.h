// A generated ruler line with a known answer: seven dark bars at known columns,
// line-pair fields of known period and contrast, a bright background with mild noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "adjust/PixelInterval.h"

namespace syntheticruler {

struct LinePairField {
    brindle::adjust::PixelInterval interval;  // 1-based, inclusive
    double mean;                              // a
    double amplitude;                         // b
    double period;                            // pixels
};

struct Scene {
    int width = 0;
    int rows = 0;
    int channels = 1;
    std::vector<std::uint8_t> bytes;
    std::vector<double> trueBars;  // 1-based centres, left to right
    std::vector<brindle::adjust::PixelInterval> barSearch;
    std::vector<LinePairField> fields;
};

// Positions below are laid out for 2048 columns and scaled to `width`.
struct Layout {
    int width = 2048;
    int rows = 24;
    int channels = 1;
    double background = 200.0;
    double noise = 1.5;  // uniform ± this
    int barWidth = 6;
    double barLevel = 30.0;
    double darkBlue = -1.0;  // >= 0: channel 2 is this level everywhere
};

// Bars start at these 0-based columns; each is barWidth wide, so its 1-based
// centre is start + (barWidth - 1) / 2 + 1.
inline Scene makeScene(const Layout& layout, std::vector<LinePairField> fields) {
    const double scale = layout.width / 2048.0;
    const auto column = [scale](int c) { return static_cast<int>(std::lround((c - 1) * scale)) + 1; };
    const auto scaled = [&](brindle::adjust::PixelInterval i) {
        return brindle::adjust::PixelInterval{column(i.start), column(i.end + 1) - 1};
    };
    Scene s;
    s.width = layout.width;
    s.rows = layout.rows;
    s.channels = layout.channels;
    for (brindle::adjust::PixelInterval i : {brindle::adjust::PixelInterval{101, 300}, {951, 1100}, {1751, 1950}}) {
        s.barSearch.push_back(scaled(i));
    }
    for (LinePairField& f : fields) f.interval = scaled(f.interval);
    s.fields = fields;
    int starts[7] = {120, 190, 260, 1020, 1770, 1850, 1910};
    for (int& start : starts) start = column(start + 1) - 1;

    std::vector<double> line(static_cast<std::size_t>(layout.width), layout.background);
    for (int start : starts) {
        for (int c = start; c < start + layout.barWidth; ++c) line[static_cast<std::size_t>(c)] = layout.barLevel;
        s.trueBars.push_back(start + (layout.barWidth - 1) * 0.5 + 1.0);
    }
    for (const LinePairField& f : fields) {
        const double x1 = f.interval.start - 1;
        for (int c = f.interval.start - 1; c < f.interval.end; ++c) {
            line[static_cast<std::size_t>(c)] =
                f.mean - f.amplitude * std::sin(2.0 * std::numbers::pi * (c - x1) / f.period);
        }
    }

    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> jitter(-layout.noise, layout.noise);
    s.bytes.resize(static_cast<std::size_t>(layout.width) * layout.rows * layout.channels);
    auto clamp8 = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    std::size_t at = 0;
    for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.width; ++c) {
            for (int ch = 0; ch < layout.channels; ++ch) {
                const bool blue = ch == 2 && layout.darkBlue >= 0.0;
                s.bytes[at++] =
                    blue ? clamp8(layout.darkBlue) : clamp8(line[static_cast<std::size_t>(c)] + jitter(rng));
            }
        }
    }
    return s;
}

}  // namespace syntheticruler
