// Histogram, profile and statistics maths on synthetic pictures.
#include <gtest/gtest.h>

#include <numeric>

#include "PlotTestImages.h"
#include "model/PixelFormats.h"
#include "plots/PlotMath.h"
#include "plots/RoiGeometry.h"

namespace {

namespace pf = VYX::PixelFormat;
using namespace brindle::plots;
using namespace plottest;

constexpr int R = PlotChannel::RED;
constexpr int G = PlotChannel::GREEN;
constexpr int B = PlotChannel::BLUE;
constexpr int A = PlotChannel::ALPHA;
constexpr int T = PlotChannel::TOTAL;

double sum(const QList<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0);
}

TEST(PlotBins, PerPixelFormat) {
    const struct {
        std::uint32_t format;
        int bins;
    } cases[] = {{pf::Mono8, 256},     {pf::Mono10, 1024},    {pf::Mono12, 4096},      {0x01100007, 4096},
                 {pf::RGBa8, 256},     {0x02200017, 256},     {pf::RGB10, 1024},       {pf::RGB12, 4096},
                 {pf::RGBa10, 1024},   {pf::RGBa12, 4096},    {pf::RGB8, 256},         {0, 256},
                 {pf::Mono12p, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(binCountForFormat(c.format), c.bins);
    }
}

TEST(PlotSampling, ComponentWidthFromFormatBits) {
    // 16-bit reads for 2, 6 and 8 bytes per pixel; packed 10/12-bit formats count as one byte.
    EXPECT_TRUE(readsWideComponents(pf::Mono10));
    EXPECT_TRUE(readsWideComponents(pf::Mono12));
    EXPECT_TRUE(readsWideComponents(pf::RGB12));
    EXPECT_TRUE(readsWideComponents(pf::RGBa12));
    EXPECT_FALSE(readsWideComponents(pf::Mono8));
    EXPECT_FALSE(readsWideComponents(pf::RGB8));
    EXPECT_FALSE(readsWideComponents(pf::RGBa8));
    EXPECT_FALSE(readsWideComponents(pf::Mono12p));
    EXPECT_FALSE(readsWideComponents(0));
}

TEST(Histogram, StepAndWeight) {
    const struct {
        int w, h, step;
    } cases[] = {{512, 512, 1}, {1024, 1024, 4}, {100, 10, 1}, {16384, 1000, 62}};
    for (const auto& c : cases) EXPECT_EQ(histogramStep(c.w, c.h), c.step) << c.w << "x" << c.h;

    // A 1024² picture is sampled on a 256 × 256 grid, each sample weighing 4.
    const QImage image = grey8(1024, 1024, [](int x, int) { return x % 2 == 0 ? 7 : 9; });
    ChannelMap counts = emptyHistogram(256, 1);
    const int high = fillHistogram(image, 1, pf::Mono8, counts);
    // Columns 0, 4, 8, ... are all even: every sample lands on 7.
    EXPECT_EQ(counts[R][7], 256.0 * 256.0 * 4.0);
    EXPECT_EQ(counts[R][9], 0.0);
    EXPECT_EQ(high, 256 * 256 * 4);
}

TEST(Histogram, EveryPixelOf512Square) {
    const QImage image = grey8(512, 512, [](int x, int y) { return (x + y) % 256; });
    ChannelMap counts = emptyHistogram(256, 1);
    fillHistogram(image, 1, pf::Mono8, counts);
    EXPECT_EQ(sum(counts[R]), 512.0 * 512.0);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(counts[R][v], 1024.0) << v;
    // A mono picture leaves green and blue empty, total equals red.
    EXPECT_EQ(sum(counts[G]), 0.0);
    EXPECT_EQ(counts[T], counts[R]);
}

TEST(Histogram, TotalIsTheSumOfTheChannels) {
    const struct {
        const char* name;
        QImage image;
        std::uint32_t channels;
        std::uint32_t format;
    } cases[] = {
        {"RGB8", rgb8(40, 30, [](int x, int y) { return qRgb(x, y, (x * y) % 256); }), 3, pf::RGB8},
        {"RGBa8", rgba8(40, 30, [](int x, int y) { return qRgba(x, 2 * y, 5, (x + y) % 256); }), 4, pf::RGBa8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelMap counts = emptyHistogram(256, c.channels);
        ASSERT_EQ(counts.contains(A), c.channels == 4);
        fillHistogram(c.image, c.channels, c.format, counts);
        for (int v = 0; v < 256; ++v) {
            double expected = counts[R][v] + counts[G][v] + counts[B][v];
            if (c.channels == 4) expected += counts[A][v];
            ASSERT_EQ(counts[T][v], expected) << v;
        }
        EXPECT_EQ(sum(counts[R]), 40.0 * 30.0);
    }
}

TEST(Histogram, ValuesPastTheBinsCountInTheLastBin) {
    // A full-range 16-bit picture after 10-bit frames: 1024 bins, values up to 65535.
    const QImage image = grey16(64, 4, [](int x, int) { return x < 32 ? 65535 : 100; });
    ChannelMap counts = emptyHistogram(1024, 1);
    fillHistogram(image, 1, pf::Mono10, counts);
    ASSERT_EQ(counts[R].size(), 1024);
    EXPECT_EQ(counts[R][1023], 32.0 * 4.0);
    EXPECT_EQ(counts[R][100], 32.0 * 4.0);
}

TEST(Histogram, TenAndTwelveBitLevels) {
    const struct {
        std::uint32_t format;
        int bins;
        int top;
    } cases[] = {{pf::Mono10, 1024, 1023}, {pf::Mono12, 4096, 4095}};
    for (const auto& c : cases) {
        const QImage image = grey16(c.bins, 2, [](int x, int) { return x; });
        ChannelMap counts = emptyHistogram(c.bins, 1);
        fillHistogram(image, 1, c.format, counts);
        EXPECT_EQ(counts[R][c.top], 2.0);
        EXPECT_EQ(counts[R][0], 2.0);
        EXPECT_EQ(sum(counts[R]), 2.0 * c.bins);
    }
}

TEST(Profiles, ChannelListsByChannelCount) {
    ChannelMap horizontal;
    ASSERT_TRUE(emptyHorizontalProfile(5, 1, horizontal));
    EXPECT_EQ(horizontal.keys(), QList<int>({R}));
    ASSERT_TRUE(emptyHorizontalProfile(5, 3, horizontal));
    EXPECT_EQ(horizontal.keys(), QList<int>({R, G, B}));
    ASSERT_TRUE(emptyHorizontalProfile(5, 4, horizontal));
    EXPECT_EQ(horizontal.keys(), QList<int>({R, G, B, A}));
    EXPECT_FALSE(emptyHorizontalProfile(5, 2, horizontal));
    EXPECT_EQ(emptyVerticalProfile(5, 1).keys(), QList<int>({R, G, B}));
    EXPECT_EQ(emptyVerticalProfile(5, 4).keys(), QList<int>({R, G, B, A}));
}

TEST(Profiles, ColumnAndRowMeans) {
    // value = 10 x + y on a 4 x 3 picture: column means 10 x + 1, row means 15 + y.
    const QImage image = grey8(4, 3, [](int x, int y) { return 10 * x + y; });
    ChannelMap columns;
    ASSERT_TRUE(emptyHorizontalProfile(4, 1, columns));
    fillHorizontalProfile(image, 1, pf::Mono8, columns);
    EXPECT_EQ(columns[R], QList<double>({1, 11, 21, 31}));

    ChannelMap rows = emptyVerticalProfile(3, 1);
    fillVerticalProfile(image, 1, pf::Mono8, rows);
    EXPECT_EQ(rows[R], QList<double>({15, 16, 17}));
    // The mono picture's green and blue profiles stay zero.
    EXPECT_EQ(rows[G], QList<double>({0, 0, 0}));
}

TEST(Profiles, TenBitValuesStayInTheirRange) {
    const QImage image = grey16(8, 2, [](int x, int y) { return y == 0 ? 1023 : x * 100; });
    ChannelMap columns;
    ASSERT_TRUE(emptyHorizontalProfile(8, 1, columns));
    fillHorizontalProfile(image, 1, pf::Mono10, columns);
    for (int x = 0; x < 8; ++x) {
        EXPECT_DOUBLE_EQ(columns[R][x], (1023 + x * 100) / 2.0);
        EXPECT_LE(columns[R][x], 1023.0);
    }
}

TEST(Profiles, RgbaComponents) {
    const QImage image = rgba8(2, 2, [](int x, int y) { return qRgba(10 + x, 20 + y, 30, 40 * (x + 1)); });
    ChannelMap columns;
    ASSERT_TRUE(emptyHorizontalProfile(2, 4, columns));
    fillHorizontalProfile(image, 4, pf::RGBa8, columns);
    EXPECT_EQ(columns[R], QList<double>({10, 11}));
    EXPECT_EQ(columns[G], QList<double>({20.5, 20.5}));
    EXPECT_EQ(columns[B], QList<double>({30, 30}));
    EXPECT_EQ(columns[A], QList<double>({40, 80}));
}

TEST(ROI, CutAtTheImageBorder) {
    const QImage image = grey8(10, 10, [](int, int) { return 100; });
    const struct {
        QRect roi;
        QSize size;
    } cases[] = {{QRect(), QSize(10, 10)},
                 {QRect(5, 5, 10, 10), QSize(5, 5)},
                 {QRect(-3, 2, 6, 3), QSize(3, 3)},
                 {QRect(2, 2, 3, 4), QSize(3, 4)}};
    for (const auto& c : cases) {
        const QImage region = cropToROI(image, c.roi);
        EXPECT_EQ(region.size(), c.size) << c.roi.x() << "," << c.roi.y();
        // No padding enters: every pixel is the picture's own value.
        ChannelMap rows = emptyVerticalProfile(region.height(), 1);
        fillVerticalProfile(region, 1, pf::Mono8, rows);
        for (double v : rows[R]) EXPECT_EQ(v, 100.0);
    }
}

TEST(Statistics, ValuesOfEachChannel) {
    ChannelMap data;
    data.insert(R, {3000, 4000});  // 12-bit: a start at 255 would report 255
    data.insert(G, {2, 4, 4, 4, 5, 5, 7, 9});
    data.insert(B, {});
    PlotStatistics s;
    valueStatistics(s, data);
    EXPECT_EQ(s.channels, QList<int>({R, G, B}));
    EXPECT_EQ(s.min, QList<double>({3000, 2, 0}));
    EXPECT_EQ(s.max, QList<double>({4000, 9, 0}));
    EXPECT_EQ(s.mean, QList<double>({3500, 5, 0}));
    EXPECT_EQ(s.stdDev, QList<double>({500, 2, 0}));
}

TEST(Statistics, HistogramGreyLevelDistribution) {
    ChannelMap counts;
    QList<double> red(4096, 0.0);
    red[3000] = 2;
    red[3002] = 2;
    counts.insert(R, red);
    counts.insert(G, QList<double>(4096, 0.0));
    PlotStatistics s;
    histogramStatistics(s, counts);
    EXPECT_EQ(s.min, QList<double>({3000, 0}));  // lowest occupied level; 0 when none is
    EXPECT_EQ(s.max, QList<double>({3002, 0}));
    EXPECT_EQ(s.mean, QList<double>({3001, 0}));
    EXPECT_EQ(s.stdDev, QList<double>({1, 0}));
}

TEST(RoiSelection, ClampedToTheImage) {
    const struct {
        QRect drawn;
        QRect clamped;
    } cases[] = {
        {QRect(-5, 3, 20, 4), QRect(0, 3, 15, 4)},     // left of the image: starts at 0, right edge stays
        {QRect(90, 45, 30, 30), QRect(90, 45, 10, 5)},  // past the right and bottom edges: cut there
        {QRect(200, 60, 5, 5), QRect(99, 49, 1, 1)},    // wholly outside: the last pixel
        {QRect(10, 20, 21, 21), QRect(10, 20, 21, 21)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clampToImage({c.drawn}, QSize(100, 50)), QList<QRect>({c.clamped})) << c.drawn.x() << "," << c.drawn.y();
    }
}

TEST(Keys, Consecutive) {
    EXPECT_EQ(consecutiveKeys(3, 5), QList<double>({5, 6, 7}));
    EXPECT_TRUE(consecutiveKeys(0, 1).isEmpty());
}

}  // namespace
