// The widget that paints camera frames in their own pixel format: a frame handed over
// from any thread is copied once into pixel buffers (or, on software rasterisers,
// straight from the frame), moved into textures (up to 16
// horizontal strips for tall images, a texture buffer for the packed formats) and
// turned into colours by the format's fragment shader. The view of every image
// viewer, plot window and ROI window.
//
// It draws with its own context into a framebuffer of its size and paints the picture read
// back from it like any widget: a GL widget (QOpenGLWidget) would make its window compose
// every one of its pixels through OpenGL at each paint of the view or of any widget beside
// it, which on a software rasteriser costs more than all the rest of a frame together.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLVertexArrayObject>
#include <QWidget>

#include "display/TextureLayout.h"
#include "display/Viewrect.h"
#include "model/BaseImageContainer.h"

class OpenGLTransform;
class WidgetToImageOpenGLTransform;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QWheelEvent;

class GLImageView : public QWidget, private QOpenGLFunctions {
    Q_OBJECT

public:
    explicit GLImageView(QWidget* parent = nullptr, QSize sizeHint = QSize());
    ~GLImageView() override;

    // Zoom state; the scroll area, central display and plot windows use it directly.
    Viewrect viewrect;

    // The frame last uploaded, read back from the pixel buffers (raw samples).
    QImage getCurrentImage();
    // The raw bytes of the frame last uploaded into *data (allocated with new[] when
    // null or smaller than needed; the caller frees it with delete[]).
    void getCurrentImageRaw(std::uint8_t** data, std::size_t* size, VYX::vyxImageInfo* info);
    // Whole-frame read-backs so far (the two calls above); the per-paint readout must not add any.
    std::uint64_t wholeFrameReadBacks() const { return m_wholeFrameReadBacks.load(std::memory_order_relaxed); }
    // The pixel at `position` as a 1 x 1 image of getCurrentImage's format, reading only its
    // bytes; null outside the image or for formats getCurrentImage has none for.
    QImage getCurrentPixel(QPoint position);
    // `count` raw bytes of the frame last uploaded from byte `offset` on; false, and nothing
    // written, unless all of them lie within it.
    bool readCurrentBytes(std::uint64_t offset, std::uint8_t* out, std::size_t count);
    VYX::vyxImageInfo getDisplayedImageInfo() const;
    // Safe from any thread: the stream's thread reads it for each frame's info line.
    double getDrawingRate() const { return m_drawingRate.load(std::memory_order_relaxed); }
    QPoint mapWidgetToImage(QPoint widgetPos);
    bool hasImage() const;

    void setGamma(double gamma);
    // Only every n-th accepted frame asks for a repaint.
    void setDisplayDivisor(int n);
    // Every frame goes to the same slot: the painter always gets the newest.
    void setSingleBufferMode(bool single);
    void clearFrames();
    // Returns once no texture set-up or upload is running.
    void waitForTextureUpload();
    // Frames go to the textures through pixel buffers, or straight from the frame where the
    // driver gains nothing from the buffer (software rasterisers); chosen from the driver
    // unless set here. Straight from the frame, a packed format is not copied at all where
    // the driver can read the frame's own memory (GL_AMD_pinned_memory).
    enum class UploadPath { PixelBuffer, Direct };
    void setUploadPath(UploadPath path);
    UploadPath uploadPath() const { return m_uploadPath; }

    QSize sizeHint() const override { return m_sizeHint; }

    // The view's own context, made once at its first paint (or first call here) and kept
    // for its life; isValid() is false where none can be made (a platform without OpenGL).
    bool isValid() const;
    QOpenGLContext* context() const;
    // Makes the context current with the view's framebuffer bound.
    void makeCurrent();
    void doneCurrent();
    // Paints anew and returns what the widget shows.
    QImage grabFramebuffer();

signals:
    void requestGUIUpdate();
    void updateImageSize(QSize size);
    void numberOfChannelsChanged(int channels);
    void imagePainted();

public slots:
    // Any thread.
    void onNewImageData(BaseImageContainerPtr img);
    void setFitToWindow(bool fit);
    void onFitToViewRect();
    void onMouseWheel(QEvent* event);
    void zoomWithMouseWheel(QWheelEvent* wheelEvent);

private slots:
    void scaleChanged(float scale);
    void virtualPosChanged(QPoint vpos);
    void onImageSizeChanged(QSize size);

protected:
    void initializeGL();
    // Draws into the framebuffer, with the context current (makeCurrent).
    void paintGL();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Upload;

    void makeConnections();
    bool ensureContext();
    bool ensureFramebuffer();
    void paintPicture();
    BaseImageContainerPtr takeNextFrame();
    void render();
    void clearBackground();
    bool prepareUpload(const VYX::Frame& frame, Upload& upload);
    void setupVertexBuffers();
    void emitNumberOfChannels(const Upload& upload);
    bool setupTextures(const Upload& upload);
    bool createTextures(const Upload& upload, bool direct);
    bool defineTexture(GLuint texture, int unit, const Upload& upload, int rows);
    void uploadFrame(const VYX::Frame& frame, const Upload& upload);
    void setTexturesOfOpenGLBuffers(const Upload& upload);
    bool useDirectUpload(const Upload& upload) const;
    bool usePinnedUpload(const Upload& upload) const;
    bool pinFrame(const std::uint8_t* data, std::uint64_t bytes, const Upload& upload);
    void releasePinnedBuffer();
    bool transferToTexture(int unit, GLuint texture, QOpenGLBuffer* buffer, const std::uint8_t* pixels,
                           const Upload& upload, int rows);
    void setupProgramAndUniforms(bool setUpAnew);
    void setupShaderProgram();
    // The fragment shader of the uploaded frame's format; the background's for one not drawn.
    std::string getFragmentShaderSource(std::uint32_t pixelFormat) const;
    void bindTextures();
    void countPaint();
    void zoomAt(double factor, QPointF anchor);
    void releaseGLObjects();
    void releaseTextures();
    QImage::Format currentImageFormat() const;

    std::atomic<bool> m_uploaded{false};
    std::atomic<int> m_displayDivisor{1};
    std::atomic<std::uint64_t> m_acceptedFrames{0};
    std::atomic<bool> m_singleBuffer{false};

    std::recursive_mutex m_frameLock;
    BaseImageContainerPtr m_frames[2];
    int m_readIndex = -1;

    std::recursive_mutex m_textureLock;

    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_framebuffer;
    bool m_contextFailed = false;  // asked once: a platform without OpenGL stays without
    bool m_initialized = false;
    QImage m_picture;  // the framebuffer read back, top row first

    OpenGLTransform* m_mvp;
    WidgetToImageOpenGLTransform* m_toImage;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    bool m_programUsable = false;
    QOpenGLVertexArrayObject m_vao;
    QOpenGLBuffer m_vertexBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_indexBuffer{QOpenGLBuffer::IndexBuffer};
    std::unique_ptr<QOpenGLBuffer> m_pixelBuffer;
    std::vector<std::unique_ptr<QOpenGLBuffer>> m_stripBuffers;
    std::vector<GLuint> m_stripTextures;
    GLuint m_texture = 0;
    std::vector<std::uint64_t> m_stripBytes;
    std::vector<int> m_stripRowCounts;

    QColor m_background = Qt::lightGray;
    QSize m_sizeHint;
    bool m_fitToWindow = false;
    bool m_firstPaint = true;
    int m_textureCount = 1;
    int m_builtTextureCount = 0;
    double m_gamma = 1.0;
    std::int64_t m_maxTextureBufferSize = 0;
    UploadPath m_uploadPath = UploadPath::PixelBuffer;
    BaseImageContainerPtr m_uploadedFrame;  // direct and pinned uploads only
    bool m_pinnedMemory = false;            // the driver reads buffers over our memory
    GLuint m_pinnedBuffer = 0;              // over m_uploadedFrame's bytes
    const std::uint8_t* m_pinnedData = nullptr;
    std::uint64_t m_pinnedBytes = 0;
    bool m_uploadPathChosen = false;

    VYX::vyxImageInfo m_uploadedInfo{};
    brindle::display::TextureFormat m_uploadedFormat;
    std::uint64_t m_texelCount = 0;

    double m_rate = 0.0;
    double m_paintsCounted = 0.0;
    std::chrono::steady_clock::time_point m_intervalStart;
    std::atomic<double> m_drawingRate{0.0};  // written by painting, read by frame delivery
    std::atomic<std::uint64_t> m_wholeFrameReadBacks{0};
};
