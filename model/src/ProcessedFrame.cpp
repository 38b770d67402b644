/*
 * Bundles one processed picture's buffer address, size, description and identifiers with the
 * callback that gives its buffer back. The constructor stores what it is handed and checks
 * nothing, so a null address is accepted.
 */
#include "model/ProcessedFrame.h"

#include <utility>

namespace Marlo::ImageProcessing {

ProcessedFrame::ProcessedFrame(ReleaseCallback callback, const VYX::vyxImageInfo& info, std::uint64_t sourceImage,
                               std::uint64_t frameId, std::uint64_t timestamp, std::uint8_t* data, std::uint64_t size,
                               std::uint64_t bufferIndex)
    : m_releaseCallback(std::move(callback)),
      m_imageInfo(info),
      m_sourceImage(sourceImage),
      m_frameId(frameId),
      m_timestamp(timestamp),
      m_data(data),
      m_size(size),
      m_bufferIndex(bufferIndex) {}

}  // namespace Marlo::ImageProcessing
