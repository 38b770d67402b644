// An image handed to the library: a view of the caller's pixels, never a copy.
// The pixels must stay alive while a job that holds the image is processed.
#pragma once

#include <cstdint>
#include <memory>

namespace QD::ImageProcessingModel {

class IImage {
public:
    // Refuses null pixels, zero sizes and rows shorter than their pixels with
    // std::invalid_argument.
    static std::shared_ptr<IImage> create(std::uint64_t rows, std::uint64_t cols, const void* pixels,
                                          std::uint64_t bytesPerRow, std::uint64_t channels,
                                          std::uint64_t bytesPerChannel);

    std::uint64_t rows() const { return m_rows; }
    std::uint64_t cols() const { return m_cols; }
    const void* pixels() const { return m_pixels; }
    std::uint64_t bytesPerRow() const { return m_bytesPerRow; }
    std::uint64_t channels() const { return m_channels; }
    std::uint64_t bytesPerChannel() const { return m_bytesPerChannel; }

private:
    IImage() = default;

    std::uint64_t m_rows = 0;
    std::uint64_t m_cols = 0;
    const void* m_pixels = nullptr;
    std::uint64_t m_bytesPerRow = 0;
    std::uint64_t m_channels = 0;
    std::uint64_t m_bytesPerChannel = 0;
};

}  // namespace QD::ImageProcessingModel
