// Stitching of live frames over the library's real join, and the limit over a scripted one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CentralTestFrames.h"
#include "display/central/ImageStitcher.h"
#include "display/central/StitchedFrame.h"
#include "model/PixelFormats.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"

namespace {

using brindle::display::central::ImageStitcher;

using centraltest::monoFrame;

// The first byte of each joined frame, top to bottom.
std::vector<int> joinedValues(const BaseImageContainerPtr& stitched, std::uint32_t frameHeight) {
    // Steps one frame height at a time: height 20 with frames of 2 rows reads rows 0, 2, up to 18,
    // giving ten values. lineSize is the byte stride between rows, and the row is widened first so
    // that the product is not computed in 32 bits.
    std::vector<int> values;
    const auto info = stitched->getImageInfo();
    for (std::uint32_t row = 0; row < info.height; row += frameHeight) {
        values.push_back(stitched->getData()[std::size_t{row} * info.lineSize]);
    }
    return values;
}

// Both ends are included, so range(2, 11) holds ten values; a last below first gives an empty
// list.
std::vector<int> range(int first, int last) {
    std::vector<int> values;
    for (int v = first; v <= last; ++v) {
        values.push_back(v);
    }
    return values;
}

// Each frame is filled with its own number, so the joined values show which frames are held. The
// default count is 10: frame 10 fills the picture, and frame 11 pushes out frame 1, leaving 2 to
// 11 at 10 x 2 = 20 rows.
TEST(ImageStitcher, GrowsToTheCountThenScrolls) {
    ImageStitcher stitcher;
    EXPECT_EQ(stitcher.getImageCount(), 10u);
    BaseImageContainerPtr shown;
    for (int i = 1; i <= 11; ++i) {
        shown = stitcher.stitch(monoFrame(4, 2, static_cast<std::uint8_t>(i)));
        ASSERT_TRUE(shown && !shown->isEmpty());
        if (i == 1) {
            EXPECT_EQ(joinedValues(shown, 2), std::vector<int>{1});
        }
        if (i == 10) {
            EXPECT_EQ(joinedValues(shown, 2), range(1, 10));
            EXPECT_EQ(shown->getFrameId(), 10u);
        }
    }
    EXPECT_EQ(joinedValues(shown, 2), range(2, 11));
    EXPECT_EQ(shown->getImageInfo().height, 20u);
    EXPECT_EQ(shown->getTimestamp(), 0u);
    // A stitched frame carries no timestamp and cannot be cloned, so callers must be ready for a
    // null clone.
    EXPECT_EQ(shown->clone(), nullptr);
}

// The frame ID of a joined picture is the number of images in it. After three frames of 2 rows,
// one of 3 rows gives ID 1 and height 3, so the earlier ones were dropped rather than mixed in.
TEST(ImageStitcher, AnotherSizeStartsAnew) {
    ImageStitcher stitcher;
    for (int i = 1; i <= 3; ++i) {
        stitcher.stitch(monoFrame(4, 2, static_cast<std::uint8_t>(i)));
    }
    const auto shown = stitcher.stitch(monoFrame(4, 3, 9));
    EXPECT_EQ(shown->getFrameId(), 1u);
    EXPECT_EQ(shown->getImageInfo().height, 3u);
}

// Asking for 200 still joins 99. After 120 frames these are the last 99, from 120 - 99 + 1 = 22 up
// to 120, which all fit in a byte.
TEST(ImageStitcher, CountAboveTheLimitJoins99) {
    ImageStitcher stitcher;
    stitcher.setImageCount(200);
    BaseImageContainerPtr shown;
    for (int i = 1; i <= 120; ++i) {
        shown = stitcher.stitch(monoFrame(2, 1, static_cast<std::uint8_t>(i)));
    }
    EXPECT_EQ(shown->getFrameId(), 99u);
    EXPECT_EQ(joinedValues(shown, 1), range(22, 120));
}

TEST(ImageStitcher, RefusedFormatGivesEmptyFrame) {
    ImageStitcher stitcher;
    auto bayer = monoFrame(4, 2, 1);
    // Just the format field is changed. The refusal comes back as a non-null frame that is empty,
    // so a null check alone does not detect it.
    bayer->getBufferEventData()->imageInfo.pixelFormat = VYX::PixelFormat::BayerRG8;
    const auto shown = stitcher.stitch(bayer);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isEmpty());
}

TEST(ImageStitcher, DestructionEmptiesTheList) {
    {
        ImageStitcher first;
        for (int i = 1; i <= 3; ++i) {
            first.stitch(monoFrame(4, 2, static_cast<std::uint8_t>(i)));
        }
    }
    // Same frame size as before, so a size change cannot hide leftovers: three frames still in the
    // list would make this ID 4 instead of 1.
    ImageStitcher second;
    EXPECT_EQ(second.stitch(monoFrame(4, 2, 7))->getFrameId(), 1u);
}

// Two views fed at once share the library's list; destroying one while the other keeps
// joining must not let the join read the destroyed view's copies (AddressSanitizer shows it).
TEST(ImageStitcher, TwoFedAtOnceOneDestroyed) {
    // Held by pointer so that it can be destroyed in the middle of the test while the feeder goes
    // on.
    auto first = std::make_unique<ImageStitcher>();
    ImageStitcher second;
    std::atomic<bool> stop{false};
    std::atomic<int> joined{0};
    std::thread feeder([&] {
        // Goes on until stop is set and 400 rounds are done, whichever comes later. That
        // guarantees the count checked at the end even if the main thread finishes early.
        for (int i = 0; !stop.load() || i < 400; ++i) {
            const auto shown = second.stitch(monoFrame(64, 8, 2));
            // Every joined row comes from a live copy of this feeder's or the other's frames.
            const auto values = joinedValues(shown, 8);
            for (const int v : values) {
                if (v != 1 && v != 2) {
                    ADD_FAILURE() << "joined row holds " << v;
                    return;
                }
            }
            joined.fetch_add(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        first->stitch(monoFrame(64, 8, 1));
    }
    // Destroyed before stop is set, so the feeder is still in its loop while the copies go away.
    first.reset();
    stop.store(true);
    feeder.join();
    EXPECT_GE(joined.load(), 400);
}

// The scripted join: answers with `bytes` of size and the requested count as frame ID.
struct ScriptedJoin {
    // The replacement is a static function without an object, so its script and record are static
    // too and the test clears the record itself.
    static inline std::vector<std::uint64_t> requested;
    static inline std::uint64_t bytes = 0;
    static vyxErr stitch(const VYX::vyxNewBufferEventData&, VYX::vyxNewBufferEventData& out, std::uint64_t count) {
        requested.push_back(count);
        out.dataSize = bytes;
        out.frameId = count > 3 ? count - 3 : count;  // the library joined fewer than asked
        return 0;
    }
};

TEST(ImageStitcher, SizeCapLowersTheLimitForGood) {
    VYX::VyxCalls calls = VYX::libraryVyxCalls();
    calls.stitchImages = &ScriptedJoin::stitch;
    calls.cleanupStitchImages = []() -> vyxErr { return 0; };
    // Declared before the stitcher and therefore destroyed after it, so the stitcher's destructor
    // still runs inside this scope.
    VYX::ScopedVyxCalls scope(calls);
    ScriptedJoin::requested.clear();

    ImageStitcher stitcher;
    stitcher.setImageCount(50);
    ScriptedJoin::bytes = 3999999999ULL;
    stitcher.stitch(monoFrame(2, 1, 1));
    ScriptedJoin::bytes = ImageStitcher::kSizeCap;  // built from 47 images
    stitcher.stitch(monoFrame(2, 1, 1));
    ScriptedJoin::bytes = 10;
    stitcher.stitch(monoFrame(2, 1, 1));
    stitcher.setImageCount(90);
    stitcher.stitch(monoFrame(2, 1, 1));
    stitcher.setImageCount(5);
    stitcher.stitch(monoFrame(2, 1, 1));
    // The first answer is below the cap, so the second request is still 50. That one reaches the
    // cap with 47 images and lowers the limit to 47: the third asks for 47 although 50 is set and
    // the answer is small again, 90 is cut to 47, and 5 passes unchanged.
    EXPECT_EQ(ScriptedJoin::requested, (std::vector<std::uint64_t>{50, 50, 47, 47, 5}));
    EXPECT_EQ(stitcher.limit(), 47u);
}

}  // namespace
