// The image view on a real GL context (Xvfb, Mesa): frames of known samples are
// handed over, painted and read back from the framebuffer.
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <qttest/QtTestSupport.h>

#include "GLViewTestFrames.h"
#include "TestFrames.h"
#include "display/GLImageView.h"
#include "display/ImgFileUtil.h"
#include "model/QImageContainer.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

using glviewtest::le16;
using glviewtest::makeFrame;
namespace pf = VYX::PixelFormat;

Q_DECLARE_METATYPE(BaseImageContainerPtr*)

namespace {

using Rgb = std::array<double, 3>;  // expected colour, 0..1, at gamma 1

struct FormatCase {
    BaseImageContainerPtr frame;
    std::vector<Rgb> pixels;  // row by row
};

Rgb grey(double v) { return {v, v, v}; }

// Two pixels of each format, the second bright; colours by the bit orders the
// object model's conversion reads.
FormatCase formatCase(std::uint32_t format) {
    switch (format) {
        case pf::Mono8: return {makeFrame({64, 200}, 2, 1, 2, 1, format), {grey(64 / 255.0), grey(200 / 255.0)}};
        case pf::Mono10:
            return {makeFrame(le16({256, 1023}), 2, 1, 4, 1, format),
                    {grey(256 * 64 / 65535.0), grey(1023 * 64 / 65535.0)}};
        case pf::Mono12:
            return {makeFrame(le16({1024, 4095}), 2, 1, 4, 1, format),
                    {grey(1024 * 16 / 65535.0), grey(4095 * 16 / 65535.0)}};
        case pf::Mono12p:
            return {makeFrame(testframes::packMono12p({0x400, 0xABC}), 2, 1, 3, 1, format),
                    {grey(0x400 / 4095.0), grey(0xABC / 4095.0)}};
        case pf::Mono10p:
            return {makeFrame(glviewtest::packMono10p({256, 800}), 2, 1, 3, 1, format),
                    {grey(256 / 1023.0), grey(800 / 1023.0)}};
        case pf::RGB8:
            return {makeFrame({200, 10, 0, 0, 100, 250}, 2, 1, 6, 3, format),
                    {{200 / 255.0, 10 / 255.0, 0}, {0, 100 / 255.0, 250 / 255.0}}};
        case pf::BGR8:
            return {makeFrame({0, 10, 200, 250, 100, 0}, 2, 1, 6, 3, format),
                    {{200 / 255.0, 10 / 255.0, 0}, {0, 100 / 255.0, 250 / 255.0}}};
        case pf::RGBa8:
            return {makeFrame({200, 10, 0, 255, 0, 100, 250, 255}, 2, 1, 8, 4, format),
                    {{200 / 255.0, 10 / 255.0, 0}, {0, 100 / 255.0, 250 / 255.0}}};
        case pf::BGRa8:
            return {makeFrame({0, 10, 200, 255, 250, 100, 0, 255}, 2, 1, 8, 4, format),
                    {{200 / 255.0, 10 / 255.0, 0}, {0, 100 / 255.0, 250 / 255.0}}};
        case pf::RGB10p32:
            return {makeFrame(glviewtest::packRgb10p32({1023, 512, 0, 0, 100, 800}), 2, 1, 8, 3, format),
                    {{1.0, 512 / 1023.0, 0}, {0, 100 / 1023.0, 800 / 1023.0}}};
        case pf::RGB10:
            return {makeFrame(le16({1023, 512, 0, 0, 100, 800}), 2, 1, 12, 3, format),
                    {{1023 * 64 / 65535.0, 512 * 64 / 65535.0, 0}, {0, 100 * 64 / 65535.0, 800 * 64 / 65535.0}}};
        case pf::RGB12:
            return {makeFrame(le16({4095, 2048, 0, 0, 400, 3200}), 2, 1, 12, 3, format),
                    {{4095 * 16 / 65535.0, 2048 * 16 / 65535.0, 0}, {0, 400 * 16 / 65535.0, 3200 * 16 / 65535.0}}};
        case pf::RGBa10:
            return {makeFrame(le16({1023, 512, 0, 1023, 0, 100, 800, 1023}), 2, 1, 16, 4, format),
                    {{1023 * 64 / 65535.0, 512 * 64 / 65535.0, 0}, {0, 100 * 64 / 65535.0, 800 * 64 / 65535.0}}};
        case pf::RGBa12:
            return {makeFrame(le16({4095, 2048, 0, 4095, 0, 400, 3200, 4095}), 2, 1, 16, 4, format),
                    {{4095 * 16 / 65535.0, 2048 * 16 / 65535.0, 0}, {0, 400 * 16 / 65535.0, 3200 * 16 / 65535.0}}};
        default: return {};
    }
}

// A frame whose stream takes its memory back after `readsLeft` more reads of it.
class EmptiedFrame : public glviewtest::BytesFrame {
public:
    using BytesFrame::BytesFrame;
    const std::uint8_t* getData() const override { return read() ? BytesFrame::getData() : nullptr; }
    std::uint8_t* getData() override { return read() ? BytesFrame::getData() : nullptr; }
    mutable int readsLeft = 1 << 30;

private:
    bool read() const { return readsLeft-- > 0; }
};

}  // namespace

class GLImageViewTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GLImageView> m_view;

    // A view on the upload path of the test row, if the row names one.
    GLImageView* newView(QSize size) {
        m_view = std::make_unique<GLImageView>(nullptr, QSize());
        m_view->resize(size);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get())) return nullptr;
        const QByteArray tag = QTest::currentDataTag() != nullptr ? QTest::currentDataTag() : "";
        if (tag.endsWith(" via pixel buffer")) m_view->setUploadPath(GLImageView::UploadPath::PixelBuffer);
        if (tag.endsWith(" direct")) m_view->setUploadPath(GLImageView::UploadPath::Direct);
        return m_view.get();
    }

    // Each row once per upload path: frames reach the textures through pixel buffers or
    // straight from the frame, and both must draw the same.
    static void addPathRows(const QByteArray& name, const std::function<void(QTestData&)>& values) {
        values(QTest::newRow((name + " via pixel buffer").constData()));
        values(QTest::newRow((name + " direct").constData()));
    }

    // Hands the frame over, fits the picture into the widget and grabs what was drawn.
    QImage show(GLImageView* view, BaseImageContainerPtr frame) {
        QSignalSpy painted(view, &GLImageView::imagePainted);
        view->onNewImageData(std::move(frame));
        if (!painted.wait(10000)) return {};
        view->onFitToViewRect();
        view->viewrect.setVirtualPos(QPoint(0, 0));
        return view->grabFramebuffer();
    }

    // The widget pixel at the centre of image pixel (x, y).
    static QRgb at(const QImage& grab, GLImageView* view, int x, int y) {
        const QSize vs = view->viewrect.virtualSize();
        const QSize is = view->viewrect.imageSize();
        const QPoint vp = view->viewrect.virtualPos();
        const int wx = vp.x() + static_cast<int>((x + 0.5) * vs.width() / is.width());
        const int wy = vp.y() + static_cast<int>((y + 0.5) * vs.height() / is.height());
        return grab.pixel(wx, wy);
    }

    static bool near(QRgb actual, const Rgb& expected, double gamma, int tolerance = 2) {
        const int e[3] = {
            static_cast<int>(std::lround(255.0 * std::pow(expected[0], 1.0 / gamma))),
            static_cast<int>(std::lround(255.0 * std::pow(expected[1], 1.0 / gamma))),
            static_cast<int>(std::lround(255.0 * std::pow(expected[2], 1.0 / gamma))),
        };
        return std::abs(qRed(actual) - e[0]) <= tolerance && std::abs(qGreen(actual) - e[1]) <= tolerance &&
               std::abs(qBlue(actual) - e[2]) <= tolerance;
    }

    static QString describe(QRgb c) { return QString("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

    int maxTextureSize() {
        m_view->makeCurrent();
        GLint max = 0;
        m_view->context()->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        m_view->doneCurrent();
        return max;
    }

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void cleanup() { m_view.reset(); }

    void formats_data() {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<double>("gamma");
        for (std::uint32_t code : getSupportedPixelFormats()) {
            const QByteArray name = ImgFileUtil::getPixelFormatName(code).toLatin1();
            addPathRows(name + " gamma 1", [&](QTestData& row) { row << code << 1.0; });
            addPathRows(name + " gamma 2", [&](QTestData& row) { row << code << 2.0; });
        }
    }

    void formats() {
        QFETCH(quint32, format);
        QFETCH(double, gamma);
        GLImageView* view = newView(QSize(200, 100));
        QVERIFY(view);
        view->setGamma(gamma);
        FormatCase c = formatCase(format);
        QVERIFY(c.frame);
        QSignalSpy channels(view, &GLImageView::numberOfChannelsChanged);
        const QImage grab = show(view, c.frame);
        QVERIFY(!grab.isNull());
        QCOMPARE(channels.count(), 1);
        const bool threeChannels =
            format == pf::RGB8 || format == pf::BGR8 || format == pf::RGB10 || format == pf::RGB12;
        QCOMPARE(channels.at(0).at(0).toInt(), (format >> 24) == 0x01 ? 1 : threeChannels ? 3 : 4);
        for (int x = 0; x < 2; ++x) {
            const QRgb actual = at(grab, view, x, 0);
            QVERIFY2(near(actual, c.pixels[x], gamma),
                     qPrintable(QString("pixel %1: %2").arg(x).arg(describe(actual))));
        }
        brindle::qttest::saveScreenshot(
            grab, "display", QString("glimageview_%1_gamma%2").arg(ImgFileUtil::getPixelFormatName(format)).arg(gamma));
    }

    // Odd widths: rows of an odd number of bytes must not be read as word-aligned.
    void oddWidths_data() {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<quint32>("width");
        for (quint32 width : {3u, 1001u}) {
            for (quint32 format : {pf::Mono8, pf::RGB8, pf::Mono12, pf::Mono12p, pf::Mono10p}) {
                const QByteArray name = ImgFileUtil::getPixelFormatName(format).toLatin1();
                addPathRows(name + " " + QByteArray::number(width), [&](QTestData& row) { row << format << width; });
            }
        }
    }

    void oddWidths() {
        QFETCH(quint32, format);
        QFETCH(quint32, width);
        const std::uint32_t height = 3;
        GLImageView* view = newView(QSize(static_cast<int>(width) * (width < 10 ? 60 : 1), 200));
        QVERIFY(view);
        // Sample of pixel p, 0..255, changing along the row and from row to row.
        auto sample = [](std::uint32_t p) { return static_cast<std::uint32_t>((p * 37 + 11) % 256); };
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> values;
        std::uint32_t lineSize = width;
        for (std::uint32_t p = 0; p < width * height; ++p) {
            const std::uint32_t s = sample(p);
            if (format == pf::Mono8) bytes.push_back(static_cast<std::uint8_t>(s));
            if (format == pf::RGB8)
                bytes.insert(bytes.end(), {std::uint8_t(s), std::uint8_t(255 - s), std::uint8_t(s / 2)});
            if (format == pf::Mono12) values.push_back(static_cast<std::uint16_t>(s * 16 + 5));
            if (format == pf::Mono12p) values.push_back(static_cast<std::uint16_t>(s * 16 + 5));
            if (format == pf::Mono10p) values.push_back(static_cast<std::uint16_t>(s * 4 + 1));
        }
        if (format == pf::RGB8) lineSize = width * 3;
        if (format == pf::Mono12) bytes = le16(values), lineSize = width * 2;
        if (format == pf::Mono12p) bytes = testframes::packMono12p(values), lineSize = (width * 3 + 1) / 2;
        if (format == pf::Mono10p) bytes = glviewtest::packMono10p(values), lineSize = (width * 5 + 3) / 4;
        const QImage grab = show(view, makeFrame(bytes, width, height, lineSize, 1, format));
        QVERIFY(!grab.isNull());

        // What the object model makes of the same bytes, for the packed formats.
        std::unique_ptr<std::uint8_t[]> model;
        if (format == pf::Mono12p || format == pf::Mono10p) {
            const VYX::vyxImageInfo in{width, height, lineSize, 1, format};
            VYX::vyxImageInfo out{};
            std::uint8_t* target = nullptr;
            Marlo::ImageProcessing::convertPixelFormat(bytes.data(), &in, &target, &out, pf::Mono16);
            QVERIFY(target);
            model.reset(target);
        }
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x : {0u, 1u, width / 2, width - 2, width - 1}) {
                const std::uint32_t p = y * width + x;
                const std::uint32_t s = sample(p);
                Rgb expected = grey(s / 255.0);
                if (format == pf::RGB8) expected = {s / 255.0, (255 - s) / 255.0, (s / 2) / 255.0};
                if (format == pf::Mono12) expected = grey((s * 16 + 5) * 16 / 65535.0);
                if (model) expected = grey((model[2 * p] | (model[2 * p + 1] << 8)) / 65535.0);
                const QRgb actual = at(grab, view, static_cast<int>(x), static_cast<int>(y));
                QVERIFY2(near(actual, expected, 1.0),
                         qPrintable(QString("pixel %1, %2: %3").arg(x).arg(y).arg(describe(actual))));
            }
        }
        if (width == 3) {
            brindle::qttest::saveScreenshot(
                grab, "display", QString("glimageview_width3_%1").arg(ImgFileUtil::getPixelFormatName(format)));
        }
    }

    void tallFramesAreDrawnInStrips_data() {
        QTest::addColumn<int>("unused");
        addPathRows("tall", [](QTestData& row) { row << 0; });
    }

    // A camera line of 8 pixels, 32769 lines: three strips, the first rows at the top.
    void tallFramesAreDrawnInStrips() {
        GLImageView* view = newView(QSize(64, 64));
        QVERIFY(view);
        const int max = maxTextureSize();
        if (max >= 32769) QSKIP("This GL draws 32769 rows in one texture");
        const std::uint32_t height = 2 * static_cast<std::uint32_t>(max) + 1;
        const std::vector<int> rows = brindle::display::stripRows(height, 3);
        std::vector<std::uint8_t> bytes(8u * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            const int strip = static_cast<int>(y) / rows[0];
            std::fill_n(bytes.begin() + 8 * y, 8, static_cast<std::uint8_t>(40 + 80 * strip + (y % 2) * 10));
        }
        QVERIFY(!show(view, makeFrame(bytes, 8, height, 8, 1, pf::Mono8)).isNull());
        QVERIFY(view->hasImage());
        view->viewrect.fitToImageSize();
        for (int strip = 0; strip < 3; ++strip) {
            for (int offset : {0, rows[0] - 2}) {
                const int first = strip * rows[0] + std::min(offset, rows[strip] - 2);
                view->viewrect.setVirtualPos(QPoint(0, -first));
                const QImage grab = view->grabFramebuffer();
                QCOMPARE(qGray(grab.pixel(4, 0)), 40 + 80 * strip + (first % 2) * 10);
                QCOMPARE(qGray(grab.pixel(4, 1)), 40 + 80 * strip + ((first + 1) % 2) * 10);
            }
        }
        std::uint8_t* raw = nullptr;
        std::size_t size = 0;
        VYX::vyxImageInfo info{};
        view->getCurrentImageRaw(&raw, &size, &info);
        std::unique_ptr<std::uint8_t[]> owned(raw);
        QCOMPARE(size, bytes.size());
        QVERIFY(std::equal(bytes.begin(), bytes.end(), raw));
        QCOMPARE(info.height, height);
    }

    // A frame drawn straight from the stream's memory may be emptied by the stream (its buffer
    // taken back for a newer picture) while a read-back copies it: the read gives the bytes it
    // saw or nothing, and never reads from the emptied frame.
    void aFrameEmptiedDuringReadBackGivesNothing() {
        GLImageView* view = newView(QSize(64, 64));
        QVERIFY(view);
        view->setUploadPath(GLImageView::UploadPath::Direct);
        const std::vector<std::uint8_t> bytes{10, 20, 30, 40, 50, 60, 70, 80};
        auto frame = std::make_shared<EmptiedFrame>(bytes, VYX::vyxImageInfo{4, 2, 4, 1, pf::Mono8});
        QVERIFY(!show(view, frame).isNull());
        QVERIFY(view->hasImage());
        for (int readsLeft : {0, 1, 2}) {
            frame->readsLeft = readsLeft;
            std::uint8_t* raw = nullptr;
            std::size_t size = 0;
            view->getCurrentImageRaw(&raw, &size, nullptr);
            const std::unique_ptr<std::uint8_t[]> owned(raw);
            if (raw != nullptr) {
                QCOMPARE(size, bytes.size());
                QVERIFY(std::equal(bytes.begin(), bytes.end(), raw));
            }
        }
    }

    void aFrameDrawnFromItsOwnMemoryAndThenEmptiedIsNotDrawnAgain_data() {
        QTest::addColumn<quint32>("format");
        QTest::newRow("Mono12p") << pf::Mono12p;
        QTest::newRow("RGB8") << pf::RGB8;
    }

    // A frame drawn from its own memory (the driver reads the frame, nothing is copied) and
    // then emptied by its stream, whose memory may be gone with it: the next paint draws the
    // background, never the memory the frame had.
    void aFrameDrawnFromItsOwnMemoryAndThenEmptiedIsNotDrawnAgain() {
        QFETCH(quint32, format);
        GLImageView* view = newView(QSize(64, 64));
        QVERIFY(view);
        view->makeCurrent();
        const bool pinned = view->context()->hasExtension(QByteArrayLiteral("GL_AMD_pinned_memory"));
        view->doneCurrent();
        if (!pinned) QSKIP("the driver cannot read the frame's own memory: frames are copied");
        view->setUploadPath(GLImageView::UploadPath::Direct);
        const FormatCase c = formatCase(format);
        const std::vector<std::uint8_t> bytes(c.frame->getData(), c.frame->getData() + c.frame->getSize());
        auto frame = std::make_shared<EmptiedFrame>(bytes, c.frame->getImageInfo());
        QImage grab = show(view, frame);
        QVERIFY(near(at(grab, view, 1, 0), c.pixels[1], 1.0));
        frame->readsLeft = 0;
        QSignalSpy painted(view, &GLImageView::imagePainted);
        view->update();
        QVERIFY(painted.wait(10000));
        grab = view->grabFramebuffer();
        QCOMPARE(QColor(at(grab, view, 1, 0)), QColor(Qt::lightGray));
        QVERIFY(!view->hasImage());
    }

    void paddedRowsShowOnlyTheirPixels_data() {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<quint32>("lineSize");
        addPathRows("Mono8 rows of 8 bytes for 3 pixels", [](QTestData& row) { row << pf::Mono8 << 8u; });
        // RGB rows padded to 2, 4 and 8 bytes, and by one whole pixel.
        addPathRows("RGB8 rows of 10 bytes for 3 pixels", [](QTestData& row) { row << pf::RGB8 << 10u; });
        addPathRows("RGB8 rows of 12 bytes for 3 pixels", [](QTestData& row) { row << pf::RGB8 << 12u; });
        addPathRows("BGR8 rows of 16 bytes for 3 pixels", [](QTestData& row) { row << pf::BGR8 << 16u; });
    }

    // Rows lie line size bytes apart: the bytes after a row's pixels are never shown.
    void paddedRowsShowOnlyTheirPixels() {
        QFETCH(quint32, format);
        QFETCH(quint32, lineSize);
        GLImageView* view = newView(QSize(60, 40));
        QVERIFY(view);
        auto sample = [](int x, int y) { return 10 + 30 * y + 10 * x; };
        const bool mono = format == pf::Mono8;
        std::vector<std::uint8_t> bytes(2 * lineSize, 0xEE);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const int s = sample(x, y);
                std::uint8_t* p = bytes.data() + y * lineSize + x * (mono ? 1 : 3);
                p[0] = static_cast<std::uint8_t>(s);
                if (mono) continue;
                p[1] = static_cast<std::uint8_t>(255 - s);
                p[format == pf::RGB8 ? 2 : 0] = static_cast<std::uint8_t>(s / 2);
                p[format == pf::RGB8 ? 0 : 2] = static_cast<std::uint8_t>(s);
            }
        }
        const QImage grab = show(view, makeFrame(bytes, 3, 2, lineSize, mono ? 1 : 3, format));
        QVERIFY(!grab.isNull());
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const double s = sample(x, y) / 255.0;
                const Rgb expected = mono ? grey(s) : Rgb{s, 1.0 - s, (sample(x, y) / 2) / 255.0};
                const QRgb actual = at(grab, view, x, y);
                QVERIFY2(near(actual, expected, 1.0, 0),
                         qPrintable(QString("pixel %1, %2: %3").arg(x).arg(y).arg(describe(actual))));
            }
        }
    }

    void bytesDrawnFromTheFrameShowAsTheTexture_data() {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<quint32>("width");
        QTest::addColumn<quint32>("height");
        QTest::addColumn<quint32>("padding");
        for (quint32 format : {pf::Mono8, pf::RGB8, pf::BGR8}) {
            const QByteArray name = ImgFileUtil::getPixelFormatName(format).toLatin1();
            QTest::newRow(name + " 1 x 1") << format << 1u << 1u << 0u;
            QTest::newRow(name + " one column") << format << 1u << 7u << 0u;
            QTest::newRow(name + " one row of 1001") << format << 1001u << 1u << 0u;
            QTest::newRow(name + " 333 x 5, padded rows") << format << 333u << 5u << 1u;
        }
    }

    // Where the driver reads the frame itself the view draws from the frame's bytes rather
    // than a texture: fitted, zoomed in and panned, the picture is the texture's, pixel for pixel.
    void bytesDrawnFromTheFrameShowAsTheTexture() {
        QFETCH(quint32, format);
        QFETCH(quint32, width);
        QFETCH(quint32, height);
        QFETCH(quint32, padding);
        const std::uint32_t channels = format == pf::Mono8 ? 1 : 3;
        // Padded to the next 2, 4 or 8 bytes, the paddings GL can describe.
        std::uint32_t lineSize = width * channels;
        if (padding != 0) lineSize = (lineSize + 7) / 8 * 8;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lineSize) * height);
        std::uint32_t state = 12345;
        for (auto& b : bytes) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
        std::vector<QImage> grabs;
        for (auto path : {GLImageView::UploadPath::PixelBuffer, GLImageView::UploadPath::Direct}) {
            GLImageView* view = newView(QSize(200, 100));
            QVERIFY(view);
            view->setUploadPath(path);
            QImage fitted = show(view, makeFrame(bytes, width, height, lineSize, channels, format));
            QVERIFY(!fitted.isNull());
            view->viewrect.zoom(7.0);
            view->viewrect.setVirtualPos(QPoint(-3, -2));
            const QImage zoomed = view->grabFramebuffer();
            QVERIFY(!zoomed.isNull());
            fitted = fitted.copy();
            fitted.setDevicePixelRatio(1.0);
            QImage both(fitted.width(), fitted.height() * 2, QImage::Format_RGB32);
            QPainter painter(&both);
            painter.drawImage(0, 0, fitted);
            painter.drawImage(0, fitted.height(), zoomed);
            painter.end();
            grabs.push_back(both);
        }
        QCOMPARE(grabs[1].size(), grabs[0].size());
        for (int y = 0; y < grabs[0].height(); ++y) {
            for (int x = 0; x < grabs[0].width(); ++x) {
                if (grabs[0].pixel(x, y) == grabs[1].pixel(x, y)) continue;
                QFAIL(qPrintable(QString("widget pixel %1, %2: texture %3, frame's bytes %4")
                                     .arg(x)
                                     .arg(y % 100)
                                     .arg(describe(grabs[0].pixel(x, y)))
                                     .arg(describe(grabs[1].pixel(x, y)))));
            }
        }
    }

    // 17 strips cannot be drawn: the background stays, no texture is used.
    void seventeenStripsKeepTheBackground() {
        GLImageView* view = newView(QSize(64, 64));
        QVERIFY(view);
        // Strips are 2-D textures: a driver that reads the frame itself draws a Mono8 frame
        // this tall from one texture buffer.
        view->setUploadPath(GLImageView::UploadPath::PixelBuffer);
        const std::uint32_t height = 16u * static_cast<std::uint32_t>(maxTextureSize()) + 1;
        QVERIFY(!show(view, makeFrame({64, 128}, 2, 1, 2, 1, pf::Mono8)).isNull());
        QVERIFY(view->hasImage());
        const QImage grab = show(view, makeFrame(std::vector<std::uint8_t>(height, 255), 1, height, 1, 1, pf::Mono8));
        QVERIFY(!view->hasImage());
        QCOMPARE(QColor(grab.pixel(32, 32)), QColor(Qt::lightGray));
        QCOMPARE(QColor(grab.pixel(0, 0)), QColor(Qt::lightGray));
    }

    void displayDivisorRequestsEveryTenthRepaint() {
        GLImageView* view = newView(QSize(40, 40));
        QVERIFY(view);
        view->setDisplayDivisor(10);
        QSignalSpy requests(view, &GLImageView::requestGUIUpdate);
        for (int i = 1; i <= 25; ++i) {
            // The frames after the 20th are of another size: taken without an upload, they
            // must not replace the textures either.
            const std::uint32_t side = i > 20 ? 2 : 1;
            view->onNewImageData(
                makeFrame(std::vector<std::uint8_t>(side * side, std::uint8_t(i * 8)), side, side, side, 1, pf::Mono8));
            if (i % 10 == 0) {
                QSignalSpy painted(view, &GLImageView::imagePainted);
                QVERIFY(painted.wait(10000));
            }
        }
        QCOMPARE(requests.count(), 2);
        // The frames after the 20th wait in their slots; a repaint takes one but shows the 20th.
        QCOMPARE(qGray(view->grabFramebuffer().pixel(20, 20)), 160);
    }

    // Frames that arrive between two paints all land in slot 0: the painter gets the newest.
    void singleBufferModeShowsTheNewestFrame() {
        GLImageView* view = newView(QSize(40, 40));
        QVERIFY(view);
        view->setSingleBufferMode(true);
        for (int round = 1; round <= 2; ++round) {
            for (int v : {10, 20, 30}) {
                view->onNewImageData(makeFrame({std::uint8_t(v * round)}, 1, 1, 1, 1, pf::Mono8));
            }
            QCOMPARE(qGray(view->grabFramebuffer().pixel(20, 20)), 30 * round);
        }
    }

    void currentImage_data() {
        QTest::addColumn<int>("unused");
        addPathRows("read-back", [](QTestData& row) { row << 0; });
    }

    void currentImage() {
        GLImageView* view = newView(QSize(60, 60));
        QVERIFY(view);
        QVERIFY(view->getCurrentImage().isNull());
        show(view, makeFrame(le16({0, 4095, 123, 7, 8, 9}), 3, 2, 6, 1, pf::Mono12));
        QImage image = view->getCurrentImage();
        QCOMPARE(image.format(), QImage::Format_Grayscale16);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(reinterpret_cast<const quint16*>(image.constScanLine(0))[1], quint16(4095));
        QCOMPARE(reinterpret_cast<const quint16*>(image.constScanLine(1))[0], quint16(7));
        // Rows of three bytes: the read-back keeps the frame's line size.
        show(view, makeFrame({1, 2, 3, 4, 5, 6}, 3, 2, 3, 1, pf::Mono8));
        image = view->getCurrentImage();
        QCOMPARE(image.format(), QImage::Format_Grayscale8);
        QCOMPARE(int(image.constScanLine(1)[0]), 4);
        QCOMPARE(int(image.constScanLine(1)[2]), 6);
        // RGB rows of six bytes padded to eight.
        show(view, makeFrame({1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE}, 2, 2, 8, 3, pf::RGB8));
        image = view->getCurrentImage();
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.pixel(1, 0), qRgb(4, 5, 6));
        QCOMPARE(image.pixel(0, 1), qRgb(7, 8, 9));
        QCOMPARE(view->getCurrentPixel(QPoint(1, 1)).pixel(0, 0), qRgb(10, 11, 12));
        show(view, formatCase(pf::RGBa12).frame);
        QVERIFY(view->getCurrentImage().isNull());
        QCOMPARE(view->getDisplayedImageInfo().pixelFormat, pf::RGBa12);
    }

    void wheelZoomsOnlyOnceAnImageIsShown() {
        GLImageView* view = newView(QSize(100, 100));
        QVERIFY(view);
        const float before = view->viewrect.scale();
        QWheelEvent notch(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        view->onMouseWheel(&notch);
        view->zoomWithMouseWheel(&notch);
        QCOMPARE(view->viewrect.scale(), before);
        show(view, makeFrame(std::vector<std::uint8_t>(400 * 400, 9), 400, 400, 400, 1, pf::Mono8));
        const float fitted = view->viewrect.scale();
        view->onMouseWheel(&notch);
        QVERIFY(std::abs(view->viewrect.scale() / fitted - std::exp(120 / 2400.0)) < 1e-3);
        QCOMPARE(view->mapWidgetToImage(QPoint(0, 0)), QPoint(0, 0));
    }

    // A frame shorter than its geometry says is refused at hand-over; the last picture stays.
    void framesThatDoNotHoldTheirImageAreRefused() {
        GLImageView* view = newView(QSize(40, 40));
        QVERIFY(view);
        QCOMPARE(qGray(show(view, makeFrame({77}, 1, 1, 1, 1, pf::Mono8)).pixel(20, 20)), 77);
        QSignalSpy sizes(view, &GLImageView::updateImageSize);
        view->onNewImageData(makeFrame({1, 2, 3}, 2, 2, 2, 1, pf::Mono8));
        view->onNewImageData(makeFrame({1, 2, 3, 4, 5}, 2, 1, 2, 3, pf::RGB8));
        QCOMPARE(sizes.count(), 0);
        QCOMPARE(qGray(view->grabFramebuffer().pixel(20, 20)), 77);
        QCOMPARE(view->getDisplayedImageInfo().width, 1u);
    }

    // A packed frame cut short by the camera is drawn from its own bytes only: what it
    // lacks shows black, never the pixels of the frame before.
    void packedFrameCutShortShowsNoEarlierPixels() {
        GLImageView* view = newView(QSize(80, 40));
        QVERIFY(view);
        const FormatCase full = formatCase(pf::Mono12p);
        QImage grab = show(view, full.frame);
        QVERIFY(near(at(grab, view, 1, 0), full.pixels[1], 1.0));
        // One zero byte of three: both pixels are black, the second one wholly from the padding.
        grab = show(view, makeFrame({0x00}, 2, 1, 3, 1, pf::Mono12p));
        QVERIFY(!grab.isNull());
        for (int x = 0; x < 2; ++x)
            QVERIFY2(near(at(grab, view, x, 0), grey(0), 1.0), qPrintable(describe(at(grab, view, x, 0))));
    }

    // An image over the whole widget is drawn without clearing first: every widget pixel
    // is the image's. A smaller one after it leaves the background around it, not the
    // larger image's pixels.
    void backgroundAroundASmallerImageAfterOneThatCoveredAll() {
        GLImageView* view = newView(QSize(80, 40));
        QVERIFY(view);
        QVERIFY(!show(view, makeFrame(std::vector<std::uint8_t>(400 * 400, 9), 400, 400, 400, 1, pf::Mono8)).isNull());
        view->viewrect.fitToImageSize();
        view->viewrect.setVirtualPos(QPoint(-100, -100));
        QImage grab = view->grabFramebuffer();
        for (QPoint p : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 39), QPoint(79, 39), QPoint(40, 20)})
            QCOMPARE(qGray(grab.pixel(p)), 9);
        QSignalSpy painted(view, &GLImageView::imagePainted);
        view->onNewImageData(makeFrame({200, 200, 200, 200}, 2, 2, 2, 1, pf::Mono8));
        QVERIFY(painted.wait(10000));
        view->viewrect.fitToImageSize();
        view->viewrect.setVirtualPos(QPoint(0, 0));
        grab = view->grabFramebuffer();
        QCOMPARE(qGray(grab.pixel(0, 0)), 200);
        for (QPoint p : {QPoint(79, 0), QPoint(0, 39), QPoint(79, 39), QPoint(40, 20)})
            QCOMPARE(QColor(grab.pixel(p)), QColor(Qt::lightGray));
    }

    // The view paints as any widget does: a picture of the window around it (QWidget::grab,
    // as the screenshots take it) shows the frame in the view's place, its first row on top,
    // and the window's own background beside it.
    void aPictureOfTheWindowShowsTheFrameInPlace() {
        QWidget window;
        window.resize(100, 80);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0, 0, 255));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* view = new GLImageView(&window, QSize());
        view->setGeometry(30, 20, 40, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!show(view, makeFrame({50, 50, 200, 200}, 2, 2, 2, 1, pf::Mono8)).isNull());
        const QSize shown = view->viewrect.virtualSize();  // fitted into the view, from its corner
        QVERIFY(shown.height() >= 4);
        const QImage picture = window.grab().toImage();
        QCOMPARE(qGray(picture.pixel(30 + shown.width() / 2, 20 + shown.height() / 4)), 50);
        QCOMPARE(qGray(picture.pixel(30 + shown.width() / 2, 20 + 3 * shown.height() / 4)), 200);
        QCOMPARE(QColor(picture.pixel(10, 10)), QColor(0, 0, 255));
        QCOMPARE(QColor(picture.pixel(90, 70)), QColor(0, 0, 255));
    }

    // A view moved into another window draws on there with the context it has.
    void aViewMovedToAnotherWindowDrawsOn() {
        GLImageView* view = newView(QSize(40, 40));
        QVERIFY(view);
        QCOMPARE(qGray(show(view, makeFrame({90}, 1, 1, 1, 1, pf::Mono8)).pixel(20, 20)), 90);
        QWidget window;
        window.resize(60, 60);
        view->setParent(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->show();
        QCOMPARE(qGray(show(view, makeFrame({150}, 1, 1, 1, 1, pf::Mono8)).pixel(20, 20)), 150);
        view->setParent(nullptr);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // A Bayer frame as the stream converts it: an RGB32 picture that reports RGB8.
    void convertedBayerFrameReadsBackRed_data() {
        QTest::addColumn<int>("unused");
        addPathRows("converted", [](QTestData& row) { row << 0; });
    }

    void convertedBayerFrameReadsBackRed() {
        GLImageView* view = newView(QSize(80, 80));
        QVERIFY(view);
        std::vector<std::uint8_t> mosaic(8 * 8, 0);
        for (int y = 0; y < 8; y += 2) {
            for (int x = 0; x < 8; x += 2) mosaic[y * 8 + x] = 255;  // R sites of RGGB
        }
        auto raw = makeFrame(mosaic, 8, 8, 8, 1, pf::BayerRG8);
        QImage picture;
        Marlo::ImageProcessing::frameToDisplayImage(picture, raw.get());
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        auto container = std::make_shared<QImageContainer>(picture, raw.get(), 0);
        const QImage grab = show(view, container);
        const QRgb centre = at(grab, view, 4, 4);
        QVERIFY2(near(centre, {1.0, 0.0, 0.0}, 1.0), qPrintable(describe(centre)));
        // The stream still shares the picture: handing it over and uploading it copied
        // nothing the upload did not need (a write access would have detached it).
        QCOMPARE(std::as_const(*container).getData(), picture.constBits());
        QCOMPARE(container->getImage().constBits(), picture.constBits());
        brindle::qttest::saveScreenshot(grab, "display", "glimageview_converted_BayerRG8");
    }

    // A delivering thread hands over frames while the GUI paints and resizes.
    void handOverFromAnotherThreadWhilePainting() {
        GLImageView* view = newView(QSize(120, 90));
        QVERIFY(view);
        std::atomic<bool> done{false};
        std::thread producer([view, &done] {
            for (int i = 0; i < 10000; ++i) {
                const std::uint32_t w = 16 + (i / 1000) % 3;
                const std::uint32_t format = i % 3000 < 1500 ? pf::Mono8 : pf::RGB8;
                const std::uint32_t line = format == pf::Mono8 ? w : 3 * w;
                view->onNewImageData(
                    makeFrame(std::vector<std::uint8_t>(line * 12, std::uint8_t(i)), w, 12, line, 1, format));
            }
            done = true;
        });
        int step = 0;
        while (!done) {
            view->resize(100 + (step % 5) * 10, 80 + (step % 3) * 10);
            view->repaint();
            QCoreApplication::processEvents();
            ++step;
        }
        producer.join();
        QTRY_VERIFY_WITH_TIMEOUT(view->hasImage(), 10000);
        QVERIFY(view->getDrawingRate() >= 0.0);
    }

    // A view whose last delivery ran on another thread goes to the GUI thread through Qt's
    // own queue, as a viewer released by its stream does: its end must be ordered after that
    // delivery (ThreadSanitizer sees no order through Qt's queue, only through the view's lock).
    void deletedLaterByTheDeliveringThread() {
        auto* view = new GLImageView(nullptr, QSize());
        view->resize(64, 48);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        const QPointer<GLImageView> alive(view);
        std::thread stream([view] {
            for (int i = 0; i < 200; ++i) {
                view->onNewImageData(
                    makeFrame(std::vector<std::uint8_t>(16 * 12, std::uint8_t(i)), 16, 12, 16, 1, pf::Mono8));
            }
            view->deleteLater();
        });
        // The GUI thread stays busy (never asleep) while the stream runs, so that no wake-up of
        // its event loop orders the two threads for the checker either.
        QElapsedTimer waited;
        waited.start();
        while (!alive.isNull() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const bool deleted = alive.isNull();
        stream.join();
        if (!deleted) delete view;
        QVERIFY2(deleted, "the view the stream let go was never deleted");
    }
};

QTEST_MAIN(GLImageViewTest)
#include "glimageview_test.moc"
