// The workers' thread protocol and the data they hand to their plot, over frames built
// from synthetic pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "PlotTestImages.h"
#include "RecordingSink.h"
#include "model/PixelFormats.h"
#include "plots/HistogramPlotWorker.h"
#include "plots/HorizontalLinePlotWorker.h"
#include "plots/VerticalLinePlotWorker.h"

namespace {

using namespace plottest;
constexpr int R = PlotChannel::RED;
constexpr int G = PlotChannel::GREEN;
constexpr int B = PlotChannel::BLUE;

// Runs one pass over the frame and gives what the worker handed over.
template <typename Worker>
RecordingSink::Pass onePass(const BaseImageContainerPtr& frame, const QRect& roi = {}) {
    RecordingSink sink;
    sink.setROI(roi);
    Worker worker(&sink);
    // The frame has to be set before the wake: a worker woken without an image ends its thread and
    // hands nothing over.
    worker.setFrame(frame);
    worker.wakeOrStart();
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. If the wait
    // fails, the test is marked as failed and whatever the sink holds is still returned.
    EXPECT_TRUE(sink.waitFor([](const auto&, int passes) { return passes >= 1; }));
    return sink.last();
}

// The directions differ at the border: horizontal keys begin at 1 for a ROI at column 0 as well as
// at column 1, while vertical keys begin at 0. Further in, the first key is the ROI's own column
// or row.
TEST(LinePlotWorkers, KeysFollowTheROI) {
    const auto picture = frame(grey8(20, 10, [](int x, int y) { return x + y; }));
    const struct {
        const char* name;
        bool horizontal;
        QRect roi;
        // Points left after the ROI is cut to the picture: columns 15 to 24 on a picture 20 wide
        // leave 15 to 19, so 5 points.
        int points;
        double first;
    } cases[] = {
        {"horizontal, no ROI: first column is 1", true, QRect(), 20, 1},
        {"horizontal, ROI at column 0", true, QRect(0, 0, 4, 4), 4, 1},
        {"horizontal, ROI at column 1", true, QRect(1, 0, 4, 4), 4, 1},
        {"horizontal, ROI at column 5", true, QRect(5, 2, 6, 3), 6, 5},
        {"horizontal, ROI past the right border", true, QRect(15, 0, 10, 10), 5, 15},
        {"vertical, no ROI", false, QRect(), 10, 0},
        {"vertical, ROI at row 3", false, QRect(2, 3, 5, 4), 4, 3},
        {"vertical, ROI past the bottom", false, QRect(0, 8, 5, 5), 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingSink::Pass pass = c.horizontal ? onePass<HorizontalLinePlotWorker>(picture, c.roi)
                                                      : onePass<VerticalLinePlotWorker>(picture, c.roi);
        ASSERT_EQ(pass.keys.size(), c.points);
        EXPECT_EQ(pass.keys.first(), c.first);
        EXPECT_EQ(pass.keys.last(), c.first + c.points - 1);
        ASSERT_EQ(pass.data.value(R).size(), c.points);
        // The whole picture is the plot's last image, not the ROI.
        EXPECT_EQ(pass.lastImage.size(), QSize(20, 10));
    }
}

TEST(LinePlotWorkers, ROIPastTheImageAddsNoPadding) {
    const auto picture = frame(grey8(10, 10, [](int, int) { return 100; }));
    // Only rows and columns 5 to 9 lie inside the picture. With zeros for the missing pixels, a
    // row's mean would fall to 50, from five values of 100 and five of 0, and the rows below the
    // picture would bring the minimum to 0.
    const auto pass = onePass<VerticalLinePlotWorker>(picture, QRect(5, 5, 10, 10));
    ASSERT_EQ(pass.data.value(R).size(), 5);
    for (double v : pass.data.value(R)) EXPECT_EQ(v, 100.0);
    EXPECT_EQ(pass.statistics.min.first(), 100.0);
}

TEST(LinePlotWorkers, GraphsPerChannelCount) {
    // Each row holds 0 to 5, which add up to 15, so its mean is 15 / 6 = 2.5.
    const auto mono = frame(grey8(6, 4, [](int x, int) { return x; }));
    const auto colour = frame(rgb8(6, 4, [](int x, int y) { return qRgb(x, y, 9); }));
    const auto alpha = frame(rgba8(6, 4, [](int x, int y) { return qRgba(x, y, 9, 200); }));
    // A mono picture is one graph in both directions: no all-zero green and blue.
    EXPECT_EQ(onePass<HorizontalLinePlotWorker>(mono).data.keys(), QList<int>({R}));
    EXPECT_EQ(onePass<VerticalLinePlotWorker>(mono).data.keys(), QList<int>({R}));
    EXPECT_EQ(onePass<HorizontalLinePlotWorker>(colour).data.keys(), QList<int>({R, G, B}));
    EXPECT_EQ(onePass<VerticalLinePlotWorker>(colour).data.keys(), QList<int>({R, G, B}));
    EXPECT_EQ(onePass<HorizontalLinePlotWorker>(alpha).data.size(), 4);
    EXPECT_EQ(onePass<VerticalLinePlotWorker>(alpha).data.size(), 4);
    // Statistics come per channel.
    EXPECT_EQ(onePass<VerticalLinePlotWorker>(mono).statistics.channels, QList<int>({R}));
    // The vertical profile of the ramp: every row's mean is 2.5, as are its figures.
    EXPECT_EQ(onePass<VerticalLinePlotWorker>(mono).statistics.mean, QList<double>({2.5}));
}

TEST(LinePlotWorkers, TenAndTwelveBitValues) {
    const struct {
        std::uint32_t depth;
        int top;
    } cases[] = {{10, 1023}, {12, 4095}};
    for (const auto& c : cases) {
        // The last column holds the top value, the others 3000 % 1024 = 952 or 3000 % 4096 = 3000.
        // None of these fits in 8 bits, so a pass over a picture reduced to 8 bits could not give
        // them. Both rows are alike, so a column's mean is the pixel value itself.
        const auto picture =
            frame(grey16(8, 2, [&](int x, int) { return x == 7 ? c.top : 3000 % (c.top + 1); }), c.depth);
        const auto pass = onePass<HorizontalLinePlotWorker>(picture);
        EXPECT_EQ(pass.data.value(R).last(), c.top);
        for (double v : pass.data.value(R)) EXPECT_LE(v, c.top);
        // The minimum of the 12-bit profile is well above 255.
        EXPECT_EQ(pass.statistics.min.first(), 3000 % (c.top + 1));
    }
}

TEST(HistogramWorker, BinsPerFormat) {
    const struct {
        const char* name;
        BaseImageContainerPtr frame;
        // One bin per possible value, 2^depth. The pictures spread their values over that range:
        // up to 64 * 15 = 960 for 10 bits and 256 * 15 = 3840 for 12 bits.
        int bins;
        // RGB8 adds a total over the three colours. As its pixels are grey, the three counts of a
        // value fall in the same bin, so the total peaks at 16 * 3 = 48 where a single channel has
        // 16.
        QList<int> channels;
    } cases[] = {
        {"Mono8", frame(grey8(16, 16, [](int x, int) { return x; })), 256, {R}},
        {"Mono10", frame(grey16(16, 16, [](int x, int) { return 64 * x; }), 10), 1024, {R}},
        {"Mono12", frame(grey16(16, 16, [](int x, int) { return 256 * x; }), 12), 4096, {R}},
        {"RGB8",
         frame(rgb8(16, 16, [](int x, int) { return qRgb(x, x, x); })),
         256,
         {R, G, PlotChannel::BLUE, PlotChannel::TOTAL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        HistogramPlotWorker worker(&sink);
        worker.setFrame(c.frame);
        // The bin count already follows the frame here, before the thread is started.
        EXPECT_EQ(worker.getBinCount(), c.bins);
        worker.wakeOrStart();
        ASSERT_TRUE(sink.waitFor([](const auto&, int passes) { return passes >= 1; }));
        const auto pass = sink.last();
        EXPECT_TRUE(pass.bars);
        ASSERT_EQ(pass.keys.size(), c.bins);
        EXPECT_EQ(pass.keys.last(), c.bins - 1);
        for (const auto& list : pass.data) EXPECT_EQ(list.size(), c.bins);
        EXPECT_EQ(pass.data.keys(), c.channels);
        // Each column value occurs 16 times.
        EXPECT_EQ(worker.getMaxValue(), c.name == std::string("RGB8") ? 16 * 3 : 16);
    }
}

TEST(PlotWorkerProtocol, KeptPictureIsTheWorkersOwn) {
    // The pass reads the frame's bytes in place; what the plot keeps must not change with them.
    const std::vector<std::uint8_t> bytes(8 * 4, 42);
    const auto raw = bytesFrame(bytes, {8, 4, 8, 1, VYX::PixelFormat::Mono8});
    const auto pass = onePass<HistogramPlotWorker>(raw);
    EXPECT_EQ(pass.data.value(R).value(42), 32.0);
    // The pass has been handed over by now; a kept picture that shared these bytes would show 7 at
    // its first pixel.
    raw->getData()[0] = 7;
    ASSERT_EQ(pass.lastImage.size(), QSize(8, 4));
    EXPECT_EQ(qGray(pass.lastImage.pixel(0, 0)), 42);
    EXPECT_NE(pass.lastImage.constBits(), std::as_const(*raw).getData());
}

TEST(PlotWorkerProtocol, UnseenFormatHas256Bins) {
    RecordingSink sink;
    HistogramPlotWorker worker(&sink);
    EXPECT_EQ(worker.getBinCount(), 256);
}

TEST(PlotWorkerProtocol, WithoutImageTheThreadEndsAtOnce) {
    RecordingSink sink;
    HorizontalLinePlotWorker worker(&sink);
    worker.wakeOrStart();
    // A thread that waited for another wake instead of ending would run into the limit of 20
    // seconds, and wait() would give false.
    EXPECT_TRUE(worker.wait(20000));
    EXPECT_EQ(sink.passes(), 0);
}

TEST(PlotWorkerProtocol, BurstEndsWithTheLastFramePlotted) {
    RecordingSink sink;
    VerticalLinePlotWorker worker(&sink);
    // Holds the frames until the end of the test: a frame released before its pass is not plotted,
    // and the last one must be.
    std::vector<BaseImageContainerPtr> frames;
    for (int i = 1; i <= 20; ++i) frames.push_back(frame(grey8(64, 64, [i](int, int) { return i; })));
    // Delivered from a thread of its own, as the stream delivers them.
    std::thread stream([&] {
        for (const auto& f : frames) {
            worker.setFrame(f);
            worker.wakeOrStart();
        }
    });
    stream.join();
    // The number of passes is left open, because a frame may be overtaken by a newer one; what
    // counts is that the 20 of the last frame arrives.
    EXPECT_TRUE(sink.waitFor([](const RecordingSink::Pass& pass, int) {
        return !pass.data.value(R).isEmpty() && pass.data.value(R).first() == 20.0;
    }));
}

TEST(PlotWorkerProtocol, WakeWhileWaitingRunsOneMorePass) {
    RecordingSink sink;
    HorizontalLinePlotWorker worker(&sink);
    auto first = frame(grey8(4, 4, [](int, int) { return 1; }));
    auto second = frame(grey8(4, 4, [](int, int) { return 2; }));
    worker.setFrame(first);
    worker.wakeOrStart();
    ASSERT_TRUE(sink.waitFor([](const auto&, int passes) { return passes == 1; }));
    worker.setFrame(second);
    worker.wakeOrStart();
    ASSERT_TRUE(
        sink.waitFor([](const auto& pass, int passes) { return passes == 2 && pass.data.value(R).first() == 2.0; }));
    // After a pass the thread stays alive for the next wake, unlike one started without an image.
    EXPECT_TRUE(worker.isRunning());
}

TEST(PlotWorkerProtocol, WakeDuringAPassIsNotLost) {
    // The second frame arrives while the first pass is still handing over: nobody waits yet.
    RecordingSink sink;
    // Two signals hold the first pass in place: entered tells the test that the worker is inside
    // the hook, release lets the worker go on.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    sink.onLastImage = [&] {
        // The hook is called again in the second pass, and a second set_value() on the same
        // promise would throw.
        if (once.exchange(true)) return;
        entered.set_value();
        released.wait();
    };
    HorizontalLinePlotWorker worker(&sink);
    auto first = frame(grey8(4, 4, [](int, int) { return 1; }));
    auto second = frame(grey8(4, 4, [](int, int) { return 2; }));
    worker.setFrame(first);
    worker.wakeOrStart();
    // From here on the first pass is held in the hook, so the next frame and wake are sure to fall
    // within it.
    entered.get_future().wait();
    worker.setFrame(second);
    worker.wakeOrStart();
    release.set_value();
    EXPECT_TRUE(sink.waitFor(
        [](const auto& pass, int) { return !pass.data.value(R).isEmpty() && pass.data.value(R).first() == 2.0; }));
}

TEST(PlotWorkerProtocol, ReleasedFrameGivesThePreviousPicture) {
    RecordingSink sink;
    HorizontalLinePlotWorker worker(&sink);
    auto kept = frame(grey8(4, 4, [](int, int) { return 7; }));
    worker.setFrame(kept);
    worker.wakeOrStart();
    ASSERT_TRUE(sink.waitFor([](const auto&, int passes) { return passes == 1; }));
    {
        // The test's only reference to this frame ends with the block, and the worker does not
        // keep the frame alive by itself.
        auto gone = frame(grey8(4, 4, [](int, int) { return 99; }));
        worker.setFrame(gone);
    }
    // The first frame goes too, so the 7 expected below has to come from the picture kept from the
    // first pass.
    kept.reset();
    worker.wakeOrStart();
    ASSERT_TRUE(sink.waitFor([](const auto&, int passes) { return passes == 2; }));
    EXPECT_EQ(sink.last().data.value(R).first(), 7.0);
}

TEST(PlotWorkerProtocol, StopDuringAPassEndsAfterIt) {
    RecordingSink sink;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    sink.onLastImage = [&] {
        if (once.exchange(true)) return;
        entered.set_value();
        released.wait();
    };
    HorizontalLinePlotWorker worker(&sink);
    auto picture = frame(grey8(4, 4, [](int, int) { return 3; }));
    worker.setFrame(picture);
    worker.wakeOrStart();
    entered.get_future().wait();
    // stop() has to return while the pass is still blocked: if it waited for the thread, the
    // release below would not be reached and the test would hang.
    worker.stop();
    release.set_value();
    EXPECT_TRUE(worker.wait(20000));
    EXPECT_EQ(sink.passes(), 1);
}

TEST(PlotWorkerProtocol, HorizontalRefusesUnknownChannelCount) {
    // A still picture before any frame: the image info says 0 channels.
    RecordingSink sink;
    HorizontalLinePlotWorker worker(&sink);
    // The picture comes without a frame, so there is no channel count to go by, and the worker
    // ends its thread rather than hand over a plot.
    worker.setImage(grey8(4, 4, [](int, int) { return 3; }));
    worker.wakeOrStart();
    EXPECT_TRUE(worker.wait(20000));
    EXPECT_EQ(sink.passes(), 0);
}

}  // namespace
