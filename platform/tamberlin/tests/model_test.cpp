// Images, jobs and tree nodes.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "tamberlin/IJob.h"
#include "tamberlin/MatrixElement.h"

namespace {

using namespace QD::ImageProcessingModel;

// Equal pointers show that the image refers to the caller's buffer instead of a copy, so the
// buffer has to outlive the image.
TEST(TamberlinModel, ImagesAreViewsOfTheCallersPixels) {
    std::vector<std::uint8_t> pixels(4 * 12);
    const auto image = IImage::create(4, 4, pixels.data(), 12, 3, 1);
    EXPECT_EQ(image->pixels(), pixels.data());
    EXPECT_EQ(image->bytesPerRow(), 12u);

    struct Case {
        std::uint64_t rows, cols;
        const void* pixels;
        std::uint64_t bytesPerRow, channels, bytesPerChannel;
    };
    // The short rows miss the needed size of 4 * 3 * 1 = 12 and 4 * 3 * 2 = 24 bytes. In the last
    // case three times 2^63 - 1 wraps to 2^63 - 3 in 64 bits, which is below the given row size,
    // so a plain multiplication would let it pass.
    const Case refused[] = {
        {4, 4, nullptr, 12, 3, 1},                             // no pixels
        {0, 4, pixels.data(), 12, 3, 1},                       // no rows
        {4, 0, pixels.data(), 12, 3, 1},                       // no columns
        {4, 4, pixels.data(), 12, 0, 1},                       // no channels
        {4, 4, pixels.data(), 12, 3, 0},                       // no bytes per channel
        {4, 4, pixels.data(), 11, 3, 1},                       // a short row
        {4, 4, pixels.data(), 12, 3, 2},                       // a short row of 16-bit samples
        {1, UINT64_MAX / 2, pixels.data(), UINT64_MAX, 3, 1},  // row size overflows
    };
    for (const auto& c : refused) {
        EXPECT_THROW(IImage::create(c.rows, c.cols, c.pixels, c.bytesPerRow, c.channels, c.bytesPerChannel),
                     std::invalid_argument);
    }
    EXPECT_THROW(IJob::create(nullptr), std::invalid_argument);
}

// Both nodes are held as IJobElement and cast at run time, the way a caller who walks a result
// tree gets at the concrete types.
TEST(TamberlinModel, JobsAndLeavesAreTreeNodes) {
    std::vector<std::uint8_t> pixels(3);
    const std::shared_ptr<IJobElement> job = IJob::create(IImage::create(1, 1, pixels.data(), 3, 3, 1));
    EXPECT_NE(std::dynamic_pointer_cast<JobElement>(job), nullptr);

    const std::shared_ptr<IJobElement> leaf = std::make_shared<MatrixElement>(
        "m", std::vector<std::string>{"r"}, std::vector<std::string>{"c"}, std::vector<std::vector<float>>{{1.5f}});
    // The leaf has to offer the matrix interface and the tree interface at once: this cast reaches
    // the first, the one to JobElement below the second.
    const auto matrix = std::dynamic_pointer_cast<IMatrix>(leaf);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->getValues()[0][0], 1.5f);
    EXPECT_TRUE(std::dynamic_pointer_cast<JobElement>(leaf)->getChildren().empty());
    EXPECT_THROW(JobElement().addChild(nullptr), std::invalid_argument);
}

}  // namespace
