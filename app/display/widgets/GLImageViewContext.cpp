// GLImageView's life: construction, its own context and framebuffer, and the GL objects made and freed.
#include "display/GLImageView.h"

#include <utility>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QSurfaceFormat>

#include <brindle/log/log.h>

#include "display/OpenGLTransform.h"
#include "display/WidgetToImageOpenGLTransform.h"

namespace bd = brindle::display;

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
    // The last delivery may have run on another thread, which then handed the view to this one
    // through Qt's event queue (deleteLater); the frame lock orders its writes before the frames go.
    clearFrames();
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
        m_uploadPath =
            bd::pixelBufferHelps(renderer != nullptr ? renderer : "") ? UploadPath::PixelBuffer : UploadPath::Direct;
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

void GLImageView::releaseTextures() {
    std::lock_guard lock(m_textureLock);
    if (m_texture != 0) glDeleteTextures(1, &m_texture);
    m_texture = 0;
    // Every draw that read the frame's memory has finished (render waits for it).
    releasePinnedBuffer();
    m_uploadedFrame.reset();
    if (!m_stripTextures.empty())
        glDeleteTextures(static_cast<GLsizei>(m_stripTextures.size()), m_stripTextures.data());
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
