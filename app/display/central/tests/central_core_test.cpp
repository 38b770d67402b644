// What the display's status bars and controls compute, without widgets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "display/central/DrawRateMeter.h"
#include "display/central/StatusBar.h"
#include "display/central/TabDrag.h"
#include "display/central/ViewTypes.h"
#include "model/PixelFormats.h"

namespace {

namespace central = brindle::display::central;
namespace pf = VYX::PixelFormat;

constexpr std::int64_t kMs = 1000000;

TEST(DrawRateMeter, RateOnlyAfterMoreThanASecond) {
    std::int64_t now = 0;
    central::DrawRateMeter meter([&] { return now; });
    // 25 images, one each 50 ms: the 20th at 1000 ms is not yet "more than" a second.
    for (int i = 1; i <= 20; ++i) {
        now = i * 50 * kMs;
        meter.countFrame();
    }
    EXPECT_EQ(meter.rate(), 0.0);
    for (int i = 21; i <= 25; ++i) {
        now = i * 50 * kMs;
        meter.countFrame();
    }
    // The interval ended at 1050 ms with 21 frames; 4 more counted since then.
    EXPECT_DOUBLE_EQ(meter.rate(), 21.0 / 1050.0 * 1000.0);

    // A fresh interval: 25 images within 1250 ms, the last after it closed.
    meter.restart();
    const std::int64_t start = now;
    for (int i = 1; i <= 25; ++i) {
        now = start + (i == 25 ? 1250 : i * 40) * kMs;
        meter.countFrame();
    }
    EXPECT_DOUBLE_EQ(meter.rate(), 20.0);
    EXPECT_EQ(central::fpsText(12.5, meter.rate()), "12.5 (20.0)");

    meter.restart();
    EXPECT_EQ(meter.rate(), 0.0);
}

TEST(DrawRateMeter, FrameIdsGiveTheCameraRate) {
    // 26 frames reach the display over 1040 ms; the IDs say how many the camera sent.
    const struct {
        const char* name;
        std::function<std::int64_t(int)> id;  // of the i-th frame, 1-based
        double rate;
    } cases[] = {
        {"every frame arrives", [](int i) { return 100 + i; }, 26.0 / 1040.0 * 1000.0},
        // Three of every four frames were dropped on the way: the camera sent 101 after the first.
        {"frames dropped on the way", [](int i) { return 4 * i; }, 101.0 / 1040.0 * 1000.0},
        {"no IDs", [](int) { return -1; }, 26.0 / 1040.0 * 1000.0},
        {"the same ID each time", [](int) { return 7; }, 26.0 / 1040.0 * 1000.0},
        {"IDs wrapped round", [](int i) { return i < 13 ? 65500 + i : i; }, 26.0 / 1040.0 * 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t now = 0;
        central::DrawRateMeter meter([&] { return now; });
        for (int i = 1; i <= 26; ++i) {
            now = i * 40 * kMs;
            meter.countFrame(c.id(i));
        }
        EXPECT_DOUBLE_EQ(meter.rate(), c.rate);
    }
}

TEST(DrawRateMeter, LaterIntervalsCountTheIdsFromTheFrameThatClosedTheLastOne) {
    // A camera at 1000 frames/s (one ID per ms); the display gets every 100th frame. The
    // IDs between the frame that closed an interval and the next one shown were sent in
    // the next interval and count there.
    std::int64_t now = 0;
    central::DrawRateMeter meter([&] { return now; });
    for (int ms = 100; ms <= 3300; ms += 100) {
        now = ms * kMs;
        meter.countFrame(ms);
        if (ms == 2200 || ms == 3300) {
            EXPECT_DOUBLE_EQ(meter.rate(), 1000.0) << "at " << ms << " ms";
        }
    }
}

TEST(DrawRateMeter, NoFramesForASecondIsRateZero) {
    std::int64_t now = 0;
    central::DrawRateMeter meter([&] { return now; });
    EXPECT_FALSE(meter.checkIdle());
    for (int i = 1; i <= 30; ++i) {
        now = i * 50 * kMs;
        meter.countFrame(i);
    }
    ASSERT_GT(meter.rate(), 0.0);
    now += 1000 * kMs;
    EXPECT_FALSE(meter.checkIdle());  // a second without frames is not yet more than one
    EXPECT_GT(meter.rate(), 0.0);
    now += 1 * kMs;
    EXPECT_TRUE(meter.checkIdle());
    EXPECT_EQ(meter.rate(), 0.0);
    EXPECT_FALSE(meter.checkIdle());
    // Frames again: a new interval from the idle check; it closes at the 21st frame.
    for (int i = 1; i <= 21; ++i) {
        now += 50 * kMs;
        meter.countFrame(100 + i);
    }
    EXPECT_DOUBLE_EQ(meter.rate(), 21.0 / 1050.0 * 1000.0);
}

TEST(StatusBar, TransferSpeed) {
    // 4096 x 1000 with 12288-byte lines at 10 frames/s: 12 288 000 bytes x 8 / 1e9 x 10.
    const double speed = central::transferSpeedGbit(1000, 12288, 10.0);
    EXPECT_NEAR(speed, 0.98304, 1e-9);
    EXPECT_EQ(QString::number(speed, 'f', 2), "0.98");
    EXPECT_EQ(central::transferSpeedGbit(1000, 12288, -3.0), 0.0);
}

TEST(StatusBar, NegativeCountersFromAllOnes) {
    vyxAcquistionStatistics stats{1, 2, 3, 4, ~std::uint64_t{0}};
    const central::NetworkRecord record = central::networkRecord(stats, 0.5);
    EXPECT_EQ(record.lostFrames, 2);
    EXPECT_EQ(record.deliveredFrames, 3);
    EXPECT_EQ(record.receivedPackets, 4);
    EXPECT_LT(record.lostPackets, 0);
}

TEST(StatusBar, ZoomText) {
    EXPECT_EQ(central::zoomText(150.0f), "150.0%");
    EXPECT_EQ(central::zoomText(33.0f), "33.0%");
}

std::vector<std::uint8_t> samples16(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

TEST(StatusBar, RawPixelValues) {
    // Two pixels per row, two rows, rows padded to the line size.
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint32_t lineSize;
        std::vector<std::uint8_t> bytes;
        QPoint at;
        std::vector<std::uint32_t> values;
    } cases[] = {
        {"RGB10 second row",
         pf::RGB10,
         16,
         samples16({1, 2, 3, 4, 5, 6, 0, 0, 1023, 512, 7, 8, 9, 10, 0, 0}),
         {0, 1},
         {1023, 512, 7}},
        {"RGB10 second pixel",
         pf::RGB10,
         16,
         samples16({1, 2, 3, 4, 5, 6, 0, 0, 11, 12, 13, 14, 15, 16, 0, 0}),
         {1, 0},
         {4, 5, 6}},
        {"RGBa12 four samples",
         pf::RGBa12,
         16,
         samples16({1, 2, 3, 4, 4095, 100, 200, 300, 9, 9, 9, 9, 9, 9, 9, 9}),
         {1, 0},
         {4095, 100, 200, 300}},
        {"outside to the right",
         pf::RGB10,
         16,
         samples16({1, 2, 3, 4, 5, 6, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}),
         {2, 0},
         {}},
        {"outside below", pf::RGB10, 16, samples16({1, 2, 3, 4, 5, 6, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}), {0, 2}, {}},
        {"negative position", pf::RGB10, 16, samples16({1, 2, 3, 4, 5, 6, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}), {-1, 0}, {}},
        // The frame claims more bytes per line than it holds: nothing past the end is read.
        {"short buffer", pf::RGBa12, 64, samples16({1, 2, 3, 4, 5, 6, 7, 8}), {0, 1}, {}},
    };
    for (const auto& c : cases) {
        const VYX::vyxImageInfo info{2, 2, c.lineSize, 3, c.format};
        EXPECT_EQ(central::rawPixelValues(c.bytes.data(), c.bytes.size(), info, c.at), c.values) << c.name;
    }
    EXPECT_TRUE(central::rawPixelValues(nullptr, 0, VYX::vyxImageInfo{2, 2, 16, 3, pf::RGB10}, {0, 0}).empty());
    EXPECT_TRUE(central::readsRawSamples(pf::RGBa12));
    EXPECT_FALSE(central::readsRawSamples(pf::RGB8));
}

TEST(StatusBar, ImagePixelValues) {
    QImage grey(4096, 4096, QImage::Format_Grayscale16);
    grey.fill(0);
    reinterpret_cast<std::uint16_t*>(grey.scanLine(4095))[4095] = 0xBEEF;
    reinterpret_cast<std::uint16_t*>(grey.scanLine(4095))[4094] = 0x0102;
    EXPECT_EQ(central::imagePixelValues(grey, {4095, 4095}), std::vector<std::uint32_t>{0xBEEF});
    EXPECT_EQ(central::imagePixelValues(grey, {4094, 4095}), std::vector<std::uint32_t>{0x0102});
    EXPECT_TRUE(central::imagePixelValues(grey, {4096, 0}).empty());

    QImage colour(2, 2, QImage::Format_ARGB32);
    colour.fill(qRgba(10, 20, 30, 40));
    EXPECT_EQ(central::imagePixelValues(colour, {1, 1}), (std::vector<std::uint32_t>{10, 20, 30, 40}));
    EXPECT_TRUE(central::imagePixelValues(colour, {-1, 0}).empty());
    EXPECT_TRUE(central::imagePixelValues(QImage(), {0, 0}).empty());
}

TEST(ViewTypes, NamesBothWays) {
    for (int type = 1; type <= 7; ++type) {
        EXPECT_EQ(central::viewTypeFromName(central::viewTypeToName(type)), type);
    }
    EXPECT_EQ(central::viewTypeFromName("histogram"), central::kNoViewType);
    EXPECT_EQ(central::viewTypeToName(0), QString());
    EXPECT_EQ(central::viewTypeToName(8), QString());
    EXPECT_EQ(central::channelIndexFromName("BLUE"), 2);
    EXPECT_EQ(central::channelIndexFromName("Green"), 1);
    EXPECT_EQ(central::channelIndexFromName("Alpha"), 0);
    EXPECT_EQ(central::channelNameFromIndex(3), QString());
}

TEST(ViewTypes, ChannelsFromPixelFormatText) {
    const struct {
        const char* text;
        std::optional<QStringList> channels;
    } cases[] = {
        {"Mono12", QStringList{"Grey"}},
        {"RGBa8", QStringList{"Red", "Green", "Blue", "Alpha"}},
        {"BGRa8", QStringList{"Red", "Green", "Blue", "Alpha"}},
        {"rgb10", QStringList{"Red", "Green", "Blue"}},
        {"BGR8", QStringList{"Red", "Green", "Blue"}},
        {"BayerRG8", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(central::channelNamesFromPixelFormat(c.text), c.channels) << c.text;
    }
    EXPECT_EQ(central::channelNamesFromCount(3), (QStringList{"Red", "Green", "Blue"}));
    EXPECT_EQ(central::channelNamesFromCount(2), std::nullopt);
}

TEST(TabDrag, PointRoundTripAndShortData) {
    const QByteArray data = central::encodeTabDragPoint({12, -3});
    // Two big-endian 32-bit numbers.
    EXPECT_EQ(data, QByteArray::fromHex("0000000cfffffffd"));
    EXPECT_EQ(central::decodeTabDragPoint(data), QPoint(12, -3));
    EXPECT_EQ(central::decodeTabDragPoint(data.left(5)), std::nullopt);
    EXPECT_EQ(central::cornerButtonSize(30, 4), 26);
    EXPECT_EQ(central::cornerButtonSize(4, 4), 4);
}

}  // namespace
