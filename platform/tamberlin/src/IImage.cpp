/*
 * Checks the description of a caller's pixel buffer and wraps it in an IImage without reading or
 * copying a pixel. Later code can therefore rely on non-zero sizes and on rows that hold all their
 * pixels.
 */
#include "tamberlin/IImage.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace QD::ImageProcessingModel {

std::shared_ptr<IImage> IImage::create(std::uint64_t rows, std::uint64_t cols, const void* pixels,
                                       std::uint64_t bytesPerRow, std::uint64_t channels,
                                       std::uint64_t bytesPerChannel) {
    if (!pixels) throw std::invalid_argument("Image has no pixels");
    if (rows == 0 || cols == 0 || channels == 0 || bytesPerChannel == 0)
        throw std::invalid_argument("Image has a zero size");
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Divides instead of multiplying, so the test itself cannot wrap. The zero check above must
    // come first, as it keeps the divisors from being zero.
    if (channels > kMax / bytesPerChannel || cols > kMax / (channels * bytesPerChannel))
        throw std::invalid_argument("Image row size overflows");
    const std::uint64_t pixelBytes = cols * channels * bytesPerChannel;
    // Padding is allowed: 100 columns of 3 one-byte channels need 300 bytes, so 304 passes and 299
    // is refused.
    if (bytesPerRow < pixelBytes)
        throw std::invalid_argument("Image row of " + std::to_string(bytesPerRow) + " bytes is shorter than its " +
                                    std::to_string(pixelBytes) + " pixel bytes");

    // The constructor is private, which rules out make_shared.
    std::shared_ptr<IImage> image(new IImage());
    image->m_rows = rows;
    image->m_cols = cols;
    image->m_pixels = pixels;
    image->m_bytesPerRow = bytesPerRow;
    image->m_channels = channels;
    image->m_bytesPerChannel = bytesPerChannel;
    return image;
}

}  // namespace QD::ImageProcessingModel
