#include "display/GLImageView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <brindle/log/log.h>

#include "display/OpenGLTransform.h"
#include "display/WidgetToImageOpenGLTransform.h"
#include "display/formats/PixelFormatTables.h"
#include "display/formats/ShaderSources.h"
#include "model/PixelFormats.h"

namespace bd = brindle::display;
namespace pf = VYX::PixelFormat;
namespace shaders = brindle::display::shaders;

// What one paint uploads: the frame's geometry and how GL reads it.
struct GLImageView::Upload {
    VYX::vyxImageInfo info{};
    bd::TextureFormat format;
    bd::UnpackLayout unpack;
    std::uint64_t texels = 0;  // texel count of a row, or bytes of a packed frame
    int strips = 1;
};

GLImageView::GLImageView(QWidget* parent, QSize sizeHint)
    : QWidget(parent),
      m_mvp(new OpenGLTransform(this)),
      m_toImage(new WidgetToImageOpenGLTransform(this)),
      m_sizeHint(sizeHint),
      m_intervalStart(std::chrono::steady_clock::now()) {
    VYX::registerBaseImageContainerPtr();
    m_mvp->setVerticalMirror(true);
    m_toImage->setVerticalMirror(true);
    setMouseTracking(true);
    // Every pixel comes from the picture: nothing is to be filled beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    makeConnections();
}

GLImageView::~GLImageView() {
    if (isValid()) {
        makeCurrent();
        releaseGLObjects();
        m_framebuffer.reset();
        doneCurrent();
    }
}

void GLImageView::makeConnections() {
    connect(this, &GLImageView::requestGUIUpdate, this, qOverload<>(&GLImageView::update));
    connect(this, &GLImageView::updateImageSize, this, &GLImageView::onImageSizeChanged);
    connect(&viewrect, &Viewrect::scaleChanged, this, &GLImageView::scaleChanged);
    connect(&viewrect, &Viewrect::virtualPosChanged, this, &GLImageView::virtualPosChanged);
}

// --- hand-over (any thread) ---

void GLImageView::onNewImageData(BaseImageContainerPtr img) {
    VYX::vyxImageInfo info{};
    {
        std::lock_guard lock(m_frameLock);
        if (!img) return;
        info = img->getImageInfo();
        if (info.width == 0 || info.height == 0) return;
        // Refused here, so that neither its size nor a repaint is announced.
        if (!bd::frameHoldsItsImage(info, bd::textureFormatOf(*img), img->getSize())) {
            BLOG_ERROR_TAG("GLImageView::onNewImageData")
                << "The frame does not hold its image: width " << info.width << ", line size " << info.lineSize
                << ", height " << info.height << ", bytes " << img->getSize();
            return;
        }
        if (m_readIndex < 0 || m_singleBuffer) {
            m_readIndex = 0;
            m_frames[0] = std::move(img);
        } else {
            m_frames[1 - m_readIndex] = std::move(img);
        }
    }
    const std::uint64_t accepted = ++m_acceptedFrames;
    if (accepted % static_cast<std::uint64_t>(m_displayDivisor.load()) != 0) return;
    m_uploaded = false;
    emit updateImageSize(QSize(static_cast<int>(info.width), static_cast<int>(info.height)));
    emit requestGUIUpdate();
}

BaseImageContainerPtr GLImageView::takeNextFrame() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::lock_guard lock(m_frameLock);
        BaseImageContainerPtr frame;
        if (m_readIndex == 0 || m_readIndex == 1) frame = std::move(m_frames[m_readIndex]);
        if (!m_singleBuffer) m_readIndex = m_readIndex == 0 ? 1 : 0;
        if (frame) return frame;
    }
    return {};
}

void GLImageView::clearFrames() {
    std::lock_guard lock(m_frameLock);
    m_frames[0].reset();
    m_frames[1].reset();
}

void GLImageView::setDisplayDivisor(int n) { m_displayDivisor = std::max(1, n); }

void GLImageView::setSingleBufferMode(bool single) { m_singleBuffer = single; }

void GLImageView::setGamma(double gamma) { m_gamma = gamma; }

void GLImageView::waitForTextureUpload() { std::lock_guard lock(m_textureLock); }

// --- GL life cycle ---

bool GLImageView::isValid() const { return m_initialized; }

QOpenGLContext* GLImageView::context() const { return m_context.get(); }

bool GLImageView::ensureContext() {
    if (m_initialized) return true;
    if (m_contextFailed) return false;
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    auto surface = std::make_unique<QOffscreenSurface>();
    if (context->create()) {
        surface->setFormat(context->format());
        surface->create();
    }
    if (!context->isValid() || !surface->isValid() || !context->makeCurrent(surface.get())) {
        m_contextFailed = true;
        BLOG_WARNING_TAG("GLImageView::ensureContext") << "No OpenGL context could be made: the view shows no images.";
        return false;
    }
    m_context = std::move(context);
    m_surface = std::move(surface);
    m_initialized = true;
    initializeGL();
    m_context->doneCurrent();
    return true;
}

// The framebuffer follows the widget's size in device pixels; the context is current.
bool GLImageView::ensureFramebuffer() {
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
    if (m_framebuffer && m_framebuffer->size() == pixels) return true;
    m_framebuffer.reset();
    // No alpha: a picture read back from it is opaque, as the view is on screen.
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    format.setInternalTextureFormat(GL_RGB8);
    auto framebuffer = std::make_unique<QOpenGLFramebufferObject>(pixels, format);
    if (!framebuffer->isValid()) {
        BLOG_ERROR_TAG("GLImageView::ensureFramebuffer")
            << "No framebuffer of " << pixels.width() << " x " << pixels.height() << " pixels: nothing is drawn.";
        return false;
    }
    m_framebuffer = std::move(framebuffer);
    return true;
}

void GLImageView::makeCurrent() {
    if (!ensureContext() || !m_context->makeCurrent(m_surface.get())) return;
    if (ensureFramebuffer()) m_framebuffer->bind();
}

void GLImageView::doneCurrent() {
    if (m_context) m_context->doneCurrent();
}

void GLImageView::initializeGL() {
    initializeOpenGLFunctions();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    m_mvp->setImageSize(m_sizeHint);
    m_toImage->setImageSize(m_sizeHint);
    viewrect.setBorder(m_mvp->getBorderRect());
    viewrect.setImageSize(m_sizeHint);
    m_pixelBuffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::PixelUnpackBuffer);
    m_pixelBuffer->setUsagePattern(QOpenGLBuffer::StreamDraw);
    m_pixelBuffer->create();
    if (!m_uploadPathChosen) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        m_uploadPath = bd::pixelBufferHelps(renderer != nullptr ? renderer : "") ? UploadPath::PixelBuffer
                                                                                 : UploadPath::Direct;
    }
    m_pinnedMemory = context()->hasExtension(QByteArrayLiteral("GL_AMD_pinned_memory"));
    m_pinnedBuffer = 0;
    m_pinnedData = nullptr;
    GLint maxBuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &maxBuffer);
    m_maxTextureBufferSize = maxBuffer;
    m_vao.create();
    m_textureCount = 1;
    m_builtTextureCount = 0;
    setupVertexBuffers();
    m_uploaded = false;  // the textures are new: the next frame must reach them
}

void GLImageView::releasePinnedBuffer() {
    if (m_pinnedBuffer != 0) glDeleteBuffers(1, &m_pinnedBuffer);
    m_pinnedBuffer = 0;
    m_pinnedData = nullptr;
    m_pinnedBytes = 0;
}

void GLImageView::releaseTextures() {
    std::lock_guard lock(m_textureLock);
    if (m_texture != 0) glDeleteTextures(1, &m_texture);
    m_texture = 0;
    // Every draw that read the frame's memory has finished (render waits for it).
    releasePinnedBuffer();
    m_uploadedFrame.reset();
    if (!m_stripTextures.empty()) glDeleteTextures(static_cast<GLsizei>(m_stripTextures.size()), m_stripTextures.data());
    m_stripTextures.clear();
    for (auto& buffer : m_stripBuffers) buffer->destroy();
    m_stripBuffers.clear();
    m_stripBytes.clear();
    m_stripRowCounts.clear();
}

void GLImageView::releaseGLObjects() {
    std::lock_guard lock(m_textureLock);
    if (!isValid() && m_pixelBuffer == nullptr) return;
    releaseTextures();
    if (m_pixelBuffer) m_pixelBuffer->destroy();
    m_pixelBuffer.reset();
    m_program.reset();
    m_programUsable = false;
    m_vertexBuffer.destroy();
    m_indexBuffer.destroy();
    m_vao.destroy();
    m_builtTextureCount = 0;
}

void GLImageView::setupVertexBuffers() {
    QOpenGLVertexArrayObject::Binder vao(&m_vao);
    if (m_builtTextureCount == m_textureCount) {
        m_vertexBuffer.bind();
        m_indexBuffer.bind();
        return;
    }
    const std::vector<float> vertices = bd::stripVertices(m_textureCount);
    const std::vector<std::uint32_t> indices = bd::stripIndices(m_textureCount);
    if (!m_vertexBuffer.isCreated()) m_vertexBuffer.create();
    m_vertexBuffer.bind();
    m_vertexBuffer.allocate(vertices.data(), static_cast<int>(vertices.size() * sizeof(float)));
    if (!m_indexBuffer.isCreated()) m_indexBuffer.create();
    m_indexBuffer.bind();
    m_indexBuffer.allocate(indices.data(), static_cast<int>(indices.size() * sizeof(std::uint32_t)));
    m_builtTextureCount = m_textureCount;
}

// --- paint ---

// Draws into the framebuffer and reads it back, top row first (the view draws upside down
// for it, see setupProgramAndUniforms). Null where nothing can be drawn.
void GLImageView::paintPicture() {
    makeCurrent();
    if (!isValid() || !m_framebuffer || QOpenGLContext::currentContext() != m_context.get()) {
        m_picture = QImage();
        return;
    }
    const QSize pixels = m_framebuffer->size();
    glViewport(0, 0, pixels.width(), pixels.height());
    paintGL();
    if (m_picture.size() != pixels || m_picture.format() != QImage::Format_RGB32)
        m_picture = QImage(pixels, QImage::Format_RGB32);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // As 32-bit words 0xAARRGGBB, the layout of Format_RGB32; the framebuffer's alpha reads as one.
    glReadPixels(0, 0, pixels.width(), pixels.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_picture.bits());
    m_picture.setDevicePixelRatio(devicePixelRatioF());
    doneCurrent();
}

void GLImageView::paintEvent(QPaintEvent* /*event*/) {
    paintPicture();
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), m_background);
        return;
    }
    painter.drawImage(QPoint(0, 0), m_picture);
}

QImage GLImageView::grabFramebuffer() {
    paintPicture();
    return m_picture;
}

void GLImageView::paintGL() {
    render();
    if (m_firstPaint) {
        m_firstPaint = false;
        update();
    }
    emit imagePainted();
}

void GLImageView::render() {
    BaseImageContainerPtr frame = takeNextFrame();
    bool setUpAnew = false;
    // A frame taken without a repaint request of its own (display divisor) is dropped:
    // setting textures up for it without uploading would show empty ones.
    if (frame && !m_uploaded.exchange(true)) {
        Upload upload;
        if (prepareUpload(*frame, upload)) {
            const bool hasTextures = upload.strips < 2 ? m_texture != 0 : !m_stripTextures.empty();
            setUpAnew = !hasTextures || upload.info.width != m_uploadedInfo.width ||
                        upload.info.height != m_uploadedInfo.height ||
                        upload.info.pixelFormat != m_uploadedInfo.pixelFormat ||
                        upload.info.lineSize != m_uploadedInfo.lineSize ||
                        upload.format.transferFormat != m_uploadedFormat.transferFormat ||
                        upload.format.target != m_uploadedFormat.target ||
                        upload.strips != m_textureCount;
            m_textureCount = upload.strips;
            if (setUpAnew) {
                if (!setupTextures(upload)) {
                    releaseTextures();
                    m_uploadedInfo = {};
                    clearBackground();
                    return;
                }
                m_uploadedInfo = upload.info;
                m_uploadedFormat = upload.format;
                m_texelCount = upload.texels;
            }
            uploadFrame(*frame, upload);
            // Without pixel buffers the frame itself is what a read-back returns.
            std::lock_guard lock(m_textureLock);
            if (useDirectUpload(upload) || m_pinnedBuffer != 0) {
                m_uploadedFrame = frame;
            } else {
                m_uploadedFrame.reset();
            }
        }
    }
    setupVertexBuffers();
    // A frame the stream emptied (its stream closed) may have lost its memory: the texture
    // over it is not drawn again.
    if (m_pinnedBuffer != 0 && (!m_uploadedFrame || std::as_const(*m_uploadedFrame).getData() != m_pinnedData)) {
        releaseTextures();
        m_uploadedInfo = {};
    }
    bool drawable = hasImage();
    if (drawable) {
        setupProgramAndUniforms(setUpAnew);
        drawable = m_programUsable;
    }
    // An image over the whole widget draws every pixel: clearing first would only
    // cost a software rasteriser a pass over the framebuffer.
    if (!drawable || !bd::imageCoversViewport(m_mvp->getMatrix())) clearBackground();
    if (!drawable) return;
    bindTextures();
    QOpenGLVertexArrayObject::Binder vao(&m_vao);
    glDrawElements(GL_TRIANGLES, 6 * m_textureCount, GL_UNSIGNED_INT, nullptr);
    // The frame's own memory is read until the draw is done: the frame may go once this returns.
    if (m_pinnedBuffer != 0) glFinish();
    countPaint();
}

void GLImageView::clearBackground() {
    glClearColor(m_background.redF(), m_background.greenF(), m_background.blueF(), 1.0f);
    // Colour only: nothing is depth-tested, and a software rasteriser clears the depth
    // half of a depth-stencil buffer word by word, keeping the stencil bits.
    glClear(GL_COLOR_BUFFER_BIT);
}

// Works out how GL reads the frame and how many strips it needs.
bool GLImageView::prepareUpload(VYX::Frame& frame, Upload& upload) {
    upload.info = frame.getImageInfo();
    upload.format = bd::textureFormatOf(frame);
    const VYX::vyxImageInfo& info = upload.info;
    if (upload.format.internalFormat == 0 || info.lineSize == 0 || info.channels == 0) return false;
    // Where the driver reads the frame itself, Mono8 bytes too go as a buffer over the frame
    // (rows as they lie) instead of being copied into a 2-D texture; a frame larger than a
    // texture buffer keeps the texture.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(info.lineSize) * info.height;
    if (info.pixelFormat == pf::Mono8 && m_uploadPath == UploadPath::Direct && m_pinnedMemory &&
        frameBytes <= static_cast<std::uint64_t>(std::max<std::int64_t>(m_maxTextureBufferSize, 0))) {
        upload.format = {GL_TEXTURE_BUFFER, GL_R8UI, GL_RED, GL_UNSIGNED_BYTE, 1, 0};
        upload.texels = frameBytes;
        upload.strips = 1;
        return true;
    }
    if (upload.format.packed()) {
        upload.texels = bd::packedTexelCount(info.pixelFormat, info.width, info.height, frame.getSize(),
                                             m_maxTextureBufferSize);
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

bool GLImageView::setupTextures(const Upload& upload) {
    std::lock_guard lock(m_textureLock);
    if (upload.format.channels > 0) emit numberOfChannelsChanged(upload.format.channels);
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
    while (glGetError() != GL_NO_ERROR) {
    }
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
        BLOG_ERROR_TAG("GLImageView::setupTexture") << "The texture could not be defined, GL error 0x" << std::hex
                                                    << error << ": the image is not drawn.";
        return false;
    }
    return true;
}

void GLImageView::uploadFrame(VYX::Frame& frame, const Upload& upload) {
    std::lock_guard lock(m_textureLock);
    // Read through the const path: a writable pointer would detach a shared picture.
    const std::uint8_t* data = std::as_const(frame).getData();
    // A frame cut short fills what it has; the rest is zeroed, never read past the
    // frame nor left with an earlier frame's pixels. (Direct uploads take unpacked
    // frames only, which the hand-over refuses when short.)
    const std::uint64_t frameBytes = data != nullptr ? frame.getSize() : 0;
    auto fill = [&](void* target, std::uint64_t offset, std::uint64_t size) {
        const std::uint64_t have = offset < frameBytes ? std::min(size, frameBytes - offset) : 0;
        if (have > 0) std::memcpy(target, data + offset, have);
        if (have < size) std::memset(static_cast<std::uint8_t*>(target) + have, 0, size - have);
    };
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
            fill(target, 0, static_cast<std::uint64_t>(std::max(m_pixelBuffer->size(), 0)));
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
            fill(target, offset, m_stripBytes[i]);
            buffer.unmap();
        }
        buffer.release();
        offset += m_stripBytes[i];
    }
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
        while (glGetError() != GL_NO_ERROR) {
        }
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
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(upload.texels), rows,
                        upload.format.transferFormat, upload.format.transferType, buffer != nullptr ? nullptr : pixels);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    if (buffer != nullptr) buffer->release();
    glBindTexture(upload.format.target, 0);
    return true;
}

void GLImageView::setupShaderProgram() {
    std::string fragment = m_uploadedFormat.packed() && m_uploadedInfo.pixelFormat == pf::Mono8
                               ? shaders::mono8BufferSource(true)
                               : shaders::fragmentSource(m_uploadedInfo.pixelFormat, true, m_textureCount);
    if (fragment.empty()) fragment = shaders::backgroundSource();
    auto program = std::make_unique<QOpenGLShaderProgram>();
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, QByteArray::fromStdString(shaders::vertexSource()));
    if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, QByteArray::fromStdString(fragment))) {
        // Never link without a fragment stage: the colour would be undefined.
        BLOG_ERROR_TAG("GLImageView::setupShaderProgram")
            << "The fragment shader of pixel format 0x" << std::hex << m_uploadedInfo.pixelFormat
            << " does not compile, the background shader is used: " << program->log().toStdString();
        program = std::make_unique<QOpenGLShaderProgram>();
        program->addShaderFromSourceCode(QOpenGLShader::Vertex, QByteArray::fromStdString(shaders::vertexSource()));
        program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                         QByteArray::fromStdString(shaders::backgroundSource()));
    }
    program->bindAttributeLocation(shaders::kVertex, 0);
    program->bindAttributeLocation(shaders::kTexCoord, 1);
    program->bindAttributeLocation(shaders::kTexId, 2);
    m_programUsable = program->link() && program->bind();
    if (!m_programUsable) {
        BLOG_ERROR_TAG("GLImageView::setupShaderProgram")
            << "The shader program does not link: " << program->log().toStdString();
        m_program.reset();
        return;
    }
    GLint units[shaders::kMaxTextures] = {};
    for (int i = 0; i < shaders::kMaxTextures; ++i) units[i] = i < m_textureCount ? i : 0;
    program->setUniformValueArray(shaders::kTextures, units, m_textureCount);
    m_program = std::move(program);
}

void GLImageView::setupProgramAndUniforms(bool setUpAnew) {
    if (!m_program || setUpAnew) setupShaderProgram();
    if (!m_programUsable) return;
    m_program->bind();
    {
        QOpenGLVertexArrayObject::Binder vao(&m_vao);
        m_vertexBuffer.bind();
        m_program->enableAttributeArray(0);
        m_program->enableAttributeArray(1);
        m_program->enableAttributeArray(2);
        m_program->setAttributeBuffer(0, GL_FLOAT, 0, 3, 24);
        m_program->setAttributeBuffer(1, GL_FLOAT, 12, 2, 24);
        m_program->setAttributeBuffer(2, GL_FLOAT, 20, 1, 24);
        m_indexBuffer.bind();
    }
    // Upside down: the framebuffer's first row, read back first, is the widget's top row.
    QMatrix4x4 upsideDown;
    upsideDown.scale(1.0f, -1.0f);
    m_program->setUniformValue(shaders::kMvp, upsideDown * m_mvp->getMatrix());
    m_program->setUniformValue(shaders::kGamma, static_cast<GLfloat>(m_gamma));
    if (m_uploadedFormat.packed()) {
        m_program->setUniformValue(shaders::kTexelWidth, static_cast<GLint>(m_texelCount));
    } else if (m_uploadedInfo.pixelFormat == pf::Mono10 || m_uploadedInfo.pixelFormat == pf::Mono12) {
        m_program->setUniformValue(shaders::kTexelWidth, static_cast<GLint>(m_uploadedInfo.width));
    } else {
        return;
    }
    m_program->setUniformValue(shaders::kImageWidth, static_cast<GLint>(m_uploadedInfo.width));
    m_program->setUniformValue(shaders::kImageHeight, static_cast<GLint>(m_uploadedInfo.height));
    if (m_uploadedFormat.packed() && m_uploadedInfo.pixelFormat == pf::Mono8)
        m_program->setUniformValue(shaders::kLineStride, static_cast<GLint>(m_uploadedInfo.lineSize));
}

void GLImageView::bindTextures() {
    if (!m_stripTextures.empty()) {
        for (std::size_t i = 0; i < m_stripTextures.size(); ++i) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            glBindTexture(m_uploadedFormat.target, m_stripTextures[i]);
        }
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(m_uploadedFormat.target, m_texture);
}

void GLImageView::countPaint() {
    m_paintsCounted += 1.0;
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_intervalStart).count();
    if (elapsed > 1000) {
        m_rate = m_paintsCounted / static_cast<double>(elapsed) * 1000.0;
        m_paintsCounted = 0.0;
        m_intervalStart = now;
    }
    m_drawingRate.store(std::max(0.0, m_rate), std::memory_order_relaxed);
}

bool GLImageView::hasImage() const {
    return (m_texture != 0 && m_pixelBuffer != nullptr) || !m_stripTextures.empty();
}

// --- read-back ---

void GLImageView::getCurrentImageRaw(std::uint8_t** data, std::size_t* size, VYX::vyxImageInfo* info) {
    if (info != nullptr) *info = m_uploadedInfo;
    if (data == nullptr || size == nullptr || !hasImage()) return;
    std::lock_guard lock(m_textureLock);
    const std::uint64_t line = m_uploadedInfo.lineSize;
    if (m_uploadedFrame) {
        const std::uint64_t needed = line * m_uploadedInfo.height;
        const VYX::Frame& frame = *m_uploadedFrame;
        // Read once: the stream may empty a frame it lent while the view still holds it.
        const std::uint8_t* source = frame.getData();
        if (source == nullptr || needed == 0) return;
        m_wholeFrameReadBacks.fetch_add(1, std::memory_order_relaxed);
        if (*data == nullptr || *size < needed) {
            delete[] *data;
            *data = new std::uint8_t[needed];
            *size = needed;
        }
        std::memcpy(*data, source, needed);
        return;
    }
    makeCurrent();
    std::uint64_t needed = 0;
    if (!m_stripBuffers.empty()) {
        for (std::uint64_t bytes : m_stripBytes) needed += bytes;
    } else {
        needed = m_uploadedFormat.packed() ? std::min<std::uint64_t>(m_pixelBuffer->size(), line * m_uploadedInfo.height)
                                           : line * m_uploadedInfo.height;
    }
    if (*data == nullptr || *size < needed) {
        delete[] *data;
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
        for (std::size_t i = 0; i < m_stripBuffers.size(); ++i) copyFrom(*m_stripBuffers[i], m_stripBytes[i]);
    } else {
        copyFrom(*m_pixelBuffer, needed);
    }
    doneCurrent();
}

bool GLImageView::readCurrentBytes(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (out == nullptr || count == 0 || !hasImage()) return false;
    std::lock_guard lock(m_textureLock);
    const std::uint64_t frameBytes = std::uint64_t{m_uploadedInfo.lineSize} * m_uploadedInfo.height;
    if (m_uploadedFrame) {
        VYX::Frame& frame = *m_uploadedFrame;
        // Read once: the stream may empty a frame it lent while the view still holds it.
        const std::uint8_t* source = std::as_const(frame).getData();
        const std::uint64_t have = source != nullptr ? std::min<std::uint64_t>(frameBytes, frame.getSize()) : 0;
        if (offset > have || count > have - offset) return false;
        std::memcpy(out, source + offset, count);
        return true;
    }
    // The buffers in frame order: one, or one per strip.
    std::vector<std::pair<QOpenGLBuffer*, std::uint64_t>> buffers;
    if (!m_stripBuffers.empty()) {
        for (std::size_t i = 0; i < m_stripBuffers.size(); ++i) buffers.emplace_back(m_stripBuffers[i].get(), m_stripBytes[i]);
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
    if (!wasCurrent) doneCurrent();
    return read;
}

QImage::Format GLImageView::currentImageFormat() const {
    switch (m_uploadedInfo.pixelFormat) {
        case pf::BGR8: return QImage::Format_BGR888;
        case pf::RGB8: return m_uploadedFormat.transferFormat == GL_BGRA ? QImage::Format_RGB32 : QImage::Format_RGB888;
        case pf::RGBa8: return QImage::Format_RGBA8888;
        case pf::Mono8: return QImage::Format_Grayscale8;
        case pf::Mono10:
        case pf::Mono12:
        case pf::Mono16: return QImage::Format_Grayscale16;
        case pf::RGB10:
        case pf::RGB12: return QImage::Format_RGBA64;  // raw samples, opaque
        default: return QImage::Format_Invalid;  // RGBa10 and RGBa12 too: no QImage keeps their raw samples
    }
}

namespace {

// Bytes of one pixel in the frame: RGBA64 images come from three 16-bit samples.
int framePixelBytes(QImage::Format format) {
    return format == QImage::Format_RGBA64 ? 6 : QImage::toPixelFormat(format).bitsPerPixel() / 8;
}

// Takes `data` (new[]) over: rows of `lineSize` bytes in the frame's layout.
QImage imageOfFrameRows(std::uint8_t* data, int w, int h, std::uint32_t lineSize, QImage::Format format) {
    if (format == QImage::Format_RGBA64) {
        QImage image(w, h, format);
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const std::uint16_t*>(data + static_cast<std::size_t>(y) * lineSize);
            auto* out = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                std::memcpy(out + 4 * x, in + 3 * x, 6);
                out[4 * x + 3] = 0xFFFF;
            }
        }
        delete[] data;
        return image;
    }
    // The frame's own line size: rows that are not word-aligned stay where they are.
    return QImage(data, w, h, static_cast<qsizetype>(lineSize), format,
                  [](void* bytes) { delete[] static_cast<std::uint8_t*>(bytes); }, data);
}

}  // namespace

QImage GLImageView::getCurrentImage() {
    if (!hasImage()) return {};
    const QImage::Format format = currentImageFormat();
    if (format == QImage::Format_Invalid) return {};
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    getCurrentImageRaw(&data, &size, nullptr);
    if (data == nullptr) return {};
    return imageOfFrameRows(data, static_cast<int>(m_uploadedInfo.width), static_cast<int>(m_uploadedInfo.height),
                            m_uploadedInfo.lineSize, format);
}

QImage GLImageView::getCurrentPixel(QPoint position) {
    if (!hasImage() || position.x() < 0 || position.y() < 0 ||
        static_cast<std::uint32_t>(position.x()) >= m_uploadedInfo.width ||
        static_cast<std::uint32_t>(position.y()) >= m_uploadedInfo.height) {
        return {};
    }
    const QImage::Format format = currentImageFormat();
    if (format == QImage::Format_Invalid) return {};
    const int bytes = framePixelBytes(format);
    const std::uint64_t offset = std::uint64_t(position.y()) * m_uploadedInfo.lineSize + std::uint64_t(position.x()) * bytes;
    auto* data = new std::uint8_t[static_cast<std::size_t>(bytes)];
    if (!readCurrentBytes(offset, data, static_cast<std::size_t>(bytes))) {
        delete[] data;
        return {};
    }
    return imageOfFrameRows(data, 1, 1, static_cast<std::uint32_t>(bytes), format);
}

VYX::vyxImageInfo GLImageView::getDisplayedImageInfo() const { return m_uploadedInfo; }

QPoint GLImageView::mapWidgetToImage(QPoint widgetPos) {
    if (widgetPos == QPoint(0, 0)) return widgetPos;
    const QVector4D p = m_toImage->getMatrix().map(QVector4D(float(widgetPos.x()), float(widgetPos.y()), 0.0f, 1.0f));
    return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

// --- zoom and size ---

void GLImageView::setFitToWindow(bool fit) {
    if (fit == m_fitToWindow) return;
    m_fitToWindow = fit;
    if (fit) viewrect.fitToSize(size());
}

void GLImageView::onFitToViewRect() { viewrect.fitToSize(size()); }

void GLImageView::onMouseWheel(QEvent* event) {
    auto* wheel = dynamic_cast<QWheelEvent*>(event);
    if (wheel == nullptr || (m_texture == 0 && m_stripTextures.empty())) return;
    const QPointF at = wheel->position();
    zoomAt(std::exp(wheel->angleDelta().y() / 2400.0), QPointF(std::round(at.x()), std::round(at.y())));
}

void GLImageView::zoomWithMouseWheel(QWheelEvent* wheelEvent) {
    if (wheelEvent == nullptr || (m_texture == 0 && m_stripTextures.empty())) return;
    zoomAt(std::exp(wheelEvent->angleDelta().y() / 2400.0), QRectF(rect()).center());
}

void GLImageView::zoomAt(double factor, QPointF anchor) {
    m_fitToWindow = false;
    const QPoint position = viewrect.virtualPos();
    const float before = viewrect.scale();
    viewrect.zoom(factor);
    viewrect.setVirtualPos(bd::zoomAnchoredPosition(position, before, viewrect.scale(), anchor));
}

void GLImageView::scaleChanged(float scale) {
    m_mvp->setScale(scale);
    m_toImage->setScale(scale);
    update();
}

void GLImageView::virtualPosChanged(QPoint vpos) {
    m_mvp->setVirtualPos(vpos);
    m_toImage->setVirtualPos(vpos);
    update();
}

void GLImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);  // the framebuffer follows at the next paint
    m_mvp->setWidgetSize(event->size());
    m_toImage->setWidgetSize(event->size());
    if (m_fitToWindow || !event->oldSize().isValid()) viewrect.fitToSize(event->size());
}

void GLImageView::onImageSizeChanged(QSize size) {
    if (size != m_sizeHint) {
        m_sizeHint = size;
        m_mvp->setImageSize(size);
        m_toImage->setImageSize(size);
        viewrect.setBorder(m_mvp->getBorderRect());
    }
    if (viewrect.imageSize() != size) viewrect.setImageSize(size);
}
