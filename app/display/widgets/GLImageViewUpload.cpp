// GLImageView's upload of frames into textures: layout, strips, pixel buffers, direct and pinned paths.
#include "GLImageViewUpload.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <brindle/log/log.h>

#include "model/PixelFormats.h"

namespace bd = brindle::display;
namespace pf = VYX::PixelFormat;

namespace {

// `size` bytes from `offset` of a frame of `frameBytes` bytes into `target`; what the frame
// does not have is zeroed.
void fillFromFrame(void* target, const std::uint8_t* data, std::uint64_t frameBytes, std::uint64_t offset,
                   std::uint64_t size) {
    const std::uint64_t have = offset < frameBytes ? std::min(size, frameBytes - offset) : 0;
    if (have > 0) std::memcpy(target, data + offset, have);
    if (have < size) std::memset(static_cast<std::uint8_t*>(target) + have, 0, size - have);
}

}  // namespace

// Works out how GL reads the frame and how many strips it needs.
bool GLImageView::prepareUpload(const VYX::Frame& frame, Upload& upload) {
    upload.info = frame.getImageInfo();
    upload.format = bd::textureFormatOf(frame);
    const VYX::vyxImageInfo& info = upload.info;
    if (upload.format.internalFormat == 0 || info.lineSize == 0 || info.channels == 0) return false;
    // Where the driver reads the frame itself, Mono8, RGB8 and BGR8 bytes too go as a buffer
    // over the frame (rows as they lie) instead of being copied into a 2-D texture: a software
    // rasteriser stores RGB texels in four bytes and would rewrite every pixel on upload. A
    // frame larger than a texture buffer keeps the texture, and so does the stream's
    // four-byte picture.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(info.lineSize) * info.height;
    const bool bytesAsTheyLie =
        bd::showsAsByteBuffer(info.pixelFormat) && upload.format.bytesPerPixel == upload.format.channels;
    if (bytesAsTheyLie && m_uploadPath == UploadPath::Direct && m_pinnedMemory &&
        frameBytes <= static_cast<std::uint64_t>(std::max<std::int64_t>(m_maxTextureBufferSize, 0))) {
        upload.format = {GL_TEXTURE_BUFFER, GL_R8UI, GL_RED, GL_UNSIGNED_BYTE, upload.format.channels, 0};
        upload.texels = frameBytes;
        upload.strips = 1;
        return true;
    }
    if (upload.format.packed()) {
        upload.texels =
            bd::getTexelCount(info.pixelFormat, info.width, info.height, frame.getSize(), m_maxTextureBufferSize);
        upload.strips = 1;  // one buffer of bytes holds any height
        return upload.texels > 0;
    }
    upload.unpack = bd::unpackLayout(info.width, upload.format.bytesPerPixel, info.lineSize);
    if (!upload.unpack.ok) return false;  // refused at hand-over already
    upload.texels = info.width;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    upload.strips = bd::stripCountFor(info.height, maxSize);
    if (upload.strips > 1) {
        BLOG_DEBUG_TAG("GLImageView::setupTextureNumber")
            << "The requested texture size has exceeded the maximum:" << info.height << ">" << maxSize;
        BLOG_INFO_TAG("GLImageView::setupTextureNumber")
            << "Multiple texture rendering will be used. The number of textures: " << upload.strips;
    }
    if (upload.strips > bd::kMaxStrips) {
        BLOG_ERROR_TAG("GLImageView::setupTextureNumber")
            << "The image cannot be rendered! Your hardware configuration is not able to create a requested "
               "amount of textures:"
            << upload.strips << ">" << bd::kMaxStrips;
        // Nothing of this frame can be drawn, and the old picture is not it.
        releaseTextures();
        m_uploadedInfo = {};
        return false;
    }
    return true;
}

void GLImageView::emitNumberOfChannels(const Upload& upload) {
    // An unknown format reports nothing.
    if (upload.format.channels > 0) emit numberOfChannelsChanged(upload.format.channels);
}

bool GLImageView::setupTextures(const Upload& upload) {
    std::lock_guard lock(m_textureLock);
    emitNumberOfChannels(upload);
    releaseTextures();
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(upload.info.lineSize) * upload.info.height;
    const bool direct = useDirectUpload(upload);
    if (upload.strips < 2) {
        glGenTextures(1, &m_texture);
        if (direct || usePinnedUpload(upload))
            return defineTexture(m_texture, 0, upload, static_cast<int>(upload.info.height));
        const std::uint64_t bytes = upload.format.packed() ? std::max(frameBytes, upload.texels) : frameBytes;
        if (!m_pixelBuffer || !m_pixelBuffer->bind()) {
            BLOG_ERROR_TAG("GLImageView::setupTexture") << "Pixel buffer bind error.";
            return false;
        }
        m_pixelBuffer->allocate(static_cast<int>(bytes));
        m_pixelBuffer->release();
        return defineTexture(m_texture, 0, upload, static_cast<int>(upload.info.height));
    }
    return createTextures(upload, direct);
}

// The strips' textures, and the pixel buffer of each unless the driver reads the frame itself.
bool GLImageView::createTextures(const Upload& upload, bool direct) {
    m_stripRowCounts = bd::stripRows(upload.info.height, upload.strips);
    m_stripTextures.assign(upload.strips, 0);
    glGenTextures(upload.strips, m_stripTextures.data());
    for (int i = 0; i < upload.strips; ++i) {
        if (direct) {
            if (!defineTexture(m_stripTextures[i], i, upload, m_stripRowCounts[i])) return false;
            continue;
        }
        auto buffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::PixelUnpackBuffer);
        buffer->setUsagePattern(QOpenGLBuffer::StreamDraw);
        const std::uint64_t bytes = static_cast<std::uint64_t>(m_stripRowCounts[i]) * upload.info.lineSize;
        if (!buffer->create() || !buffer->bind()) {
            BLOG_ERROR_TAG("GLImageView::setupMultiTexture") << "Pixel buffer bind error.";
            return false;
        }
        buffer->allocate(static_cast<int>(bytes));
        buffer->release();
        m_stripBuffers.push_back(std::move(buffer));
        m_stripBytes.push_back(bytes);
        if (!defineTexture(m_stripTextures[i], i, upload, m_stripRowCounts[i])) return false;
    }
    return true;
}

bool GLImageView::defineTexture(GLuint texture, int unit, const Upload& upload, int rows) {
    while (glGetError() != GL_NO_ERROR) {}
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(upload.format.target, texture);
    if (!upload.format.packed()) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, upload.format.internalFormat, static_cast<GLsizei>(upload.texels), rows, 0,
                     upload.format.transferFormat, upload.format.transferType, nullptr);
    }
    glBindTexture(upload.format.target, 0);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        BLOG_ERROR_TAG("GLImageView::setupTexture")
            << "The texture could not be defined, GL error 0x" << std::hex << error << ": the image is not drawn.";
        return false;
    }
    return true;
}

void GLImageView::uploadFrame(const VYX::Frame& frame, const Upload& upload) {
    std::lock_guard lock(m_textureLock);
    const std::uint8_t* data = frame.getData();
    // A frame cut short fills what it has; the rest is zeroed, never read past the
    // frame nor left with an earlier frame's pixels. (Direct uploads take unpacked
    // frames only, which the hand-over refuses when short.)
    const std::uint64_t frameBytes = data != nullptr ? frame.getSize() : 0;
    const bool direct = useDirectUpload(upload);
    if (m_stripBuffers.empty() && m_stripRowCounts.empty()) {
        if (usePinnedUpload(upload) && frameBytes > 0 && pinFrame(data, frameBytes, upload)) return;
        if (direct) {
            transferToTexture(0, m_texture, nullptr, data, upload, static_cast<int>(upload.info.height));
            return;
        }
        if (!m_pixelBuffer->bind()) {
            BLOG_ERROR_TAG("GLImageView::copyInputDataToOpenGLBuffer") << "Pixel buffer bind error.";
            return;
        }
        // Set up for the frame's own memory, which the driver then refused.
        const std::uint64_t needed = std::max(static_cast<std::uint64_t>(upload.info.lineSize) * upload.info.height,
                                              upload.format.packed() ? upload.texels : 0);
        if (static_cast<std::uint64_t>(std::max(m_pixelBuffer->size(), 0)) < needed)
            m_pixelBuffer->allocate(static_cast<int>(needed));
        if (void* target = m_pixelBuffer->map(QOpenGLBuffer::WriteOnly)) {
            fillFromFrame(target, data, frameBytes, 0, static_cast<std::uint64_t>(std::max(m_pixelBuffer->size(), 0)));
            m_pixelBuffer->unmap();
        }
        m_pixelBuffer->release();
        transferToTexture(0, m_texture, m_pixelBuffer.get(), nullptr, upload, static_cast<int>(upload.info.height));
        return;
    }
    if (direct) {
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < m_stripTextures.size(); ++i) {
            transferToTexture(static_cast<int>(i), m_stripTextures[i], nullptr, data + offset, upload,
                              m_stripRowCounts[i]);
            offset += static_cast<std::uint64_t>(m_stripRowCounts[i]) * upload.info.lineSize;
        }
        return;
    }
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < m_stripBuffers.size(); ++i) {
        QOpenGLBuffer& buffer = *m_stripBuffers[i];
        if (!buffer.bind()) {
            BLOG_ERROR_TAG("GLImageView::copyInputDataToOpenGLBuffer") << "Pixel buffer bind error.";
            return;
        }
        if (void* target = buffer.map(QOpenGLBuffer::WriteOnly)) {
            fillFromFrame(target, data, frameBytes, offset, m_stripBytes[i]);
            buffer.unmap();
        }
        buffer.release();
        offset += m_stripBytes[i];
    }
    setTexturesOfOpenGLBuffers(upload);
}

// Each strip's texture takes its pixel buffer's rows.
void GLImageView::setTexturesOfOpenGLBuffers(const Upload& upload) {
    for (std::size_t i = 0; i < m_stripBuffers.size(); ++i) {
        transferToTexture(static_cast<int>(i), m_stripTextures[i], m_stripBuffers[i].get(), nullptr, upload,
                          m_stripRowCounts[i]);
    }
}

bool GLImageView::usePinnedUpload(const Upload& upload) const {
    return upload.format.packed() && m_uploadPath == UploadPath::Direct && m_pinnedMemory;
}

// Attaches a buffer over the frame's own bytes to the texture: the driver reads the frame
// itself, nothing is copied. False when the driver refuses; the frame is copied then.
bool GLImageView::pinFrame(const std::uint8_t* data, std::uint64_t bytes, const Upload& upload) {
    // GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD
    constexpr GLenum kPinnedTarget = 0x9160;
    auto* gl45 = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_4_5_Core>(context());
    if (gl45 == nullptr) return false;
    const std::uint64_t size = std::min(bytes, upload.texels);
    if (m_pinnedBuffer == 0 || data != m_pinnedData || size != m_pinnedBytes) {
        // The draws that read the buffer before have finished (render waits for them).
        releasePinnedBuffer();
        while (glGetError() != GL_NO_ERROR) {}
        glGenBuffers(1, &m_pinnedBuffer);
        glBindBuffer(kPinnedTarget, m_pinnedBuffer);
        // The driver only reads: the frame's bytes are const to it.
        glBufferData(kPinnedTarget, static_cast<GLsizeiptr>(size), const_cast<std::uint8_t*>(data), GL_STREAM_DRAW);
        glBindBuffer(kPinnedTarget, 0);
        if (glGetError() != GL_NO_ERROR) {
            releasePinnedBuffer();
            m_pinnedMemory = false;  // not for this driver: copies from now on
            return false;
        }
        m_pinnedData = data;
        m_pinnedBytes = size;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, m_texture);
    gl45->glTexBuffer(GL_TEXTURE_BUFFER, upload.format.internalFormat, m_pinnedBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    return true;
}

void GLImageView::releasePinnedBuffer() {
    if (m_pinnedBuffer != 0) glDeleteBuffers(1, &m_pinnedBuffer);
    m_pinnedBuffer = 0;
    m_pinnedData = nullptr;
    m_pinnedBytes = 0;
}

bool GLImageView::useDirectUpload(const Upload& upload) const {
    // A texture buffer is the only home of packed samples.
    return !upload.format.packed() && m_uploadPath == UploadPath::Direct;
}

void GLImageView::setUploadPath(UploadPath path) {
    std::lock_guard lock(m_textureLock);
    m_uploadPath = path;
    m_uploadPathChosen = true;
    m_uploaded = false;
    m_uploadedInfo = {};  // textures and buffers are set up anew for the other path
}

// Reads the rows from `buffer` when given, else straight from `pixels`.
bool GLImageView::transferToTexture(int unit, GLuint texture, QOpenGLBuffer* buffer, const std::uint8_t* pixels,
                                    const Upload& upload, int rows) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(upload.format.target, texture);
    if (buffer != nullptr && !buffer->bind()) {
        BLOG_ERROR_TAG("GLImageView::setTextureOfOpenGLBuffer") << "Pixel buffer bind error.";
        glBindTexture(upload.format.target, 0);
        return false;
    }
    if (upload.format.packed()) {
        auto* gl45 = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_4_5_Core>(context());
        if (gl45 != nullptr) {
            gl45->glTexBuffer(GL_TEXTURE_BUFFER, upload.format.internalFormat, buffer->bufferId());
        } else {
            BLOG_ERROR_TAG("GLImageView::setTextureOfOpenGLBuffer")
                << "No OpenGL 4.5 functions: packed pixel formats cannot be shown.";
        }
    } else {
        // Rows lie lineSize bytes apart; RGB10p32 keeps its samples in a big-endian word.
        glPixelStorei(GL_UNPACK_ALIGNMENT, upload.unpack.alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, upload.unpack.rowLength);
        if (upload.format.swapBytes) glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(upload.texels), rows, upload.format.transferFormat,
                        upload.format.transferType, buffer != nullptr ? nullptr : pixels);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    if (buffer != nullptr) buffer->release();
    glBindTexture(upload.format.target, 0);
    return true;
}
