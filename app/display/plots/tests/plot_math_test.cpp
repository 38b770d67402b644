// Histogram, profile and statistics maths on synthetic pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "PlotTestImages.h"
#include "model/PixelFormats.h"
#include "plots/PlotMath.h"
#include "plots/RoiGeometry.h"

namespace {

namespace pf = VYX::PixelFormat;
using namespace brindle::plots;
using namespace plottest;

// Checks the calculations behind the plots on small pictures whose results can be worked out by
// hand or with a plain loop. A test has emptyHistogram or emptyProfile lay out one zeroed list per
// channel, lets a fill function add the picture, and reads the lists by channel key. Profile lists
// must be as long as the picture is wide for column means, and as long as it is high for row
// means. The statistics functions take the same kind of map, while further tests cover regions,
// frame samples and axis keys. Each test builds its own data, so their order is free.
constexpr int R = PlotChannel::RED;
constexpr int G = PlotChannel::GREEN;
constexpr int B = PlotChannel::BLUE;
constexpr int A = PlotChannel::ALPHA;
constexpr int T = PlotChannel::TOTAL;

// The start value 0.0 makes accumulate add in double; an integer 0 would cut every partial sum to
// a whole number.
double sum(const QList<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

// The 10-bit and 12-bit formats listed by name get 2^10 and 2^12 bins. Format 0 and the packed
// Mono12p get 256, the same as the 8-bit formats.
TEST(PlotBins, PerPixelFormat) {
    const struct {
        std::uint32_t format;
        int bins;
    } cases[] = {{pf::Mono8, 256},  {pf::Mono10, 1024}, {pf::Mono12, 4096}, {0x01100007, 4096}, {pf::RGBa8, 256},
                 {0x02200017, 256}, {pf::RGB10, 1024},  {pf::RGB12, 4096},  {pf::RGBa10, 1024}, {pf::RGBa12, 4096},
                 {pf::RGB8, 256},   {0, 256},           {pf::Mono12p, 256}};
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
    // The step is the number of 512 × 512 blocks in the picture, rounded down and at least 1:
    // 16384 × 1000 pixels hold 62.5 of them and give 62, while 100 × 10 would give 0 and is raised
    // to 1.
    const struct { int w, h, step; } cases[] = {{512, 512, 1}, {1024, 1024, 4}, {100, 10, 1}, {16384, 1000, 62}};
    for (const auto& c : cases) EXPECT_EQ(histogramStep(c.w, c.h), c.step) << c.w << "x" << c.h;

    // A 1024² picture is sampled on a 256 × 256 grid, each sample weighing 4.
    const QImage image = grey8(1024, 1024, [](int x, int) { return x % 2 == 0 ? 7 : 9; });
    ChannelMap counts = emptyHistogram(256, 1);
    // A sample weighs the step, 4, and not the 16 pixels of its grid cell. The counts therefore
    // add up to 262144, a quarter of the picture's 1048576 pixels.
    const int high = fillHistogram(image, 1, pf::Mono8, counts);
    // Columns 0, 4, 8, ... are all even: every sample lands on 7.
    EXPECT_EQ(counts[R][7], 256.0 * 256.0 * 4.0);
    EXPECT_EQ(counts[R][9], 0.0);
    EXPECT_EQ(high, 256 * 256 * 4);
}

TEST(Histogram, EveryPixelOf512Square) {
    // Each row of 512 pixels runs through all 256 levels twice, whatever its starting level, so
    // 512 rows put 1024 pixels on every level.
    const QImage image = grey8(512, 512, [](int x, int y) { return (x + y) % 256; });
    ChannelMap counts = emptyHistogram(256, 1);
    fillHistogram(image, 1, pf::Mono8, counts);
    EXPECT_EQ(sum(counts[R]), 512.0 * 512.0);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(counts[R][v], 1024.0) << v;
    // A mono picture has one distribution: no empty colour lists, no total repeating it.
    EXPECT_EQ(counts.keys(), QList<int>({R}));
}

TEST(Histogram, ReturnsTheHighestCountOfAnyList) {
    // The highest count lies in a low bin and, for colour, in the total list: neither is the
    // last bin a sample touched.
    const QImage grey = grey8(4, 4, [](int x, int y) { return x == 3 && y < 2 ? 200 : 3; });
    ChannelMap greyCounts = emptyHistogram(256, 1);
    // Of the 16 pixels, the two at x = 3 in rows 0 and 1 have level 200; the other 14 share level
    // 3.
    EXPECT_EQ(fillHistogram(grey, 1, pf::Mono8, greyCounts), 14);
    const QImage colour = rgb8(4, 4, [](int, int) { return qRgb(3, 3, 200); });
    ChannelMap colourCounts = emptyHistogram(256, 3);
    // Red and green both put their 16 pixels on level 3, so the total list reaches 32 there, twice
    // the peak of any single channel.
    EXPECT_EQ(fillHistogram(colour, 3, pf::RGB8, colourCounts), 32);
    EXPECT_EQ(colourCounts[B][200], 16.0);
}

TEST(Histogram, ChannelListsByChannelCount) {
    const struct {
        std::uint32_t channels;
        QList<int> keys;
    } cases[] = {{1, {R}}, {3, {R, G, B, T}}, {4, {R, G, B, A, T}}};
    for (const auto& c : cases) EXPECT_EQ(emptyHistogram(256, c.channels).keys(), c.keys) << c.channels;
}

TEST(Histogram, EachColourChannelCountsItsOwnComponent) {
    // Red, green and blue of every pixel on distinct levels: a swapped pair of channels shows.
    const QImage image = rgb8(16, 4, [](int x, int y) { return qRgb(x, 100 + y, 200 + (x + y) % 3); });
    ChannelMap counts = emptyHistogram(256, 3);
    fillHistogram(image, 3, pf::RGB8, counts);
    for (int v = 0; v < 256; ++v) {
        const double red = v < 16 ? 4 : 0;
        const double green = v >= 100 && v < 104 ? 16 : 0;
        double blue = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) blue += 200 + (x + y) % 3 == v ? 1 : 0;
        ASSERT_EQ(counts[R][v], red) << v;
        ASSERT_EQ(counts[G][v], green) << v;
        ASSERT_EQ(counts[B][v], blue) << v;
    }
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
            // Alpha is part of the total list here, although summarise leaves it out of its
            // figures.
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
    // The level is held to the last index, so 65535 is counted in bin 1023 and does not reach past
    // the list. Level 100 keeps its own bin, with 32 columns of 4 rows.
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
        // One column per level and two rows give each bin exactly 2. Even 4096 × 2 pixels stay far
        // below 512 × 512, so the step is 1 and no pixel is skipped.
        const QImage image = grey16(c.bins, 2, [](int x, int) { return x; });
        ChannelMap counts = emptyHistogram(c.bins, 1);
        fillHistogram(image, 1, c.format, counts);
        EXPECT_EQ(counts[R][c.top], 2.0);
        EXPECT_EQ(counts[R][0], 2.0);
        EXPECT_EQ(sum(counts[R]), 2.0 * c.bins);
    }
}

TEST(Profiles, ChannelListsByChannelCount) {
    const struct {
        std::uint32_t channels;
        bool ok;
        QList<int> keys;
    } cases[] = {{1, true, {R}}, {3, true, {R, G, B}}, {4, true, {R, G, B, A}}, {2, false, {}}, {0, false, {}}};
    // Channel counts of 2 and 0 are refused: the call returns false and the map stays empty, so a
    // caller must look at the result before filling.
    for (const auto& c : cases) {
        ChannelMap profile;
        EXPECT_EQ(emptyProfile(5, c.channels, profile), c.ok) << c.channels;
        EXPECT_EQ(profile.keys(), c.keys) << c.channels;
    }
}

TEST(Profiles, ColumnAndRowMeans) {
    // value = 10 x + y on a 4 x 3 picture: column means 10 x + 1, row means 15 + y.
    const QImage image = grey8(4, 3, [](int x, int y) { return 10 * x + y; });
    ChannelMap columns;
    ASSERT_TRUE(emptyProfile(4, 1, columns));
    fillHorizontalProfile(image, 1, pf::Mono8, columns);
    EXPECT_EQ(columns[R], QList<double>({1, 11, 21, 31}));

    ChannelMap rows;
    ASSERT_TRUE(emptyProfile(3, 1, rows));
    fillVerticalProfile(image, 1, pf::Mono8, rows);
    EXPECT_EQ(rows[R], QList<double>({15, 16, 17}));
    EXPECT_EQ(rows.keys(), QList<int>({R}));
}

TEST(Profiles, ColourComponentsOfEachPictureLayout) {
    // red = x, green = 10 + y, blue = 20 + x + y, in every layout a colour frame reaches the plots.
    const auto colour = [](int x, int y) { return qRgb(x, 10 + y, 20 + x + y); };
    const QImage rgb = rgb8(6, 3, colour);
    const struct {
        const char* name;
        QImage image;
    } cases[] = {{"RGB888", rgb}, {"RGB32", rgb.convertToFormat(QImage::Format_RGB32)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelMap columns;
        ASSERT_TRUE(emptyProfile(6, 3, columns));
        // The pixel format passed is RGB8 in both cases, although RGB32 has four bytes per pixel
        // and another byte order. The fill functions therefore have to take the layout from the
        // picture itself.
        fillHorizontalProfile(c.image, 3, pf::RGB8, columns);
        ChannelMap rows;
        ASSERT_TRUE(emptyProfile(3, 3, rows));
        fillVerticalProfile(c.image, 3, pf::RGB8, rows);
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(columns[R][x], x);
            // The mean of y over three rows is 1, which makes green 10 + 1 and blue 20 + x + 1.
            EXPECT_EQ(columns[G][x], 11.0);
            EXPECT_EQ(columns[B][x], 21.0 + x);
        }
        for (int y = 0; y < 3; ++y) {
            // The mean of x over six columns is 2.5; it is red's row mean and the .5 in blue's.
            EXPECT_EQ(rows[R][y], 2.5);
            EXPECT_EQ(rows[G][y], 10.0 + y);
            EXPECT_EQ(rows[B][y], 22.5 + y);
        }
    }
}

// 257 rows of 255 add up to 65535, the largest 16-bit number, and 258 rows to 65790. The heights
// lie on both sides of the point where a 16-bit partial sum would wrap.
TEST(Profiles, TallFramesOfFullScaleValuesKeepTheirMeans) {
    // Sums of many rows at the top of the range, in every block the sums are split into.
    for (int height : {256, 257, 258, 600, 1000}) {
        SCOPED_TRACE(height);
        const QImage grey = grey8(3, height, [](int, int) { return 255; });
        ChannelMap columns;
        ASSERT_TRUE(emptyProfile(3, 1, columns));
        fillHorizontalProfile(grey, 1, pf::Mono8, columns);
        EXPECT_EQ(columns[R], QList<double>({255, 255, 255}));
        const QImage colour =
            rgb8(2, height, [](int x, int) { return qRgb(255, 255 - x, 255); }).convertToFormat(QImage::Format_RGB32);
        ChannelMap colourColumns;
        ASSERT_TRUE(emptyProfile(2, 3, colourColumns));
        fillHorizontalProfile(colour, 3, pf::RGB8, colourColumns);
        EXPECT_EQ(colourColumns[R], QList<double>({255, 255}));
        // Green differs by one between the two columns, so sums that slip into a neighbouring
        // column show up here.
        EXPECT_EQ(colourColumns[G], QList<double>({255, 254}));
    }
}

TEST(Profiles, ColumnMeansOfRowsThatDifferMatchAPlainSum) {
    // Rows differ from each other, so a row summed twice or left out in any block of rows
    // (and in the rows left after the last whole group of four) moves a mean.
    const auto value = [](int x, int y) { return (x * 37 + y * 101 + (y * y) % 13) % 256; };
    // Heights 1, 5 and 7 leave one or three rows after the groups of four, and 4 leaves none. 259
    // and 515 are 256 + 3 and 512 + 3, so both a long run and its remainder are covered.
    for (int height : {1, 4, 5, 7, 259, 515}) {
        SCOPED_TRACE(height);
        const int width = 5;
        QList<double> expected;
        QList<double> inverted;
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            double invertedSum = 0;
            for (int y = 0; y < height; ++y) {
                sum += value(x, y);
                invertedSum += 255 - value(x, y);
            }
            // Sums of whole numbers this small are exact in double, so a single division at the
            // end gives one definite result and the lists can be compared without a tolerance.
            expected.append(sum / height);
            // Summed on its own and not taken as 255 minus the other mean, because that
            // subtraction could round differently in the last digit.
            inverted.append(invertedSum / height);
        }
        ChannelMap grey;
        ASSERT_TRUE(emptyProfile(width, 1, grey));
        fillHorizontalProfile(grey8(width, height, value), 1, pf::Mono8, grey);
        EXPECT_EQ(grey[R], expected);
        const QImage colour = rgb8(width, height, [&](int x, int y) {
                                  return qRgb(value(x, y), 255 - value(x, y), 7);
                              }).convertToFormat(QImage::Format_RGB32);
        ChannelMap columns;
        ASSERT_TRUE(emptyProfile(width, 3, columns));
        fillHorizontalProfile(colour, 3, pf::RGB8, columns);
        EXPECT_EQ(columns[R], expected);
        EXPECT_EQ(columns[G], inverted);
    }
}

TEST(Profiles, TenBitValuesStayInTheirRange) {
    const QImage image = grey16(8, 2, [](int x, int y) { return y == 0 ? 1023 : x * 100; });
    ChannelMap columns;
    ASSERT_TRUE(emptyProfile(8, 1, columns));
    fillHorizontalProfile(image, 1, pf::Mono10, columns);
    for (int x = 0; x < 8; ++x) {
        // The two rows are averaged as whole 16-bit values: column 3 gives (1023 + 300) / 2 =
        // 661.5.
        EXPECT_DOUBLE_EQ(columns[R][x], (1023 + x * 100) / 2.0);
        EXPECT_LE(columns[R][x], 1023.0);
    }
}

TEST(Profiles, RgbaComponents) {
    // Alpha is far below 255, so colours scaled by it would show: red 10 under alpha 40 would drop
    // to about 2, but has to stay 10.
    const QImage image = rgba8(2, 2, [](int x, int y) { return qRgba(10 + x, 20 + y, 30, 40 * (x + 1)); });
    ChannelMap columns;
    ASSERT_TRUE(emptyProfile(2, 4, columns));
    fillHorizontalProfile(image, 4, pf::RGBa8, columns);
    EXPECT_EQ(columns[R], QList<double>({10, 11}));
    EXPECT_EQ(columns[G], QList<double>({20.5, 20.5}));
    EXPECT_EQ(columns[B], QList<double>({30, 30}));
    EXPECT_EQ(columns[A], QList<double>({40, 80}));
}

// Means of every row and column taken pixel by pixel through QImage, as the plain reference.
struct PlainMeans {
    // Index 0 to 3 stands for red, green, blue and alpha. A grey pixel reads as equal red, green
    // and blue, so index 0 serves for mono pictures.
    QList<double> rows[4];
    QList<double> columns[4];
};

// Set `wide` for pictures with 16-bit components; it decides how the pixels are read. An empty
// picture is not provided for, as the sums are divided by width and height.
PlainMeans plainMeans(const QImage& image, bool wide) {
    PlainMeans out;
    const int w = image.width();
    const int h = image.height();
    // Four sums lie side by side for each column, so green of column 5 is at 5 * 4 + 1 = 21.
    std::vector<double> columnSums(static_cast<std::size_t>(w) * 4, 0.0);
    for (int y = 0; y < h; ++y) {
        double rowSums[4] = {};
        for (int x = 0; x < w; ++x) {
            double v[4];
            if (wide) {
                // QImage::pixel returns 8 bits per component and would lose the low bits of a
                // 12-bit value, so wide pictures are read through the 64-bit colour.
                const QRgba64 c = image.pixelColor(x, y).rgba64();
                v[0] = c.red(), v[1] = c.green(), v[2] = c.blue(), v[3] = c.alpha();
            } else {
                const QRgb c = image.pixel(x, y);
                v[0] = qRed(c), v[1] = qGreen(c), v[2] = qBlue(c), v[3] = qAlpha(c);
            }
            for (int c = 0; c < 4; ++c) {
                rowSums[c] += v[c];
                columnSums[static_cast<std::size_t>(x) * 4 + c] += v[c];
            }
        }
        for (int c = 0; c < 4; ++c) out.rows[c].append(rowSums[c] / w);
    }
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) out.columns[c].append(columnSums[static_cast<std::size_t>(x) * 4 + c] / h);
    }
    return out;
}

TEST(Profiles, MeansOfAwkwardSizesMatchAPlainSum) {
    // Widths on either side of the vectorised lanes and of the blocks the partial sums are
    // emptied after, one row and one column, each read as a region inside a larger picture
    // whose border holds full-scale values, so a lane dropped or counted twice, an overflow
    // or a read past a row's end moves a mean.
    const struct {
        const char* name;
        QImage::Format format;
        std::uint32_t pixelFormat;
        std::uint32_t channels;
        int top;  // highest component value
    } formats[] = {{"Mono8", QImage::Format_Grayscale8, pf::Mono8, 1, 255},
                   {"Mono12", QImage::Format_Grayscale16, pf::Mono12, 1, 4095},
                   {"RGB8", QImage::Format_RGB888, pf::RGB8, 3, 255},
                   {"RGB32", QImage::Format_RGB32, pf::RGB8, 3, 255},
                   {"RGBa8", QImage::Format_RGBA8888, pf::RGBa8, 4, 255},
                   {"RGBa12", QImage::Format_RGBA64, pf::RGBa12, 4, 4095}};
    const QSize sizes[] = {{1, 1},  {1, 5},  {3, 1},   {47, 3},   {48, 2},    {49, 3},   {63, 1},
                           {64, 4}, {65, 5}, {5, 259}, {4097, 2}, {20001, 2}, {16384, 3}};
    for (const auto& f : formats) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(testing::Message() << f.name << " " << size.width() << " x " << size.height());
            // The same function the plots' maths uses decides here whether the reference reads 8
            // or 16 bits, so both sides look at the same values.
            const bool wide = readsWideComponents(f.pixelFormat);
            // Full scale around the region and in every third row and column of it.
            QImage whole(size.width() + 6, size.height() + 2, f.format);
            whole.fill(QColor::fromRgba64(qRgba64(65535, 65535, 65535, 65535)));
            const int top = wide ? f.top : 255;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const bool full = x % 3 == 0 || y % 3 == 0;
                    // Channels follow different formulas, so mixed-up ones do not match. For top =
                    // 255, the pixel x = 4, y = 2 gets (148 + 202) % 256 = 94 in red and 255 - 94
                    // = 161 in blue.
                    const int v = full ? top : (x * 37 + y * 101) % (top + 1);
                    const int v2 = full ? top : (x * 11 + y * 7 + 3) % (top + 1);
                    const QColor c =
                        wide ? QColor::fromRgba64(qRgba64(v, v2, top - v, v2)) : QColor(qRgba(v, v2, top - v, v2));
                    whole.setPixelColor(x + 3, y + 1, f.format == QImage::Format_RGB32 ? c.toRgb() : c);
                }
            }
            const int bytesPerPixel = whole.depth() / 8;
            // The region borrows the memory of `whole`, which must outlive it, and keeps the line
            // length of the larger picture. For Mono8 and width 1, a line is 7 pixels padded to 8
            // bytes, of which only one belongs to the region; stepping by the width would run into
            // the border.
            const QImage region(whole.constBits() + whole.bytesPerLine() + 3 * bytesPerPixel, size.width(),
                                size.height(), whole.bytesPerLine(), f.format);
            // The reference reads the same region, so the border affects just the functions under
            // test, should they leave the region.
            const PlainMeans expected = plainMeans(region, wide);
            ChannelMap rows;
            ASSERT_TRUE(emptyProfile(size.height(), f.channels, rows));
            fillVerticalProfile(region, f.channels, f.pixelFormat, rows);
            ChannelMap columns;
            ASSERT_TRUE(emptyProfile(size.width(), f.channels, columns));
            fillHorizontalProfile(region, f.channels, f.pixelFormat, columns);
            const int keys[] = {R, G, B, A};
            for (int c = 0; c < static_cast<int>(f.channels == 1 ? 1 : f.channels); ++c) {
                EXPECT_EQ(rows[keys[c]], expected.rows[c]) << "rows, channel " << c;
                EXPECT_EQ(columns[keys[c]], expected.columns[c]) << "columns, channel " << c;
            }
        }
    }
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
        // A null region keeps the whole picture, and other ones are cut to it: x = -3 with width 6
        // covers columns -3 to 2, of which 0 to 2 remain, so the result is 3 wide.
        const QImage region = cropToROI(image, c.roi);
        EXPECT_EQ(region.size(), c.size) << c.roi.x() << "," << c.roi.y();
        // No padding enters: every pixel is the picture's own value.
        ChannelMap rows;
        ASSERT_TRUE(emptyProfile(region.height(), 1, rows));
        fillVerticalProfile(region, 1, pf::Mono8, rows);
        for (double v : rows[R]) EXPECT_EQ(v, 100.0);
    }
}

TEST(Statistics, ValuesOfEachChannel) {
    ChannelMap data;
    data.insert(R, {3000, 4000});  // 12-bit: a start at 255 would report 255
    // The sum 40 over 8 values gives mean 5; the squared distances add up to 32, and 32 / 8 = 4
    // gives a deviation of 2. The division is by the number of values, not by one less.
    data.insert(G, {2, 4, 4, 4, 5, 5, 7, 9});
    // An empty list still keeps its place with zeros, so the entries of the statistics lists stay
    // in step with the channels.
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
    const auto levels = [](std::initializer_list<std::pair<int, double>> occupied) {
        // The index is the level and the entry is how many samples have it, so the statistics
        // weigh levels by count and do not treat the counts as values.
        QList<double> bins(4096, 0.0);
        for (const auto& [level, count] : occupied) bins[level] = count;
        return bins;
    };
    const struct {
        const char* name;
        QList<double> bins;
        double mean, stdDev, min, max;
    } cases[] = {
        {"12-bit levels", levels({{3000, 2}, {3002, 2}}), 3001, 1, 3000, 3002},
        // The mean is not cut to a whole level.
        {"half level", levels({{10, 1}, {11, 1}}), 10.5, 0.5, 10, 11},
        // Samples in bin 0 count: the minimum is 0 and the mean is pulled down.
        {"bin 0", levels({{0, 3}, {4, 1}}), 1, std::sqrt(3.0), 0, 4},
        {"nothing occupied", levels({}), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelMap counts;
        counts.insert(R, c.bins);
        PlotStatistics s;
        // For the bin 0 case, three samples at 0 and one at 4 give mean 4 / 4 = 1 and variance (3
        // * 1 + 1 * 9) / 4 = 3.
        histogramStatistics(s, counts);
        // QList::value gives 0 when the entry is absent, so the case with nothing occupied accepts
        // an empty list as well as a zero.
        EXPECT_DOUBLE_EQ(s.mean.value(0), c.mean);
        EXPECT_DOUBLE_EQ(s.stdDev.value(0), c.stdDev);
        EXPECT_EQ(s.min.value(0), c.min);
        EXPECT_EQ(s.max.value(0), c.max);
    }
}

TEST(Statistics, SummaryOfThePlotsChannels) {
    const auto stats = [](QList<int> channels, QList<double> mean, QList<double> sd, QList<double> lo,
                          QList<double> hi) {
        PlotStatistics s;
        s.channels = channels;
        s.mean = mean;
        s.stdDev = sd;
        s.min = lo;
        s.max = hi;
        return s;
    };
    const struct {
        const char* name;
        PlotStatistics statistics;
        double mean, stdDev, min, max;
    } cases[] = {
        {"one channel is its own", stats({R}, {127.5}, {73.9}, {0}, {255}), 127.5, 73.9, 0, 255},
        // Values {0, 2} and {10, 12}: together mean 6, deviation sqrt(26).
        {"two channels pooled", stats({R, G}, {1, 11}, {1, 1}, {0, 10}, {2, 12}), 6, std::sqrt(26.0), 0, 12},
        {"alpha and total left out",
         stats({R, G, B, A, T}, {1, 2, 3, 255, 2}, {0, 0, 0, 0, 1}, {1, 2, 3, 255, 1}, {1, 2, 3, 255, 3}), 2,
         std::sqrt(2.0 / 3.0), 1, 3},
        {"nothing", PlotStatistics{}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Channels are pooled with equal weight: the mean is the mean of the means, and the
        // variance adds the spread between the channels. For the two-channel case, ((1 + 1) + (1 +
        // 121)) / 2 - 6² = 62 - 36 = 26. With alpha and total left out, means 1, 2, 3 give 2 and
        // variance 2 / 3, and the maximum stays 3 instead of 255.
        const StatisticsSummary s = summarise(c.statistics);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_DOUBLE_EQ(s.stdDev, c.stdDev);
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
    }
}

TEST(FrameSamples, ReadInPlaceOrConverted) {
    // Frames as a camera or the stream delivers them; the samples are the frame's own.
    const QImage mono = grey8(7, 3, [](int x, int y) { return 10 * x + y; });
    const QImage twelve = grey16(5, 2, [](int x, int y) { return 4095 - 100 * x - y; });
    const QImage rgb = rgb8(5, 2, [](int x, int y) { return qRgb(x, 50 + y, 200); });
    const QImage bgrx = rgb.convertToFormat(QImage::Format_RGB32);
    const struct {
        const char* name;
        std::shared_ptr<VYX::Frame> frame;
        bool borrowed;
        bool inPlace;  // the frame's own bytes; the stream's picture is shared, not borrowed
        QImage expected;
    } cases[] = {
        {"Mono8", frame(mono), true, true, mono},
        {"Mono12", frame(twelve, 12), true, true, twelve},
        {"RGB8", frame(rgb), true, true, rgb},
        {"the stream's RGB32 picture", frame(bgrx), false, true, bgrx},
        {"BGR8 converted", bytesFrame({3, 2, 1, 6, 5, 4}, {2, 1, 6, 3, pf::BGR8}), false, false,
         rgb8(2, 1, [](int x, int) { return x == 0 ? qRgb(1, 2, 3) : qRgb(4, 5, 6); })},
        {"bytes short of the image", bytesFrame({1, 2, 3}, {2, 2, 2, 1, pf::Mono8}), false, false, QImage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a call that leaves the flag unset
        // fails, also when it returns no picture.
        bool borrowed = !c.borrowed;
        const QImage samples = frameSamples(c.frame, &borrowed);
        EXPECT_EQ(borrowed, c.borrowed);
        ASSERT_EQ(samples.size(), c.expected.size());
        // Ends the case of 3 bytes for a 2 × 2 picture, which needs 4: the result is a null
        // picture, with no format or pixels to compare.
        if (c.expected.isNull()) continue;
        EXPECT_EQ(samples.format(), c.expected.format());
        if (c.inPlace) {
            // Equal addresses prove that no pixel was copied. The caller must then keep the frame
            // alive for as long as it uses a borrowed picture.
            EXPECT_EQ(samples.constBits(), std::as_const(*c.frame).getData());
        }
        for (int y = 0; y < samples.height(); ++y)
            for (int x = 0; x < samples.width(); ++x) ASSERT_EQ(samples.pixel(x, y), c.expected.pixel(x, y)) << x;
    }
}

TEST(FrameSamples, KeptCopyReusesUnsharedMemory) {
    const QImage first = grey8(64, 8, [](int x, int) { return x; });
    const QImage second = grey8(64, 8, [](int, int y) { return y; });
    QImage kept;
    copyPicture(kept, first);
    // Read through constBits because bits() could detach the picture and change the very address
    // being checked.
    const uchar* memory = kept.constBits();
    copyPicture(kept, second);
    // With the same size and format, and nobody else holding the picture, the new pixels go into
    // the old memory, which spares an allocation per frame.
    EXPECT_EQ(kept.constBits(), memory);
    EXPECT_EQ(kept, second);
    // Someone still holds the picture: it stays as it was, the copy goes elsewhere.
    const QImage held = kept;
    copyPicture(kept, first);
    EXPECT_EQ(held, second);
    EXPECT_EQ(kept, first);
    // Another size: a new picture.
    copyPicture(kept, grey8(3, 3, [](int, int) { return 1; }));
    EXPECT_EQ(kept.size(), QSize(3, 3));
}

TEST(RoiSelection, ClampedToTheImage) {
    const struct {
        QRect drawn;
        QRect clamped;
    } cases[] = {
        {QRect(-5, 3, 20, 4), QRect(0, 3, 15, 4)},      // left of the image: starts at 0, right edge stays
        {QRect(90, 45, 30, 30), QRect(90, 45, 10, 5)},  // past the right and bottom edges: cut there
        {QRect(200, 60, 5, 5), QRect(99, 49, 1, 1)},    // wholly outside: the last pixel
        {QRect(10, 20, 21, 21), QRect(10, 20, 21, 21)},
    };
    for (const auto& c : cases) {
        // A rectangle from x = -5 with width 20 ends at pixel 14; cutting the left part leaves 0
        // to 14, which is 15 wide. Even a rectangle wholly outside yields one pixel and not an
        // empty region.
        EXPECT_EQ(clampToImage({c.drawn}, QSize(100, 50)), QList<QRect>({c.clamped}))
            << c.drawn.x() << "," << c.drawn.y();
    }
}

TEST(Keys, Consecutive) {
    // The first argument is the number of keys and the second the first key, so a region starting
    // at column 5 is labelled with its place in the full picture.
    EXPECT_EQ(consecutiveKeys(3, 5), QList<double>({5, 6, 7}));
    EXPECT_TRUE(consecutiveKeys(0, 1).isEmpty());
}

}  // namespace
