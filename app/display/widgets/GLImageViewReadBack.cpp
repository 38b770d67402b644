// GLImageView's read-back of the frame last uploaded: whole, as raw bytes, one pixel.
#include "display/GLImageView.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <QOpenGLBuffer>
#include <QOpenGLContext>

#include <brindle/log/log.h>

#include "model/PixelFormats.h"

namespace pf = VYX::PixelFormat;

// Copies the last uploaded frame's bytes back for the CPU, from the frame itself while the view
// holds one and from the GL pixel buffers otherwise. getCurrentImage takes the whole frame through
// getCurrentImageRaw, while getCurrentPixel asks readCurrentBytes for one pixel's range. Both pick
// a QImage format first and end in imageOfFrameRows, which takes over the new[] block. The two
// byte readers hold m_textureLock during the copy, the lock the upload code takes when it replaces
// textures and buffers.
void GLImageView::getCurrentImageRaw(std::uint8_t** data, std::size_t* size, VYX::vyxImageInfo* info) {
    // Filled before the other checks, so a caller can ask for the geometry alone.
    if (info != nullptr) *info = m_uploadedInfo;
    if (data == nullptr || size == nullptr || !hasImage()) return;
    std::lock_guard lock(m_textureLock);
    // Widened to 64 bits so that the product with the height is not computed in 32.
    const std::uint64_t line = m_uploadedInfo.lineSize;
    if (m_uploadedFrame) {
        const std::uint64_t needed = line * m_uploadedInfo.height;
        const VYX::Frame& frame = *m_uploadedFrame;
        // Read once: the stream may empty a frame it lent while the view still holds it.
        const std::uint8_t* source = frame.getData();
        // *data and *size stay as the caller passed them; getCurrentImage recognises this by its
        // pointer still being null.
        if (source == nullptr || needed == 0) return;
        // Counts whole-frame copies; readCurrentBytes leaves it alone. Relaxed order makes the
        // increment atomic but publishes no other data.
        m_wholeFrameReadBacks.fetch_add(1, std::memory_order_relaxed);
        // A large enough block is reused and *size keeps its capacity: a 60-byte frame in a
        // 100-byte block still reports 100. The block must be null or come from new[], and it
        // stays the caller's to free.
        if (*data == nullptr || *size < needed) {
            delete[] * data;
            *data = new std::uint8_t[needed];
            *size = needed;
        }
        std::memcpy(*data, source, needed);
        return;
    }
    // The context is released again at the end even if it was current before, so this must not run
    // in the middle of a paint.
    makeCurrent();
    std::uint64_t needed = 0;
    if (!m_stripBuffers.empty()) {
        for (std::uint64_t bytes : m_stripBytes) needed += bytes;
    } else {
        needed = m_uploadedFormat.packed()
                     ? std::min<std::uint64_t>(m_pixelBuffer->size(), line * m_uploadedInfo.height)
                     : line * m_uploadedInfo.height;
    }
    if (*data == nullptr || *size < needed) {
        delete[] * data;
        *data = new std::uint8_t[needed];
        *size = needed;
    }
    m_wholeFrameReadBacks.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t offset = 0;
    auto copyFrom = [&](QOpenGLBuffer& buffer, std::uint64_t bytes) {
        if (!buffer.bind()) {
            BLOG_ERROR_TAG("GLImageView::getCurrentImageRaw") << "Pixel buffer bind error.";
            return;
        }
        if (const void* mapped = buffer.map(QOpenGLBuffer::ReadOnly)) {
            std::memcpy(*data + offset, mapped, bytes);
            buffer.unmap();
        }
        buffer.release();
        offset += bytes;
    };
    if (!m_stripBuffers.empty()) {
        // Strips hold consecutive rows, so appending them in index order rebuilds the frame.
        for (std::size_t i = 0; i < m_stripBuffers.size(); ++i) copyFrom(*m_stripBuffers[i], m_stripBytes[i]);
    } else {
        copyFrom(*m_pixelBuffer, needed);
    }
    doneCurrent();
}

// `offset` counts bytes from the start of the frame, across strips. After a failed GL read `out`
// may be partly written, so its content counts only when the result is true.
bool GLImageView::readCurrentBytes(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (out == nullptr || count == 0 || !hasImage()) return false;
    std::lock_guard lock(m_textureLock);
    const std::uint64_t frameBytes = std::uint64_t{m_uploadedInfo.lineSize} * m_uploadedInfo.height;
    if (m_uploadedFrame) {
        const VYX::Frame& frame = *m_uploadedFrame;
        // Read once: the stream may empty a frame it lent while the view still holds it.
        const std::uint8_t* source = frame.getData();
        // A frame cut short offers only the bytes it has, and an emptied one offers none, which
        // refuses every request.
        const std::uint64_t have = source != nullptr ? std::min<std::uint64_t>(frameBytes, frame.getSize()) : 0;
        // Subtracting avoids a wrap in offset + count, and the first test keeps the subtraction
        // from going below zero. With 100 bytes, offset 90 and count 20, 20 > 10 is refused.
        if (offset > have || count > have - offset) return false;
        std::memcpy(out, source + offset, count);
        return true;
    }
    // The buffers in frame order: one, or one per strip.
    std::vector<std::pair<QOpenGLBuffer*, std::uint64_t>> buffers;
    if (!m_stripBuffers.empty()) {
        for (std::size_t i = 0; i < m_stripBuffers.size(); ++i)
            buffers.emplace_back(m_stripBuffers[i].get(), m_stripBytes[i]);
    } else {
        buffers.emplace_back(m_pixelBuffer.get(), frameBytes);  // never allocated smaller
    }
    std::uint64_t total = 0;
    for (const auto& buffer : buffers) total += buffer.second;
    if (offset > total || count > total - offset) return false;
    // Called from paintGL too (after each paint), where the context is already current.
    const bool wasCurrent = QOpenGLContext::currentContext() == context();
    if (!wasCurrent) makeCurrent();
    bool read = true;
    std::uint64_t start = 0;
    std::size_t done = 0;
    // `start` is the frame offset of the current buffer, `done` the bytes already delivered. With
    // buffers of 600 and 400 bytes, offset 590 and count 20, the first gives 10 bytes from its
    // position 590 and the second 10 from its position 0.
    for (const auto& [buffer, bytes] : buffers) {
        const std::uint64_t from = std::max(offset + done, start);
        if (done < count && from < start + bytes) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, start + bytes - from));
            const int at = static_cast<int>(from - start);
            bool ok = buffer->bind();
            // glGetBufferSubData where the API has it, a mapped range elsewhere.
            if (ok && !buffer->read(at, out + done, static_cast<int>(part))) {
                const void* mapped = buffer->mapRange(at, static_cast<int>(part), QOpenGLBuffer::RangeRead);
                if (mapped != nullptr) {
                    std::memcpy(out + done, mapped, part);
                    buffer->unmap();
                } else {
                    ok = false;
                }
            }
            buffer->release();
            if (!ok) {
                BLOG_ERROR_TAG("GLImageView::readCurrentBytes") << "Pixel buffer read error.";
                read = false;
                break;
            }
            done += part;
        }
        start += bytes;
    }
    // Releasing a context that paintGL had current would leave the rest of the paint without one.
    if (!wasCurrent) doneCurrent();
    return read;
}

QImage::Format GLImageView::currentImageFormat() const {
    switch (m_uploadedInfo.pixelFormat) {
        case pf::BGR8: return QImage::Format_BGR888;
        // The same pixel format can arrive as three bytes or as the stream's four-byte picture;
        // the transfer format tells them apart.
        case pf::RGB8: return m_uploadedFormat.transferFormat == GL_BGRA ? QImage::Format_RGB32 : QImage::Format_RGB888;
        case pf::RGBa8: return QImage::Format_RGBA8888;
        case pf::Mono8: return QImage::Format_Grayscale8;
        case pf::Mono10:
        case pf::Mono12:
        // Samples are not scaled up: a stored 1023 stays 1023 out of 65535.
        case pf::Mono16: return QImage::Format_Grayscale16;
        case pf::RGB10:
        case pf::RGB12: return QImage::Format_RGBA64;  // raw samples, opaque
        default: return QImage::Format_Invalid;        // RGBa10 and RGBa12 too: no QImage keeps their raw samples
    }
}

namespace {

// Bytes of one pixel in the frame: RGBA64 images come from three 16-bit samples.
int framePixelBytes(QImage::Format format) {
    // Qt's own figure for RGBA64 is 8 bytes, which would misplace offsets in the frame: pixel 10
    // starts at byte 60, not 80.
    return format == QImage::Format_RGBA64 ? 6 : QImage::toPixelFormat(format).bitsPerPixel() / 8;
}

// Takes `data` (new[]) over: rows of `lineSize` bytes in the frame's layout.
QImage imageOfFrameRows(std::uint8_t* data, int w, int h, std::uint32_t lineSize, QImage::Format format) {
    // Three samples must become four, so this format needs storage of its own and `data` is freed
    // here. Other formats wrap `data`, which is freed with the image.
    if (format == QImage::Format_RGBA64) {
        QImage image(w, h, format);
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const std::uint16_t*>(data + static_cast<std::size_t>(y) * lineSize);
            auto* out = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // For x = 2, input samples 6 to 8 go to output 8 to 10, and sample 11 becomes the
                // opaque alpha.
                std::memcpy(out + 4 * x, in + 3 * x, 6);
                out[4 * x + 3] = 0xFFFF;
            }
        }
        delete[] data;
        return image;
    }
    // The frame's own line size: rows that are not word-aligned stay where they are.
    return QImage(
        data, w, h, static_cast<qsizetype>(lineSize), format,
        [](void* bytes) { delete[] static_cast<std::uint8_t*>(bytes); }, data);
}

}  // namespace

QImage GLImageView::getCurrentImage() {
    if (!hasImage()) return {};
    const QImage::Format format = currentImageFormat();
    // Tested before the read, so a format without a QImage counterpart costs no copy.
    if (format == QImage::Format_Invalid) return {};
    // Null makes getCurrentImageRaw allocate the block, which imageOfFrameRows then owns.
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    getCurrentImageRaw(&data, &size, nullptr);
    if (data == nullptr) return {};
    return imageOfFrameRows(data, static_cast<int>(m_uploadedInfo.width), static_cast<int>(m_uploadedInfo.height),
                            m_uploadedInfo.lineSize, format);
}

QImage GLImageView::getCurrentPixel(QPoint position) {
    // With negatives refused first, the casts to unsigned keep the value.
    if (!hasImage() || position.x() < 0 || position.y() < 0 ||
        static_cast<std::uint32_t>(position.x()) >= m_uploadedInfo.width ||
        static_cast<std::uint32_t>(position.y()) >= m_uploadedInfo.height) {
        return {};
    }
    const QImage::Format format = currentImageFormat();
    if (format == QImage::Format_Invalid) return {};
    const int bytes = framePixelBytes(format);
    // With lineSize 4096 and 3-byte pixels, position (10, 2) gives 2 * 4096 + 10 * 3 = 8222.
    const std::uint64_t offset =
        std::uint64_t(position.y()) * m_uploadedInfo.lineSize + std::uint64_t(position.x()) * bytes;
    auto* data = new std::uint8_t[static_cast<std::size_t>(bytes)];
    if (!readCurrentBytes(offset, data, static_cast<std::size_t>(bytes))) {
        delete[] data;
        return {};
    }
    // The block is a single row of one pixel, so its line size is the pixel's size.
    return imageOfFrameRows(data, 1, 1, static_cast<std::uint32_t>(bytes), format);
}

// Reset to an empty info by setUploadPath and by a frame that needs too many strips.
VYX::vyxImageInfo GLImageView::getDisplayedImageInfo() const { return m_uploadedInfo; }
