// The adjustment window's arithmetic: chart ranges, clamping, the interval merge, the
// values each modulation chart gets, channel planes and the save rules.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <vector>

#include "adjust/window/WindowMath.h"
#include "model/PixelFormats.h"

using namespace brindle::adjust;
using namespace brindle::adjust::window;
namespace pf = VYX::PixelFormat;

TEST(DisplayRange, WholeLimitsAboveTheValueOrTheLimitWithMargin) {
    struct Case {
        double value;
        double limit;
        double range;
        double limitAfter;
    };
    const Case cases[] = {
        {3.2, 1.5, 4.5, 1.5},      // three limits cover 3.2
        {1.0, 1.5, 1.8, 1.5},      // inside the limit: 1.2 × limit
        {1.5, 1.5, 1.8, 1.5},      // on the limit counts as inside
        {0.0, 0.0, 0.0, 0.0},      // nothing to show, no limit
        {0.005, 0.0, 0.01, 0.01},  // a zero limit under a value becomes 0.01
        {0.037, 0.0, 0.04, 0.01},
    };
    for (const Case& c : cases) {
        // A copy, since the call writes to its second argument and the table is const.
        double limit = c.limit;
        EXPECT_NEAR(displayRange(c.value, limit), c.range, 1e-12) << c.value << " against " << c.limit;
        EXPECT_DOUBLE_EQ(limit, c.limitAfter);
    }
}

// Clamping runs first, as its mark of 20 feeds the range: a deviation not found widens the chart
// to 1.5 × 20 = 30 and so stays visible on it.
TEST(DisplayRange, DeviationRangeFollowsTheLargestDeviationBeyondTheLimit) {
    std::array<double, 4> position{1.0, 2.0, 0.5, 3.0};
    std::array<double, 3> deviation{3.0, -12.0, 5.0};
    clampResults(position, deviation);
    EXPECT_EQ(deviation, (std::array<double, 3>{3.0, 20.0, 5.0}));  // beyond ±10 %: not found
    EXPECT_DOUBLE_EQ(deviationDisplayRange(deviation, 4.0), 30.0);  // max(4.8, 1.5 × 20, 1.5 × 5)
    // Every deviation lies within the limit of 4, so the range is 1.2 × 4 = 4.8.
    EXPECT_DOUBLE_EQ(deviationDisplayRange({1.0, -2.0, 3.0}, 4.0), 4.8);
    // The sign is ignored: -6 exceeds the limit of 4 and gives 1.5 × 6 = 9.
    EXPECT_DOUBLE_EQ(deviationDisplayRange({-6.0, 0.0, 0.0}, 4.0), 9.0);
}

// Only the first two position values are clamped, at ±250, and a value beyond either edge becomes
// +250: -300 turns into 250, not -250. Deviations follow the same scheme with an edge of ±10 and a
// mark of 20.
TEST(ClampResults, OffsetsBeyondTheChartBecomeTheNotFoundMark) {
    struct Case {
        std::array<double, 4> in;
        std::array<double, 4> out;
    };
    const Case cases[] = {
        {{260.0, -300.0, 1.5, 400.0}, {250.0, 250.0, 1.5, 400.0}},  // angle and largest offset untouched
        {{-250.0, 250.0, 0.0, 0.0}, {-250.0, 250.0, 0.0, 0.0}},     // on the edge: kept
        {{-3.5, 7.25, -0.2, 9.0}, {-3.5, 7.25, -0.2, 9.0}},
    };
    for (const Case& c : cases) {
        std::array<double, 4> position = c.in;
        // Both edges and a value just past one: 10 and -10 stay, 10.5 becomes 20.
        std::array<double, 3> deviation{10.0, -10.0, 10.5};
        clampResults(position, deviation);
        EXPECT_EQ(position, c.out);
        EXPECT_EQ(deviation, (std::array<double, 3>{10.0, -10.0, 20.0}));
    }
    // One marked offset is enough, whichever of the two it is.
    EXPECT_EQ(positionChartTitle({250.0, 1.0, 0.0, 0.0}).contains("not found"), true);
    EXPECT_EQ(positionChartTitle({1.0, 250.0, 0.0, 0.0}).contains("not found"), true);
    // The title looks for the positive mark, not for a large magnitude: -400 still gets the
    // ordinary title. It therefore expects values that clampResults has already treated.
    EXPECT_EQ(positionChartTitle({-249.0, -400.0, 0.0, 0.0}), QString("Position in Pixel"));
}

// Two intervals count as twins when their starts are equal; the ends may differ, as {10, 20} and
// {10, 22} show, and the first of the pair is kept. If the first two entries are no twins, the
// list passes unchanged. If they are, the result holds one interval per side, and a fifth entry is
// dropped. A right side without twins vanishes, which leaves a list of one, a length the chart
// values below must cope with.
TEST(MergeModulationIntervals, FirstPatternsListedTwiceMergePerSide) {
    using L = std::vector<PixelInterval>;
    struct Case {
        L in;
        L out;
    };
    const Case cases[] = {
        {{{10, 20}, {10, 20}, {90, 99}, {90, 99}}, {{10, 20}, {90, 99}}},
        {{{10, 20}, {10, 22}, {90, 99}, {90, 98}, {120, 130}}, {{10, 20}, {90, 99}}},
        {{{10, 20}, {10, 20}, {90, 99}}, {{10, 20}}},            // the right side lacks its twin
        {{{10, 20}, {10, 20}, {90, 99}, {91, 99}}, {{10, 20}}},  // third and fourth differ
        {{{10, 20}, {30, 40}, {50, 60}, {70, 80}}, {{10, 20}, {30, 40}, {50, 60}, {70, 80}}},  // nothing to merge
        {{{10, 20}}, {{10, 20}}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(mergeModulationIntervals(c.in), c.out);
}

namespace {

ChannelModulation rec(double r, double g, double b) { return ChannelModulation{{r, g, b}}; }

// The values of one chart as "name=value" texts ("null" for a null value).
QStringList valuesOf(const std::vector<ChartValue>& all, int chart) {
    // Keeps the order of the entries, so the comparisons below fix the sequence of the values as
    // well as their content.
    QStringList out;
    for (const ChartValue& v : all) {
        if (v.chart != chart) continue;
        // Stays in place for an invalid QVariant, which is how a chart value says that there is
        // nothing to show.
        QString text = QStringLiteral("null");
        if (v.value.typeId() == QMetaType::Double) {
            text = QString::number(v.value.toDouble(), 'g', 10);  // percent of fractions: no last-bit noise
        } else if (v.value.isValid()) {
            text = v.value.toString();
        }
        out << v.name + "=" + text;
    }
    return out;
}

}  // namespace

// With four records the left chart shows record 0, the right one record 3 and the middle one the
// mean of records 1 and 2: red (0.4 + 0.2) / 2 = 0.3, shown as 30. The maxima are averaged the
// same way, (0.5 + 0.3) / 2 = 0.4. With two records the middle chart gets null values, without
// maxima or colours. Fractions become percent throughout.
TEST(ModulationChartValues, RowsByListLengthFrameAndDisplay) {
    // The two inner records differ, so taking either one instead of their mean would show: 40 or
    // 20 in place of 30.
    const std::vector<ChannelModulation> four{rec(0.1, 0.2, 0.3), rec(0.4, 0.5, 0.6), rec(0.2, 0.3, 0.4),
                                              rec(0.7, 0.8, 0.9)};
    const std::vector<ChannelModulation> fourMax{rec(0.2, 0.3, 0.4), rec(0.5, 0.6, 0.7), rec(0.3, 0.4, 0.5),
                                                 rec(0.8, 0.9, 1.0)};
    const std::vector<ChannelModulation> two{rec(0.1, 0.2, 0.3), rec(0.7, 0.8, 0.9)};
    const std::vector<ChannelModulation> twoMax{rec(0.2, 0.3, 0.4), rec(0.8, 0.9, 1.0)};

    // The expected lists show which names each display gets. A colour frame gets all three
    // channels and the show flags. A grey frame gets value, valueMax and two colour names as bars,
    // but the green names as a pointer.
    struct Case {
        const char* what;
        ModulationChartInput in;
        QStringList left, middle, right;
    };
    // The parameters are auto, so a braced list cannot be passed directly; that is why the
    // one-record case spells out its vector type.
    const auto input = [](auto values, auto maxima, bool colour, int viewType, bool bar, int channel) {
        ModulationChartInput in;
        in.values = values;
        in.maxima = maxima;
        in.colourFrame = colour;
        in.viewType = viewType;
        in.barDisplay = bar;
        in.channel = channel;
        // The two flags are opposites, so mixing them up would show in the expected lists.
        in.showRed = true;
        in.showBlue = false;
        return in;
    };
    const Case cases[] = {
        {"four, colour in All Channel",
         input(four, fourMax, true, 1, true, 0),
         {"redValue=10", "greenValue=20", "blueValue=30", "redMax=20", "greenMax=30", "blueMax=40", "showRed=true",
          "showBlue=false"},
         {"redValue=30", "greenValue=40", "blueValue=50", "redMax=40", "greenMax=50", "blueMax=60", "showRed=true",
          "showBlue=false"},
         {"redValue=70", "greenValue=80", "blueValue=90", "redMax=80", "greenMax=90", "blueMax=100", "showRed=true",
          "showBlue=false"}},
        {"four, grey bars in All Channel",
         input(four, fourMax, false, 1, true, 0),
         {"value=10", "valueMax=20", "displayColor=gray", "displayLightColor=lightgray"},
         {"value=30", "valueMax=40", "displayColor=gray", "displayLightColor=lightgray"},
         {"value=70", "valueMax=80", "displayColor=gray", "displayLightColor=lightgray"}},
        {"four, single channel blue as bars",
         input(four, fourMax, false, 2, true, 2),
         {"value=30", "valueMax=40", "displayColor=blue", "displayLightColor=lightblue"},
         {"value=50", "valueMax=60", "displayColor=blue", "displayLightColor=lightblue"},
         {"value=90", "valueMax=100", "displayColor=blue", "displayLightColor=lightblue"}},
        {"four, pointer",
         input(four, fourMax, false, 2, false, 1),
         {"greenValue=10", "greenMax=20"},
         {"greenValue=30", "greenMax=40"},
         {"greenValue=70", "greenMax=80"}},
        {"two, grey bars",
         input(two, twoMax, false, 1, true, 0),
         {"value=10", "valueMax=20", "displayColor=gray", "displayLightColor=lightgray"},
         {"value=null"},
         {"value=70", "valueMax=80", "displayColor=gray", "displayLightColor=lightgray"}},
        {"two, grey pointer",
         input(two, twoMax, false, 1, false, 0),
         {"greenValue=10", "greenMax=20"},
         {"greenValue=null"},
         {"greenValue=70", "greenMax=80"}},
        {"two, colour",
         input(two, twoMax, true, 1, false, 0),
         {"redValue=10", "greenValue=20", "blueValue=30", "redMax=20", "greenMax=30", "blueMax=40", "showRed=true",
          "showBlue=false"},
         {"redValue=null", "greenValue=null", "blueValue=null"},
         {"redValue=70", "greenValue=80", "blueValue=90", "redMax=80", "greenMax=90", "blueMax=100", "showRed=true",
          "showBlue=false"}},
        // A merged list of one interval: the right chart shows zeros, not a record past the list.
        {"one record, grey bars",
         input(std::vector<ChannelModulation>{rec(0.25, 0.25, 0.25)},
               std::vector<ChannelModulation>{rec(0.5, 0.5, 0.5)}, false, 1, true, 0),
         {"value=25", "valueMax=50", "displayColor=gray", "displayLightColor=lightgray"},
         {"value=null"},
         {"value=0", "valueMax=0", "displayColor=gray", "displayLightColor=lightgray"}},
    };
    for (const Case& c : cases) {
        const std::vector<ChartValue> all = modulationChartValues(c.in);
        EXPECT_EQ(valuesOf(all, 0), c.left) << c.what;
        EXPECT_EQ(valuesOf(all, 1), c.middle) << c.what;
        EXPECT_EQ(valuesOf(all, 2), c.right) << c.what;
    }
}

TEST(ChannelPlane, PlaneOfTheChannelWithBgrSwapAndPackedRows) {
    // 5 × 2 pixels, rows of 16 bytes (one byte of padding): pixel (x, y) = (x, 10 + y, 100 + x + y).
    const VYX::vyxImageInfo info{5, 2, 16, 3, pf::RGB8};
    // The filler 0xEE (238) matches no expected value, so reading the padding byte of a row by
    // mistake would be noticed.
    std::vector<std::uint8_t> bytes(32, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            bytes[static_cast<std::size_t>(y * 16 + x * 3)] = static_cast<std::uint8_t>(x);
            bytes[static_cast<std::size_t>(y * 16 + x * 3 + 1)] = static_cast<std::uint8_t>(10 + y);
            bytes[static_cast<std::size_t>(y * 16 + x * 3 + 2)] = static_cast<std::uint8_t>(100 + x + y);
        }
    }
    // Pixel (3, 1) holds (3, 11, 104). The swap exchanges channels 0 and 2, so channel 0 then
    // gives 104 and channel 2 gives 3.
    struct Case {
        int channel;
        bool swap;
        int expectAt31;  // pixel (3, 1)
    };
    for (const Case& c :
         {Case{0, false, 3}, Case{1, false, 11}, Case{2, false, 104}, Case{0, true, 104}, Case{2, true, 3}}) {
        const QImage plane = extractChannelPlane(bytes.data(), bytes.size(), info, c.channel, c.swap);
        ASSERT_FALSE(plane.isNull());
        EXPECT_EQ(plane.format(), QImage::Format_Indexed8);
        // QImage pads its own rows to a multiple of four bytes, which would make 8 here; the plane
        // must come without that padding.
        EXPECT_EQ(plane.bytesPerLine(), 5);  // rows back to back, as the computations read them
        // Row 1 starts at byte 5 because the rows are packed.
        EXPECT_EQ(plane.constBits()[5 + 3], c.expectAt31) << c.channel << c.swap;
        // An indexed image needs a colour table; entry i must be the grey (i, i, i) for the plane
        // to look like its data.
        EXPECT_EQ(plane.color(200), qRgb(200, 200, 200));
    }
    // The frame needs 2 × 16 = 32 bytes. The size is checked against that before any read, and a
    // null image is the answer to a refusal.
    EXPECT_TRUE(extractChannelPlane(bytes.data(), 20, info, 0, false).isNull());  // buffer too small
    // Channels run from 0 to 2. The Mono8 frame below is refused too, as it has no separate
    // planes.
    EXPECT_TRUE(extractChannelPlane(bytes.data(), bytes.size(), info, 3, false).isNull());
    EXPECT_TRUE(
        extractChannelPlane(bytes.data(), bytes.size(), VYX::vyxImageInfo{5, 2, 5, 1, pf::Mono8}, 0, false).isNull());
}

TEST(LoadedImages, GreyAndColourPicturesBecomePackedRows) {
    // A width of 6 is no multiple of four, so QImage stores rows of 8 bytes. Only then does the
    // test tell a packed copy from the original.
    QImage grey(6, 3, QImage::Format_Grayscale8);
    grey.fill(7);
    grey.setPixel(5, 2, qRgb(9, 9, 9));
    const QImage packedGrey = normalizeLoadedImage(grey);
    EXPECT_EQ(packedGrey.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(packedGrey.bytesPerLine(), 6);
    // The last pixel of the last row, at byte 17: with padding left in, this offset would hit
    // another pixel.
    EXPECT_EQ(packedGrey.constBits()[2 * 6 + 5], 9);

    QImage colour(5, 2, QImage::Format_RGB32);  // a 24-bit BMP reads as RGB32
    colour.fill(qRgb(1, 2, 3));
    const QImage packedColour = normalizeLoadedImage(colour);
    EXPECT_EQ(packedColour.format(), QImage::Format_RGB888);
    EXPECT_EQ(packedColour.bytesPerLine(), 15);
    // The blue part of the last pixel, byte 29 of 30. RGB888 stores red, green, blue in this
    // order, and aligned rows of 16 bytes would shift it.
    EXPECT_EQ(packedColour.constBits()[15 + 4 * 3 + 2], 3);

    EXPECT_TRUE(normalizeLoadedImage(QImage()).isNull());
}

// Mono formats above 8 bits, packed or not, widen to Mono16, RGB10p32 widens to RGB16, and BGR8
// only changes its channel order.
TEST(SaveRules, ConversionTargetsSuffixAndCopySize) {
    EXPECT_EQ(saveConversionTarget(pf::Mono12), pf::Mono16);
    EXPECT_EQ(saveConversionTarget(pf::Mono10), pf::Mono16);
    EXPECT_EQ(saveConversionTarget(pf::Mono10p), pf::Mono16);
    EXPECT_EQ(saveConversionTarget(pf::Mono12p), pf::Mono16);
    EXPECT_EQ(saveConversionTarget(pf::RGB10p32), pf::RGB16);
    EXPECT_EQ(saveConversionTarget(pf::BGR8), pf::RGB8);
    // 0 means that no conversion is needed.
    EXPECT_EQ(saveConversionTarget(pf::Mono8), 0u);
    EXPECT_EQ(saveConversionTarget(pf::RGB8), 0u);

    EXPECT_TRUE(isTiffFileName("/tmp/a.tif"));
    EXPECT_TRUE(isTiffFileName("/tmp/A.TIF"));
    EXPECT_TRUE(isTiffFileName("/tmp/a.tiff"));
    EXPECT_FALSE(isTiffFileName("/tmp/a.png"));
    // The suffix needs its dot; a file simply named tif does not count.
    EXPECT_FALSE(isTiffFileName("/tmp/tif"));

    // Mono12: two bytes a sample; the copy is line size × height, never past the frame.
    EXPECT_EQ(rawCopyBytes(VYX::vyxImageInfo{100, 4, 200, 1, pf::Mono12}, 800), 800u);
    // The frame holds fewer bytes than 200 × 4 = 800, so its size caps the copy; otherwise the
    // copy would read past the buffer.
    EXPECT_EQ(rawCopyBytes(VYX::vyxImageInfo{100, 4, 200, 1, pf::Mono12}, 700), 700u);
    // Packed samples take 1.5 bytes, so the line size of 150 decides, not the width times a sample
    // size.
    EXPECT_EQ(rawCopyBytes(VYX::vyxImageInfo{100, 4, 150, 1, pf::Mono12p}, 600), 600u);
}
