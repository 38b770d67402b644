// The image view against the camera's rate and against a bare texture upload on the
// same GL context. Frames are 16384 × 1000, as a line-scan camera delivers them.
//   HandOver/<format>      onNewImageData on the delivering thread (frames/s: items/s)
//   PaintUpload/<format>   one frame handed over, uploaded and drawn, then glFinish
//   BareUpload/<format>    glTexSubImage2D of the same bytes into a texture, then glFinish
// BayerRG8 reaches the view as the stream's conversion hands it over: demosaiced into RGB8
// in buffers the conversion reuses in turn (on the grab thread, not the view's: PaintUpload
// converts each frame outside its timing). Needs an X display with GL.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include "GLViewTestFrames.h"
#include "display/GLImageView.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

namespace {

namespace pf = VYX::PixelFormat;

constexpr std::uint32_t kWidth = 16384;
constexpr std::uint32_t kHeight = 1000;

const std::uint32_t kFormats[] = {pf::Mono8, pf::Mono12p, pf::BayerRG8};

std::uint32_t lineSizeOf(std::uint32_t format) { return format == pf::Mono12p ? kWidth * 3 / 2 : kWidth; }

BaseImageContainerPtr rawFrame(std::uint32_t format) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lineSizeOf(format)) * kHeight);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return glviewtest::makeFrame(std::move(bytes), kWidth, kHeight, lineSizeOf(format), 1, format);
}

// A frame over the conversion's reused buffer, as the stream's processed frames are.
class ConvertedFrame : public VYX::Frame {
public:
    ConvertedFrame(const std::vector<std::uint8_t>& bytes, VYX::vyxImageInfo info) : m_bytes(bytes), m_info(info) {}
    VYX::vyxImageInfo getImageInfo() const override { return m_info; }
    std::uint64_t getSize() const override { return m_bytes.size(); }
    const std::uint8_t* getData() const override { return m_bytes.data(); }
    std::uint8_t* getData() override { return const_cast<std::uint8_t*>(m_bytes.data()); }
    bool isEmpty() const override { return m_bytes.empty(); }
    std::uint64_t getFrameId() const override { return 0; }
    std::uint64_t getTimestamp() const override { return 0; }
    VYX::Frame* clone() const override { return nullptr; }
    const VYX::vyxNewBufferEventData* getBufferEventData() const override { return nullptr; }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return nullptr; }
    void detach() override {}

private:
    const std::vector<std::uint8_t>& m_bytes;
    VYX::vyxImageInfo m_info;
};

// The stream's conversion of a Bayer frame into its reused RGB8 buffer.
BaseImageContainerPtr convert(const BaseImageContainerPtr& raw, std::vector<std::uint8_t>& rgb) {
    rgb.resize(static_cast<std::size_t>(kWidth) * 3 * kHeight);
    Marlo::ImageProcessing::debayerToRgb8(pf::BayerRG8, raw->getData(), kWidth, kHeight, kWidth, rgb.data());
    return std::make_shared<ConvertedFrame>(rgb, VYX::vyxImageInfo{kWidth, kHeight, kWidth * 3, 3, pf::RGB8});
}

// Paints on request (repaint() leaves the timing of a paint to the window system): the draw
// and the read-back of the picture the widget then shows, as every paint of the view does.
class BenchView : public GLImageView {
public:
    void paintNow() { grabFramebuffer(); }
};

BenchView& view() {
    static BenchView* instance = [] {
        auto* v = new BenchView;
        v->resize(800, 600);
        v->show();
        QApplication::processEvents();
        v->repaint();
        return v;
    }();
    return *instance;
}

void HandOver(benchmark::State& state) {
    const std::uint32_t format = kFormats[state.range(0)];
    BaseImageContainerPtr frame = rawFrame(format);
    view().setDisplayDivisor(1);
    for (auto _ : state) view().onNewImageData(frame);
    view().clearFrames();
    QApplication::processEvents();  // the queued repaint requests
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(format == pf::Mono12p ? "Mono12p" : format == pf::Mono8 ? "Mono8" : "BayerRG8");
}

void PaintUpload(benchmark::State& state) {
    const std::uint32_t format = kFormats[state.range(0)];
    BaseImageContainerPtr raw = rawFrame(format);
    // Two buffers in turn: the conversion never writes the one the view still holds.
    std::vector<std::uint8_t> rgb[2];
    std::size_t next = 0;
    int paints = 0;
    // Disconnected at the end: the benchmark calls this function several times, and a counter
    // of an earlier call is gone by the next.
    const QMetaObject::Connection counting =
        QObject::connect(&view(), &GLImageView::imagePainted, &view(), [&paints] { ++paints; });
    view().setSingleBufferMode(true);
    view().onNewImageData(format == pf::BayerRG8 ? convert(raw, rgb[next++ % 2]) : raw);
    view().paintNow();  // textures and program outside the timing
    for (auto _ : state) {
        BaseImageContainerPtr frame = raw;
        if (format == pf::BayerRG8) {
            state.PauseTiming();
            frame = convert(raw, rgb[next++ % 2]);
            state.ResumeTiming();
        }
        view().onNewImageData(frame);
        view().paintNow();
    }
    view().setSingleBufferMode(false);
    QObject::disconnect(counting);
    state.SetItemsProcessed(state.iterations());
    state.counters["paints"] = paints;
}

// The draw alone: the textures hold the frame already, nothing is handed over.
void DrawOnly(benchmark::State& state) {
    const std::uint32_t format = kFormats[state.range(0)];
    BaseImageContainerPtr raw = rawFrame(format);
    std::vector<std::uint8_t> rgb;
    view().setSingleBufferMode(true);
    view().onNewImageData(format == pf::BayerRG8 ? convert(raw, rgb) : raw);
    view().paintNow();
    for (auto _ : state) view().paintNow();
    view().setSingleBufferMode(false);
    state.SetItemsProcessed(state.iterations());
}

void BareUpload(benchmark::State& state) {
    const std::uint32_t format = kFormats[state.range(0)];
    // The bytes the view uploads: the raw frame, or the stream's converted picture.
    BaseImageContainerPtr raw = rawFrame(format);
    std::vector<std::uint8_t> bytes(raw->getData(), raw->getData() + raw->getSize());
    GLsizei width = static_cast<GLsizei>(lineSizeOf(format));
    GLenum transfer = GL_RED;
    GLint internal = GL_R8;
    if (format == pf::BayerRG8) {
        std::vector<std::uint8_t> rgb;
        convert(raw, rgb);
        bytes = std::move(rgb);
        width = static_cast<GLsizei>(kWidth);
        transfer = GL_RGB;
        internal = GL_RGB8;
    }
    view().makeCurrent();
    QOpenGLFunctions* gl = view().context()->functions();
    GLint max = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    if (width > max) {  // a 2-D texture cannot be that wide: the same bytes as more rows
        width /= 2;
    }
    const GLsizei rows = static_cast<GLsizei>(bytes.size() / (transfer == GL_RGB ? 3 : 1) / width);
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, internal, width, rows, 0, transfer, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state) {
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, rows, transfer, GL_UNSIGNED_BYTE, bytes.data());
        gl->glFinish();
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glDeleteTextures(1, &texture);
    view().doneCurrent();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(HandOver)->DenseRange(0, 2)->UseRealTime();
BENCHMARK(PaintUpload)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DrawOnly)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareUpload)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
