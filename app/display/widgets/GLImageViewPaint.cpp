// GLImageView's paint: the draw into the framebuffer, its read-back into the widget, shader and uniforms.
#include "display/GLImageView.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QPainter>

#include <brindle/log/log.h>

#include "GLImageViewUpload.h"
#include "display/OpenGLTransform.h"
#include "display/formats/ShaderSources.h"
#include "model/PixelFormats.h"

namespace bd = brindle::display;
namespace pf = VYX::PixelFormat;
namespace shaders = brindle::display::shaders;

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
            setUpAnew = !hasTextures || !upload.fitsTexturesOf(m_uploadedInfo, m_uploadedFormat, m_textureCount);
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

std::string GLImageView::getFragmentShaderSource(std::uint32_t pixelFormat) const {
    std::string fragment = m_uploadedFormat.packed() && bd::showsAsByteBuffer(pixelFormat)
                               ? shaders::byteBufferSource(pixelFormat, true)
                               : shaders::fragmentSource(pixelFormat, true, m_textureCount);
    return fragment.empty() ? shaders::backgroundSource() : fragment;
}

void GLImageView::setupShaderProgram() {
    const std::string fragment = getFragmentShaderSource(m_uploadedInfo.pixelFormat);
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
    if (m_uploadedFormat.packed() && bd::showsAsByteBuffer(m_uploadedInfo.pixelFormat))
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

bool GLImageView::hasImage() const { return (m_texture != 0 && m_pixelBuffer != nullptr) || !m_stripTextures.empty(); }
