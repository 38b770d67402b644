/*
 * Converts raw Bayer frames to RGB8 in a ring of reusable buffers and announces each result by a
 * signal. initProcessor sizes the ring and must succeed before pictures can come out;
 * processItemSync then picks a buffer, lets initFrameProcessing build its frame and debayerToRgb8
 * fill it. getProcessedFrame hands the current picture out, and releaseProcessedFrame makes its
 * buffer writable again. Buffers, states and frames are parallel lists under m_mutex: state 0 is
 * unused, 1 written but not handed out, 2 held. The signals are emitted after the mutex is
 * released.
 */
#include "model/PixelFormatConversionProcessor.h"

#include <algorithm>
#include <exception>

#include <brindle/log/log.h>
#include <imagetransform/ImageTransform.h>

#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"
#include "model/ProcessedFrame.h"
#include "model/ProcessedFrameProxy.h"
#include "model/VyxCalls.h"

namespace Marlo::ImageProcessing {

namespace {
// Processing buffers are four times the payload; refuse payloads that cannot be real.
constexpr std::int64_t kMaxPayload = std::int64_t{1} << 32;

bool isConvertedFormat(std::uint32_t format) {
    return std::find(std::begin(VYX::PixelFormat::kConvertedBayerFormats),
                     std::end(VYX::PixelFormat::kConvertedBayerFormats),
                     format) != std::end(VYX::PixelFormat::kConvertedBayerFormats);
}
}  // namespace

// --- PixelFormatConversionProcessor -----------------------------------------------

PixelFormatConversionProcessor::PixelFormatConversionProcessor() {
    BLOG_INFO_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::PixelFormatConversionProcessor")
        << "PixelFormatConversionProcessor: ctor";
}

PixelFormatConversionProcessor::~PixelFormatConversionProcessor() {
    BLOG_INFO_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::~PixelFormatConversionProcessor")
        << "PixelFormatConversionProcessor: dtor";
}

// Reads the format from the device behind the handle and accepts those in kConvertedBayerFormats.
// A feature that cannot be read counts as not responsible.
bool PixelFormatConversionProcessor::isResponsible(vyxHandle handle, std::uint32_t level) {
    std::int64_t format = 0;
    if (VYX::vyx().getFeatureInt(handle, "PixelFormat", &format, level) != 0) {
        BLOG_WARNING_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::isResponsible")
            << "PixelFormatConversionProcessor: The pixel format feature cann not be read.";
        return false;
    }
    // The range is checked before the cast, since a larger value would lose its upper bits and
    // could then match a listed format.
    return format >= 0 && format <= 0xFFFFFFFF && isConvertedFormat(static_cast<std::uint32_t>(format));
}

// Rebuilds the ring from the current payload size. The failing paths return before the lock, so
// the old ring stays as it was. A buffer count of zero is accepted, but then no raw frame can be
// converted.
bool PixelFormatConversionProcessor::initProcessor(std::uint64_t bufferCount, vyxHandle handle, std::uint32_t level) {
    std::int64_t payload = 0;
    if (VYX::vyx().getFeatureInt(handle, "PayloadSize", &payload, level) != 0) {
        BLOG_ERROR_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::initProcessor")
            << "PixelFormatConversionProcessor: The payload feature cann not be read.";
        return false;
    }
    if (payload <= 0 || payload > kMaxPayload || bufferCount > 1024) {
        BLOG_ERROR_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::initProcessor")
            << "PixelFormatConversionProcessor: Unusable payload size " << payload << " or buffer count " << bufferCount
            << ".";
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The frames were built on pointers into m_buffers, so they are dropped before the buffers
    // they point to.
    m_frames.clear();
    m_buffers.clear();
    m_bufferStates.clear();
    m_currentIndex = -1;
    // Four times the payload leaves room for RGB8: 1920 × 1080 at eight bits is 2073600 bytes raw
    // and 6220800 converted, in a buffer of 8294400.
    m_buffers.assign(bufferCount, std::vector<std::uint8_t>(static_cast<std::size_t>(payload) * 4, 0xCF));
    m_bufferStates.assign(bufferCount, 0);
    m_frames.resize(bufferCount);
    return true;
}

// Checks the raw frame against the ring and puts a new ProcessedFrame into the current slot; the
// pixels are written later by the caller. The caller must hold m_mutex and, unless the ring is
// empty, have set m_currentIndex to a valid slot.
bool PixelFormatConversionProcessor::initFrameProcessing(const VYX::Frame* raw) {
    if (raw == nullptr || m_buffers.empty()) {
        BLOG_ERROR_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::initFrameProcessing")
            << "PixelFormatConversionProcessor: The provided raw frame buffer and or the processing buffer is empty.";
        return false;
    }
    const VYX::vyxImageInfo rawInfo = raw->getImageInfo();
    const std::uint64_t rawLine = rawInfo.lineSize != 0
                                      ? rawInfo.lineSize
                                      : brindle::imagetransform::packedLineSize(rawInfo.pixelFormat, rawInfo.width);
    const std::uint64_t convertedSize = static_cast<std::uint64_t>(rawInfo.width) * 3 * rawInfo.height;
    // The buffers were sized from the payload at initialisation. A raw frame that has grown since
    // then is refused, because its result might not fit.
    if (raw->getSize() * 4 > m_buffers.front().size() || convertedSize > m_buffers.front().size()) {
        BLOG_ERROR_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::initFrameProcessing")
            << "PixelFormatConversionProcessor: The provided raw frame buffer was increased.";
        return false;
    }
    // A raw buffer smaller than its own geometry would be read past its end.
    if (raw->getSize() < rawLine * rawInfo.height) {
        BLOG_ERROR_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::initFrameProcessing")
            << "PixelFormatConversionProcessor: The provided raw frame is smaller than its geometry.";
        return false;
    }
    const auto index = static_cast<std::size_t>(m_currentIndex);
    VYX::vyxImageInfo info{rawInfo.width, rawInfo.height, rawInfo.width * 3, 3, VYX::PixelFormat::RGB8};
    if (m_bufferStates[index] == 1 && m_frames[index]) {
        BLOG_INFO_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::initFrameProcessing")
            << "PixelFormatConversionProcessor: The process buffer is reused.";
    }
    // Number, time and source address come from the event record if there is one; without it the
    // frame's own number and time are used and the address is 0.
    const VYX::vyxNewBufferEventData* record = raw->getBufferEventData();
    const std::uint64_t sourceImage = record ? reinterpret_cast<std::uint64_t>(record->data) : 0;
    const std::uint64_t frameId = record ? record->frameId : raw->getFrameId();
    const std::uint64_t timestamp = record ? record->timestampMs : raw->getTimestamp();
    // The callback captures this, so it must not be called once the processor is gone. The frame
    // gets a pointer into the buffer, not a copy.
    m_frames[index] = std::make_shared<ProcessedFrame>(
        [this](std::uint64_t id, std::uint64_t bufferIndex) { releaseProcessedFrame(id, bufferIndex); }, info,
        sourceImage, frameId, timestamp, m_buffers[index].data(), convertedSize, index);
    return true;
}

// Emits onProcessItemFinished once on each path, with a null result if nothing could be converted.
// A null raw frame is not taken as empty: it fails in initFrameProcessing and is reported that
// way.
void PixelFormatConversionProcessor::processItemSync(BaseImageContainerPtr raw) {
    std::unique_lock lock(m_mutex);
    const std::size_t count = m_buffers.size();
    // An empty raw frame repeats the current picture.
    if (raw != nullptr && raw->isEmpty()) {
        std::shared_ptr<ProcessedFrame> current =
            m_currentIndex >= 0 ? m_frames[static_cast<std::size_t>(m_currentIndex)] : nullptr;
        // Unlocked before the signal, so that a slot running inside emit can call methods that
        // lock m_mutex.
        lock.unlock();
        emit onProcessItemFinished(current, raw);
        return;
    }
    // Kept so that a failed conversion can go back to the last picture.
    const std::int32_t previous = m_currentIndex;
    if (count > 0) {
        // Only a buffer nobody holds is written: a view keeps the picture it was given.
        std::size_t index = count;
        // The search starts behind the current slot and tries the current one last. With three
        // buffers and index 2 the order is 0, 1, 2; with index -1 it starts at 0.
        for (std::size_t step = 1; step <= count && index == count; ++step) {
            const std::size_t candidate =
                static_cast<std::size_t>(m_currentIndex + static_cast<std::int32_t>(step)) % count;
            // State 1 counts as available too: a picture that nobody fetched may be overwritten.
            if (m_bufferStates[candidate] < 2) index = candidate;
        }
        if (index == count && count < kMaxBufferCount) {
            // Holders keep every picture: without a buffer more no view would get a new one.
            m_buffers.emplace_back(m_buffers.front().size(), std::uint8_t{0xCF});
            m_bufferStates.push_back(0);
            m_frames.emplace_back();
            BLOG_INFO_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::processItemSync")
                << "PixelFormatConversionProcessor: Every processing buffer is held, the ring grows to "
                << m_buffers.size() << ".";
        }
        // An unchanged size shows that the ring was already at its limit and did not grow.
        if (index == count && m_buffers.size() == count) {
            lock.unlock();
            BLOG_WARNING_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::processItemSync")
                << "PixelFormatConversionProcessor: Every processing buffer is still held, the frame is skipped.";
            emit onProcessItemFinished(nullptr, raw);
            return;
        }
        m_currentIndex = static_cast<std::int32_t>(index);
        m_bufferStates[index] = 1;
    }

    bool converted = count > 0 && initFrameProcessing(raw.get());
    if (converted) {
        const VYX::vyxImageInfo info = raw->getImageInfo();
        if (isConvertedFormat(info.pixelFormat)) {
            // debayerToRgb8 reports errors by throwing; caught here, they lead to the same cleanup
            // as a refused frame.
            try {
                debayerToRgb8(info.pixelFormat, raw->getData(), info.width, info.height, info.lineSize,
                              m_buffers[static_cast<std::size_t>(m_currentIndex)].data());
            } catch (const std::exception& e) {
                BLOG_ERROR_TAG("Marlo::ImageProcessing::PixelFormatConversionProcessor::processItemSync") << e.what();
                converted = false;
            }
        }
    } else if (count == 0) {
        initFrameProcessing(raw.get());  // reports the missing buffers
    }
    if (!converted) {
        if (count > 0) {
            // The buffer was not held; what it holds now is no picture.
            const auto index = static_cast<std::size_t>(m_currentIndex);
            m_bufferStates[index] = 0;
            m_frames[index].reset();
            // If the failed frame went into the very buffer of the previous picture, that picture
            // is lost and the index becomes -1. This is what happens with a single buffer: 0 was
            // tried again, so there is nothing to go back to.
            m_currentIndex = previous == m_currentIndex ? -1 : previous;
        }
        lock.unlock();
        emit onProcessItemFinished(nullptr, raw);
        return;
    }
    // Copied while the lock is held, as another thread may change the slot once it is released.
    std::shared_ptr<ProcessedFrame> result = m_frames[static_cast<std::size_t>(m_currentIndex)];
    lock.unlock();
    emit onProcessItemFinished(result, raw);
}

// Hands a picture out once: the state goes from 1 to 2, and further calls return an empty pointer
// until a new picture is current. State 2 also keeps processItemSync from writing into the buffer.
std::shared_ptr<VYX::Frame> PixelFormatConversionProcessor::getProcessedFrame() {
    std::lock_guard lock(m_mutex);
    if (m_currentIndex < 0 || static_cast<std::size_t>(m_currentIndex) >= m_frames.size()) return {};
    const auto index = static_cast<std::size_t>(m_currentIndex);
    if (m_bufferStates[index] != 1 || !m_frames[index]) return {};
    m_bufferStates[index] = 2;
    return std::make_shared<ProcessedFrameProxy>(m_frames[index]->getFrameId(), index, m_frames[index]);
}

void PixelFormatConversionProcessor::releaseProcessedFrame(std::uint64_t frameId, std::uint64_t bufferIndex) {
    // Declared before the lock and so destroyed after it: whatever the end of the frame sets off
    // runs without m_mutex held.
    std::shared_ptr<ProcessedFrame> dropped;
    std::lock_guard lock(m_mutex);
    if (bufferIndex >= m_bufferStates.size()) return;
    auto& slot = m_frames[bufferIndex];
    // The slot may have received another frame in the meantime; a release with an old number is
    // then ignored.
    if (slot && slot->getFrameId() == frameId) {
        // A held buffer goes from 2 to 1 and can be written again. As its slot is emptied too,
        // getProcessedFrame does not hand the old picture out a second time.
        if (m_bufferStates[bufferIndex] > 0) m_bufferStates[bufferIndex] -= 1;
        dropped = std::move(slot);
    }
}

// An index outside the ring also gives 0, the same as an unused buffer.
std::uint64_t PixelFormatConversionProcessor::bufferState(std::size_t index) {
    std::lock_guard lock(m_mutex);
    return index < m_bufferStates.size() ? m_bufferStates[index] : 0;
}

bool PixelFormatConversionProcessor::slotHoldsFrame(std::size_t index) {
    std::lock_guard lock(m_mutex);
    return index < m_frames.size() && m_frames[index] != nullptr;
}

// Can be larger than the count given to initProcessor, because the ring grows while all buffers
// are held.
std::size_t PixelFormatConversionProcessor::bufferCount() {
    std::lock_guard lock(m_mutex);
    return m_buffers.size();
}

std::size_t PixelFormatConversionProcessor::bufferSize(std::size_t index) {
    std::lock_guard lock(m_mutex);
    return index < m_buffers.size() ? m_buffers[index].size() : 0;
}

// -1 means that there is no current picture, either before the first frame or after a failure that
// overwrote the last one.
std::int32_t PixelFormatConversionProcessor::currentIndex() {
    std::lock_guard lock(m_mutex);
    return m_currentIndex;
}

}  // namespace Marlo::ImageProcessing
